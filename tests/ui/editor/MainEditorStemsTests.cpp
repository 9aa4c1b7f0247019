#include "mcp/MCPServer.h"
#include "ai/chat/AICommandProcessor.h"
#include "EditorTestSupport.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/GameFeature.h"
#include "ui/editor/features/StemsFeature.h"

#include "engine/support/FakeAudioIODevice.h"

#include "app/AppSettings.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/CloudTiming.h"
#include "stems/SeparationEngine.h"
#include "support/ScriptedHttpServer.h"
#include "ui/EmbeddedFonts.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/game/GamePanel.h"
#include "ui/stems/StemSeparationPanel.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

namespace kavrodaw::test
{
namespace stemtests
{
    /** Cloud polls at a hundredth of their pause while it lives. */
    struct FastPolls
    {
        FastPolls() { cloud::timing::setPauseScaleForTesting (0.01); }
        ~FastPolls() { cloud::timing::setPauseScaleForTesting (1.0); }
    };
    using ViewMode = ui::MainEditor::ViewMode;
    using PanelState = ui::StemSeparationPanel::State;

    bool writeWav (const juce::File& file, int channels, int samples, double rate = 44100.0, float value = 0.25f)
    {
        file.deleteFile();
        juce::AudioBuffer<float> b (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                b.setSample (c, i, value * (float) (std::sin (0.05 * i * (c + 1)) * (0.3 + 0.7 * std::abs (std::sin (i / 3000.0 + c)))));
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) channels, 16, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();
        return writer->writeFromAudioSampleBuffer (b, 0, samples);
    }

    juce::String base64Wav (int samples, float value)
    {
        juce::TemporaryFile temp (".wav");
        writeWav (temp.getFile(), 2, samples, 44100.0, value);
        juce::MemoryBlock bytes;
        temp.getFile().loadFileAsData (bytes);
        return juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
    }

    /** An editor over the demo song whose stem separations go to a scripted gateway. */
    struct StemsEditor : ::testing::Test
    {
        EditorHarness h { false };
        ScriptedHttpServer server;
        FastPolls fastPolls;
        juce::File folder, song;

        void SetUp() override
        {
            cloud::BackendAuthClient::getInstance().resetForTesting();
            AppSettings::setGatewayBaseUrl (server.getBaseUrl());
            AppSettings::setRunPodApiKey ("rk-test");
            AppSettings::setRunPodEndpointId ("stemsplit", "ep1");
            h.create();
            h.loadDemo();
            folder = h.appData.getRoot().getChildFile ("stems-test");
            ASSERT_TRUE (folder.createDirectory());
            song = folder.getChildFile ("song.wav");
            ASSERT_TRUE (writeWav (song, 2, 88200));
        }
        void TearDown() override { cloud::BackendAuthClient::getInstance().resetForTesting(); }

        /** The gateway answers every separation with these stem names, each a short WAV; the
            stems named in notAudio come as bytes that exist but do not open as audio. */
        void answer (const juce::StringArray& names, int delayMs = 0, int samples = 22050, const juce::StringArray& notAudio = {})
        {
            const auto junk = juce::String::repeatedString ("not audio at all ", 100);
            juce::String stems;
            for (int i = 0; i < names.size(); ++i)
                stems << (i > 0 ? ", " : "") << "\"" << names[i] << "\": \""
                      << (notAudio.contains (names[i]) ? juce::Base64::toBase64 (junk) : base64Wav (samples, 0.2f + 0.1f * (float) i)) << "\"";
            auto response = ScriptedResponse::json (200, "{\"status\": \"COMPLETED\", \"output\": {\"stems\": {" + stems
                                                             + "}, \"model_used\": \"htdemucs-v4\", \"sample_rate\": 44100, \"latency_ms\": 4200}}");
            response.delayBeforeHeadersMs = delayMs;
            server.addRoute ("POST", "/v2/ep1/runsync", response);
        }

        ui::MainEditor& editor() { return *h.editor; }

        /** The newest track of the name: a name a track already has is numbered (" 2"). */
        model::Track* trackNamed (const juce::String& name)
        {
            auto& project = editor().getProject();
            model::Track* newest = nullptr;
            for (int i = 0; i < project.getNumTracks(); ++i)
                if (auto* t = project.getTrackByIndex (i); t != nullptr)
                    if (const auto n = t->getName();
                        n == name || (n.startsWith (name + " ") && n.fromFirstOccurrenceOf (name + " ", false, false).containsOnly ("0123456789")))
                        newest = t;
            return newest;
        }
    };

