#include "library/analysis/EmbeddingIndex.h"
#include "library/analysis/SampleAnalysisWorker.h"
#include "library/analysis/SampleTagger.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "library/clap/ClapZeroShotTagger.h"

#include "../ClapTestSupport.h"
#include "../LibraryTestSupport.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace kavrodaw::library
{
namespace
{
    /** A catalogue in a temporary folder, with helpers for sample files and rows. */
    struct WorkerRig
    {
        juce::TemporaryFile tf;
        juce::File dir = tf.getFile();
        library::SampleLibraryDatabase db;
        SampleAnalysisWorker worker;
        std::mutex lock;
        std::vector<AnalysisProgress> reports;

        WorkerRig()
        {
            dir.createDirectory();
            db.open (dir.getChildFile ("library.db"));
            worker.setDatabase (&db);
            worker.onProgress = [this] (const AnalysisProgress& p)
            {
                const std::lock_guard<std::mutex> sl (lock);
                reports.push_back (p);
            };
            // No installed CLAP model: the run prepares nothing.
            worker.setClapPreparationForTesting ({ [] (SampleTagger&) {}, [] { return std::shared_ptr<ClapZeroShotTagger>(); } });
        }
        ~WorkerRig()
        {
            worker.cancelAnalysis();
            db.close();
            dir.deleteRecursively();
        }

        juce::int64 addSample (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate, juce::int64 durationMs = 1000)
        {
            const auto f = dir.getChildFile (name);
            EXPECT_TRUE (test::writeWavBuffer (f, audio, rate, 16));
            return addRow (f.getFullPathName(), durationMs);
        }

        juce::int64 addRow (const juce::String& path, juce::int64 durationMs = 1000)
        {
            library::SampleRecord r;
            r.path = path;
            r.name = juce::File (path).getFileNameWithoutExtension();
            r.durationMs = durationMs;
            r.source = "user";
            return db.upsertSample (r);
        }

        bool waitForComplete (int timeoutMs = 20000)
        {
            const bool complete = test::pumpUntil ([this]
                                                   {
                                                       const std::lock_guard<std::mutex> sl (lock);
                                                       return ! reports.empty() && reports.back().isComplete && ! worker.isAnalysing();
                                                   },
                                                   timeoutMs);
            // What the workers logged reaches the log through the message queue.
            test::pumpPostedMessages();
            return complete;
        }

        std::vector<AnalysisProgress> takeReports()
        {
            const std::lock_guard<std::mutex> sl (lock);
            return std::exchange (reports, {});
        }
    };

    juce::AudioBuffer<float> clicks (double rate, double seconds, double bpm)
    {
        juce::AudioBuffer<float> b (1, (int) (rate * seconds));
        b.clear();
        const int period = (int) (rate * 60.0 / bpm);
        for (int start = 0; start < b.getNumSamples(); start += period)
            for (int i = 0; i < 400 && start + i < b.getNumSamples(); ++i)
                b.setSample (0, start + i, 0.8f * std::exp (-(float) i / 60.0f) * std::sin ((float) i * 0.3f));
        return b;
    }

    constexpr double rate = 44100.0;

    /** A synthetic kick: a sine falling from `fromHz` to `toHz`, decaying, then `tail` seconds of silence. */
    void addKick (juce::AudioBuffer<float>& audio, int at, double fromHz, double toHz, double seconds)
    {
        double phase = 0.0;
        for (int i = 0; i < (int) (seconds * rate) && at + i < audio.getNumSamples(); ++i)
        {
            const double t = i / rate;
            phase += juce::MathConstants<double>::twoPi * (toHz + (fromHz - toHz) * std::exp (-t * 30.0)) / rate;
            audio.addSample (0, at + i, 0.8f * (float) (std::sin (phase) * std::exp (-t * 7.0)));
        }
    }

    juce::AudioBuffer<float> kickOneShot (double fromHz, double toHz, double seconds, double tail = 0.05)
    {
        juce::AudioBuffer<float> audio (1, (int) ((seconds + tail) * rate));
        audio.clear();
        addKick (audio, 0, fromHz, toHz, seconds);
        return audio;
    }

    /** Noise with a decaying envelope (a hat when `bright`, else a snare with a body at `bodyHz`). */
    void addNoiseHit (juce::AudioBuffer<float>& audio, int at, double seconds, double bodyHz, bool bright, juce::Random& random)
    {
        float previous = 0.0f;
        for (int i = 0; i < (int) (seconds * rate) && at + i < audio.getNumSamples(); ++i)
        {
            const double t = i / rate;
            const float white = random.nextFloat() * 2.0f - 1.0f;
            const float shaped = bright ? white - previous : white;
            previous = white;
            const float body = bodyHz > 0.0 ? (float) std::sin (juce::MathConstants<double>::twoPi * bodyHz * t) : 0.0f;
            audio.addSample (0, at + i, 0.5f * (float) std::exp (-t * (bright ? 40.0 : 18.0)) * (0.7f * shaped + 0.5f * body));
        }
    }

    juce::AudioBuffer<float> noiseOneShot (double seconds, double bodyHz, bool bright, int seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> audio (1, (int) ((seconds + 0.05) * rate));
        audio.clear();
        addNoiseHit (audio, 0, seconds, bodyHz, bright, random);
        return audio;
    }

    /** Kick on every beat, snare on two and four, hats on the eighths. */
    juce::AudioBuffer<float> drumLoop (double bpm, double seconds)
    {
        juce::Random random (3);
        juce::AudioBuffer<float> audio (1, (int) (seconds * rate));
        audio.clear();
        const double beat = 60.0 / bpm;
        for (int b = 0; b * beat < seconds; ++b)
        {
            addKick (audio, (int) (b * beat * rate), 140.0, 50.0, 0.35);
            if (b % 2 == 1)
                addNoiseHit (audio, (int) (b * beat * rate), 0.2, 190.0, false, random);
            for (int e = 0; e < 2; ++e)
                addNoiseHit (audio, (int) ((b + 0.5 * e) * beat * rate), 0.06, 0.0, true, random);
        }
        return audio;
    }

    /** An A minor chord of rich tones that swells in over half a second and trembles at 5 Hz. */
    juce::AudioBuffer<float> tremblingPad (double seconds)
    {
        juce::AudioBuffer<float> audio (1, (int) (seconds * rate));
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const double t = i / rate;
            double x = 0.0;
            for (double hz : { 220.0, 261.63, 329.63 })
                for (int h = 1; h <= 4; ++h)
                    x += std::sin (juce::MathConstants<double>::twoPi * hz * h * t) / h;
            const double swell = std::min (1.0, t / 0.5) * (1.0 + 0.15 * std::sin (juce::MathConstants<double>::twoPi * 5.0 * t));
            audio.setSample (0, i, (float) (0.12 * swell * x));
        }
        return audio;
    }
} // namespace

