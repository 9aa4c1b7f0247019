#include "stems/SeparationJob.h"

#include "StemTestSupport.h"
#include "support/HostileAudio.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace kavrodaw::stems
{
namespace
{
    using test::FakeBackend;

    class SeparationJobTest : public ::testing::Test
    {
    protected:
        juce::TemporaryFile tempDir;
        juce::File dir;

        void SetUp() override
        {
            dir = tempDir.getFile();
            ASSERT_TRUE (dir.createDirectory());
        }
        void TearDown() override
        {
            SeparationJob::setMemoryCapForTesting (0);
            dir.deleteRecursively();
        }

        SeparationRequest requestFor (const juce::File& source)
        {
            SeparationRequest r;
            r.sourceFile = source;
            r.outputDirectory = dir.getChildFile (source.getFileNameWithoutExtension() + "_stems");
            return r;
        }

        juce::File source (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate = 44100.0)
        {
            auto f = dir.getChildFile (name);
            EXPECT_TRUE (test::writeWav (f, audio, rate));
            return f;
        }

        /** Every file in a folder, hidden ones included. */
        static juce::StringArray filesIn (const juce::File& folder)
        {
            juce::StringArray names;
            for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
                names.add (f.getFileName());
            for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
                names.addIfNotAlreadyThere (f.getFileName());
            names.sort (false);
            return names;
        }
    };
} // namespace

TEST_F (SeparationJobTest, WritesOneFloatWavPerStemInModelOrder)
{
    const auto config = test::waveformConfig (3, 2, 0.1, 0.25);
    const auto audio = test::testSignal (2, 10000);
    const auto request = requestFor (source ("song.wav", audio));
    const auto result = test::runJob (request, config, { new FakeBackend ({ 0.5f, 0.25f, 0.25f }) });

    ASSERT_EQ (result.status, JobStatus::Completed) << result.errorMessage;
    EXPECT_TRUE (result.errorMessage.isEmpty());
    EXPECT_EQ (result.handle.id, 7u);
    EXPECT_EQ (result.modelId, "test-wave");
    EXPECT_NEAR (result.durationSeconds, 10000.0 / 44100.0, 1e-9);
    ASSERT_EQ (result.stems.size(), 3u);
    const char* names[] = { "song_drums.wav", "song_bass.wav", "song_other.wav" };
    const float gains[] = { 0.5f, 0.25f, 0.25f };
    for (size_t s = 0; s < 3; ++s)
    {
        EXPECT_EQ (result.stems[s].file.getFileName(), names[s]);
        const auto wav = test::readWav (result.stems[s].file);
        ASSERT_TRUE (wav.ok);
        EXPECT_EQ (wav.rate, 44100.0);
        ASSERT_EQ (wav.audio.getNumSamples(), 10000);
        for (int i = 1; i < 10000; i += 13)
            ASSERT_NEAR (wav.audio.getSample (1, i), gains[s] * audio.getSample (1, i), 1e-5f);
    }
    EXPECT_EQ (filesIn (request.outputDirectory), juce::StringArray ({ "song_bass.wav", "song_drums.wav", "song_other.wav" }))
        << "no temporary file is left";

    // The same request again writes its stems under names of their own: the first run's,
    // which a project may play, stay as they were.
    const auto first = test::readWav (result.stems[0].file);
    const auto again = test::runJob (request, config, { new FakeBackend ({ 1.0f }) });
    ASSERT_EQ (again.status, JobStatus::Completed);
    ASSERT_EQ (again.stems.size(), 3u);
    EXPECT_EQ (again.stems[0].file.getFileName(), "song_drums (2).wav");
    EXPECT_NEAR (test::readWav (again.stems[0].file).audio.getSample (0, 500), audio.getSample (0, 500), 1e-5f);
    EXPECT_EQ (test::readWav (result.stems[0].file).audio.getSample (1, 500), first.audio.getSample (1, 500));
    EXPECT_EQ (filesIn (request.outputDirectory),
               juce::StringArray ({ "song_bass (2).wav", "song_bass.wav", "song_drums (2).wav", "song_drums.wav", "song_other (2).wav",
                                    "song_other.wav" }));
}

TEST_F (SeparationJobTest, SourceShapes)
{
    const auto config = test::waveformConfig (2, 2, 0.1, 0.25);
    {
        // No samples: header-only files.
        const auto result = test::runJob (requestFor (source ("empty.wav", juce::AudioBuffer<float> (2, 0))), config,
                                          { new FakeBackend() });
        ASSERT_EQ (result.status, JobStatus::Completed) << result.errorMessage;
        EXPECT_EQ (result.durationSeconds, 0.0);
        ASSERT_EQ (result.stems.size(), 2u);
        const auto wav = test::readWav (result.stems[1].file);
        EXPECT_TRUE (wav.ok);
        EXPECT_EQ (wav.audio.getNumSamples(), 0);
        EXPECT_EQ (wav.audio.getNumChannels(), 2);
    }
    {
        // Mono: both channels carry the source.
        const auto mono = test::testSignal (1, 5000);
        const auto result = test::runJob (requestFor (source ("mono.wav", mono)), config, { new FakeBackend() });
        ASSERT_EQ (result.status, JobStatus::Completed) << result.errorMessage;
        const auto wav = test::readWav (result.stems[0].file);
        for (int i = 1; i < 5000; i += 11)
        {
            ASSERT_NEAR (wav.audio.getSample (0, i), mono.getSample (0, i), 1e-5f);
            ASSERT_NEAR (wav.audio.getSample (1, i), mono.getSample (0, i), 1e-5f);
        }
    }
    {
        // Four channels: only the first two are used.
        const auto quad = test::testSignal (4, 5000);
        const auto result = test::runJob (requestFor (source ("quad.wav", quad)), config, { new FakeBackend() });
        ASSERT_EQ (result.status, JobStatus::Completed) << result.errorMessage;
        const auto wav = test::readWav (result.stems[0].file);
        ASSERT_EQ (wav.audio.getNumChannels(), 2);
        EXPECT_NEAR (wav.audio.getSample (1, 777), quad.getSample (1, 777), 1e-5f);
    }
    {
        // Not-a-number samples are read as silence: the stems stay finite.
        auto bad = test::testSignal (2, 5000);
        bad.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
        bad.setSample (1, 200, std::numeric_limits<float>::infinity());
        const auto result = test::runJob (requestFor (source ("nan.wav", bad)), config, { new FakeBackend() });
        ASSERT_EQ (result.status, JobStatus::Completed) << result.errorMessage;
        const auto wav = test::readWav (result.stems[0].file);
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 5000; ++i)
                ASSERT_TRUE (std::isfinite (wav.audio.getSample (j, i)));
        EXPECT_EQ (wav.audio.getSample (0, 100), 0.0f);
    }
    {
        // A model without stems: completed, nothing written.
        auto none = config;
        none.numStems = 0;
        const auto request = requestFor (source ("none.wav", test::testSignal (2, 100)));
        const auto result = test::runJob (request, none, { new FakeBackend() });
        EXPECT_EQ (result.status, JobStatus::Completed) << result.errorMessage;
        EXPECT_TRUE (result.stems.empty());
        EXPECT_TRUE (filesIn (request.outputDirectory).isEmpty());
    }
}