    //==============================================================================
    TEST_F (StemsEditor, OpeningTwiceKeepsOnePanelAndOneEngineAndClosingReturnsToTheArrangement)
    {
        auto& e = editor();
        e.getFeatures().stems().openStemSeparation (song, "Song");
        auto* panel = e.getFeatures().stems().getStemSeparationPanel();
        auto* engine = e.getFeatures().stems().getSeparationEngine();
        ASSERT_NE (panel, nullptr);
        ASSERT_NE (engine, nullptr);
        EXPECT_EQ (e.getViewMode(), ViewMode::StemSeparation);

        e.getFeatures().stems().openStemSeparation (song, "Song again");
        EXPECT_EQ (e.getFeatures().stems().getStemSeparationPanel(), panel);
        EXPECT_EQ (e.getFeatures().stems().getSeparationEngine(), engine);
        EXPECT_EQ (panel->getTitleLabel().getText(), "Stem Separation - Song again");

        // Docked: the lower half of the area right of the left column; the arrangement above.
        const auto arrangement = e.getArrangementView()->getBounds();
        EXPECT_TRUE (e.getArrangementView()->isVisible());
        EXPECT_EQ (panel->getY(), arrangement.getBottom());
        EXPECT_EQ (panel->getBottom(), e.getHeight());
        EXPECT_EQ (panel->getX(), arrangement.getX());

        // Maximised from its own button: the panel takes the area, the arrangement and tabs hide.
        panel->getMaximiseButton().onClick();
        EXPECT_TRUE (e.getFeatures().stems().isStemSeparationMaximised());
        EXPECT_FALSE (e.getArrangementView()->isVisible());
        EXPECT_FALSE (e.getLeftTabs()->isVisible());
        EXPECT_EQ (panel->getY(), e.transportBarHeight());

        // Another view mode hides it; coming back keeps the maximised state.
        e.setViewMode (ViewMode::Mixer);
        EXPECT_FALSE (panel->isVisible());
        e.getFeatures().stems().openStemSeparation (song, "Song");
        EXPECT_TRUE (panel->isVisible());
        EXPECT_TRUE (e.getFeatures().stems().isStemSeparationMaximised());

        // Closed from its own button: hidden at once, deleted on the next loop turn.
        juce::Component::SafePointer<juce::Component> watch (panel);
        panel->getCloseButton().onClick();
        EXPECT_EQ (e.getFeatures().stems().getStemSeparationPanel(), nullptr);
        EXPECT_EQ (e.getViewMode(), ViewMode::Arrangement);
        EXPECT_FALSE (e.getFeatures().stems().isStemSeparationMaximised());
        ASSERT_TRUE (pumpUntil ([&watch] { return watch == nullptr; }));

        e.getFeatures().stems().openStemSeparation (song, "Song");
        EXPECT_NE (e.getFeatures().stems().getStemSeparationPanel(), nullptr);
        EXPECT_FALSE (e.getFeatures().stems().isStemSeparationMaximised()) << "a new panel starts unmaximised";
        EXPECT_EQ (e.getFeatures().stems().getSeparationEngine(), engine) << "the engine lives as long as the editor";
    }

    TEST_F (StemsEditor, TheArrangementsMenuCallbackOpensThePanel)
    {
        auto& e = editor();
        ASSERT_TRUE (e.getArrangementView()->onOpenStemSeparation != nullptr);
        e.getArrangementView()->onOpenStemSeparation (song, "Drum Loop");
        ASSERT_NE (e.getFeatures().stems().getStemSeparationPanel(), nullptr);
        EXPECT_EQ (e.getFeatures().stems().getStemSeparationPanel()->getTitleLabel().getText(), "Stem Separation - Drum Loop");
    }

    TEST_F (StemsEditor, StemPlacementFollowsTheFirstBeat)
    {
        struct Case
        {
            bool info;
            double duration;
            BeatInfo beat;
            double length, offset;
        };
        const Case cases[] = {
            { false, 0.0, {}, 4.0, 0.0 },                      // no info: 4 s
            { true, 0.0, {}, 4.0, 0.0 },                       // no usable duration: 4 s
            { true, 3.0, { 120.0f, 0.0004f, true }, 3.0, 0.0 }, // a first beat at 0.4 ms counts as 0
            { true, 3.0, { 120.0f, 0.5f, true }, 2.5, 0.5 },    // the first beat lands on beat 0
            { true, 3.0, { 120.0f, 0.5f, false }, 3.0, 0.0 },   // no valid beats: no offset
            { true, 0.54, { 120.0f, 0.5f, true }, 0.54, 0.0 },  // under 0.05 s left: the whole file
        };
        for (const auto& c : cases)
        {
            AudioFileManager::CachedFile info;
            info.durationSeconds = c.duration;
            info.beatInfo = c.beat;
            const auto placed = ui::StemsFeature::placeStem (c.info ? &info : nullptr);
            EXPECT_DOUBLE_EQ (placed.lengthSeconds, c.length) << c.duration << " " << c.beat.phaseSeconds;
            EXPECT_DOUBLE_EQ (placed.sourceOffset, c.offset) << c.duration << " " << c.beat.phaseSeconds;
        }
    }

