#include "mcp/MCPServer.h"
#include "ai/actions/StockInstruments.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "ai/chat/AICommandProcessor.h"
#include "ScriptedDialogs.h"
#include "app/AppSettings.h"
#include "cloud/BackendAuthClient.h"
#include "support/ScriptedHttpServer.h"

#include "app/UserFolders.h"
#include "engine/transport/TransportController.h"
#include "support/FakePluginFormat.h"
#include "transcription/FakeProvider.h"
#include "transcription/GroundTruth.h"
#include "ui/editor/MainEditorDocumentController.h"
#include "transcription/TranscriptionController.h"
#include "ui/editor/features/AudioToMidiMode.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/MediaCommands.h"
#include "model/Bus.h"
#include "model/Project.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginSlotChain.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/GenerationFeature.h"
#include "generation/GenerationResult.h"

#include <set>

namespace kavrodaw::test
{
namespace
{
    /** A stereo WAV of `seconds` at 48 kHz: a faint hum until `loudFrom` seconds, then a loud tone. */
    juce::File writeGeneratedWav (const juce::File& file, double seconds, double loudFrom)
    {
        constexpr double rate = 48000.0;
        const int length = (int) (seconds * rate);
        juce::AudioBuffer<float> buffer (2, length);
        for (int i = 0; i < length; ++i)
        {
            const float v = i >= (int) std::lround (loudFrom * rate) ? 0.5f * std::sin ((float) i * 0.05f) + 0.25f : 0.001f;
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
        EXPECT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, length);
        return file;
    }

    /** A controller whose one cloud provider answers with the result the test sets, keeping each request. */
    struct ScriptedTranscription
    {
        std::shared_ptr<transcription::TranscriptionResult> answer = std::make_shared<transcription::TranscriptionResult>();
        transcription::test::FakeProvider* provider = nullptr;
        transcription::TranscriptionController* controller = nullptr;

        std::unique_ptr<transcription::TranscriptionController> make()
        {
            auto c = std::make_unique<transcription::TranscriptionController>();
            auto p = std::make_unique<transcription::test::FakeProvider> (
                [a = answer] (const auto&, double, const auto&) { return *a; });
            provider = p.get();
            controller = c.get();
            c->addProvider (std::move (p));
            return c;
        }
    };

    int indexOfTrack (model::Project& project, const juce::Uuid& id)
    {
        for (int i = 0; i < project.getNumTracks(); ++i)
            if (project.getTrackByIndex (i)->getId() == id)
                return i;
        return -1;
    }
} // namespace

TEST (MainEditorMaterial, ClarityMIsLoadedOnceMonitorOnlyIntoAFreeMasterSlot)
{
    DocEditor d;
    auto& e = *d.editor;
    auto& manager = *e.getPluginManager();
    manager.addExtraFormat (std::make_unique<FakePluginFormat>());
    auto* chain = e.getAudioEngine().getMasterPluginChain();
    ASSERT_NE (chain, nullptr);
    auto* master = d.project().getMasterBus();

    // Not in the catalogue: nothing happens.
    e.autoLoadRuruvazAIfAvailable();
    EXPECT_EQ (chain->findFirstEmptySlot(), 0);
    EXPECT_EQ (master->getNumPlugins(), 0);

    // The master chain runs the master bus's inserts: the other plug-in is one of them.
    const auto plain = FakePluginFormat::describe ("fx", "Plain FX");
    manager.addPluginToKnownList (plain);
    const auto plainInsert = [&plain] (int slot)
    {
        auto state = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (plain), plain.name,
                                                           plain.pluginFormatName);
        state->setSlotIndex (slot);
        return state;
    };
    master->addPlugin (plainInsert (0));
    e.rebuildEngineAfterProjectChange();
    ASSERT_NE (chain->getPluginHost (0), nullptr);

    manager.addPluginToKnownList (FakePluginFormat::describe ("clarity", "Clarity M"));
    auto claritySlots = [chain]
    {
        std::vector<int> found;
        for (int s = 0; s < plugins::PluginSlotChain::numSlots; ++s)
            if (auto* host = chain->getPluginHost (s); host != nullptr && host->getPluginName() == "Clarity M")
                found.push_back (s);
        return found;
    };