TEST_F (SeparationJobTest, OtherRatesAreResampledToTheModelRate)
{
    const auto config = test::waveformConfig (2, 2, 0.1, 0.25);
    const int n = 48000; // one second at 48 kHz
    juce::AudioBuffer<float> tone (2, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2; ++j)
            tone.setSample (j, i, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / 48000.0f));
    const auto result = test::runJob (requestFor (source ("tone48k.wav", tone, 48000.0)), config, { new FakeBackend() });
    ASSERT_EQ (result.status, JobStatus::Completed) << result.errorMessage;
    EXPECT_NEAR (result.durationSeconds, 1.0, 1e-9);

    const auto wav = test::readWav (result.stems[0].file);
    EXPECT_EQ (wav.rate, 44100.0);
    EXPECT_NEAR (wav.audio.getNumSamples(), 44100, 1) << "equal duration";
    // The tone keeps its pitch: compare with a 440 Hz sine at 44.1 kHz in the middle.
    float worst = 0.0f;
    for (int i = 2000; i < 42000; ++i)
        worst = std::max (worst, std::abs (wav.audio.getSample (0, i)
                                           - 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / 44100.0f)));
    EXPECT_LT (worst, 0.02f);
}

TEST_F (SeparationJobTest, BadSourcesFailCleanly)
{
    const auto config = test::waveformConfig (2, 2, 0.1, 0.25);

    auto random = dir.getChildFile ("random.wav");
    juce::MemoryBlock junk (4096);
    juce::Random (3).fillBitsRandomly (junk.getData(), junk.getSize());
    random.replaceWithData (junk.getData(), junk.getSize());

    auto truncated = source ("truncated.wav", test::testSignal (2, 20000));
    juce::MemoryBlock bytes;
    truncated.loadFileAsData (bytes);
    truncated.replaceWithData (bytes.getData(), 60);

    const juce::File missing = dir.getChildFile ("missing.wav");
    for (const auto& f : { random, missing, dir.getChildFile ("empty.wav") })
    {
        if (f.getFileName() == "empty.wav")
            f.create();
        const auto request = requestFor (f);
        const auto result = test::runJob (request, config, { new FakeBackend() });
        EXPECT_EQ (result.status, JobStatus::Failed) << f.getFileName();
        EXPECT_EQ (result.errorMessage, "Cannot read audio file: " + f.getFullPathName());
        EXPECT_TRUE (result.stems.empty());
        EXPECT_TRUE (filesIn (request.outputDirectory).isEmpty());
    }

    // A header cut short: whatever decodes is used, nothing crashes, nothing half-written stays.
    const auto cut = test::runJob (requestFor (truncated), config, { new FakeBackend() });
    EXPECT_TRUE (cut.status == JobStatus::Completed || cut.status == JobStatus::Failed) << cut.errorMessage;

    // Metadata made to overflow the XML parser's stack never reaches it.
    const auto hostile = kavrodaw::test::makeHostileAudioFiles();
    for (size_t i = 0; i < 2; ++i)
    {
        const auto file = dir.getChildFile ("hostile" + juce::String ((int) i) + ".wav");
        file.replaceWithData (hostile[i].bytes.getData(), hostile[i].bytes.getSize());
        const auto result = test::runJob (requestFor (file), config, { new FakeBackend() });
        EXPECT_TRUE (result.status == JobStatus::Completed || result.status == JobStatus::Failed) << hostile[i].label;
    }
}