    TEST_F (StemsEditor, StemsBecomeTracksNamedByKindWithOneClipFromBeatZero)
    {
        auto& e = editor();
        auto& project = e.getProject();
        const int before = project.getNumTracks();
        const auto vocals = folder.getChildFile ("vocals.wav"), odd = folder.getChildFile ("odd.wav"),
                   loop = folder.getChildFile ("loop_120bpm.wav");
        ASSERT_TRUE (writeWav (vocals, 2, 44100, 44100.0, 0.0f));  // 1 s of silence: no beats
        ASSERT_TRUE (writeWav (odd, 8, 22050, 96000.0, 0.0f));     // 8 channels at 96 kHz
        ASSERT_TRUE (writeWav (loop, 1, 88200));        // tempo in its name: valid beats at phase 0
        const auto missing = folder.getChildFile ("gone.wav");

        e.getFeatures().stems().addStemTracksToArrangement ({ { stems::StemType::Vocals, vocals }, { stems::StemType::Drums, missing },
                                        { (stems::StemType) 6, odd }, { stems::StemType::Bass, loop } });
        ASSERT_EQ (project.getNumTracks(), before + 3) << "the missing stem adds nothing";
        EXPECT_TRUE (project.isDirty());

        struct Expect
        {
            const char* name;
            const char* trackName;
            juce::File file;
            double beats;
            float bpm;
        };
        // The song has a "Vocals" and a "Bass" track already: a stem track of that kind is
        // numbered, as every second name is in any case.
        const Expect expects[] = { { "VOCALS", "VOCALS 2", vocals, 2.0, 0.0f },
                                   { "UNKNOWN", "UNKNOWN", odd, 22050.0 / 96000.0 * 2.0, 0.0f },
                                   { "BASS", "BASS 2", loop, 4.0, 120.0f } };
        for (int i = 0; i < 3; ++i)
        {
            auto* track = project.getTrackByIndex (before + i);
            ASSERT_NE (track, nullptr);
            EXPECT_EQ (track->getName(), juce::String (expects[i].trackName));
            EXPECT_EQ (track->getType(), model::TrackType::audio);
            ASSERT_EQ (track->getClips().size(), 1u);
            const auto& clip = *track->getClips().front();
            EXPECT_EQ (clip.getName(), expects[i].name);
            EXPECT_EQ (clip.getColor(), track->getColor());
            EXPECT_DOUBLE_EQ (clip.getRange().startBeat, 0.0);
            EXPECT_NEAR (clip.getRange().endBeat, expects[i].beats, 1.0e-3) << expects[i].name;
            ASSERT_NE (clip.getAudioData(), nullptr);
            EXPECT_EQ (clip.getAudioData()->sourceFilePath, expects[i].file.getFullPathName());
            EXPECT_DOUBLE_EQ (clip.getAudioData()->sourceOffset, 0.0);
            EXPECT_EQ (clip.getAudioData()->detectedBpm, expects[i].bpm);
        }
        EXPECT_NE (project.getTrackByIndex (before)->getColor(), project.getTrackByIndex (before + 1)->getColor())
            << "each track takes the next palette colour";
    }

    TEST_F (StemsEditor, ApplyFromThePanelAddsTheSeparatedStems)
    {
        answer ({ "vocals", "drums", "bass", "other", "guitar", "piano" });
        auto& e = editor();
        const int before = e.getProject().getNumTracks();
        e.getFeatures().stems().openStemSeparation (song, "Song");
        auto* panel = e.getFeatures().stems().getStemSeparationPanel();
        panel->startSeparation();
        ASSERT_TRUE (pumpUntil ([panel] { return panel->getState() == PanelState::Complete; }));
        // The installed models load in the background and may be listed only now: the list
        // leaves the outcome on show.
        e.getFeatures().stems().refreshStemModelDependentUIs();
        EXPECT_TRUE (panel->getStatusLabel().getText().startsWith ("Complete in ")) << panel->getStatusLabel().getText();
        ASSERT_EQ (panel->getResultView().getNumRows(), 6);
        panel->getApplyButton().onClick();
        EXPECT_EQ (e.getProject().getNumTracks(), before + 6);
        for (const auto* name : { "VOCALS", "DRUMS", "BASS", "OTHER", "GUITAR", "PIANO" })
            EXPECT_NE (trackNamed (name), nullptr) << name;
    }

