#include "EditorTestSupport.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/GameFeature.h"
#include "ui/editor/features/SampleLibraryFeature.h"

#include "app/AppSettings.h"
#include "ui/game/GamePanel.h"

namespace kavrodaw::test
{
namespace
{
    using ViewMode = ui::MainEditor::ViewMode;

    struct DemoEditor : EditorHarness
    {
        DemoEditor()
        {
            loadDemo();
            editor->resized();
        }
        model::Project& project() { return editor->getProject(); }

        /** Clicks the middle of clips in the arrangement: the first plainly, the others with Shift. */
        void clickClips (const std::vector<std::pair<int, int>>& clips)
        {
            auto& view = *editor->getArrangementView();
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            bool first = true;
            for (auto [t, k] : clips)
            {
                const auto& range = clip (t, k).getRange();
                const juce::Point<float> at ((float) view.xAtBeat ((range.startBeat + range.endBeat) * 0.5),
                                             (float) (view.headerHeight() + view.trackYStart (t) - view.getVerticalOffset() + 30));
                const juce::ModifierKeys mods (first ? 0 : juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
                const juce::MouseEvent e (source, at, mods, 1.0f, 0, 0, 0, 0, &view, &view, juce::Time::getCurrentTime(), at,
                                          juce::Time::getCurrentTime(), 1, false);
                view.mouseDown (e);
                view.mouseUp (e);
                first = false;
            }
        }
        model::Track& track (int index) { return *project().getTrackByIndex (index); }
        model::Clip& clip (int trackIndex, int clipIndex) { return *track (trackIndex).getClip (clipIndex); }
    };
} // namespace

TEST (MainEditorPanels, TheLeftTabsAndTheMixerStartAsDescribed)
{
    EditorHarness h;
    auto& tabs = *h.editor->getLeftTabs();
    EXPECT_EQ (tabs.getCurrentTabName(), "Tracks");
    EXPECT_EQ (tabs.getTabbedButtonBar().getTabButton (1)->getTooltip(), "MIDI Browser");
    EXPECT_EQ (tabs.getTabBarDepth(), 32);
    EXPECT_EQ (tabs.getTabContentComponent (0), h.editor->getTrackListPanel());
    EXPECT_NE (h.editor->getMixerPanel(), nullptr);
    EXPECT_FALSE (h.editor->getMixerPanel()->isVisible());
    EXPECT_EQ (h.editor->getMixerToggleButton().getTooltip(), "Toggle Mixer");
    EXPECT_EQ (h.editor->getPianoRollView(), nullptr);
    EXPECT_NE (h.editor->getArrangementView()->getActionExecutor(), nullptr);
}

TEST (MainEditorPanels, DoubleClickOpensTheSingleOrTheMultiClipPianoRoll)
{
    struct Case
    {
        const char* label;
        std::vector<std::pair<int, int>> selection; // (track, clip)
        size_t refs;                                 // 0: the single-clip piano roll
        int activeIndex;                             // the record that is active
    };
    const Case cases[] = {
        { "nothing selected", {}, 1, 0 },
        { "three MIDI clips, the clicked one among them", { { 2, 0 }, { 1, 0 }, { 5, 0 } }, 3, 0 }, // in track order
        { "one MIDI and two audio clips", { { 1, 0 }, { 0, 0 }, { 3, 0 } }, 1, 0 },
        // The editor marks none active; the piano roll then edits the first.
        { "two MIDI clips without the clicked one", { { 2, 0 }, { 5, 0 } }, 2, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        DemoEditor d;
        auto& view = *d.editor->getArrangementView();
        d.clickClips (c.selection);
        ASSERT_EQ (view.getSelectedClips().size(), c.selection.size());

        view.onOpenPianoRoll (d.track (1), d.clip (1, 0)); // the bass line was double-clicked
        auto* roll = d.editor->getPianoRollView();
        ASSERT_NE (roll, nullptr);
        EXPECT_EQ (d.editor->getViewMode(), ViewMode::PianoRoll);
        ASSERT_EQ (roll->getClipRefs().size(), c.refs);
        for (size_t i = 0; i < c.refs; ++i)
            EXPECT_EQ (roll->getClipRefs()[i].active, (int) i == c.activeIndex);
        if (c.refs == 1)
        {
            EXPECT_EQ (roll->getClipRefs()[0].clipId, d.clip (1, 0).getId());
        }
    }
}

TEST (MainEditorPanels, PianoRollByIndexReportsBadIndicesInTheLog)
{
    struct Case
    {
        int track, clip;
        bool opens;
        const char* line;
    };
    const Case cases[] = {
        { 9, 0, false, "[ERROR] --open-piano-roll: track index 9 out of range (project has 6 tracks)" },
        { -1, 0, false, "[ERROR] --open-piano-roll: track index -1 out of range (project has 6 tracks)" },
        { 1, 3, false, "[ERROR] --open-piano-roll: clip index 3 out of range on track Bass" },
        { 0, 0, false, "[ERROR] --open-piano-roll: clip at index 0 is not a MIDI clip" },
        { 2, 0, true, "[INFO] --open-piano-roll: opened piano roll for track 2 clip 0" },
    };

    DemoEditor d;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        EXPECT_EQ (d.editor->openPianoRollByIndex (c.track, c.clip), c.opens);
        EXPECT_TRUE (d.log.contains (c.line)) << d.log.all();
        EXPECT_EQ (d.editor->getPianoRollView() != nullptr, c.opens);
    }
}

TEST (MainEditorPanels, SamplerEditorRequestsReportTheirFailures)
{
    DemoEditor d;
    EXPECT_FALSE (d.editor->openSamplerEditorForTrack (12));
    EXPECT_TRUE (d.log.contains ("[ERROR] --open-sampler-debug: track index 12 out of range (project has 6 tracks)"));
    d.log.lines->clear();
    EXPECT_FALSE (d.editor->openSamplerEditorForTrack (1)); // no instrument loaded: false without a log line
    for (const auto& line : *d.log.lines)
        EXPECT_FALSE (line.contains ("--open-sampler-debug")) << line;
}

TEST (MainEditorPanels, TheInspectorStaysTheSameObjectForASecondClip)
{
    DemoEditor d;
    d.editor->getArrangementView()->onOpenAudioInspector (d.track (0), d.clip (0, 0));
    auto* inspector = d.editor->getAudioClipInspector();
    ASSERT_NE (inspector, nullptr);
    EXPECT_EQ (d.editor->getViewMode(), ViewMode::AudioInspector);
    EXPECT_EQ (inspector->getBounds(), juce::Rectangle<int> (200, 477, 1240, 423));
    EXPECT_EQ (d.editor->getArrangementView()->getBounds(), juce::Rectangle<int> (200, 54, 1240, 423));

    d.editor->openAudioInspector (d.track (3), d.clip (3, 0));
    EXPECT_EQ (d.editor->getAudioClipInspector(), inspector);
    EXPECT_EQ (inspector->getClipId(), d.clip (3, 0).getId());

    inspector->onToggleFullscreen();
    EXPECT_EQ (inspector->getBounds(), juce::Rectangle<int> (200, 54, 1240, 846));
    EXPECT_FALSE (d.editor->getArrangementView()->isVisible());

    // Switching to the mixer hides the inspector with the arrangement.
    d.editor->setViewMode (ViewMode::Mixer);
    EXPECT_FALSE (inspector->isVisible());
    EXPECT_FALSE (d.editor->getArrangementView()->isVisible());

    // After a closing the next opening starts unmaximised.
    d.editor->closeAudioInspector();
    EXPECT_FALSE (d.editor->getDockState().audioInspectorMaximised);
    d.editor->openAudioInspector (d.track (0), d.clip (0, 1));
    EXPECT_EQ (d.editor->getAudioClipInspector()->getHeight(), 423);
}

TEST (MainEditorPanels, SelectionAndScrollingStayInStepBetweenTrackListAndArrangement)
{
    DemoEditor d;
    auto& view = *d.editor->getArrangementView();
    auto& list = *d.editor->getTrackListPanel();
    EXPECT_EQ (list.selectedTrackIds, &d.editor->getSelectedTrackIds());

    const auto listOffset = [&list] { return list.getViewport().getViewPositionY(); };
    ASSERT_EQ (list.getNumHeaders(), (int) d.project().getTracks().size());

    d.editor->setSize (1440, 400); // too short for all six tracks: both views can scroll
    view.setVerticalOffset (0);
    view.onVerticalScroll (50);
    EXPECT_EQ (listOffset(), 50);

    // Scrolling the track list itself (wheel, drag) moves the arrangement with it.
    list.getViewport().setViewPosition (0, 30);
    EXPECT_EQ (view.getVerticalOffset(), 30);

    // At any offset each header sits level with its track's row of clips.
    const auto expectHeadersLevelWithRows = [&] (const char* where)
    {
        for (int t = 0; t < list.getNumHeaders(); ++t)
            EXPECT_EQ (list.getHeader (t)->getScreenY(),
                       view.getScreenY() + view.headerHeight() + view.trackYStart (t) - view.getVerticalOffset())
                << "track " << t << ", " << where;
    };
    expectHeadersLevelWithRows ("scrolled by the track list");
    view.onVerticalScroll (0);
    view.setVerticalOffset (0);
    expectHeadersLevelWithRows ("at the top");

    // Past the end both columns stop where the shorter reach ends, still level.
    view.onVerticalScroll (5000);
    EXPECT_LT (listOffset(), 5000);
    EXPECT_GT (view.getVerticalOffset(), 30);
    EXPECT_EQ (listOffset(), view.getVerticalOffset());
    expectHeadersLevelWithRows ("at the bottom");
    list.getViewport().setViewPosition (0, 5000);
    EXPECT_EQ (listOffset(), view.getVerticalOffset());
    expectHeadersLevelWithRows ("track list scrolled to its end");

    // The marker lane moves the first header down by its height, and back.
    view.toggleMarkerLane();
    EXPECT_EQ (list.getTopMargin(), 26);
    EXPECT_TRUE (d.editor->findTransportButton ("Marker Sections (M)")->isToggled());
    view.toggleMarkerLane();
    EXPECT_EQ (list.getTopMargin(), 0);
    EXPECT_FALSE (d.editor->findTransportButton ("Marker Sections (M)")->isToggled());
}

TEST (MainEditorPanels, ReplacingTheProjectDropsAndRebuildsHeadersAndStrips)
{
    DemoEditor d;
    auto& list = *d.editor->getTrackListPanel();
    auto& mixer = *d.editor->getMixerPanel();
    const auto tracks = (int) d.project().getTracks().size();
    ASSERT_GT (tracks, 0);
    EXPECT_EQ (list.getNumHeaders(), tracks);
    EXPECT_EQ ((int) mixer.trackStrips.size(), tracks);

    // Before the tracks go no header or strip may keep pointing at them.
    d.editor->clearPanelsBeforeProjectReplacesTracks();
    EXPECT_EQ (list.getNumHeaders(), 0);
    EXPECT_TRUE (mixer.trackStrips.empty());

    d.project().clearTracks();
    d.project().addTrack ("Only", model::TrackType::midi);
    d.editor->rebuildPanelsAfterProjectReplacedTracks();
    ASSERT_EQ (list.getNumHeaders(), 1);
    EXPECT_EQ (list.getHeader (0)->getTrack().getName(), "Only");
    EXPECT_EQ (mixer.trackStrips.size(), 1u);

    // The detached mixer is rebuilt as well.
    d.editor->detachMixer();
    auto* detached = d.editor->getMixerWindow()->getMixerPanel();
    d.editor->clearPanelsBeforeProjectReplacesTracks();
    EXPECT_TRUE (detached->trackStrips.empty());
    d.editor->rebuildPanelsAfterProjectReplacedTracks();
    EXPECT_EQ (detached->trackStrips.size(), 1u);
    EXPECT_NE (dynamic_cast<juce::DragAndDropContainer*> (detached->getTopLevelComponent()), nullptr);
}

TEST (MainEditorPanels, TransportButtonsReachTheEditor)
{
    DemoEditor d;
    auto& e = *d.editor;

    auto* detach = e.findTransportButton ("Detach Mixer");
    ASSERT_NE (detach, nullptr);
    detach->onClick();
    EXPECT_NE (e.getMixerWindow(), nullptr);
    detach->onClick();
    EXPECT_EQ (e.getMixerWindow(), nullptr);

    auto* spatial = e.findTransportButton ("VR Spatial Visualization");
    ASSERT_NE (spatial, nullptr);
    spatial->onClick();
    EXPECT_TRUE (e.getAudioEngine().isSpatialEnabled());
    EXPECT_TRUE (spatial->isToggled());
    spatial->onClick();
    EXPECT_FALSE (e.getAudioEngine().isSpatialEnabled());
    EXPECT_FALSE (spatial->isToggled());

    // The chat button slides the chat panel in and out.
    auto* chat = e.findTransportButton ("AI Chat (Cmd+K)");
    ASSERT_NE (chat, nullptr);
    chat->onClick();
    EXPECT_TRUE (chat->isToggled());
    pumpFor (300);
    chat->onClick();
    EXPECT_TRUE (pumpUntil ([&] { return ! chat->isToggled(); })) << "the slide out ends";

    // The sample browser opens with the sample library's feature.
    auto* samples = e.findTransportButton ("Kavro Samples (Cmd+Shift+B)");
    ASSERT_NE (samples, nullptr);
    samples->onClick();
    EXPECT_EQ (samples->isToggled(), AppSettings::getSampleLibraryEnabled());
    EXPECT_EQ (e.getFeatures().sampleLibrary().isSampleBrowserDockOpen(), AppSettings::getSampleLibraryEnabled());

    // The game button slides "Kavro Jam" in and out.
    auto* game = e.findTransportButton ("Kavro Jam (Cmd+Shift+G)");
    ASSERT_NE (game, nullptr);
    game->onClick();
    EXPECT_TRUE (game->isToggled());
    ASSERT_NE (e.getFeatures().game().getGamePanel(), nullptr);
    EXPECT_TRUE (e.getFeatures().game().getGamePanel()->isPanelShown());
    game->onClick();
    EXPECT_TRUE (pumpUntil ([&] { return ! game->isToggled(); })) << "the slide out ends";
    EXPECT_FALSE (e.getFeatures().game().getGamePanel()->isPanelShown());
}

TEST (MainEditorPanels, EditsInTheDockedEditorsMarkTheProjectDirty)
{
    DemoEditor d;
    d.editor->openPianoRoll (d.track (1), d.clip (1, 0));
    ASSERT_FALSE (d.project().hasUnsavedChanges());
    d.editor->getPianoRollView()->onNotesChanged();
    EXPECT_TRUE (d.project().hasUnsavedChanges());
    EXPECT_EQ (d.editor->getPianoRollView()->actionExecutor_ != nullptr, true);
}
} // namespace kavrodaw::test
