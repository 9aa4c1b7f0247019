#include "FakeProvider.h"
#include "GroundTruth.h"
#include "TestSignals.h"
#include "app/UserFolders.h"
#include "support/HostileAudio.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"
#include "transcription/TranscriptionEngine.h"

#include <gtest/gtest.h>

namespace kavrodaw::transcription
{
using namespace test;
using kavrodaw::test::pumpUntil;
using kavrodaw::test::TempAppData;

namespace
{
struct Report
{
    float progress;
    JobState state;
    juce::String message;
};

/** Runs one job to its result on the message loop, keeping its progress reports. */
struct JobRun
{
    std::vector<Report> reports;
    std::optional<TranscriptionResult> result;

    TranscriptionEngine::ProgressCallback progress()
    {
        return [this] (float p, JobState s, const juce::String& m) { reports.push_back ({ p, s, m }); };
    }
    TranscriptionEngine::CompletionCallback completion()
    {
        return [this] (const TranscriptionResult& r) { result = r; };
    }
    bool wait (int ms = 20000) { return pumpUntil ([this] { return result.has_value(); }, ms); }
    std::vector<JobState> states() const
    {
        std::vector<JobState> s;
        for (const auto& r : reports)
            if (s.empty() || s.back() != r.state)
                s.push_back (r.state);
        return s;
    }
};

TranscriptionResult failing (const juce::String& text)
{
    TranscriptionResult r;
    r.errorMessage = text;
    return r;
}

TranscriptionResult notesWithConfidences (std::initializer_list<float> confidences)
{
    TranscriptionResult r;
    r.success = true;
    float t = 0.0f;
    for (const auto c : confidences)
    {
        r.notes.push_back ({ 60 + (int) (t * 2) % 12, t, t + 0.4f, 0.8f, c });
        t += 0.5f;
    }
    return r;
}

struct EngineFixture : ::testing::Test
{
    TempAppData appData;
    juce::File folder = appData.getRoot().getChildFile ("audio");
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }

    juce::File scaleFile()
    {
        const auto file = folder.getChildFile ("scale.wav");
        if (! file.existsAsFile())
            writeWav (file, Scale::render());
        return file;
    }
};
} // namespace

TEST_F (EngineFixture, LocalJobTranscribesTheScaleAndWritesItsFile)
{
    TranscriptionEngine engine;
    EXPECT_EQ (engine.getOutputDirectory(),
               kavrodaw::userConfigFolder().getChildFile ("KavroDAW/transcription"));
    EXPECT_TRUE (engine.getOutputDirectory().isDirectory());

    TranscriptionRequest request;
    request.audioFile = scaleFile();
    request.mode = TranscriptionMode::Local;
    request.instrumentType = InstrumentType::Monophonic;
    request.clipId = "clip-1";
    request.requestId = "mine";
    JobRun run;
    engine.submitJob (request, run.progress(), run.completion());
    ASSERT_TRUE (run.wait());
    const auto& r = *run.result;
    ASSERT_TRUE (r.success) << r.errorMessage;
    ASSERT_EQ (r.notes.size(), 8u);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (r.notes[(size_t) i].note, Scale::notes[i]);
        EXPECT_NEAR (r.notes[(size_t) i].startTime, Scale::onset (i), 0.03);
    }
    EXPECT_EQ (r.mode, TranscriptionMode::Local);
    EXPECT_EQ (r.providerType, CloudProviderType::None);
    EXPECT_EQ (r.clipId, "clip-1");
    EXPECT_FLOAT_EQ (r.instrumentConfidence, 1.0f);
    EXPECT_GE (r.detectedKey, 0);
    EXPECT_TRUE (r.requestId.isEmpty());
    EXPECT_EQ (r.midiFile, engine.getOutputDirectory().getChildFile ("scale_transcribed.mid"));
    EXPECT_TRUE (r.midiFile.existsAsFile());

    const juce::StringArray expected { "Loading audio...", "Local transcription (reduced accuracy)...",
                                       "Post-processing (local)...", "Finalizing -- 8 notes, 0 passes" };
    juce::StringArray messages;
    for (const auto& report : run.reports)
        messages.add (report.message);
    EXPECT_EQ (messages, expected);

    // The same file again: a new name, the first file kept.
    JobRun again;
    engine.submitJob (request, nullptr, again.completion());
    ASSERT_TRUE (again.wait());
    EXPECT_EQ (again.result->midiFile.getFileName(), "scale_transcribed_1.mid");
}