    // A second separation of a song wrote its stems over the first one's files beside the
    // song (song_stems/vocals.wav...), while the project's clips of the first went on playing
    // the old audio from memory, and after a restart the saved project played the new files.
    // Each separation writes under names of its own: the first one's files stay byte for
    // byte, and the project's clips play what they played, also after a save and a reopen.
    TEST_F (StemsEditor, ASecondSeparationNeverReplacesTheFilesTheFirstOnesClipsPlay)
    {
        answer ({ "vocals", "drums" }, 0, 22050);
        answer ({ "vocals", "drums" }, 0, 11025); // another model's answer: other audio
        auto& e = editor();
        const auto separateAndApply = [&] (int run)
        {
            e.getFeatures().stems().openStemSeparation (song, "Song");
            auto* panel = e.getFeatures().stems().getStemSeparationPanel();
            panel->startSeparation();
            ASSERT_TRUE (pumpUntil ([&] { return server.getRequestCount() == run && panel->getState() == PanelState::Complete; }));
            panel->getApplyButton().onClick();
        };
        const auto sourceOf = [] (model::Track* track)
        {
            return track != nullptr && ! track->getClips().empty() && track->getClips().front()->getAudioData() != nullptr
                       ? juce::File (track->getClips().front()->getAudioData()->sourceFilePath)
                       : juce::File();
        };
        const auto bytesOf = [] (const juce::File& f)
        {
            juce::MemoryBlock block;
            f.loadFileAsData (block);
            return block;
        };

        separateAndApply (1);
        auto* vocals = trackNamed ("VOCALS");
        const auto firstVocals = sourceOf (vocals), firstDrums = sourceOf (trackNamed ("DRUMS"));
        ASSERT_TRUE (firstVocals.existsAsFile());
        ASSERT_TRUE (firstDrums.existsAsFile());
        EXPECT_EQ (firstVocals.getParentDirectory(), folder.getChildFile ("song_stems"));
        const auto vocalsBytes = bytesOf (firstVocals), drumsBytes = bytesOf (firstDrums);
        const auto saved = folder.getChildFile ("Song.kdaw");
        ASSERT_TRUE (e.getSession().getDocuments().saveAs (saved));

        separateAndApply (2);
        const auto secondVocals = sourceOf (trackNamed ("VOCALS")), secondDrums = sourceOf (trackNamed ("DRUMS"));
        EXPECT_NE (secondVocals, firstVocals) << "a name of its own";
        EXPECT_NE (secondDrums, firstDrums);
        EXPECT_EQ (secondVocals.getParentDirectory(), firstVocals.getParentDirectory());
        EXPECT_NE (bytesOf (secondVocals), vocalsBytes) << "the second separation's own audio";
        EXPECT_EQ (bytesOf (firstVocals), vocalsBytes) << "the first separation's stems stay as they were";
        EXPECT_EQ (bytesOf (firstDrums), drumsBytes);
        EXPECT_EQ (sourceOf (vocals), firstVocals) << "the first clips still play the first files";

        // Reopened (as after a restart), the saved project plays the files it played.
        ASSERT_EQ (e.getSession().getDocuments().open (saved), DocumentService::OpenResult::opened);
        const auto reopened = sourceOf (trackNamed ("VOCALS"));
        EXPECT_EQ (reopened, firstVocals);
        EXPECT_EQ (bytesOf (reopened), vocalsBytes);
    }