    e.autoLoadRuruvazAIfAvailable();
    ASSERT_EQ (claritySlots(), std::vector<int> ({ 1 }));
    EXPECT_TRUE (chain->isMonitorOnly (1));
    EXPECT_FALSE (chain->isMonitorOnly (0));
    EXPECT_TRUE (d.log.containsStartingWith ("[INFO] Auto-loaded Clarity M as monitor-only on master bus ("));
    // Stored as the master's monitor-only insert of that slot, so a rebuild keeps it.
    const auto* stored = master->getInsertChain().atSlot (1);
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getPluginName(), "Clarity M");
    EXPECT_TRUE (stored->isMonitorOnly());

    // Already there: not loaded again, also through the rebuild after a project change.
    e.rebuildEngineAfterProjectChange();
    EXPECT_EQ (claritySlots(), std::vector<int> ({ 1 }));
    EXPECT_EQ (master->getNumPlugins(), 2);

    // Every slot used by something else: nothing is loaded.
    (void) master->getInsertChain().remove (stored->getId());
    for (int s = 1; s < plugins::PluginSlotChain::numSlots; ++s)
        master->addPlugin (plainInsert (s));
    e.rebuildEngineAfterProjectChange();
    e.autoLoadRuruvazAIfAvailable();
    EXPECT_TRUE (claritySlots().empty());
    EXPECT_EQ (master->getNumPlugins(), plugins::PluginSlotChain::numSlots);
}

// Removed from the master bus and saved, Clarity M came back at every open: the load
// that belongs to a new project ran at every rebuild and knew nothing of the removal.
TEST (MainEditorMaterial, ClarityMComesOnceToAProjectAndItsRemovalIsKeptOverSavesAndOpens)
{
    DocEditor d;
    auto& e = *d.editor;
    auto& manager = *e.getPluginManager();
    manager.addExtraFormat (std::make_unique<FakePluginFormat>());
    manager.addPluginToKnownList (FakePluginFormat::describe ("clarity", "Clarity M"));
    const auto clarity = [&d]
    {
        for (const auto& state : d.project().getMasterBus()->getPlugins())
            if (state->getPluginName() == "Clarity M")
                return state.get();
        return static_cast<model::PluginState*> (nullptr);
    };
    const auto removeIt = [&]
    {
        ASSERT_NE (clarity(), nullptr);
        (void) d.project().getMasterBus()->getInsertChain().remove (clarity()->getId());
        d.project().markDirty();
        e.rebuildEngineAfterProjectChange();
        EXPECT_EQ (clarity(), nullptr) << "the rebuild after the change brings it back";
    };

    // A file of an older build, which never said whether it was offered: it comes once.
    const auto song = d.writeProject ("Older.kdaw", 1);
    ASSERT_FALSE (song.loadFileAsString().contains ("monitorMeterOffered"));
    e.openProjectFile (song);
    ASSERT_NE (clarity(), nullptr);
    EXPECT_TRUE (clarity()->isMonitorOnly());

    removeIt();
    ASSERT_TRUE (e.getFeatures().documents().performSave (true));
    EXPECT_TRUE (song.loadFileAsString().contains ("monitorMeterOffered"));
    for (int open = 0; open < 2; ++open)
    {
        e.openProjectFile (song);
        EXPECT_EQ (clarity(), nullptr) << "open " << open;
    }

    // A new project gets it once more, kept as the user leaves it.
    e.getFeatures().documents().performNewProject();
    ASSERT_NE (clarity(), nullptr);
    e.rebuildEngineAfterProjectChange();
    EXPECT_EQ (d.project().getMasterBus()->getNumPlugins(), 1);
    removeIt();
}