TEST_F (EngineFixture, ReadsTheClipsRangeOfTheFile)
{
    TranscriptionEngine engine;
    struct Case { double offset, duration; size_t notes; int first; };
    const Case cases[] {
        { 1.15, 1.0, 2, 64 },   // from the third note, two notes long
        { -3.0, 0.0, 8, 60 },   // a negative offset reads from the start, no duration to the end
        { 1.15, -2.0, 6, 64 },  // a negative duration reads to the end
        { 600.0, 0.0, 0, 0 },   // past the end: the last sample only, nothing found
    };
    for (const auto& c : cases)
    {
        TranscriptionRequest request;
        request.audioFile = scaleFile();
        request.mode = TranscriptionMode::Local;
        request.instrumentType = InstrumentType::Monophonic;
        request.offsetSeconds = c.offset;
        request.durationSeconds = c.duration;
        JobRun run;
        engine.submitJob (request, nullptr, run.completion());
        ASSERT_TRUE (run.wait());
        ASSERT_TRUE (run.result->success) << run.result->errorMessage;
        ASSERT_EQ (run.result->notes.size(), c.notes) << c.offset;
        if (c.notes > 0)
        {
            EXPECT_EQ (run.result->notes[0].note, c.first);
            EXPECT_NEAR (run.result->notes[0].startTime, Scale::onset (c.first == 60 ? 0 : 2) - std::max (0.0, c.offset), 0.03);
        }
        else
        {
            EXPECT_NEAR (run.result->durationSeconds, 1.0f / 44100.0f, 1e-7f);
            EXPECT_EQ (run.result->midiFile, juce::File());
        }
    }
}

