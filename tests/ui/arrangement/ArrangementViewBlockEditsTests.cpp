// Duplicating, pasting and duplicating tracks as a musician does it, by key and menu over a
// real engine, each checked by what an offline bounce of the song plays.

#include "ArrangementTestFixture.h"

#include "app/HotkeyManager.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/support/EngineFixture.h"
#include "engine/transport/TransportController.h"
#include "model/AutomationLane.h"
#include "model/MidiClipData.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace kavrodaw::ui
{
namespace block_tests
{
constexpr int samplesPerBeat = 24000; // 120 BPM at 48 kHz

/** A view with its keys and undo over an engine with the fake plug-ins. */
struct BlockFixture
{
    BlockFixture()
    {
        HotkeyManager::getInstance().registerDefaults();
        engine.project.setTempo (120.0);
        view = std::make_unique<ArrangementView> (engine.project, engine.engine, engine.files);
        view->setActionExecutor (&executor);
        view->setSize (1000, 600);
        view->onStatusMessage = [this] (const juce::String& text) { status.add (text); };
    }

    ~BlockFixture()
    {
        view.reset();
        HotkeyManager::getInstance().resetAllToDefaults();
    }

    bool press (int command) { return view->keyPressed (HotkeyManager::getInstance().getKeyForCommand (command)); }

    /** The left channel of a 32-bit bounce of beats 0 to endBeat: the mix, or one track alone. */
    std::vector<float> bounce (double endBeat, std::optional<juce::Uuid> trackId = std::nullopt)
    {
        engine.rebuild();
        const auto file = engine.appData.getRoot().getChildFile ("bounce.wav");
        (void) file.deleteFile();
        if (! engine.engine.bounceToFile (file, model::TimeRange { 0.0, 0, endBeat, 0 }, 48000.0, 32, "WAV", {}, nullptr, false, trackId))
        {
            ADD_FAILURE() << "the bounce failed: " << AudioEngine::getLastBounceError();
            return {};
        }
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
    }

    juce::String tracksXml() const { return engine.project.toValueTree().getChildWithName ("Tracks").toXmlString(); }
    juce::StringArray undoNames() const { return undo.getUndoDescriptions(); }

    kavrodaw::test::EngineFixture engine;
    juce::UndoManager undo { 30000, 30 };
    model::ActionExecutor executor { undo };
    std::unique_ptr<ArrangementView> view;
    juce::StringArray status;
};

/** The loudest sample from beat to beat + length. */
float peak (const std::vector<float>& samples, double beat, double length)
{
    const auto from = (size_t) (beat * samplesPerBeat), to = std::min (samples.size(), (size_t) ((beat + length) * samplesPerBeat));
    return from < to ? kavrodaw::test::peakOf (samples, from, to) : 0.0f;
}

/** The largest difference between the beats from a and from b, over length beats. */
float largestDifference (const std::vector<float>& samples, double a, double b, double length)
{
    const auto n = (size_t) (length * samplesPerBeat);
    const auto ia = (size_t) (a * samplesPerBeat), ib = (size_t) (b * samplesPerBeat);
    if (std::max (ia, ib) + n > samples.size())
        return 1.0e9f;
    float most = 0.0f;
    for (size_t i = 0; i < n; ++i)
        most = std::max (most, std::abs (samples[ia + i] - samples[ib + i]));
    return most;
}

model::Clip& addNotes (model::Track& track, const juce::String& name, double start, double end)
{
    auto clip = std::make_unique<model::Clip> (name, model::ClipType::midi, model::TimeRange { start, 0, end, 0 });
    model::MidiClipData notes;
    notes.addNote ({ .noteNumber = 60, .velocity = 0.8f, .startBeat = 0.0, .lengthBeats = end - start });
    clip->setMidiData (notes);
    return *track.addClip (std::move (clip));
}
} // namespace block_tests

using block_tests::BlockFixture;
using block_tests::largestDifference;
using block_tests::peak;
using block_tests::addNotes;

// Ctrl+D copies the selection as one block after its end: two halves of a split clip are
// copied after the second, none over it, and a layered take (the earlier take cut around the
// new one, its middle muted under it) comes out heard as it was, one take at a time. One undo
// step each, and undo brings back exactly what was there.
TEST (ArrangementViewBlockEdits, CtrlDCopiesTheSelectionAsABlockAfterItsEnd)
{
    struct Case
    {
        const char* name;
        bool layered;
    };
    for (const auto& c : { Case { "two neighbours", false }, Case { "a layered take", true } })
    {
        SCOPED_TRACE (c.name);
        BlockFixture f;
        auto& track = f.engine.addTrack (model::TrackType::audio, "Vocal");
        const auto first = f.engine.writeSine ("first", 440.0, 8.0, 0.3f);
        if (c.layered)
        {
            // A take over 0-8, then a second take over 2-6 chosen as the one heard there.
            f.engine.addAudioClip (track, first, 0.0, 8.0);
            auto& second = f.engine.addAudioClip (track, f.engine.writeSine ("second", 660.0, 4.0, 0.3f), 2.0, 6.0);
            f.view->chooseTake (track, second);
            ASSERT_GE (track.getNumClips(), 3) << "the earlier take is cut around the new one";
        }
        else
        {
            // A 0-8 clip split at 4.
            f.engine.addAudioClip (track, first, 0.0, 4.0);
            f.engine.addAudioClip (track, first, 4.0, 8.0);
        }
        const auto before = f.tracksXml();
        const auto clipsBefore = track.getNumClips();
        const auto heardBefore = f.bounce (8.0);
        const auto level = peak (heardBefore, 0.0, 0.5); // one tone of 0.3 through the pan law
        ASSERT_GT (level, 0.2f);
        for (double beat = 0.0; beat < 8.0; beat += 0.5)
            ASSERT_LT (peak (heardBefore, beat, 0.5), 1.05f * level) << "one take at a time before the copy, beat " << beat;

        const auto steps = f.undoNames().size();
        ASSERT_TRUE (f.press (HotkeyCommand::selectAllClips));
        ASSERT_TRUE (f.press (HotkeyCommand::duplicateSelection));
        EXPECT_EQ (track.getNumClips(), 2 * clipsBefore);
        ASSERT_EQ (f.undoNames().size(), steps + 1);

        const auto heard = f.bounce (16.0);
        for (double beat = 0.0; beat < 16.0; beat += 0.5)
        {
            EXPECT_LT (peak (heard, beat, 0.5), 1.05f * level) << "no two takes or clips at once, beat " << beat;
            EXPECT_GT (peak (heard, beat, 0.5), 0.95f * level) << "no beat goes silent, beat " << beat;
        }
        EXPECT_LT (largestDifference (heard, 8.0, 0.0, 8.0), 1.0e-5f) << "the block after it plays as the block";

        ASSERT_TRUE (f.executor.undo());
        EXPECT_EQ (f.tracksXml(), before);
        const auto afterUndo = f.bounce (16.0);
        EXPECT_LT (peak (afterUndo, 8.0, 8.0), 1.0e-6f);
    }
}

// Ctrl+V of clips copied from four tracks of two kinds puts each copied track's clips onto a
// track of its kind below the paste's track, passing a folder by, and never two onto one track:
// what finds no track is said. One undo step; undo brings back exactly what was there.
TEST (ArrangementViewBlockEdits, CtrlVPutsEachTracksClipsOnATrackOfItsKind)
{
    BlockFixture f;
    auto& e = f.engine;
    std::vector<model::Track*> tracks;
    const auto addKeys = [&] (const juce::String& name)
    {
        auto& keys = e.addTrack (model::TrackType::instrument, name);
        keys.setInstrumentPlugin (kavrodaw::test::EngineFixture::pluginStateFor ("thru-synth"));
        return &keys;
    };
    tracks.push_back (&e.addTrack (model::TrackType::audio, "Gtr"));
    tracks.push_back (addKeys ("Keys"));
    tracks.push_back (&e.addTrack (model::TrackType::audio, "Vox"));
    tracks.push_back (addKeys ("Bass"));
    tracks.push_back (&e.addTrack (model::TrackType::audio, "Gtr 2"));
    tracks.push_back (&e.addTrack (model::TrackType::folder, "Folder"));
    tracks.push_back (addKeys ("Bass 2"));
    const auto tone = e.writeSine ("tone", 220.0, 4.0, 0.2f);
    e.addAudioClip (*tracks[0], tone, 0.0, 4.0);
    addNotes (*tracks[1], "Chords", 0.0, 4.0);
    e.addAudioClip (*tracks[2], e.writeSine ("voice", 330.0, 4.0, 0.1f), 0.0, 4.0);
    addNotes (*tracks[3], "Line", 0.0, 4.0);

    ASSERT_TRUE (f.press (HotkeyCommand::selectAllClips));
    ASSERT_TRUE (f.press (HotkeyCommand::copySelection));
    ASSERT_GT (peak (f.bounce (4.0), 0.0, 4.0), 0.5f);

    // Pasted a track lower, at beat 8: Gtr's clip onto Vox, Keys' onto Bass, Vox's onto Gtr 2,
    // Bass' past the folder onto Bass 2.
    const auto before = f.tracksXml();
    const auto steps = f.undoNames().size();
    ArrangementViewInspector (*f.view).setContext (1, 0.0);
    e.engine.getTransportController()->setPosition (8.0);
    ASSERT_TRUE (f.press (HotkeyCommand::pasteSelection));
    for (const int i : { 2, 3, 4, 6 })
        EXPECT_EQ (tracks[(size_t) i]->getNumClips(), i <= 3 ? 2 : 1) << tracks[(size_t) i]->getName();
    EXPECT_EQ (tracks[1]->getNumClips(), 1);
    EXPECT_EQ (tracks[5]->getNumClips(), 0);
    ASSERT_EQ (f.undoNames().size(), steps + 1);
    EXPECT_EQ (f.undoNames()[0], "Paste clips");
    EXPECT_TRUE (f.status.isEmpty()) << f.status.joinIntoString ("\n");

    const auto pasted = f.bounce (16.0);
    EXPECT_LT (largestDifference (pasted, 8.0, 0.0, 4.0), 1.0e-5f) << "the pasted clips play as the copied ones";

    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (f.tracksXml(), before);
    EXPECT_LT (peak (f.bounce (12.0), 8.0, 4.0), 1.0e-6f);

    // Pasted at Gtr 2: Gtr's clip onto it and Keys' onto Bass 2; the other two find no track
    // of their kind below, and are not piled onto the last.
    ArrangementViewInspector (*f.view).setContext (4, 0.0);
    ASSERT_TRUE (f.press (HotkeyCommand::pasteSelection));
    EXPECT_EQ (tracks[4]->getNumClips(), 1);
    EXPECT_EQ (tracks[6]->getNumClips(), 1);
    ASSERT_EQ (f.status.size(), 1);
    EXPECT_EQ (f.status[0], "Pasted 2 clips; 1 audio clip found no audio track and 1 MIDI clip found no MIDI or instrument track "
                            "from \"Gtr 2\" down, so they were not pasted.");
    EXPECT_GT (peak (f.bounce (12.0, tracks[4]->getId()), 8.0, 4.0), 0.1f);
    EXPECT_GT (peak (f.bounce (12.0, tracks[6]->getId()), 8.0, 4.0), 0.1f);
}

// Duplicate Track copies the channel: the copy of an instrument track with an insert turned in
// its window (not yet stored), a fader, a pan and a volume lane plays what the source plays,
// sample for sample, through every road that offers it. One undo step; undo brings back
// exactly what was there.
TEST (ArrangementViewBlockEdits, DuplicateTrackCopiesTheChannelAndPlaysAsTheSource)
{
    BlockFixture f;
    auto& e = f.engine;
    auto& synth = e.addTrack (model::TrackType::instrument, "Synth");
    synth.setInstrumentPlugin (kavrodaw::test::EngineFixture::pluginStateFor ("thru-synth"));
    e.addInsert (synth, "gain:0.5");
    addNotes (synth, "Riff", 0.0, 8.0);
    synth.setVolumeDb (-6.0f);
    synth.setPan (0.4f);
    auto target = synth.getAutomatableParameters().front();
    ASSERT_EQ (target.targetType, model::AutomationTargetType::volume);
    auto* lane = synth.getOrCreateLane (target);
    lane->addPoint (0.0, 0.2f); // of the lane's range, -60 to +12 dB
    lane->addPoint (8.0, 0.8f);

    e.rebuild();
    e.device.runBlock();
    auto* insert = e.engine.getProcessors().front()->getPluginChain().getPluginHost (0);
    ASSERT_NE (insert, nullptr);
    insert->getParameter (0)->setValue (0.3f); // turned in its window: a gain of 1.2, not stored yet

    const auto before = f.tracksXml();
    const auto steps = f.undoNames().size();
    // The arrangement row's menu, Duplicate Track.
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  f.view.get(), f.view.get(), now, { 10.0f, 10.0f }, now, 1, false);
    f.view->handleEmptySpaceMenuResult (320, 0, press);
    ASSERT_EQ (e.project.getNumTracks(), 2);
    ASSERT_EQ (f.undoNames().size(), steps + 1);
    EXPECT_EQ (f.undoNames()[0], "Duplicate track");
    auto& copy = *e.project.getTrackByIndex (1);
    EXPECT_EQ (copy.getName(), "Synth Copy");
    EXPECT_NE (copy.getId(), synth.getId());
    ASSERT_EQ (copy.getNumPlugins(), 1);
    EXPECT_NE (copy.getPlugin (0)->getId(), synth.getPlugin (0)->getId());
    ASSERT_EQ (copy.getAllLanes().size(), 1u);
    EXPECT_EQ (copy.getAllLanes()[0]->getTarget().trackOrBusId, copy.getId());

    // Bounced after the copy was made: a bounce stores what the plug-ins play first.
    const auto source = f.bounce (8.0, synth.getId());
    ASSERT_GT (peak (source, 7.5, 0.5), 0.05f);
    const auto copied = f.bounce (8.0, copy.getId());
    ASSERT_EQ (copied.size(), source.size());
    float most = 0.0f;
    for (size_t i = 0; i < source.size(); ++i)
        most = std::max (most, std::abs (copied[i] - source[i]));
    EXPECT_LT (most, 1.0e-6f) << "the copy plays what the source plays";

    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (f.tracksXml(), before);
    ASSERT_TRUE (f.executor.redo());
    EXPECT_EQ (e.project.getNumTracks(), 2);
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (f.tracksXml(), before);
}
} // namespace kavrodaw::ui