TEST (MainEditorMaterial, AGeneratedSampleBecomesOneUndoableTrackAtThePlayheadWithoutItsSilence)
{
    const juce::String sixty = juce::String::repeatedString ("abcdefghij", 6);
    const struct
    {
        const char* label;
        juce::String prompt;
        double loudFrom, lengthSeconds;
        juce::String name;
        double trim;
    } cases[] = {
        { "silence of 50 ms, a long prompt", "  " + sixty + "  ", 0.05, 0.0, sixty.substring (0, 48), 0.05 },
        { "loud from the start, no prompt", "", 0.0, 0.0, "AI Sample", 0.0 },
        { "quiet for the whole first 0.2 s, the result's length", "Pad", 0.3, 3.0, "Pad", 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        DocEditor d;
        auto& e = *d.editor;
        e.getAudioEngine().getTransportController()->setPosition (6.0);
        const auto wav = writeGeneratedWav (d.file ("gen.wav"), 1.0, c.loudFrom);

        generation::GenerationResult result;
        result.success = true;
        result.audioFile = wav;
        result.originalPrompt = c.prompt;
        result.lengthInSeconds = c.lengthSeconds;
        e.getFeatures().generation().addGeneratedSampleToArrangement (result);

        ASSERT_EQ (d.project().getNumTracks(), 1);
        auto& track = *d.project().getTrackByIndex (0);
        EXPECT_EQ (track.getName(), c.name);
        EXPECT_EQ (track.getType(), model::TrackType::audio);
        ASSERT_EQ (track.getClips().size(), 1u);
        const auto& clip = *track.getClips().front();
        const double seconds = (c.lengthSeconds > 0.0 ? c.lengthSeconds : 1.0) - c.trim;
        EXPECT_DOUBLE_EQ (clip.getRange().startBeat, 6.0);
        EXPECT_NEAR (clip.getRange().endBeat - clip.getRange().startBeat, seconds * 2.0, 1e-9); // 120 BPM
        EXPECT_EQ (clip.getColor(), track.getColor());
        ASSERT_NE (clip.getAudioData(), nullptr);
        EXPECT_EQ (clip.getAudioData()->sourceFilePath, wav.getFullPathName());
        EXPECT_NEAR (clip.getAudioData()->sourceOffset, c.trim, 1e-9);
        EXPECT_EQ (d.log.containsStartingWith ("[INFO] addGeneratedSampleToArrangement: trimming "), c.trim > 0.0);
        EXPECT_TRUE (d.log.contains ("[INFO] addGeneratedSampleToArrangement: SUCCESS -- track + clip added"));
        EXPECT_TRUE (d.project().hasUnsavedChanges());

        EXPECT_EQ (e.getUndoManager().getUndoDescription(), "Add generated sample");
        ASSERT_TRUE (e.getUndoManager().undo());
        EXPECT_EQ (d.project().getNumTracks(), 0);
    }

    // A failed result or a missing file adds nothing.
    DocEditor d;
    generation::GenerationResult failed;
    failed.audioFile = d.file ("none.wav");
    d.editor->getFeatures().generation().addGeneratedSampleToArrangement (failed);
    EXPECT_TRUE (d.log.contains ("[INFO] addGeneratedSampleToArrangement: early exit -- project=yes success=no fileExists=no"));
    EXPECT_EQ (d.project().getNumTracks(), 0);
}

TEST (MainEditorMaterial, AudioToMidiModeNumbers)
{
    using M = transcription::TranscriptionMode;
    using I = transcription::InstrumentType;
    const struct
    {
        int number;
        const char* method;
        M mode;
        const char* hint;
        I instrument;
    } cases[] = {
        { 21, "Studio (Cloud)", M::Studio, "Poly", I::Polyphonic }, { 2, "Fast (Local)", M::Local, "Auto", I::Unknown },
        { 13, "Smart (Auto)", M::Smart, "Mono", I::Monophonic },    { 19, "Unknown", M::Local, "Mono", I::Monophonic },
        { 30, "Unknown", M::Local, "Auto", I::Unknown },            { -11, "Unknown", M::Local, "Auto", I::Unknown },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.number);
        const auto m = ui::detail::decodeAudioToMidiMode (c.number);
        EXPECT_EQ (m.methodLabel, c.method);
        EXPECT_EQ (m.mode, c.mode);
        EXPECT_EQ (m.hintLabel, c.hint);
        EXPECT_EQ (m.instrument, c.instrument);
    }
}

