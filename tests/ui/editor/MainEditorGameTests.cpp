#include "EditorTestSupport.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/GameFeature.h"

#include "game/GameEngine.h"
#include "model/Clip.h"
#include "model/Project.h"
#include "model/Track.h"
#include "support/DemoProject.h"
#include "ui/game/GamePanel.h"
#include "youtube/ImportManager.h"
#include "youtube/YouTubeTestSupport.h"

namespace kavrodaw::ui
{
namespace
{
    using test::EditorHarness;

    /** The editor with the demo song, and fake download tools first on PATH (so nothing leaves this machine). */
    class EditorGame : public ::testing::Test
    {
    protected:
        EditorGame() : path (tools.folder)
        {
            test::installFakeTools (tools.folder);
            h.create();
            h.loadDemo();
        }

        ~EditorGame() override
        {
            test::setMarker (tools.folder, "open"); // a download held at the gate ends
            h.editor.reset();
        }

        ui::GamePanel& panel() { return *h.editor->getFeatures().game().getGamePanel(); }

        /** A WAV of one second in the import cache, as a finished import leaves it. */
        juce::File cacheReference (const juce::String& id)
        {
            return test::cacheImport (h.editor->getAssistant().getYouTubeImportManager().importDir(), id);
        }

        model::Track* trackNamed (const juce::String& name)
        {
            for (const auto& track : h.editor->getProject().getTracks())
                if (track->getName() == name)
                    return track.get();
            return nullptr;
        }

        test::ScratchFolder tools;
        test::ScopedPathFront path;
        EditorHarness h { false };
    };
} // namespace

TEST_F (EditorGame, ThePanelIsMadeHiddenOverTheAssistantsEngineAndOpensFromMenuAndKey)
{
    ASSERT_NE (h.editor->getFeatures().game().getGamePanel(), nullptr);
    EXPECT_FALSE (panel().isPanelShown());
    EXPECT_EQ (panel().getParentComponent(), h.editor.get());
    EXPECT_EQ (&panel().getEngine(), &h.editor->getAssistant().getGameEngine());
    EXPECT_EQ (panel().getStemModelIds().size(), 4) << "the cloud models";

    h.editor->handleToolsMenu (5002);
    EXPECT_TRUE (panel().isPanelShown());
    EXPECT_TRUE (panel().findControl ("Songwriting")->isVisible());
    dynamic_cast<juce::Button*> (panel().findControl ("close"))->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! panel().isPanelShown(); }));

    EXPECT_TRUE (h.editor->keyPressed (juce::KeyPress ('g', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 'g')));
    EXPECT_TRUE (panel().isPanelShown());
}

TEST_F (EditorGame, ReferenceDownloadAnswersPlainly)
{
    const std::vector<std::pair<const char*, const char*>> cases {
        { "not a link", "Invalid YouTube URL" },
        { "https://youtu.be/abc", "Invalid YouTube URL" },
        { "javascript:alert(1)", "Invalid YouTube URL" },
        { "https://youtu.be/dQw4w9WgXcQ!", "Invalid YouTube URL" },
        { "https://www.youtube.com/shorts/dQw4w9WgXcQ", "Invalid YouTube URL" },
    };
    for (const auto& [url, answer] : cases)
    {
        int calls = 0;
        bool okSeen = true;
        juce::String text;
        panel().onDownloadReference (url, [&] (bool ok, const juce::File& wav, const juce::String& t)
        {
            ++calls;
            okSeen = ok;
            text = t;
            EXPECT_EQ (wav, juce::File());
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        });
        EXPECT_EQ (calls, 1) << url;
        EXPECT_FALSE (okSeen);
        EXPECT_EQ (text, answer);
    }
}