TEST (SampleAnalysisWorker, RmsCrestAndTagMerging)
{
    struct RmsCase { juce::AudioBuffer<float> buffer; float rmsDb, crest; };
    juce::AudioBuffer<float> square (2, 1000), sine (1, 48000), silence (2, 500);
    for (int i = 0; i < 1000; ++i)
        square.setSample (0, i, i % 2 ? 1.0f : -1.0f), square.setSample (1, i, i % 2 ? -1.0f : 1.0f);
    for (int i = 0; i < 48000; ++i)
        sine.setSample (0, i, std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) i / 48000.0f));
    silence.clear();
    const RmsCase cases[] = { { square, 0.0f, 1.0f }, { sine, -3.0103f, 1.41421f }, { silence, -120.0f, 0.0f },
                              { juce::AudioBuffer<float> (0, 0), -120.0f, 0.0f } };
    for (const auto& c : cases)
    {
        const auto [rms, crest] = SampleAnalysisWorker::computeRmsAndCrest (c.buffer);
        EXPECT_NEAR (rms, c.rmsDb, 1e-3f);
        EXPECT_NEAR (crest, c.crest, 1e-3f);
    }

    struct MergeCase { const char* clap; const char* heuristic; const char* genre; const char* merged; };
    const MergeCase merges[] = {
        { "kick drum", "kick, perc", "", "kick drum, perc" },
        { "Hi-hat tight", "hat, perc", "", "Hi-hat tight, perc" },
        { "techno drum loop", "loop", "techno", "techno drum loop" },
        { "", "kick, perc", "house", "kick, perc, house" },
        { "", " ,kick,, ", "", "kick" },
        { "", "", "", "" },
        { "808 kick, sub bass", "bass, sub, one-shot", "trap", "808 kick, sub bass, one-shot, trap" },
    };
    for (const auto& m : merges)
        EXPECT_EQ (SampleAnalysisWorker::mergeTags (m.clap, m.heuristic, m.genre), m.merged) << m.clap << " | " << m.heuristic;
}