TEST_F (EngineFixture, BadAudioFailsWithItsPath)
{
    juce::Random random (5);
    const auto write = [this] (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto f = folder.getChildFile (name);
        f.replaceWithData (bytes.getData(), bytes.getSize());
        return f;
    };
    juce::MemoryBlock garbage;
    for (int i = 0; i < 5000; ++i)
        garbage.append (&i, 1);

    // A WAV header that claims a gigantic data chunk in a tiny file.
    juce::MemoryOutputStream lying;
    lying.write ("RIFF", 4); lying.writeInt (36 + 1000); lying.write ("WAVEfmt ", 8); lying.writeInt (16);
    lying.writeShort (1); lying.writeShort (2); lying.writeInt (44100); lying.writeInt (44100 * 4); lying.writeShort (4);
    lying.writeShort (16); lying.write ("data", 4); lying.writeInt (0x7ffffff0);
    for (int i = 0; i < 250; ++i) lying.writeInt (0);
    // Ten hours declared, a moment held.
    juce::MemoryOutputStream tenHours;
    tenHours.write ("RIFF", 4); tenHours.writeInt (36 + 1000); tenHours.write ("WAVEfmt ", 8); tenHours.writeInt (16);
    tenHours.writeShort (1); tenHours.writeShort (1); tenHours.writeInt (44100); tenHours.writeInt (44100 * 2);
    tenHours.writeShort (2); tenHours.writeShort (16); tenHours.write ("data", 4);
    tenHours.writeInt ((int) (juce::uint32) (10u * 3600u * 44100u * 2u));
    for (int i = 0; i < 250; ++i) tenHours.writeInt (0);
    // A WAV whose rate is absurd.
    juce::MemoryOutputStream fast;
    fast.write ("RIFF", 4); fast.writeInt (36 + 400); fast.write ("WAVEfmt ", 8); fast.writeInt (16);
    fast.writeShort (1); fast.writeShort (1); fast.writeInt (2000000000); fast.writeInt (4000000); fast.writeShort (2);
    fast.writeShort (16); fast.write ("data", 4); fast.writeInt (400);
    for (int i = 0; i < 100; ++i) fast.writeInt (0);

    const juce::File files[] {
        folder.getChildFile ("missing.wav"),
        write ("empty.wav", {}),
        write ("garbage.wav", garbage),
        write ("fast.wav", fast.getMemoryBlock()),
        folder, // a folder is not audio
    };
    TranscriptionEngine engine;
    for (const auto& file : files)
    {
        TranscriptionRequest request;
        request.audioFile = file;
        request.mode = TranscriptionMode::Local;
        JobRun run;
        engine.submitJob (request, nullptr, run.completion());
        ASSERT_TRUE (run.wait());
        EXPECT_FALSE (run.result->success) << file.getFileName();
        EXPECT_EQ (run.result->errorMessage, "Failed to load audio file: " + file.getFullPathName());
    }

    // Metadata made to overflow the XML parser's stack never reaches it: the audio of such a
    // file is read like any other, or the file refused.
    const auto hostile = kavrodaw::test::makeHostileAudioFiles();
    for (size_t i = 0; i < 2; ++i)
    {
        TranscriptionRequest request;
        request.audioFile = write ("hostile" + juce::String ((int) i) + ".wav", hostile[i].bytes);
        request.mode = TranscriptionMode::Local;
        JobRun run;
        engine.submitJob (request, nullptr, run.completion());
        ASSERT_TRUE (run.wait()) << hostile[i].label;
    }

    // A header that claims more than the file holds (up to ten hours) is read as far as its
    // bytes go (the guarded readers report only the frames there), as a file cut short is.
    for (const auto& [name, bytes] : { std::pair { "lying.wav", lying.getMemoryBlock() },
                                       std::pair { "ten-hours.wav", tenHours.getMemoryBlock() } })
    {
        SCOPED_TRACE (name);
        TranscriptionRequest request;
        request.audioFile = write (name, bytes);
        request.mode = TranscriptionMode::Local;
        JobRun run;
        engine.submitJob (request, nullptr, run.completion());
        ASSERT_TRUE (run.wait());
        EXPECT_TRUE (run.result->success) << run.result->errorMessage;
        EXPECT_TRUE (run.result->notes.empty()) << "a few hundred frames of silence";
    }
    auto octo = silence (1.0, 8);
    addTone (octo, 69, 0.2, 0.6, 0.5f);
    const auto eight = folder.getChildFile ("eight.wav");
    ASSERT_TRUE (writeWav (eight, octo));
    juce::MemoryBlock whole;
    eight.loadFileAsData (whole);
    const auto cut = write ("cut.wav", juce::MemoryBlock (whole.getData(), whole.getSize() / 2));
    {
        TranscriptionRequest request;
        request.audioFile = cut;
        request.mode = TranscriptionMode::Local;
        JobRun run;
        engine.submitJob (request, nullptr, run.completion());
        ASSERT_TRUE (run.wait());
        EXPECT_TRUE (run.result->success) << run.result->errorMessage;
    }
    // Eight channels load and are averaged.
    for (const auto& file : { eight })
    {
        TranscriptionRequest request;
        request.audioFile = file;
        request.mode = TranscriptionMode::Local;
        request.instrumentType = InstrumentType::Monophonic;
        JobRun run;
        engine.submitJob (request, nullptr, run.completion());
        ASSERT_TRUE (run.wait());
        ASSERT_TRUE (run.result->success) << file.getFileName() << ": " << run.result->errorMessage;
        ASSERT_EQ (run.result->notes.size(), 1u);
        EXPECT_EQ (run.result->notes[0].note, 69);
    }
}