TEST (MainEditorMaterial, AudioToMidiPutsTheResultBelowTheSourceAndUndoesInOneStep)
{
    DocEditor d;
    d.loadDemo();
    auto& e = *d.editor;
    ScriptedTranscription scripted;
    e.getFeatures().media().setTranscriptionController (scripted.make());

    auto& project = d.project();
    const int sourceIndex = indexOfTrack (project, d.demoInfo.drumsTrack);
    auto& source = *project.getTrackByIndex (sourceIndex);
    const auto& sourceClip = *source.getClips().front();
    const auto clipId = sourceClip.getId().toString();
    const int tracksBefore = project.getNumTracks();
    model::TimeRange range;
    range.startBeat = 4.0;
    range.endBeat = 12.0;

    auto convert = [&] (transcription::TranscriptionResult result)
    {
        *scripted.answer = result;
        const auto requests = scripted.provider->getRequests().size();
        e.getFeatures().media().performAudioToMidi (d.demoInfo.audioFile, "Loop", clipId, range, 0.5, 0.0, 21);
        EXPECT_TRUE (e.getArrangementView()->hasTranscriptionOverlay (clipId));
        ASSERT_TRUE (pumpUntil ([&] { return ! scripted.controller->isClipTranscribing (clipId); }, 20000));
        pumpFor (20);
        ASSERT_EQ (scripted.provider->getRequests().size(), requests + 1);
        const auto job = scripted.provider->getRequests().back();
        EXPECT_DOUBLE_EQ (job.durationSeconds, 4.0); // 8 beats at 120 BPM
        EXPECT_DOUBLE_EQ (job.offsetSeconds, 0.5);
        EXPECT_DOUBLE_EQ (job.bpm, 120.0);
        EXPECT_EQ (job.clipId, clipId);
        EXPECT_EQ (job.mode, transcription::TranscriptionMode::Studio);
        EXPECT_EQ (job.instrumentType, transcription::InstrumentType::Polyphonic);
    };

    transcription::TranscriptionResult first;
    first.success = true;
    first.provider = "fake";
    first.passes = 2;
    first.notes = { { 64, 0.5f, 1.0f, 0.7f, 1.0f } };
    first.pitchBends = { { 1.0f, 0.8f }, { 1.5f, -3.0f } };
    first.percussionHits = { { 2.0f, 0, 36, 0.9f, 1.0f } };
    convert (first);

    ASSERT_EQ (project.getNumTracks(), tracksBefore + 1);
    auto* converted = project.getTrackByIndex (sourceIndex + 1);
    ASSERT_NE (converted, nullptr);
    EXPECT_EQ (converted->getName(), "Loop (MIDI)");
    EXPECT_EQ (converted->getType(), model::TrackType::instrument);
    EXPECT_NE (converted->getInstrumentPlugin(), nullptr); // the first instrument of the catalogue
    EXPECT_TRUE (source.isMuted());
    ASSERT_EQ (converted->getClips().size(), 1u);
    const auto firstClipId = converted->getClips().front()->getId();
    {
        const auto& clip = *converted->getClips().front();
        EXPECT_DOUBLE_EQ (clip.getRange().startBeat, 4.0);
        EXPECT_DOUBLE_EQ (clip.getRange().endBeat, 12.0);
        const auto& data = *clip.getMidiData();
        ASSERT_EQ (data.notes.size(), 2u);
        EXPECT_EQ (data.notes[0].noteNumber, 64);
        EXPECT_DOUBLE_EQ (data.notes[0].startBeat, 1.0);
        EXPECT_DOUBLE_EQ (data.notes[0].lengthBeats, 1.0);
        EXPECT_EQ (data.notes[0].channel, 1);
        EXPECT_EQ (data.notes[1].noteNumber, 36);
        EXPECT_DOUBLE_EQ (data.notes[1].startBeat, 4.0);
        EXPECT_DOUBLE_EQ (data.notes[1].lengthBeats, 0.1);
        EXPECT_EQ (data.notes[1].channel, 10);
        ASSERT_EQ (data.pitchBends.size(), 2u);
        EXPECT_FLOAT_EQ (data.pitchBends[0].value, 0.4f);
        EXPECT_FLOAT_EQ (data.pitchBends[1].value, -1.0f);
    }
    EXPECT_TRUE (d.log.contains ("[INFO] AudioToMIDI: Instrument track + clip created with 1 notes below track " + juce::String (sourceIndex)));
    EXPECT_EQ (e.getUndoManager().getUndoDescription(), "Convert to MIDI");

    // Converting again reuses the track below and replaces its clips, in one undo step.
    transcription::TranscriptionResult second;
    second.success = true;
    second.notes = { { 50, 0.0f, 0.5f, 0.5f, 1.0f }, { 52, 0.5f, 1.0f, 0.5f, 1.0f } };
    convert (second);
    EXPECT_EQ (project.getNumTracks(), tracksBefore + 1);
    ASSERT_EQ (converted->getClips().size(), 1u);
    EXPECT_EQ (converted->getClips().front()->getMidiData()->notes.size(), 2u);

    ASSERT_TRUE (e.getUndoManager().undo());
    ASSERT_EQ (converted->getClips().size(), 1u);
    EXPECT_EQ (converted->getClips().front()->getId(), firstClipId);
    ASSERT_TRUE (e.getUndoManager().undo());
    EXPECT_EQ (project.getNumTracks(), tracksBefore);
    EXPECT_FALSE (source.isMuted());

    // The overlay goes 1.5 s after success, on a timer.
    EXPECT_TRUE (pumpUntil ([&] { return ! e.getArrangementView()->hasTranscriptionOverlay (clipId); }));
}