    TEST_F (StemsEditor, SplittingAReferenceAddsATrackPerStemOrSaysWhyNot)
    {
        auto& e = editor();
        const int before = e.getProject().getNumTracks();

        // A missing file answers at once, with its reason.
        struct Heard
        {
            bool ok = false;
            std::vector<juce::File> files;
            juce::String error;
        };
        std::optional<Heard> heard;
        auto done = [&heard] (bool ok, const std::vector<juce::File>& files, const juce::String& error) { heard = Heard { ok, files, error }; };
        e.getFeatures().stems().splitReferenceStems (folder.getChildFile ("nothing.wav"), "htdemucs-v4", done);
        ASSERT_TRUE (heard.has_value());
        EXPECT_FALSE (heard->ok);
        EXPECT_TRUE (heard->files.empty());
        EXPECT_EQ (heard->error, "the reference audio file is missing");

        // Six stems, types 0 to 5, as one undo step.
        answer ({ "vocals", "drums", "bass", "other", "guitar", "piano" }, 0, 44100);
        heard.reset();
        e.getFeatures().stems().splitReferenceStems (song, "htdemucs-v4", done);
        ASSERT_TRUE (pumpUntil ([&heard] { return heard.has_value(); }));
        EXPECT_TRUE (heard->ok);
        EXPECT_EQ (heard->files.size(), 6u);
        EXPECT_EQ (e.getProject().getNumTracks(), before + 6);
        for (const auto* name : { "VOCALS", "DRUMS", "BASS", "OTHER", "GUITAR", "PIANO" })
        {
            auto* track = trackNamed (name);
            ASSERT_NE (track, nullptr) << name;
            ASSERT_EQ (track->getClips().size(), 1u);
            EXPECT_NEAR (track->getClips().front()->getRange().endBeat, 2.0, 1.0e-3) << "1 s at 120 BPM";
        }
        EXPECT_EQ (juce::JSON::parse (server.getRequests().back().getBodyAsString())["input"]["model"].toString(), "htdemucs-v4");
        EXPECT_EQ (e.getActionExecutor().getUndoDescription(), "Add Stem Tracks");
        ASSERT_TRUE (e.getActionExecutor().undo());
        EXPECT_EQ (e.getProject().getNumTracks(), before) << "one undo takes every stem track away";
        ASSERT_TRUE (e.getActionExecutor().redo());
        EXPECT_EQ (e.getProject().getNumTracks(), before + 6);
        ASSERT_NE (trackNamed ("PIANO"), nullptr);
        EXPECT_EQ (trackNamed ("PIANO")->getClips().size(), 1u) << "redo brings each clip back with its track";

        // A failed job: false with the service's reason, nothing added.
        ScriptedHttpServer failing;
        failing.addRoute ("POST", "/v2/ep1/runsync", ScriptedResponse::json (200, R"({"status": "FAILED", "error": "worker crashed"})"));
        AppSettings::setGatewayBaseUrl (failing.getBaseUrl());
        heard.reset();
        e.getFeatures().stems().splitReferenceStems (song, "htdemucs-v4", done);
        ASSERT_TRUE (pumpUntil ([&heard] { return heard.has_value(); }));
        EXPECT_FALSE (heard->ok);
        EXPECT_TRUE (heard->files.empty());
        EXPECT_TRUE (heard->error.contains ("worker crashed")) << heard->error;
        EXPECT_EQ (e.getProject().getNumTracks(), before + 6);

        // Offline and without a key: the cloud says what it needs.
        AppSettings::setRunPodApiKey ({});
        e.getFeatures().stems().getSeparationEngine()->setCloudClient (nullptr);
        heard.reset();
        e.getFeatures().stems().splitReferenceStems (song, "htdemucs-v4", done);
        ASSERT_TRUE (pumpUntil ([&heard] { return heard.has_value(); }));
        EXPECT_FALSE (heard->ok);
        EXPECT_EQ (heard->error, "Sign in to use cloud stem separation.");
    }