TEST_F (EngineFixture, InstrumentComesFromStemCallerOrClassifier)
{
    TranscriptionEngine engine;
    auto kit = silence (2.0);
    juce::Random random (1);
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 2000; ++k)
            kit.addSample (0, samplesAt (0.2 + 0.2 * i) + k, 0.8f * std::exp (-k / 300.0f) * (random.nextFloat() * 2 - 1));

    struct Case { int stem; InstrumentType asked; InstrumentType used; float confidence; bool classified; };
    const Case cases[] {
        { 1, InstrumentType::Monophonic, InstrumentType::Percussive, 1.0f, false },
        { 3, InstrumentType::Monophonic, InstrumentType::Polyphonic, 1.0f, false }, // unknown: the poly path
        { 6, InstrumentType::Percussive, InstrumentType::Percussive, 1.0f, false },
        { 6, InstrumentType::Unknown, InstrumentType::Percussive, -1.0f, true },
    };
    for (const auto& c : cases)
    {
        TranscriptionRequest request;
        request.mode = TranscriptionMode::Local;
        request.stemType = c.stem;
        request.instrumentType = c.asked;
        JobRun run;
        engine.submitBuffer (kit, testRate, request, run.progress(), run.completion());
        ASSERT_TRUE (run.wait());
        EXPECT_EQ (run.result->instrumentType, c.used) << c.stem;
        if (c.confidence > 0.0f)
            EXPECT_FLOAT_EQ (run.result->instrumentConfidence, c.confidence);
        else
            EXPECT_GT (run.result->instrumentConfidence, 0.3f);
        const bool sawClassifying = std::any_of (run.reports.begin(), run.reports.end(), [] (const Report& r)
                                                 { return r.message == "Classifying instrument..."; });
        EXPECT_EQ (sawClassifying, c.classified);
    }
}

TEST (TranscriptionEngineInstrument, AutoTakesOneLineForOneLineAndChordsForTwoVoices)
{
    using namespace groundtruth;
    const auto scratch = juce::File::createTempFile ("auto");
    struct Case
    {
        Melody melody;
        InstrumentType expected;
    };
    const Case cases[] { { Melody::bass, InstrumentType::Monophonic },
                         { Melody::bassFingeredLow, InstrumentType::Monophonic },
                         { Melody::bassPickedLow, InstrumentType::Monophonic },
                         { Melody::bassSlapLow, InstrumentType::Monophonic },
                         { Melody::celloLow, InstrumentType::Monophonic },
                         { Melody::bassoonLow, InstrumentType::Monophonic },
                         { Melody::pianoOverlapping, InstrumentType::Polyphonic },
                         { Melody::fluteDry, InstrumentType::Monophonic },
                         { Melody::fluteReverb, InstrumentType::Monophonic },
                         { Melody::pianoTwoVoices, InstrumentType::Polyphonic } };
    for (const auto& c : cases)
    {
        const auto rendering = render (c.melody, scratch);
        if (rendering.audio.getNumSamples() == 0)
        {
            (void) scratch.deleteRecursively();
            GTEST_SKIP() << rendering.problem;
        }
        const auto choice = TranscriptionEngine::chooseInstrument (rendering.audio, rendering.sampleRate, {});
        EXPECT_EQ (choice.type, c.expected) << nameOf (c.melody);
    }
    (void) scratch.deleteRecursively();
}