TEST_F (EditorGame, ReferenceDownloadGoesThroughTheAssistantsImportManager)
{
    // A video already in the import cache is answered from it, through the one manager.
    auto& manager = h.editor->getAssistant().getYouTubeImportManager();
    const auto wav = cacheReference ("dQw4w9WgXcQ");

    int calls = 0;
    bool okSeen = false;
    juce::File fileSeen;
    juce::String name;
    panel().onDownloadReference ("https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42", [&] (bool ok, const juce::File& file, const juce::String& t)
    {
        ++calls;
        okSeen = ok;
        fileSeen = file;
        name = t;
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    });
    ASSERT_TRUE (test::pumpUntil ([&] { return calls > 0; }));
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (okSeen);
    EXPECT_EQ (fileSeen, wav);
    EXPECT_EQ (name, "Reference") << "a video from the cache has no title of its own";
    EXPECT_FALSE (manager.hasActiveJobs());

    // The panel's own download button lands the file as its reference.
    auto* link = dynamic_cast<juce::TextEditor*> (panel().findControl ("link"));
    auto* download = dynamic_cast<juce::Button*> (panel().findControl ("download"));
    ASSERT_NE (link, nullptr);
    ASSERT_NE (download, nullptr);
    link->setText ("https://youtu.be/dQw4w9WgXcQ", juce::dontSendNotification);
    download->triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&] { return panel().isReferenceDownloaded(); }));
}

TEST_F (EditorGame, TheEditorGoesBeforeTheReferenceDownloadsAnswer)
{
    // One download held at the gate, one answered from the cache but not yet delivered, and the
    // panel's own button waiting on the same video: the editor goes first, and nothing is called after.
    int calls = 0;
    const auto count = [&calls] (bool, const juce::File&, const juce::String&) { ++calls; };
    test::setMarker (tools.folder, "gate");
    h.editor->getFeatures().game().showGamePanel (true);
    panel().onDownloadReference ("https://youtu.be/abcdefghijk", count);
    ASSERT_TRUE (test::pumpUntil ([&] { return test::ytDlpCalls (tools.folder) >= 2; })) << "the title read, then the download at the gate";

    cacheReference ("dQw4w9WgXcQ");
    panel().onDownloadReference ("https://www.youtube.com/watch?v=dQw4w9WgXcQ", count);
    auto* link = dynamic_cast<juce::TextEditor*> (panel().findControl ("link"));
    auto* download = dynamic_cast<juce::Button*> (panel().findControl ("download"));
    ASSERT_NE (link, nullptr);
    ASSERT_NE (download, nullptr);
    link->setText ("https://youtu.be/dQw4w9WgXcQ", juce::dontSendNotification);
    download->triggerClick();
    ASSERT_EQ (calls, 0) << "the cache's answer is posted, not given at once";

    h.editor.reset();
    test::pumpPostedMessages();
    EXPECT_EQ (calls, 0);
}

TEST_F (EditorGame, TheReferenceTrackAndItsClipAreOneUndoStep)
{
    auto& project = h.editor->getProject();
    const auto before = project.getNumTracks();

    // A missing file or one that is not audio adds nothing and opens no transaction.
    const auto undoBefore = h.editor->getUndoManager().getUndoDescriptions();
    panel().onAddReferenceTrack (h.appData.getRoot().getChildFile ("missing.wav"), "Reference");
    const auto junk = h.appData.getRoot().getChildFile ("junk.wav");
    junk.replaceWithText ("not audio");
    panel().onAddReferenceTrack (junk, "Reference");
    EXPECT_EQ (project.getNumTracks(), before);
    EXPECT_EQ (h.editor->getUndoManager().getUndoDescriptions(), undoBefore);

    const auto wav = test::writeDemoLoop (h.appData.getRoot().getChildFile ("ref"), 2.0);
    panel().onAddReferenceTrack (wav, "Reference");
    ASSERT_EQ (project.getNumTracks(), before + 1);
    auto* track = trackNamed ("Reference");
    ASSERT_NE (track, nullptr);
    ASSERT_EQ (track->getClips().size(), 1u);
    EXPECT_EQ (track->getClips()[0]->getAudioData()->sourceFilePath, wav.getFullPathName());
    EXPECT_NEAR (track->getClips()[0]->getRange().endBeat, project.getTempoMap().secondsToBeats (2.0), 1.0e-6);
    EXPECT_EQ (h.editor->getUndoManager().getUndoDescription(), "Add Reference Track");
    EXPECT_TRUE (project.isDirty());

    ASSERT_TRUE (h.editor->getUndoManager().undo());
    EXPECT_EQ (trackNamed ("Reference"), nullptr);
    ASSERT_TRUE (h.editor->getUndoManager().redo());
    track = trackNamed ("Reference");
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->getClips().size(), 1u) << "redo brings the clip back with the track";
}