TEST_F (SeparationJobTest, SourcesBeyondTheMemoryCapAreRefused)
{
    const auto config = test::waveformConfig (6, 2, 0.1, 0.25);

    // A header that claims four gigabytes of 64-channel data, over a few real bytes.
    auto liar = dir.getChildFile ("liar.wav");
    {
        juce::MemoryOutputStream out;
        const juce::uint32 channels = 64, rate = 44100, bits = 16;
        out.write ("RIFF", 4);
        out.writeInt (-1);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt ((int) rate);
        out.writeInt ((int) (rate * channels * bits / 8));
        out.writeShort ((short) (channels * bits / 8));
        out.writeShort ((short) bits);
        out.write ("data", 4);
        out.writeInt (-2); // 0xfffffffe bytes
        for (int i = 0; i < 1024; ++i)
            out.writeShort ((short) i);
        liar.replaceWithData (out.getData(), out.getDataSize());
    }

    // Three hours of stereo at 44.1 kHz needs about 38 GB of stems: refused before any allocation.
    SeparationJob::setMemoryCapForTesting (0);
    const double threeHours = 3.0 * 3600.0 * 44100.0;
    EXPECT_GT (SeparationJob::memoryNeeded (config, threeHours, threeHours), (double) SeparationJob::getMemoryCap());

    // With a small cap an honest ten-second file is too long, and the liar is read only as far
    // as its bytes go (a few frames), so its claimed size is never allocated.
    SeparationJob::setMemoryCapForTesting (8 * 1024 * 1024);
    {
        const auto request = requestFor (source ("ten.wav", juce::AudioBuffer<float> (2, 441000)));
        const auto result = test::runJob (request, config, { new FakeBackend() });
        EXPECT_EQ (result.status, JobStatus::Failed);
        EXPECT_EQ (result.errorMessage, "Source too long for on-device separation");
        EXPECT_TRUE (filesIn (request.outputDirectory).isEmpty());
    }
    {
        const auto result = test::runJob (requestFor (liar), config, { new FakeBackend() });
        EXPECT_TRUE (result.status == JobStatus::Completed
                     || (result.status == JobStatus::Failed && result.errorMessage.startsWith ("Cannot read audio file")))
            << result.errorMessage;
        EXPECT_NE (result.errorMessage, "Source too long for on-device separation");
    }
    const auto ten = test::runJob (requestFor (dir.getChildFile ("ten.wav")), config, { new FakeBackend() });
    EXPECT_EQ (ten.errorMessage, "Source too long for on-device separation");
}