TEST_F (EngineFixture, CloudModesWithoutAndWithAProvider)
{
    const auto audio = Scale::render();
    {
        TranscriptionEngine engine;
        for (const auto mode : { TranscriptionMode::Studio, TranscriptionMode::Quick })
        {
            TranscriptionRequest request;
            request.mode = mode;
            JobRun run;
            engine.submitBuffer (audio, testRate, request, nullptr, run.completion());
            ASSERT_TRUE (run.wait());
            EXPECT_EQ (run.result->errorMessage, "Cloud transcription is currently unavailable.");
            EXPECT_EQ (run.result->cloudFailureCode, "unconfigured");
            EXPECT_EQ (run.result->cloudFailureReason, "no configured cloud provider");
            EXPECT_EQ (run.result->requestId.length(), 32);
            EXPECT_TRUE (run.result->requestId.containsOnly ("0123456789abcdef"));
        }
        // Smart without a provider: the preview is the result, nothing marks the missing cloud.
        TranscriptionRequest request;
        request.mode = TranscriptionMode::Smart;
        request.instrumentType = InstrumentType::Monophonic;
        JobRun run;
        engine.submitBuffer (audio, testRate, request, nullptr, run.completion());
        ASSERT_TRUE (run.wait());
        EXPECT_TRUE (run.result->success);
        EXPECT_EQ (run.result->mode, TranscriptionMode::Smart);
        EXPECT_FALSE (run.result->usedLocalFallback);
        EXPECT_EQ (run.result->notes.size(), 8u);
    }

    TranscriptionEngine engine;
    auto owned = std::make_unique<FakeProvider>();
    auto* provider = owned.get();
    engine.addProvider (std::move (owned));
    engine.addProvider (nullptr);

    // Smart, cloud fails: the preview comes back marked, with the failure's class.
    provider->answer = [] (const auto&, double, const auto&) { return failing ("Transcription timed out. Try again."); };
    TranscriptionRequest request;
    request.mode = TranscriptionMode::Smart;
    request.instrumentType = InstrumentType::Monophonic;
    JobRun fallback;
    engine.submitBuffer (audio, testRate, request, fallback.progress(), fallback.completion());
    ASSERT_TRUE (fallback.wait());
    const auto& f = *fallback.result;
    EXPECT_TRUE (f.success);
    EXPECT_TRUE (f.usedLocalFallback);
    EXPECT_EQ (f.cloudFailureCode, "timeout");
    EXPECT_EQ (f.cloudFailureReason, "Transcription timed out. Try again.");
    EXPECT_TRUE (f.errorMessage.isEmpty());
    EXPECT_TRUE (f.resultId.startsWith ("local-preview-"));
    EXPECT_EQ (f.notes.size(), 8u);
    EXPECT_EQ (provider->getRequests().back().mode, TranscriptionMode::Smart);

    // Smart, cloud succeeds: states 2, 4, 2, 3, 5, 4 (a buffer needs no loading) and the refined result.
    provider->answer = [] (const auto&, double, const auto&) { return notesWithConfidences ({ 0.9f, 0.8f, 0.7f }); };
    JobRun refined;
    engine.submitBuffer (audio, testRate, request, refined.progress(), refined.completion());
    ASSERT_TRUE (refined.wait());
    EXPECT_TRUE (refined.result->resultId.startsWith ("cloud-refined-"));
    EXPECT_EQ (refined.result->mode, TranscriptionMode::Smart);
    EXPECT_EQ (refined.result->passes, 3);
    EXPECT_EQ (refined.result->notes.size(), 3u);
    using S = JobState;
    EXPECT_EQ (refined.states(), (std::vector<S> { S::LocalTranscribing, S::Finalizing, S::LocalTranscribing,
                                                   S::CloudTranscribing, S::Refining, S::Finalizing }));

    // Studio, cloud fails: the error with its class and request id.
    provider->answer = [] (const auto&, double, const auto&) { return failing ("Sign in to use cloud transcription"); };
    request.mode = TranscriptionMode::Studio;
    JobRun failed;
    engine.submitBuffer (audio, testRate, request, nullptr, failed.completion());
    ASSERT_TRUE (failed.wait());
    EXPECT_FALSE (failed.result->success);
    EXPECT_EQ (failed.result->cloudFailureCode, "unknown");
    EXPECT_EQ (failed.result->requestId.length(), 32);
    EXPECT_TRUE (failed.result->clipId.isEmpty());
}