TEST_F (EditorGame, TracksOfTheReferenceActionsAreUndoSteps)
{
    auto& project = h.editor->getProject();
    auto& executor = h.editor->getActionExecutor();
    const auto before = project.getNumTracks();
    panel().onAddTrack ("Game Synth", "midi");
    panel().onAddTrack ("Game Keys", "MIDI");
    panel().onAddTrack ("Game Voice", "audio");
    ASSERT_EQ (project.getNumTracks(), before + 3);
    EXPECT_TRUE (trackNamed ("Game Synth")->isMidiTrack());
    EXPECT_TRUE (trackNamed ("Game Keys")->isAudioTrack()) << "only \"midi\" makes a MIDI track";
    EXPECT_TRUE (trackNamed ("Game Voice")->isAudioTrack());
    EXPECT_TRUE (project.isDirty());

    // Ctrl+Z takes back the last track added, and only it.
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (trackNamed ("Game Voice"), nullptr);
    EXPECT_NE (trackNamed ("Game Keys"), nullptr);

    panel().onAddInstrumentTrack ("Game Lead", "kavro.stock.synth", "Kavro Synth", "KavroInternal");
    ASSERT_NE (trackNamed ("Game Lead"), nullptr);
    EXPECT_EQ (trackNamed ("Game Lead")->getType(), model::TrackType::instrument);
    EXPECT_EQ (executor.getUndoDescription(), "Add Instrument Track");
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (trackNamed ("Game Lead"), nullptr);
    ASSERT_TRUE (executor.redo());
    ASSERT_NE (trackNamed ("Game Lead"), nullptr);
    ASSERT_NE (trackNamed ("Game Lead")->getInstrumentPlugin(), nullptr) << "redo brings the instrument back with its track";
    EXPECT_EQ (trackNamed ("Game Lead")->getInstrumentPlugin()->getPluginName(), "Kavro Synth");

    // Every instrument the catalogue lists, with its stable id.
    for (const auto& info : panel().getInstruments())
    {
        EXPECT_TRUE (info.name.isNotEmpty());
        EXPECT_TRUE (info.pluginId.isNotEmpty());
    }

    // A split of a file that does not exist answers false at once, and says why.
    int calls = 0;
    panel().onSplitReferenceStems (h.appData.getRoot().getChildFile ("missing.wav"), "htdemucs",
                                   [&] (bool ok, const std::vector<juce::File>& files, const juce::String& error)
                                   {
                                       ++calls;
                                       EXPECT_FALSE (ok);
                                       EXPECT_TRUE (files.empty());
                                       EXPECT_EQ (error, "the reference audio file is missing");
                                   });
    EXPECT_EQ (calls, 1);
}

TEST_F (EditorGame, BeginningAChallengeWithMarkersShowsTheLane)
{
    auto& engine = panel().getEngine();
    engine.referenceAnalysis.song = "Song";
    engine.referenceAnalysis.structure = { { "Intro", 4, {}, "low", {} }, { "Verse", 8, {}, "medium", {} } };
    engine.state = game::GameState::Briefing;
    h.editor->getFeatures().game().showGamePanel (true);
    panel().refreshView();
    h.editor->getArrangementView()->setMarkerLaneVisible (false);
    const auto markersBefore = h.editor->getProject().getMarkerTrack()->getMarkers().size();
    dynamic_cast<juce::Button*> (panel().findControl ("begin"))->triggerClick();
    test::pumpPostedMessages();
    EXPECT_TRUE (h.editor->getArrangementView()->isMarkerLaneVisible());
    EXPECT_EQ (h.editor->getProject().getMarkerTrack()->getMarkers().size(), markersBefore + 2);
    engine.reset();
}
} // namespace kavrodaw::ui