// A kick loop over a steady tone gave pitched notes (33 and 57) to a track named after the
// clip, "Kick Loop (MIDI)", which got the drum sampler for its name: no pad plays 33 or 57,
// and with the source muted the part was gone from the mix.
TEST (MainEditorMaterial, ConvertedNotesGetAnInstrumentThatPlaysThem)
{
    if (ai::factoryDrumKit().empty())
        GTEST_SKIP() << "the factory drum samples are not installed";

    DocEditor d;
    d.loadDemo();
    auto& e = *d.editor;
    ScriptedTranscription scripted;
    e.getFeatures().media().setTranscriptionController (scripted.make());
    auto& project = d.project();
    const int sourceIndex = indexOfTrack (project, d.demoInfo.drumsTrack);
    const auto clipId = project.getTrackByIndex (sourceIndex)->getClips().front()->getId().toString();

    const auto stockName = [] (const char* id)
    {
        juce::PluginDescription description;
        EXPECT_TRUE (plugins::InternalStockPlugins::fillDescriptionFor (id, description));
        return description.name;
    };

    const auto convert = [&] (const juce::String& clipName, const transcription::TranscriptionResult& result) -> model::Track*
    {
        *scripted.answer = result;
        const int tracksBefore = project.getNumTracks();
        // Studio (Cloud): the scripted provider answers with the result.
        e.getFeatures().media().performAudioToMidi (d.demoInfo.audioFile, clipName, clipId, { 0.0, 0, 8.0, 0 }, 0.0, 4.0, 21);
        if (! pumpUntil ([&] { return project.getNumTracks() == tracksBefore + 1; }, 20000))
            return nullptr;
        return project.getTrackByIndex (sourceIndex + 1);
    };

    {
        SCOPED_TRACE ("pitched notes from a clip named like drums");
        transcription::TranscriptionResult pitched;
        pitched.success = true;
        pitched.notes = { { 33, 0.0f, 0.4f, 0.8f, 1.0f }, { 57, 0.0f, 2.0f, 0.6f, 1.0f } };
        auto* track = convert ("Kick Loop", pitched);
        ASSERT_NE (track, nullptr);
        EXPECT_EQ (track->getName(), "Kick Loop (MIDI)");
        ASSERT_NE (track->getInstrumentPlugin(), nullptr);
        EXPECT_EQ (track->getInstrumentPlugin()->getPluginName(), stockName (plugins::InternalStockPlugins::synthId));
    }
    {
        SCOPED_TRACE ("drum hits alone: the pad sampler, each hit on a pad it has");
        transcription::TranscriptionResult drums;
        drums.success = true;
        drums.percussionHits = { { 0.0f, 0, 36, 0.9f, 1.0f }, { 0.5f, 4, 45, 0.7f, 1.0f }, { 1.0f, 2, 42, 0.6f, 1.0f },
                                 { 1.5f, 1, 38, 0.8f, 1.0f } };
        auto* track = convert ("Groove", drums);
        ASSERT_NE (track, nullptr);
        ASSERT_NE (track->getInstrumentPlugin(), nullptr);
        EXPECT_EQ (track->getInstrumentPlugin()->getPluginName(), stockName (plugins::InternalStockPlugins::samplerId));

        const auto pads = ai::readSamplerPads (*track);
        ASSERT_TRUE (pads.has_value());
        std::set<int> padNotes;
        for (const auto& pad : *pads)
            if (pad.path.isNotEmpty())
                padNotes.insert (pad.triggerNote);
        ASSERT_FALSE (padNotes.empty());

        ASSERT_EQ (track->getClips().size(), 1u);
        const auto& notes = track->getClips().front()->getMidiData()->notes;
        ASSERT_EQ (notes.size(), 4u);
        for (const auto& n : notes)
            EXPECT_EQ (padNotes.count (n.noteNumber), 1u) << "note " << n.noteNumber << " has no pad";
        EXPECT_EQ (notes[0].noteNumber, 36) << "the kick stays on the kick pad";
        EXPECT_EQ (notes[3].noteNumber, 38) << "the snare stays on the snare pad";
    }
}