TEST_F (EngineFixture, AdaptiveConfidenceGate)
{
    TranscriptionEngine engine;
    auto owned = std::make_unique<FakeProvider>();
    auto* provider = owned.get();
    engine.addProvider (std::move (owned));
    const auto audio = silence (6.0);

    struct Case { std::vector<float> confidences; size_t left; };
    const Case cases[] {
        { { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f }, 8 }, // p20 0.3: gate 0.3
        { std::vector<float> (10, 0.9f), 10 },                                   // degenerate: no gate
        { { 0.01f, 0.02f, 0.03f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.95f, 1.0f }, 10 }, // p20 0.03: floor 0.05, not applied
        { { 0.5f, 0.55f, 0.6f, 0.7f, 0.8f, 0.9f, 0.95f, 0.96f, 0.97f, 1.0f }, 10 }, // p20 0.6: gate 0.4
        { { 0.3f }, 1 },                                                          // one note: degenerate
    };
    for (const auto& c : cases)
    {
        provider->answer = [&c] (const auto&, double, const auto&)
        {
            TranscriptionResult r;
            r.success = true;
            for (size_t i = 0; i < c.confidences.size(); ++i)
                r.notes.push_back ({ 60 + (int) i, 0.5f * (float) i, 0.5f * (float) i + 0.4f, 0.8f, c.confidences[i] });
            return r;
        };
        TranscriptionRequest request;
        request.mode = TranscriptionMode::Quick;
        request.instrumentType = InstrumentType::Polyphonic;
        JobRun run;
        engine.submitBuffer (audio, testRate, request, nullptr, run.completion());
        ASSERT_TRUE (run.wait());
        ASSERT_TRUE (run.result->success) << run.result->errorMessage;
        EXPECT_EQ (run.result->notes.size(), c.left) << c.confidences.front();
        EXPECT_EQ (run.result->passes, 1);
        EXPECT_EQ (run.result->mode, TranscriptionMode::Quick);
    }

    // Only hits: no notes to gate, one hit is enough; nothing at all fails as degenerate.
    provider->answer = [] (const auto&, double, const auto&)
    {
        TranscriptionResult r;
        r.success = true;
        r.percussionHits = { { 0.5f, 0, 36, 0.9f, 0.9f } };
        return r;
    };
    TranscriptionRequest request;
    request.mode = TranscriptionMode::Quick;
    JobRun hits;
    engine.submitBuffer (audio, testRate, request, nullptr, hits.completion());
    ASSERT_TRUE (hits.wait());
    EXPECT_TRUE (hits.result->success);
    provider->answer = [] (const auto&, double, const auto&)
    {
        TranscriptionResult r;
        r.success = true;
        return r;
    };
    JobRun nothing;
    engine.submitBuffer (audio, testRate, request, nullptr, nothing.completion());
    ASSERT_TRUE (nothing.wait());
    EXPECT_FALSE (nothing.result->success);
    EXPECT_TRUE (nothing.result->errorMessage.startsWith ("No notes detected after processing. The server returned 0 notes"));
    EXPECT_EQ (nothing.result->cloudFailureCode, "degenerate_result");
}