TEST (SampleAnalysisWorker, EmptyCatalogueReportsOnceAndMissingDatabaseReportsNothing)
{
    test::LibraryLogCapture log;
    {
        SampleAnalysisWorker lonely;
        int calls = 0;
        lonely.onProgress = [&] (const AnalysisProgress&) { ++calls; };
        lonely.startAnalysis();
        lonely.forceReanalyse();
        EXPECT_EQ (calls, 0);
        EXPECT_EQ (log.countContaining ("SampleAnalysisWorker: no database set"), 2);
        EXPECT_EQ (log.countContaining ("SampleAnalysisWorker: no database set for re-analysis"), 1);
    }
    WorkerRig rig;
    rig.worker.startAnalysis();
    auto reports = rig.takeReports();
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].total, 0);
    EXPECT_EQ (reports[0].completed, 0);
    EXPECT_TRUE (reports[0].isComplete);
    EXPECT_FALSE (rig.worker.isAnalysing());
    EXPECT_EQ (log.countContaining ("SampleAnalysisWorker: all samples already analysed"), 1);
    rig.worker.forceReanalyse();
    EXPECT_EQ (rig.takeReports().size(), 1u);
    EXPECT_EQ (log.countContaining ("SampleAnalysisWorker: no samples to re-analyse"), 1);
}