TEST (MainEditorMaterial, AFailedTranscriptionOnlyShowsItsToast)
{
    const struct
    {
        const char* label;
        int mode;
        bool missingFile;
        const char* error;
        const char* toast;
        const char* code;
    } cases[] = {
        { "the cloud failed: it has a failure class", 21, false, "Transcription failed: HTTP 503",
          "Could not transcribe: Transcription failed: HTTP 503. Try Fast or Smart mode.", "server_error" },
        { "the service has no model: its reason is the toast's", 21, false, "no model configured for \"transcription\"",
          "Could not transcribe: no model configured for \"transcription\". Try Fast or Smart mode.", nullptr },
        { "unreadable audio: no failure class", 2, true, "Transcription failed: HTTP 503",
          "Could not transcribe this audio. Please try again.", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        DocEditor d;
        d.loadDemo();
        auto& e = *d.editor;
        ScriptedTranscription scripted;
        e.getFeatures().media().setTranscriptionController (scripted.make());
        scripted.answer->errorMessage = c.error;
        const int tracks = d.project().getNumTracks();
        const auto clipId = d.project().getTrack (d.demoInfo.drumsTrack)->getClips().front()->getId().toString();

        const auto file = c.missingFile ? d.file ("missing.wav") : d.demoInfo.audioFile;
        e.getFeatures().media().performAudioToMidi (file, "Loop", clipId, {}, 0.0, 1.0, c.mode);
        ASSERT_TRUE (pumpUntil ([&] { return e.getStatusToast()->getMessage().isNotEmpty(); }, 20000));
        EXPECT_EQ (e.getStatusToast()->getMessage(), c.toast);
        if (! c.missingFile)
        {
            EXPECT_TRUE (d.log.containsStartingWith ("[ERROR] AudioToMIDI FAILED: " + juce::String (c.error) + " request_id="))
                << d.log.all();
        }
        if (c.code != nullptr)
        {
            EXPECT_TRUE (d.log.all().contains (" code=" + juce::String (c.code)));
        }
        EXPECT_FALSE (e.getArrangementView()->hasTranscriptionOverlay (clipId));
        EXPECT_EQ (d.project().getNumTracks(), tracks);
    }
}

TEST (MainEditorMaterial, LocalConversionOfSinesMakesTheirNotesInOneUndoStep)
{
    DocEditor d;
    d.loadDemo();
    auto& e = *d.editor;

    // A C major scale of sines, one note every 0.5 s (one beat at 120 BPM) from 0.2 s on.
    const int scale[] { 60, 62, 64, 65, 67, 69, 71, 72 };
    constexpr double rate = 44100.0;
    juce::AudioBuffer<float> audio (1, (int) (4.4 * rate));
    audio.clear();
    for (int n = 0; n < 8; ++n)
    {
        const double hz = 440.0 * std::pow (2.0, (scale[n] - 69) / 12.0);
        const int first = (int) ((0.2 + 0.5 * n) * rate), length = (int) (0.3 * rate);
        for (int i = 0; i < length; ++i)
            audio.setSample (0, first + i, 0.5f * std::min ({ 1.0f, i / 220.0f, (length - 1 - i) / 220.0f })
                                               * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
    }
    const auto wavFile = d.file ("scale.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (wavFile), rate, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    auto& project = d.project();
    const int sourceIndex = indexOfTrack (project, d.demoInfo.drumsTrack);
    const auto clipId = project.getTrackByIndex (sourceIndex)->getClips().front()->getId().toString();
    const int tracksBefore = project.getNumTracks();
    model::TimeRange range;
    range.startBeat = 0.0;
    range.endBeat = 8.8;
    e.getFeatures().media().performAudioToMidi (wavFile, "Scale", clipId, range, 0.0, 4.4, 12); // Fast (Local), Mono
    ASSERT_TRUE (pumpUntil ([&] { return project.getNumTracks() == tracksBefore + 1; }, 20000));

    auto* converted = project.getTrackByIndex (sourceIndex + 1);
    ASSERT_NE (converted, nullptr);
    EXPECT_EQ (converted->getName(), "Scale (MIDI)");
    ASSERT_EQ (converted->getClips().size(), 1u);
    const auto& notes = converted->getClips().front()->getMidiData()->notes;
    ASSERT_EQ (notes.size(), 8u);
    for (int n = 0; n < 8; ++n)
    {
        EXPECT_EQ (notes[(size_t) n].noteNumber, scale[n]);
        EXPECT_NEAR (notes[(size_t) n].startBeat, (0.2 + 0.5 * n) / 0.5, 0.06); // within 30 ms
    }
    EXPECT_EQ (e.getUndoManager().getUndoDescription(), "Convert to MIDI");
    ASSERT_TRUE (e.getUndoManager().undo());
    EXPECT_EQ (project.getNumTracks(), tracksBefore);

    // The written file is in the transcription folder.
    EXPECT_TRUE (kavrodaw::userConfigFolder()
                     .getChildFile ("KavroDAW/transcription/scale_transcribed.mid")
                     .existsAsFile());
}

TEST (MainEditorMaterial, FastConversionOfAFluteMelodyGivesItsNotes)
{
    // A flute melody rendered from the General MIDI soundfont, converted the way "Fast (Local
    // Preview)" converts a clip: on the device, the instrument left for the classifier to find.
    using namespace transcription::groundtruth;
    DocEditor d;
    d.loadDemo();
    auto& e = *d.editor;
    const auto rendering = render (Melody::fluteDry, d.file ("flute"));
    if (rendering.audio.getNumSamples() == 0)
        GTEST_SKIP() << rendering.problem;
    const auto wavFile = d.file ("flute.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (wavFile), rendering.sampleRate, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (rendering.audio, 0, rendering.audio.getNumSamples()));
    }

    auto& project = d.project();
    const int sourceIndex = indexOfTrack (project, d.demoInfo.drumsTrack);
    const auto clipId = project.getTrackByIndex (sourceIndex)->getClips().front()->getId().toString();
    const int tracksBefore = project.getNumTracks();
    const double seconds = rendering.audio.getNumSamples() / rendering.sampleRate;
    model::TimeRange range;
    range.startBeat = 0.0;
    range.endBeat = seconds / 0.5;
    e.getFeatures().media().performAudioToMidi (wavFile, "Flute", clipId, range, 0.0, seconds, 2); // Fast (Local), Auto
    ASSERT_TRUE (pumpUntil ([&] { return project.getNumTracks() == tracksBefore + 1; }, 30000));

    auto* converted = project.getTrackByIndex (sourceIndex + 1);
    ASSERT_NE (converted, nullptr);
    ASSERT_EQ (converted->getClips().size(), 1u);
    std::vector<transcription::MidiNote> found;
    for (const auto& n : converted->getClips().front()->getMidiData()->notes)
        found.push_back ({ n.noteNumber, (float) (n.startBeat * 0.5), (float) ((n.startBeat + n.lengthBeats) * 0.5), 0.8f, 1.0f });
    const auto played = notesOf (Melody::fluteDry);
    const auto s = score (played, found);
    EXPECT_GE (s.strictF1(), 0.9f) << s.strictMatches << " of " << s.played << " played notes found among " << s.found;
}

TEST (MainEditorMaterial, ClickingTheOverlayCancelsTheClipsJob)
{
    DocEditor d;
    d.loadDemo();
    auto& e = *d.editor;
    ScriptedTranscription scripted;
    juce::WaitableEvent release { true };
    std::atomic<bool> started { false };
    e.getFeatures().media().setTranscriptionController (scripted.make());
    scripted.provider->answer = [&] (const auto&, double, const auto&)
    {
        started = true;
        release.wait (10000);
        transcription::TranscriptionResult stopped; // what a cancelled provider answers
        stopped.errorMessage = "Cancelled";
        return stopped;
    };
    const auto clipId = d.project().getTrack (d.demoInfo.drumsTrack)->getClips().front()->getId().toString();
    const int tracks = d.project().getNumTracks();

    e.getFeatures().media().performAudioToMidi (d.demoInfo.audioFile, "Loop", clipId, {}, 0.0, 1.0, 21);
    ASSERT_TRUE (pumpUntil ([&] { return started.load(); }, 20000));
    EXPECT_TRUE (scripted.controller->isClipTranscribing (clipId));
    ASSERT_TRUE (e.getArrangementView()->onCancelTranscription != nullptr);
    e.getArrangementView()->onCancelTranscription (clipId);
    EXPECT_FALSE (scripted.controller->isClipTranscribing (clipId));
    EXPECT_FALSE (e.getArrangementView()->hasTranscriptionOverlay (clipId));
    EXPECT_GE (scripted.provider->cancels.load(), 1);
    release.signal();
    pumpFor (300);
    EXPECT_EQ (d.project().getNumTracks(), tracks);
    EXPECT_TRUE (e.getStatusToast()->getMessage().isEmpty()); // a cancelled job ends quietly
}

TEST (MainEditorMaterial, StudioConversionGoesToTheSignedInBackendService)
{
    test::ScriptedHttpServer backend;
    backend.addRoute ("POST", "/inference/runpod/transcription",
                      test::ScriptedResponse::json (503, R"({"code": "not_configured", "message": "No model configured."})"));
    ::setenv ("KAVRODAW_BACKEND_URL", backend.getBaseUrl().toRawUTF8(), 1);
    struct Unset
    {
        ~Unset() { ::unsetenv ("KAVRODAW_BACKEND_URL"); }
    } unset;

    DocEditor d;
    d.loadDemo();
    auto& e = *d.editor;
    cloud::BackendAuthClient::getInstance().resetForTesting();
    AppSettings::setBackendAuth ("access-1", "refresh-1", juce::Time::currentTimeMillis() + 3600000);
    e.getFeatures().media().resetTranscriptionController();

    const auto clipId = d.project().getTrack (d.demoInfo.drumsTrack)->getClips().front()->getId().toString();
    e.getFeatures().media().performAudioToMidi (d.demoInfo.audioFile, "Loop", clipId, {}, 0.0, 1.0, 21); // Studio (Cloud), Poly
    ASSERT_TRUE (pumpUntil ([&] { return e.getStatusToast()->getMessage().isNotEmpty(); }, 20000));
    EXPECT_EQ (e.getStatusToast()->getMessage(),
               "Could not transcribe: Transcription failed (not_configured): No model configured. Try Fast or Smart mode.");
    ASSERT_EQ (backend.getRequestCount(), 1);
    EXPECT_EQ (backend.getRequests().front().headers["authorization"], "Bearer access-1");
    cloud::BackendAuthClient::getInstance().resetForTesting();
}
} // namespace kavrodaw::test
