#include "remix/RevarevEngine.h"

#include "RemixTestSupport.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>

using namespace kavrodaw;
using namespace kavrodaw::remix;
using kavrodaw::music::NoteScale;

namespace
{
    using namespace kavrodaw::test::remix;

    juce::File writeChord (const juce::File& file, std::initializer_list<int> notes, double seconds)
    {
        EXPECT_TRUE (writeWav (file, chordAudio (notes, seconds)));
        return file;
    }

    struct Recorder
    {
        std::vector<RevarevState> states;
        std::vector<AnalysisResult> analyses;
        std::vector<juce::String> errors;
        int stemsReady = 0;

        void attach (RevarevEngine& engine)
        {
            engine.onStateChanged = [this, &engine] { states.push_back (engine.getState()); };
            engine.onAnalysisComplete = [this] (const AnalysisResult& r) { analyses.push_back (r); };
            engine.onError = [this] (const juce::String& e) { errors.push_back (e); };
            engine.onStemsReady = [this] { ++stemsReady; };
        }
    };
} // namespace

TEST (RevarevEngine, AnalysesTheSourceForKeyAndLength)
{
    Folder folder;
    AudioFileManager files;
    const auto source = writeChord (folder.dir.getChildFile ("a minor.wav"), { 45, 57, 60, 64 }, 4.0);

    RevarevEngine engine (files);
    Recorder recorder;
    recorder.attach (engine);
    EXPECT_EQ (engine.getState(), RevarevState::Idle);

    engine.setSource (source);
    EXPECT_TRUE (files.isLoaded (source.getFullPathName()));
    ASSERT_TRUE (test::pumpUntil ([&] { return ! recorder.analyses.empty() && engine.getState() == RevarevState::Ready; }));
    test::pumpPostedMessages();

    const auto result = engine.getAnalysisResult();
    EXPECT_EQ (result.key.root, 9) << result.key.confidence << " " << result.beatInfo.bpm << " " << result.durationSeconds;
    EXPECT_EQ (result.key.scale, NoteScale::minor);
    EXPECT_GT (result.key.confidence, 0.3f);
    EXPECT_NEAR (result.durationSeconds, 4.0, 1e-3);
    EXPECT_TRUE (result.stems.empty());
    EXPECT_EQ (recorder.analyses.back().key.root, 9);
    EXPECT_EQ (engine.getSourceFile(), source);
    EXPECT_TRUE (recorder.errors.empty());
    // One change each for reset's Idle, Analyzing and Ready; each reads the state when it arrives.
    ASSERT_EQ (recorder.states.size(), 3u);
    EXPECT_EQ (recorder.states.back(), RevarevState::Ready);

    engine.overrideKey (2, NoteScale::dorian);
    EXPECT_EQ (engine.getAnalysisResult().key.root, 2);
    EXPECT_EQ (engine.getAnalysisResult().key.scale, NoteScale::dorian);
    EXPECT_EQ (engine.getAnalysisResult().key.confidence, 1.0f);

    // A new analysis replaces the chosen key.
    engine.setSource (source);
    ASSERT_TRUE (test::pumpUntil ([&] { return recorder.analyses.size() == 2 && engine.getState() == RevarevState::Ready; }));
    EXPECT_EQ (engine.getAnalysisResult().key.root, 9);
}

TEST (RevarevEngine, MissingFilesAndTwoQuickSources)
{
    Folder folder;
    AudioFileManager files;
    RevarevEngine engine (files);
    Recorder recorder;
    recorder.attach (engine);

    const auto missing = folder.dir.getChildFile ("gone.wav");
    engine.setSource (missing);
    ASSERT_EQ (recorder.errors.size(), 1u) << "reported at once";
    EXPECT_EQ (recorder.errors[0], "File not found: " + missing.getFullPathName());
    EXPECT_EQ (engine.getState(), RevarevState::Idle);
    test::pumpPostedMessages();
    EXPECT_EQ (recorder.states, (std::vector<RevarevState> { RevarevState::Idle }));

    // A file no reader takes: the analysis reports it and returns to Idle.
    const auto junk = folder.dir.getChildFile ("junk.wav");
    junk.replaceWithText ("not audio at all");
    engine.setSource (junk);
    ASSERT_TRUE (test::pumpUntil ([&] { return recorder.errors.size() == 2; }));
    EXPECT_EQ (recorder.errors[1], "Failed to load audio file");
    EXPECT_EQ (engine.getState(), RevarevState::Idle);

    const auto first = writeChord (folder.dir.getChildFile ("c.wav"), { 60, 64, 67 }, 3.0);
    const auto second = writeChord (folder.dir.getChildFile ("e flat.wav"), { 63, 67, 70 }, 3.0);
    recorder.analyses.clear();
    engine.setSource (first);
    engine.setSource (second);
    ASSERT_TRUE (test::pumpUntil ([&] { return engine.getState() == RevarevState::Ready && ! recorder.analyses.empty(); }));
    test::pumpPostedMessages();
    EXPECT_EQ (engine.getSourceFile(), second);
    EXPECT_EQ (engine.getAnalysisResult().key.root, 3);
    EXPECT_EQ (recorder.analyses.back().key.root, 3) << "the last analysis is the second source's";
    EXPECT_LE (recorder.analyses.size(), 2u);
}