TEST (SampleAnalysisWorker, RunWritesDescriptorsSkipsMissingFilesAndReanalysesOnRequest)
{
    test::LibraryLogCapture log;
    WorkerRig rig;
    const auto beat = rig.addSample ("beat.wav", clicks (44100.0, 12.0, 120.0), 44100.0, 12000);
    const auto tone = rig.addSample ("tone.wav", test::sineBuffer (2, 4410, 44100.0, 440.0, 0.5f), 44100.0, 100);
    const auto gone = rig.addRow (rig.dir.getChildFile ("deleted.wav").getFullPathName());
    const auto liar = rig.addRow (rig.dir.getChildFile ("fifo.wav").getFullPathName());
    ::mkfifo (rig.dir.getChildFile ("fifo.wav").getFullPathName().toRawUTF8(), 0600);
    rig.dir.getChildFile ("broken.wav").replaceWithText ("RIFF....WAVEfmt garbage");
    const auto broken = rig.addRow (rig.dir.getChildFile ("broken.wav").getFullPathName());

    rig.worker.startAnalysis();
    ASSERT_TRUE (rig.waitForComplete());
    auto reports = rig.takeReports();
    ASSERT_EQ (reports.size(), 5u);
    for (size_t i = 0; i < reports.size(); ++i)
    {
        EXPECT_EQ (reports[i].completed, (int) i + 1) << "one report per sample, in order";
        EXPECT_EQ (reports[i].isComplete, i + 1 == reports.size()) << "the run's end is reported once, last";
    }
    EXPECT_EQ (reports.back().total, 5);
    EXPECT_EQ (rig.worker.getRunStatus(), JobStatus::Completed);
    EXPECT_EQ (log.countContaining ("SampleAnalysisWorker: starting analysis of 5 samples"), 1);
    EXPECT_EQ (log.countContaining ("SampleAnalysisWorker: file not found, skipping: " + rig.dir.getChildFile ("deleted.wav").getFullPathName()), 1);
    EXPECT_EQ (log.countContaining ("SampleAnalysisWorker: cannot read audio file: "), 2) << "the FIFO and the broken file";

    const auto b = rig.db.getById (beat);
    ASSERT_TRUE (b.has_value());
    ASSERT_TRUE (b->bpm.has_value());
    EXPECT_NEAR (*b->bpm, 120.0, 2.0);
    EXPECT_EQ (b->durationMs, 12000) << "the worker leaves the duration alone";
    EXPECT_EQ (b->sampleRate, 44100);
    EXPECT_EQ (b->bitsPerSample, 16);
    EXPECT_EQ (rig.db.getEmbedding (beat).size(), 128u);
    const auto t = rig.db.getById (tone);
    ASSERT_TRUE (t.has_value() && t->bpm.has_value());
    EXPECT_EQ (*t->bpm, 0.0) << "no tempo found: stored as 0";
    EXPECT_TRUE (t->tags.value_or ("").isNotEmpty());
    EXPECT_NEAR (t->rmsDb.value_or (0.0f), -9.03f, 0.1f);
    EXPECT_FALSE (t->key.has_value()) << "a tenth of a second is too short for a key";

    // Skipped rows keep a NULL tempo and are chosen again; analysed ones (tempo 0 too) are not.
    juce::Array<juce::int64> again;
    for (const auto& r : rig.db.getUnanalysedSamples())
        again.add (r.id);
    EXPECT_EQ (again.size(), 3);
    EXPECT_TRUE (again.contains (gone) && again.contains (liar) && again.contains (broken));

    // A stored positive tempo and key survive a forced run; tags are cleared, then rewritten.
    rig.db.updateAnalysis (tone, 93.5, juce::String ("Gm"), juce::String ("user tag"));
    rig.worker.forceReanalyse();
    
    ASSERT_TRUE (rig.waitForComplete());
    EXPECT_EQ (rig.takeReports().back().total, 5);
    EXPECT_EQ (*rig.db.getById (tone)->bpm, 93.5);
    EXPECT_EQ (rig.db.getById (tone)->key.value_or (""), "Gm");
    EXPECT_FALSE (rig.db.getById (tone)->tags.value_or ("").contains ("user tag"));
    EXPECT_TRUE (rig.db.getById (tone)->tags.value_or ("").isNotEmpty());
    EXPECT_EQ (log.countContaining ("SampleAnalysisWorker: force re-analysing 5 samples"), 1);
}

TEST (SampleAnalysisWorker, KeysAreStoredInTheirCanonicalSpellingOnlyWhenTheDetectorIsSure)
{
    WorkerRig rig;
    // An A minor triad with the A loudest, and a cluster of neighbouring semitones.
    const auto triad = [] (std::initializer_list<double> frequencies, float firstGain)
    {
        juce::AudioBuffer<float> audio (2, 44100 * 3);
        audio.clear();
        float gain = firstGain;
        for (const auto f : frequencies)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    audio.addSample (c, i, gain * (float) std::sin (juce::MathConstants<double>::twoPi * f * i / 44100.0));
            gain = 0.15f;
        }
        return audio;
    };
    const auto minor = rig.addSample ("chord.wav", triad ({ 220.0, 261.63, 329.63 }, 0.3f), 44100.0, 3000);
    const auto noise = rig.addSample ("cluster.wav", triad ({ 440.0, 466.16, 493.88, 523.25, 554.37, 587.33 }, 0.15f), 44100.0, 3000);

    rig.worker.startAnalysis();
    ASSERT_TRUE (rig.waitForComplete());
    EXPECT_EQ (rig.db.getById (minor)->key.value_or (""), "Am");
    EXPECT_FALSE (rig.db.getById (noise)->key.has_value()) << rig.db.getById (noise)->key.value_or ("");
}