    TEST_F (StemsEditor, TheGamesSplitPlacesOnlyStemsThatOpenAndSaysWhichDidNot)
    {
        auto& e = editor();
        auto& executor = e.getActionExecutor();
        auto& game = *e.getFeatures().game().getGamePanel();
        // The reference is there (answered here, not downloaded), so the panel offers its split.
        game.onDownloadReference = [this] (const juce::String&, ui::GamePanel::ImportDone done) { done (true, song, "Song"); };
        game.onAddReferenceTrack = nullptr;
        game.getEngine().enterReferenceSetup ("Song", "Band");
        pumpUntil ([&] { return game.findControl ("download")->isVisible(); });
        dynamic_cast<juce::TextEditor*> (game.findControl ("link"))->setText ("https://youtu.be/abcdefghijk");
        dynamic_cast<juce::Button*> (game.findControl ("download"))->triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return game.findControl ("split")->isVisible(); }));
        auto& split = *dynamic_cast<juce::Button*> (game.findControl ("split"));
        auto& status = *dynamic_cast<juce::Label*> (game.findControl ("stemsStatus"));

        // The second split's stems take names of their own beside the first one's.
        const auto stemFile = [this] (const juce::String& name) { return song.getSiblingFile ("song_stems").getChildFile (name + ".wav"); };
        const auto unread = [&] (const juce::String& name) { return "no audio format reads " + stemFile (name).getFullPathName(); };
        const struct
        {
            const char* label;
            juce::StringArray stems, notAudio, placed;
            juce::String said, drums;
        } cases[] = {
            { "no stem opens", { "vocals", "drums" }, { "vocals", "drums" }, {},
              "Stem separation failed: no stem could be added: DRUMS (" + unread ("drums") + "), VOCALS (" + unread ("vocals") + ").",
              "drums" },
            { "one of three does not open", { "vocals", "drums", "bass" }, { "drums" }, { "BASS", "VOCALS" },
              "Added 2 stems to arrangement; not added: DRUMS (" + unread ("drums (2)") + ").", "drums (2)" },
        };
        // The gateway answers the splits in this order.
        for (const auto& c : cases)
            answer (c.stems, 0, 22050, c.notAudio);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.label);
            e.getUndoManager().clearUndoHistory();
            const int before = e.getProject().getNumTracks();
            split.triggerClick();
            EXPECT_TRUE (pumpUntil ([&] { return status.getText() == c.said; })) << status.getText();
            EXPECT_TRUE (split.isEnabled());
            EXPECT_TRUE (stemFile (c.drums).existsAsFile()) << "the refused stem was written: it is its audio that does not open";
            EXPECT_EQ (e.getProject().getNumTracks(), before + c.placed.size());
            for (const auto* name : { "VOCALS", "DRUMS", "BASS" })
                EXPECT_EQ (trackNamed (name) != nullptr, c.placed.contains (name)) << name;
            if (c.placed.isEmpty())
            {
                EXPECT_FALSE (e.getUndoManager().canUndo()) << "nothing added, no step recorded";
                continue;
            }
            // The stems placed are one step; undo takes them all and only them.
            EXPECT_EQ (executor.getUndoDescription(), "Add Stem Tracks");
            ASSERT_TRUE (executor.undo());
            EXPECT_EQ (e.getProject().getNumTracks(), before);
            EXPECT_FALSE (e.getUndoManager().canUndo());
        }
    }

    TEST_F (StemsEditor, AReferenceSplitRunsOnTheEngineOfTheChosenModel)
    {
        auto& e = editor();
        auto& engine = *e.getFeatures().stems().getSeparationEngine();

        // A model installed on this computer that the cloud offers too: listed twice, each with its engine.
        const auto modelFile = folder.getChildFile ("vel-vocal-2.onnx");
        ASSERT_TRUE (modelFile.replaceWithText ("not a model"));
        stems::ModelConfig installed;
        installed.modelId = "vel-vocal-2";
        installed.displayName = "Vel Vocal 2";
        installed.modelFile = modelFile;
        engine.registerModel (installed);
        e.getFeatures().game().refreshGamePanelStemModels();
        const auto ids = e.getFeatures().game().getGamePanel()->getStemModelIds();
        ASSERT_EQ (ids.size(), 5) << ids.joinIntoString (", ");
        EXPECT_EQ (ids[3], "vel-vocal-2");
        const auto local = e.getFeatures().game().gameStemChoiceFor (ids[4]);
        ASSERT_TRUE (local.has_value());
        EXPECT_EQ (local->modelId, "vel-vocal-2");
        EXPECT_TRUE (local->onDevice);
        EXPECT_FALSE (e.getFeatures().game().gameStemChoiceFor ("vel-vocal-2")->onDevice);

        // The on-device entry runs here: the cloud hears nothing, and the failure names its reason.
        engine.setMode (stems::SeparationMode::Cloud);
        std::optional<std::pair<bool, juce::String>> heard;
        e.getFeatures().stems().splitReferenceStems (song, ids[4], [&heard] (bool ok, const std::vector<juce::File>&, const juce::String& error)
        {
            heard = std::make_pair (ok, error);
        });
        ASSERT_TRUE (pumpUntil ([&heard] { return heard.has_value(); }));
        EXPECT_FALSE (heard->first);
        EXPECT_TRUE (heard->second.isNotEmpty());
        EXPECT_FALSE (heard->second.contains ("Sign in")) << heard->second;
        EXPECT_EQ (server.getRequestCount(), 0);
        EXPECT_EQ (engine.getMode(), stems::SeparationMode::Cloud) << "the shared engine keeps its own mode";

        // The cloud entry goes to the cloud.
        answer ({ "vocals", "other" });
        heard.reset();
        e.getFeatures().stems().splitReferenceStems (song, ids[3], [&heard] (bool ok, const std::vector<juce::File>&, const juce::String& error)
        {
            heard = std::make_pair (ok, error);
        });
        ASSERT_TRUE (pumpUntil ([&heard] { return heard.has_value(); }));
        EXPECT_TRUE (heard->first) << heard->second;
        EXPECT_EQ (server.getRequestCount(), 1);
    }

    TEST_F (StemsEditor, AnEditorDestroyedMidSeparationHearsNothing)
    {
        answer ({ "vocals", "drums" }, 120000); // an answer that never comes while the test runs
        auto& e = editor();
        e.getFeatures().stems().openStemSeparation (song, "Song");
        e.getFeatures().stems().getStemSeparationPanel()->startSeparation();
        bool heard = false;
        e.getFeatures().stems().splitReferenceStems (song, "bs-roformer", [&heard] (bool, const std::vector<juce::File>&, const juce::String&) { heard = true; });
        ASSERT_EQ (e.getFeatures().stems().getStemSeparationPanel()->getState(), PanelState::Separating);
        const auto started = juce::Time::getMillisecondCounter();
        h.editor.reset();
        // Teardown must not wait for the stalled call; a loaded or sanitized machine still ends it well before the answer.
        constexpr auto bound = KAVRO_SANITIZED ? 60000u : 30000u;
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, bound) << "the stalled calls are cut";
        pumpFor (1800);
        EXPECT_FALSE (heard);
    }

    //==============================================================================
    /** The application's fonts and look-and-feel while it lives. */
    struct ScopedAppLook
    {
        ScopedAppLook()
        {
            ui::registerEmbeddedFonts();
            juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        }
        ~ScopedAppLook() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
        ui::KavroLookAndFeel lookAndFeel;
    };

    int distinctColours (const juce::Image& image, juce::Rectangle<int> area)
    {
        std::set<juce::uint32> colours;
        for (int y = area.getY(); y < area.getBottom(); y += 3)
            for (int x = area.getX(); x < area.getRight(); x += 3)
                colours.insert (image.getPixelAt (x, y).getARGB());
        return (int) colours.size();
    }

    TEST_F (StemsEditor, ScreenshotsOfThePanelInEachStage)
    {
        ScopedAppLook look;
        answer ({ "vocals", "drums", "bass", "other", "guitar", "piano" }, 0, 66150);
        const juce::File out (KAVRO_TEST_OUTPUT_DIR);
        struct Size
        {
            const char* name;
            int w, h;
            float scale;
        };
        for (const auto& size : { Size { "small", 1100, 640, 1.0f }, Size { "large", 1920, 1080, 1.0f }, Size { "scale150", 1440, 900, 1.5f } })
        {
            ui::applyUiScale (size.scale);
            h.editor.reset();
            h.create();
            h.loadDemo();
            auto& e = editor();
            e.setSize (size.w, size.h);
            e.getFeatures().stems().openStemSeparation (song, "Demo Song");
            auto* panel = e.getFeatures().stems().getStemSeparationPanel();
            auto shoot = [&] (const juce::String& stage)
            {
                const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
                EXPECT_TRUE (writePng (image, out.getChildFile ("stems-" + stage + "-" + size.name + ".png")));
                EXPECT_GT (distinctColours (image, panel->getBounds()), 12) << stage;
            };
            shoot ("idle");

            // Separating: the progress card over four placeholder rows.
            panel->onProgress ({ 1 }, 0.42f);
            panel->setState (PanelState::Separating);
            auto source = panel->getSourceAudio();
            panel->getResultView().setPlaceholder (source, panel->getSourceSampleRate());
            panel->getResultView().setVisible (true);
            panel->resized();
            for (int i = 0; i < 12; ++i)
                panel->getProgressView().tick();
            shoot ("separating");

            panel->reset();
            panel->startSeparation();
            ASSERT_TRUE (pumpUntil ([panel] { return panel->getState() == PanelState::Complete; }));
            ASSERT_TRUE (pumpUntil ([panel]
            {
                for (int i = 0; i < panel->getResultView().getNumRows(); ++i)
                    if (panel->getResultView().getRow (i)->getWaveform().getFadeProgress() < 1.0f)
                        return false;
                return true;
            }));
            panel->getResultView().getRow (1)->getSoloButton().triggerClick();
            pumpFor (50);
            panel->getResultView().setPlayheadPosition (0.3f);
            shoot ("complete");

            panel->getMaximiseButton().onClick();
            shoot ("maximised");
        }
        ui::applyUiScale (1.0f);
    }

    /** A small on-device model in folder: its file and the sidecar that describes it. */
    void writeModel (const juce::File& folder, const juce::String& id, const juce::String& displayName)
    {
        juce::DynamicObject::Ptr o = new juce::DynamicObject();
        o->setProperty ("schema_version", 2);
        o->setProperty ("model_id", id);
        o->setProperty ("display_name", displayName);
        o->setProperty ("model_version", "1.0.0");
        o->setProperty ("sample_rate", 44100);
        o->setProperty ("num_channels", 2);
        o->setProperty ("num_stems", 6);
        o->setProperty ("chunk_duration", 0.5);
        o->setProperty ("overlap_ratio", 0.25);
        o->setProperty ("input_name", "input");
        o->setProperty ("output_name", "output");
        ASSERT_TRUE (folder.getChildFile (id + ".onnx").replaceWithText ("model bytes"));
        ASSERT_TRUE (folder.getChildFile (id + ".json").replaceWithText (juce::JSON::toString (juce::var (o.get()))));
    }

    // The editor makes its separation engine while it is built and loads the models folder in
    // the background: the engine's preview is heard through the audio engine before any stem
    // view opened, the stem view uses that engine, and a reload's list reaches the open panel.
    TEST (StemEngineAtStart, TheEditorsEngineLoadsItsModelsInTheBackgroundAndItsListReachesThePanel)
    {
        EditorHarness h (false);
        h.stemModels = h.appData.getRoot().getChildFile ("models");
        ASSERT_TRUE (h.stemModels.createDirectory());
        writeModel (h.stemModels, "tiny", "Tiny");
        h.create();
        auto& editor = *h.editor;
        auto* engine = editor.getFeatures().stems().getSeparationEngine();
        ASSERT_NE (engine, nullptr) << "made at construction";

        auto registered = [engine] (const juce::String& id)
        {
            const auto registry = engine->getRegistry();
            const auto model = registry != nullptr ? registry->getModel (id) : std::nullopt;
            return model.has_value() && model->modelFile.existsAsFile();
        };
        ASSERT_TRUE (pumpUntil ([&] { return engine->isInitialised() && registered ("tiny"); }));

        // The preview player is the engine's from the start: stems loaded into it sound.
        const auto stem = h.appData.getRoot().getChildFile ("vocals.wav");
        ASSERT_TRUE (writeWav (stem, 2, 48000, 48000.0, 0.5f));
        FakeAudioIODevice device (48000.0, 512);
        device.startWith (editor.getAudioEngine());
        ASSERT_EQ (engine->getPreviewPlayer().loadStems ({ { stems::StemType::Vocals, stem } }), std::vector<int> { 0 });
        engine->getPreviewPlayer().play();
        float peak = 0.0f;
        for (int block = 0; block < 8; ++block)
        {
            device.runBlock();
            for (int i = 0; i < 512; ++i)
                peak = std::max (peak, std::abs (device.getOutput (0)[i]));
        }
        editor.getAudioEngine().audioDeviceStopped();
        EXPECT_GT (peak, 0.05f);
        engine->getPreviewPlayer().clear();

        // The stem view takes the same engine and lists the model loaded at start.
        const auto song = h.appData.getRoot().getChildFile ("song.wav");
        ASSERT_TRUE (writeWav (song, 2, 44100));
        editor.getFeatures().stems().openStemSeparation (song, "Song");
        EXPECT_EQ (editor.getFeatures().stems().getSeparationEngine(), engine);
        ASSERT_NE (editor.getFeatures().stems().getStemSeparationPanel(), nullptr);
        auto& models = editor.getFeatures().stems().getStemSeparationPanel()->getConfigBar().getLocalModelCombo();
        ASSERT_EQ (models.getNumItems(), 1);
        EXPECT_EQ (models.getItemText (0), "Tiny");

        // A model installed later: the reload finds it and its refresh updates the open panel.
        writeModel (h.stemModels, "tiny2", "Tiny Two");
        editor.getFeatures().stems().reloadStemSeparationEngineAsync (true);
        ASSERT_TRUE (pumpUntil ([&] { return models.getNumItems() == 2; }));
        juce::StringArray listed { models.getItemText (0), models.getItemText (1) };
        listed.sort (false);
        EXPECT_EQ (listed, juce::StringArray ({ "Tiny", "Tiny Two" }));
        EXPECT_EQ (editor.getFeatures().stems().getSeparationEngine(), engine) << "a reload keeps the engine";
    }

    TEST (StemModelList, OnlyModelsWhoseFilesExistAreListedInRegistryOrder)
    {
        TempAppData appData;
        const auto folder = appData.getRoot().getChildFile ("models");
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (folder.getChildFile ("a.onnx").replaceWithText ("a"));
        ASSERT_TRUE (folder.getChildFile ("c.onnx").replaceWithText ("c"));
        std::vector<stems::ModelConfig> models (3);
        models[0].modelId = "htdemucs";
        models[0].displayName = "HT Demucs";
        models[0].modelFile = folder.getChildFile ("a.onnx");
        models[1].modelId = "missing";
        models[1].displayName = "Missing";
        models[1].modelFile = folder.getChildFile ("b.onnx");
        models[2].modelId = "mdx-extra";
        models[2].modelFile = folder.getChildFile ("c.onnx");
        models.push_back (models[0]);
        models.back().modelFile = folder; // a folder is not a model file

        const std::vector<std::pair<juce::String, juce::String>> expected { { "htdemucs", "HT Demucs" }, { "mdx-extra", "mdx-extra" } };
        EXPECT_EQ (ui::StemsFeature::installedStemModels (models), expected);
        EXPECT_TRUE (ui::StemsFeature::installedStemModels ({}).empty());
    }
} // namespace stemtests
} // namespace kavrodaw::test