TEST (RevarevEngine, StemsMidiChordsAndBassAreKeptUntilReset)
{
    AudioFileManager files;
    RevarevEngine engine (files);
    Recorder recorder;
    recorder.attach (engine);
    int midiReady = 0, chordsChanged = 0;
    engine.onStemMidiReady = [&] (stems::StemType type) { midiReady += type == stems::StemType::Bass ? 1 : 0; };
    engine.onChordProgressionChanged = [&] { ++chordsChanged; };

    stems::SeparationResult done;
    done.status = stems::JobStatus::Completed;
    done.stems = { { stems::StemType::Drums, juce::File ("/tmp/d.wav") }, { stems::StemType::Vocals, juce::File ("/tmp/v.wav") } };
    engine.applyStemSeparationResult (done);
    EXPECT_EQ (engine.getState(), RevarevState::StemsReady);
    const auto kept = engine.getAnalysisResult().stems;
    ASSERT_EQ (kept.size(), 2u);
    EXPECT_EQ (kept[0].type, stems::StemType::Drums);
    EXPECT_EQ (kept[1].file, juce::File ("/tmp/v.wav"));

    stems::SeparationResult failed;
    failed.status = stems::JobStatus::Failed;
    failed.errorMessage = "no credit";
    engine.applyStemSeparationResult (failed);
    EXPECT_EQ (engine.getState(), RevarevState::Ready);
    EXPECT_EQ (engine.getAnalysisResult().stems.size(), 2u) << "a failed separation keeps the stems";
    failed.errorMessage = {};
    engine.applyStemSeparationResult (failed);
    ASSERT_TRUE (test::pumpUntil ([&] { return recorder.stemsReady == 1 && ! recorder.errors.empty(); }));
    test::pumpPostedMessages();
    EXPECT_EQ (recorder.errors, (std::vector<juce::String> { "Stem separation failed: no credit" }));

    EXPECT_EQ (engine.getStemMidi (stems::StemType::Bass), nullptr);
    model::MidiClipData bass;
    bass.notes.push_back ({});
    engine.setStemMidi (stems::StemType::Bass, bass);
    ASSERT_NE (engine.getStemMidi (stems::StemType::Bass), nullptr);
    EXPECT_EQ (engine.getStemMidi (stems::StemType::Bass)->notes.size(), 1u);
    engine.setChordProgression (ChordEngine::getPreset (0, 0, NoteScale::major, 4, 4.0));
    engine.setBassMidi (bass);
    EXPECT_EQ (engine.getChordProgression().size(), 4u);
    EXPECT_EQ (engine.getBassMidi().notes.size(), 1u);
    ASSERT_TRUE (test::pumpUntil ([&] { return midiReady == 1 && chordsChanged == 1; }));

    engine.setBasedOn (stems::StemType::Piano);
    engine.reset();
    EXPECT_EQ (engine.getStemMidi (stems::StemType::Bass), nullptr);
    EXPECT_TRUE (engine.getChordProgression().empty());
    EXPECT_TRUE (engine.getBassMidi().notes.empty());
    EXPECT_TRUE (engine.getAnalysisResult().stems.empty());
    EXPECT_EQ (engine.getBasedOn(), stems::StemType::Piano);
    EXPECT_EQ (engine.getState(), RevarevState::Idle);
}

TEST (RevarevEngine, EndsALongAnalysisAndPostsNothingAfterwards)
{
    Folder folder;
    AudioFileManager files;
    // Ten minutes of a chord.
    const auto source = writeChord (folder.dir.getChildFile ("long.wav"), { 60, 64, 67 }, 600.0);
    ASSERT_TRUE (files.loadFile (source));

    bool called = false;
    auto engine = std::make_unique<RevarevEngine> (files);
    engine->onAnalysisComplete = [&] (const AnalysisResult&) { called = true; };
    engine->onStateChanged = [&] { called = true; };

    // How quickly a stop lands is the benchmark's to measure; here a stop must end the
    // analysis at all (the bound only keeps a hang from stalling the run) and post nothing.
    constexpr auto hangGuard = std::chrono::seconds (60);
    engine->setSource (source);
    juce::Thread::sleep (20); // the analysis is under way
    auto before = std::chrono::steady_clock::now();
    engine->reset();
    EXPECT_LT (std::chrono::steady_clock::now() - before, hangGuard);
    EXPECT_EQ (engine->getState(), RevarevState::Idle);

    engine->setSource (source);
    juce::Thread::sleep (20);
    before = std::chrono::steady_clock::now();
    engine.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - before, hangGuard);

    test::pumpPostedMessages();
    EXPECT_FALSE (called) << "callbacks posted by an engine that is gone are skipped";
}