TEST (SampleAnalysisWorker, OnlyTheFirstThirtySecondsAreRead)
{
    WorkerRig rig;
    // 10 minutes at 8 kHz: 30 s of silence, then a loud tone.
    juce::AudioBuffer<float> audio (1, 8000 * 600);
    audio.clear();
    for (int i = 8000 * 30; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, 0.5f * std::sin ((float) i * 0.2f));
    const auto id = rig.addSample ("long.wav", audio, 8000.0, 600000);
    rig.worker.startAnalysis();
    ASSERT_TRUE (rig.waitForComplete());
    const auto r = rig.db.getById (id);
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r->rmsDb.value_or (0.0f), -120.0f);
    EXPECT_EQ (r->durationMs, 600000);
}

TEST (SampleAnalysisWorker, ClapTagsLeadTheMergedTagsAndRestartsAndCancelsStayBounded)
{
    WorkerRig rig;
    // A zero-shot tagger whose audio always sounds like "kick drum".
    rig.worker.setClapPreparationForTesting ({ [] (SampleTagger&) {}, []
    {
        auto embedder = std::make_unique<test::TestClapEmbedder> (64);
        const auto target = test::TestClapEmbedder::bagOfWords ("this is the sound of a kick drum", 64);
        embedder->audioHook = [target] (const float*, int) { return target; };
        auto tagger = std::make_shared<ClapZeroShotTagger>();
        tagger->useEmbedder (std::move (embedder));
        return tagger;
    } });
    const auto id = rig.addSample ("hit.wav", test::sineBuffer (1, 4410, 44100.0, 80.0, 0.9f), 44100.0, 100);
    rig.worker.startAnalysis();
    ASSERT_TRUE (rig.waitForComplete());
    EXPECT_TRUE (rig.db.getById (id)->tags.value_or ("").startsWith ("kick drum")) << rig.db.getById (id)->tags.value_or ("");

    // Many files: a second start ends the first run; a cancel returns well within its bound.
    for (int i = 0; i < 60; ++i)
        rig.addSample ("f" + juce::String (i) + ".wav", test::sineBuffer (2, 44100 * 5, 44100.0, 200.0 + i, 0.3f), 44100.0, 5000);
    rig.worker.startAnalysis();
    rig.worker.startAnalysis();
    {
        const auto r = rig.takeReports();
        for (const auto& p : r)
            EXPECT_LE (p.total, 60);
    }
    const auto started = juce::Time::getMillisecondCounterHiRes();
    rig.worker.cancelAnalysis();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0);
    EXPECT_FALSE (rig.worker.isAnalysing());
    EXPECT_EQ (rig.worker.getRunStatus(), JobStatus::Cancelled);
    for (const auto& p : rig.takeReports())
        EXPECT_FALSE (p.isComplete) << "a cancelled run never says it completed";
    rig.worker.cancelAnalysis();
    EXPECT_EQ (rig.worker.getRunStatus(), JobStatus::Cancelled) << "a second cancel changes nothing";
    test::pumpFor (200);
    EXPECT_TRUE (rig.takeReports().empty()) << "nothing reports after a cancel";
    EXPECT_GT (rig.db.getUnanalysedSamples().size(), 0u) << "the cancelled run left work for the next";
}
} // namespace kavrodaw::library

namespace kavrodaw::library
{
TEST (SampleAnalysisWorker, OnlyABeatGetsATempoOnlyPitchedMaterialAKeyAndNothingGetsAGenreWithoutATempo)
{
    WorkerRig rig;
    const auto kick = []
    {
        juce::AudioBuffer<float> audio (1, 22050);
        double phase = 0.0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const double t = i / 44100.0;
            phase += juce::MathConstants<double>::twoPi * (50.0 + 100.0 * std::exp (-t * 30.0)) / 44100.0;
            audio.setSample (0, i, 0.9f * (float) (std::sin (phase) * std::exp (-t * 7.0)));
        }
        return audio;
    };
    juce::AudioBuffer<float> silence (1, 44100 * 5);
    silence.clear();
    juce::AudioBuffer<float> damaged (1, 44100 * 3);
    for (int i = 0; i < damaged.getNumSamples(); ++i)
        damaged.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
    juce::AudioBuffer<float> single (1, 1);
    single.setSample (0, 0, 0.5f);