TEST_F (SeparationJobTest, CancelAndFailuresLeaveNoStemFiles)
{
    const auto config = test::waveformConfig (2, 2, 0.1, 0.25);
    const auto request = requestFor (source ("song.wav", test::testSignal (2, 30000)));

    // A file with a stem's name from an earlier run survives a failed one.
    request.outputDirectory.createDirectory();
    request.outputDirectory.getChildFile ("song_drums.wav").replaceWithText ("earlier");

    {
        auto* fake = new FakeBackend();
        const auto result = test::runJob (request, config, { fake }, [] (SeparationJob& job) { job.getControl()->cancel(); });
        EXPECT_EQ (result.status, JobStatus::Cancelled);
        EXPECT_TRUE (result.errorMessage.isEmpty());
        EXPECT_TRUE (result.stems.empty());
    }
    for (int devices : { 1, 2 })
    {
        SeparationJob* running = nullptr;
        std::vector<FakeBackend*> fakes;
        for (int d = 0; d < devices; ++d)
        {
            auto* f = new FakeBackend();
            f->onRun = [&running] (int call) { if (call == 1 && running != nullptr) running->getControl()->cancel(); };
            fakes.push_back (f);
        }
        const auto result = test::runJob (request, config, fakes, [&running] (SeparationJob& job) { running = &job; });
        EXPECT_EQ (result.status, JobStatus::Cancelled) << devices << " device(s): cancelled between chunks";
    }
    {
        auto* fake = new FakeBackend();
        fake->failAtCall = 1;
        const auto result = test::runJob (request, config, { fake });
        EXPECT_EQ (result.status, JobStatus::Failed);
        EXPECT_EQ (result.errorMessage, "Inference failed on chunk 1: fake failure");
    }
    EXPECT_EQ (filesIn (request.outputDirectory), juce::StringArray ({ "song_drums.wav" }));
    EXPECT_EQ (request.outputDirectory.getChildFile ("song_drums.wav").loadFileAsString(), "earlier");

    // A file where the output folder should be.
    auto blocked = request;
    blocked.outputDirectory = dir.getChildFile ("not_a_folder");
    blocked.outputDirectory.replaceWithText ("x");
    const auto result = test::runJob (blocked, config, { new FakeBackend() });
    EXPECT_EQ (result.status, JobStatus::Failed);
    EXPECT_EQ (result.errorMessage, "Cannot create output file: " + blocked.outputDirectory.getChildFile ("song_drums.wav").getFullPathName());
}