TEST (TranscriptionEngineFailures, ClassifiesCloudFailureTexts)
{
    struct Case { const char* text; const char* code; };
    const Case cases[] {
        { "", "unknown" },
        { "Cancelled", "cancelled" },
        { "No configured cloud provider available", "unconfigured" },
        { "Cloud transcription is not configured on this server.", "unconfigured" },
        { "Sign in: not signed in", "unconfigured" },
        { "HTTP 403 Forbidden", "unauthorized" },
        { "Transcription timed out. Try a shorter clip or run it again.", "timeout" },
        { "Could not resolve host", "network" },
        { "Transcription failed: HTTP 500", "server_error" },
        { "No notes detected after processing.", "degenerate_result" },
        { "Something odd", "unknown" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (TranscriptionEngine::classifyCloudFailure (c.text), juce::String (c.code)) << c.text;
}

TEST_F (EngineFixture, CancellingQueuedAndRunningJobs)
{
    TranscriptionEngine engine;
    juce::WaitableEvent release { true };
    std::atomic<bool> started { false };
    auto owned = std::make_unique<FakeProvider> ([&] (const auto&, double, const auto&)
    {
        started = true;
        release.wait (10000);
        return notesWithConfidences ({ 0.9f });
    });
    auto* provider = owned.get();
    engine.addProvider (std::move (owned));
    const auto audio = silence (1.0);
    TranscriptionRequest request;
    request.mode = TranscriptionMode::Quick;

    JobRun first, queued, unrelatedCancel;
    const auto firstId = engine.submitBuffer (audio, testRate, request, nullptr, first.completion());
    const auto queuedId = engine.submitBuffer (audio, testRate, request, nullptr, queued.completion());
    ASSERT_TRUE (pumpUntil ([&] { return started.load(); }));
    EXPECT_EQ (engine.getQueueSize(), 2);

    // The queued job leaves without a word; an id that is neither queued nor running cancels nothing.
    engine.cancelJob (queuedId);
    engine.cancelJob (queuedId + 100);
    EXPECT_EQ (provider->cancels.load(), 0);
    EXPECT_EQ (engine.getQueueSize(), 1);
    release.signal();
    ASSERT_TRUE (first.wait());
    EXPECT_TRUE (first.result->success);
    kavrodaw::test::pumpFor (100);
    EXPECT_FALSE (queued.result.has_value());

    // A cancel of the running job reaches its provider; the next job starts with a clear flag.
    started = false;
    release.reset();
    JobRun cancelled, next;
    const auto runningId = engine.submitBuffer (audio, testRate, request, nullptr, cancelled.completion());
    ASSERT_TRUE (pumpUntil ([&] { return started.load(); }));
    engine.cancelJob (runningId);
    EXPECT_EQ (provider->cancels.load(), 1);
    release.signal();
    ASSERT_TRUE (cancelled.wait());
    EXPECT_EQ (cancelled.result->errorMessage, "Cancelled");
    engine.submitBuffer (audio, testRate, request, nullptr, next.completion());
    ASSERT_TRUE (next.wait());
    EXPECT_TRUE (next.result->success);
    EXPECT_NE (firstId, runningId);
}

TEST_F (EngineFixture, ACancelThatMeetsTheLastAnswerEndsTheJobOnceAndLaterCancelsDoNothing)
{
    TranscriptionEngine engine;
    std::atomic<juce::uint64> runningId { 0 };
    std::atomic<int> answers { 0 };
    // The cancel comes while the provider hands over its last notes: twice, as a user pressing twice.
    auto owned = std::make_unique<FakeProvider> ([&] (const auto&, double, const auto&)
    {
        ++answers;
        engine.cancelJob (runningId.load());
        engine.cancelJob (runningId.load());
        return notesWithConfidences ({ 0.9f, 0.8f });
    });
    auto* provider = owned.get();
    engine.addProvider (std::move (owned));
    TranscriptionRequest request;
    request.mode = TranscriptionMode::Quick;
    request.clipId = "clip-1";

    int completions = 0;
    std::optional<TranscriptionResult> result;
    runningId = engine.submitBuffer (silence (1.0), testRate, request, nullptr, [&] (const TranscriptionResult& r)
    {
        ++completions;
        result = r;
    });
    ASSERT_TRUE (pumpUntil ([&] { return result.has_value(); }));
    EXPECT_FALSE (result->success);
    EXPECT_EQ (result->errorMessage, "Cancelled");
    EXPECT_EQ (result->clipId, "clip-1");
    EXPECT_TRUE (result->notes.empty()) << "a cancelled job hands over no notes";
    EXPECT_EQ (provider->cancels.load(), 1) << "the second press found the job already cancelled";

    // The job is over: cancelling it again, or an id never given, reaches nothing and reports nothing.
    engine.cancelJob (runningId.load());
    engine.cancelJob (runningId.load() + 7);
    kavrodaw::test::pumpFor (200);
    EXPECT_EQ (completions, 1);
    EXPECT_EQ (provider->cancels.load(), 1);
    EXPECT_EQ (answers.load(), 1);
}

TEST_F (EngineFixture, LongLocalJobStopsPromptlyWhenCancelledOrDestroyed)
{
    juce::AudioBuffer<float> tenMinutes (1, samplesAt (600.0));
    for (int i = 0; i < tenMinutes.getNumSamples(); ++i)
        tenMinutes.setSample (0, i, 0.3f * (float) std::sin (i * 0.0627));
    TranscriptionRequest request;
    request.mode = TranscriptionMode::Local;
    request.instrumentType = InstrumentType::Monophonic;

    for (const bool destroy : { false, true })
    {
        auto engine = std::make_unique<TranscriptionEngine>();
        JobRun run;
        const auto id = engine->submitBuffer (tenMinutes, testRate, request, run.progress(), run.completion());
        ASSERT_TRUE (pumpUntil ([&] { return ! run.reports.empty() && run.reports.back().state == JobState::LocalTranscribing; }));
        kavrodaw::test::pumpFor (200);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        if (destroy)
        {
            engine.reset();
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
        }
        else
        {
            engine->cancelJob (id);
            ASSERT_TRUE (run.wait (5000));
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
            EXPECT_EQ (run.result->errorMessage, "Cancelled");
        }
    }
}
} // namespace kavrodaw::transcription