    const struct
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        int bits;
        juce::int64 durationMs;
        bool tempo, key, tags;
    } cases[] = {
        { "a held A3 tone", test::sineBuffer (1, 44100 * 4, 44100.0, 220.0, 0.5f), 16, 4000, false, true, true },
        { "a kick one-shot", kick(), 16, 500, false, false, true },
        { "silence", silence, 16, 5000, false, false, false },
        { "NaN", damaged, 32, 3000, false, false, false },
        { "one sample", single, 16, 0, false, false, false },
        { "a 120 BPM beat", clicks (44100.0, 8.0, 120.0), 16, 8000, true, false, true },
        { "a drum loop at 128 BPM", drumLoop (128.0, 8.0), 16, 8000, true, false, true },
        { "a swelling, trembling A minor pad", tremblingPad (5.0), 16, 5000, false, true, true },
    };
    std::vector<juce::int64> ids;
    for (const auto& c : cases)
    {
        const auto file = rig.dir.getChildFile (juce::String (c.name).replaceCharacter (' ', '_') + ".wav");
        ASSERT_TRUE (test::writeWavBuffer (file, c.audio, 44100.0, c.bits)) << c.name;
        ids.push_back (rig.addRow (file.getFullPathName(), c.durationMs));
    }

    rig.worker.startAnalysis();
    ASSERT_TRUE (rig.waitForComplete());
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        const auto r = rig.db.getById (ids[i]);
        ASSERT_TRUE (r.has_value());
        EXPECT_EQ (r->bpm.value_or (0.0) > 0.0, c.tempo) << r->bpm.value_or (0.0);
        EXPECT_EQ (r->key.has_value(), c.key) << r->key.value_or ("");
        const auto tags = r->tags.value_or ("");
        EXPECT_EQ (tags.isNotEmpty(), c.tags) << tags;
        for (const auto* genre : { "house", "techno", "dnb", "hiphop", "trap", "ambient", "pop" })
        {
            if (! c.tempo)
            {
                EXPECT_FALSE (tags.contains (genre)) << tags;
            }
        }
    }
}

TEST (SampleAnalysisWorker, AKicksNearestSoundsAreKicksWhateverSilenceSurroundsThem)
{
    WorkerRig rig;
    const struct
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        bool kick;
    } cases[] = {
        { "kick A", kickOneShot (150.0, 50.0, 0.5), true },
        { "kick B", kickOneShot (120.0, 45.0, 0.4), true },
        { "kick C with two seconds of silence after it", kickOneShot (180.0, 55.0, 0.7, 2.0), true },
        { "snare", noiseOneShot (0.35, 185.0, false, 1), false },
        { "hat", noiseOneShot (0.12, 0.0, true, 2), false },
        { "sine A3", test::sineBuffer (1, 44100 * 4, rate, 220.0, 0.5f), false },
        { "sine E2", test::sineBuffer (1, 44100 * 3, rate, 82.41, 0.5f), false },
        { "pad", tremblingPad (4.0), false },
        { "drum loop", drumLoop (128.0, 8.0), false },
    };
    std::vector<juce::int64> ids;
    for (const auto& c : cases)
        ids.push_back (rig.addSample (juce::String (c.name).replaceCharacter (' ', '_') + ".wav", c.audio, rate,
                                      (juce::int64) (1000.0 * c.audio.getNumSamples() / rate)));
    rig.worker.startAnalysis();
    ASSERT_TRUE (rig.waitForComplete());

    EmbeddingIndex index;
    index.buildFromDatabase (rig.db);
    ASSERT_EQ (index.size(), (int) std::size (cases));
    const auto isKick = [&] (juce::int64 id)
    {
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == id)
                return cases[i].kick;
        return false;
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        if (! cases[i].kick)
            continue;
        SCOPED_TRACE (cases[i].name);
        const auto nearest = index.findSimilarSounds (ids[i], 2);
        ASSERT_EQ (nearest.size(), 2u);
        for (const auto& n : nearest)
            EXPECT_TRUE (isKick (n.sampleId)) << n.sampleId;
    }
}

} // namespace kavrodaw::library