TEST_F (SeparationJobTest, AFullDiskFailsTheJobAndKeepsTheFolder)
{
    const auto config = test::waveformConfig (3, 2, 0.1, 0.25);
    const auto request = requestFor (source ("long.wav", test::testSignal (2, 200000)));

    // Files may not grow past 256 KiB: the first stem (1.6 MB of floats) hits it.
    struct rlimit saved {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal (SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 256 * 1024;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);
    const auto result = test::runJob (request, config, { new FakeBackend() });
    (void) setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, previous);

    EXPECT_EQ (result.status, JobStatus::Failed);
    EXPECT_EQ (result.errorMessage, "Cannot write stem file: " + request.outputDirectory.getChildFile ("long_drums.wav").getFullPathName());
    EXPECT_TRUE (result.stems.empty());
    EXPECT_TRUE (request.outputDirectory.isDirectory());
    EXPECT_TRUE (filesIn (request.outputDirectory).isEmpty()) << filesIn (request.outputDirectory).joinIntoString (", ");
}

TEST_F (SeparationJobTest, JobsOnAPoolAreCancelledFromAnotherThread)
{
    // Four jobs on a pool of two threads, on one and two devices; two are cancelled from this thread while they run.
    const auto config = test::waveformConfig (2, 2, 0.1, 0.25);
    const auto src = source ("pool.wav", test::testSignal (2, 40000));
    juce::ThreadPool pool (2);
    std::mutex mutex;
    std::vector<SeparationResult> results;
    std::vector<std::unique_ptr<SeparationJob>> jobs; // kept until the pool is done with them
    std::atomic<int> progressCalls { 0 };

    for (int k = 0; k < 4; ++k)
    {
        SeparationJob::Leases leases;
        for (int d = 0; d < 1 + k % 2; ++d)
        {
            auto* fake = new FakeBackend();
            fake->onRun = [] (int) { juce::Thread::sleep (5); };
            leases.push_back (std::make_unique<SessionCache::Lease> (std::unique_ptr<IInferenceBackend> (fake)));
        }
        auto request = requestFor (src);
        request.outputDirectory = dir.getChildFile ("out" + juce::String (k));
        auto buffers = std::make_shared<InferenceBufferPool> (8, elementCount (config.outputShape));
        jobs.push_back (std::make_unique<SeparationJob> (JobHandle { (std::uint64_t) k + 1 }, request, config, std::move (leases), buffers,
                                       [&progressCalls] (JobHandle, float) { ++progressCalls; },
                                       [&mutex, &results] (SeparationResult r)
                                       {
                                           std::lock_guard<std::mutex> lock (mutex);
                                           results.push_back (std::move (r));
                                       }));
        pool.addJob (jobs.back().get(), false);
    }

    while (progressCalls.load() < 2)
        juce::Thread::sleep (1);
    jobs[0]->getControl()->cancel();
    jobs[1]->getControl()->cancel();
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    while (pool.getNumJobs() > 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);
    ASSERT_EQ (pool.getNumJobs(), 0);

    ASSERT_EQ (results.size(), 4u);
    for (const auto& r : results)
    {
        if (r.handle.id <= 2)
            EXPECT_TRUE (r.status == JobStatus::Cancelled || r.status == JobStatus::Completed) << r.handle.id;
        else
            EXPECT_EQ (r.status, JobStatus::Completed) << r.handle.id << " " << r.errorMessage;
        const auto out = dir.getChildFile ("out" + juce::String (r.handle.id - 1));
        EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles, "*"), r.status == JobStatus::Completed ? 2 : 0);
    }
}
} // namespace kavrodaw::stems
