#include "TracksTestSupport.h"

#include "model/TrackActions.h"
#include "ui/tracks/TrackHeaderComponent.h"

namespace kavrodaw::ui::test
{
namespace
{
/** Records what a header reports. */
struct RecordingListener : TrackHeaderComponent::Listener
{
    juce::StringArray events;
    juce::ModifierKeys lastMods;

    void trackClicked (model::Track&, const juce::ModifierKeys& m) override
    {
        events.add ("clicked");
        lastMods = m;
    }
    void trackMuteToggled (model::Track&) override { events.add ("mute"); }
    void trackSoloToggled (model::Track&) override { events.add ("solo"); }
    void trackArmToggled (model::Track&) override { events.add ("arm"); }
    void trackAuditionToggled (model::Track&) override { events.add ("audition"); }
    void trackNameChanged (model::Track&, const juce::String& n) override { events.add ("name:" + n); }
    void trackDeleteRequested (model::Track&) override { events.add ("delete"); }
    void trackInstrumentRequested (model::Track&) override { events.add ("instrument"); }
    void trackInstrumentEditorRequested (model::Track&) override { events.add ("editor"); }
    void trackDragMoved (model::Track&, const juce::MouseEvent&) override { events.add ("drag"); }
    void trackDragEnded (model::Track&, const juce::MouseEvent&) override { events.add ("dragEnded"); }
    void trackHeightChanged (model::Track&) override { events.add ("height"); }
    void trackAddAutomationLaneRequested (model::Track&) override { events.add ("automation"); }
    void trackDuplicateRequested (model::Track&) override { events.add ("duplicate"); }
    void trackCreateFolderFromSelectionRequested (model::Track&) override { events.add ("folder"); }

    int count (const juce::String& e) const
    {
        int n = 0;
        for (auto& s : events)
            n += s == e ? 1 : 0;
        return n;
    }
};

struct HeaderFixture : ProjectFixture
{
    model::Track& track;
    TrackHeaderComponent header;
    RecordingListener listener;

    explicit HeaderFixture (model::TrackType type = model::TrackType::audio, int height = 64)
        : track (add ("Drums", type)), header (track)
    {
        track.setHeight (height);
        header.setProject (&project);
        header.setActionExecutor (&executor);
        header.addListener (&listener);
        header.setBounds (0, 0, 220, track.getHeight());
    }

    juce::Point<int> centreOf (juce::Component& c) { return header.getLocalPoint (&c, c.getLocalBounds().getCentre()); }
};
} // namespace

TEST (TrackHeaderMouse, MuteAndArmStepThroughTheUndoHistory)
{
    HeaderFixture f;
    OnDesktop window (f.header);
    MouseDriver mouse (f.header);

    mouse.click (f.header.getMuteButton(), { 10, 10 });
    EXPECT_TRUE (f.track.isMuted());
    EXPECT_EQ (f.listener.count ("mute"), 1);
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Set track property");

    mouse.click (f.header.getArmButton(), { 10, 10 });
    EXPECT_TRUE (f.track.isArmed());
    EXPECT_EQ (f.listener.count ("arm"), 1);

    ASSERT_TRUE (f.executor.undo());
    EXPECT_FALSE (f.track.isArmed());
    EXPECT_TRUE (f.track.isMuted());
    ASSERT_TRUE (f.executor.undo());
    EXPECT_FALSE (f.track.isMuted());

    f.header.syncFromModel();
    EXPECT_FALSE (f.header.getMuteButton().getToggleState());
    EXPECT_FALSE (f.header.getArmButton().isToggled());

    ASSERT_TRUE (f.executor.redo());
    EXPECT_TRUE (f.track.isMuted());

    // Without an executor the header still edits the track and reports it, and marks the project dirty.
    f.header.setActionExecutor (nullptr);
    f.project.markClean();
    mouse.click (f.header.getSoloButton(), { 10, 10 });
    EXPECT_TRUE (f.track.isSoloed());
    EXPECT_EQ (f.listener.count ("solo"), 1);
    EXPECT_TRUE (f.project.isDirty());
}

// The monitoring mode is saved with the song, so each click of the button is an undo step; the
// audition of a MIDI track is not saved: no step, and the song stays unchanged.
TEST (TrackHeaderMouse, MonitorIsAnUndoStepAndAuditionLeavesTheSongUnchanged)
{
    HeaderFixture audio;
    OnDesktop window (audio.header);
    MouseDriver mouse (audio.header);

    mouse.click (audio.header.getMonitorButton(), { 10, 10 });
    EXPECT_EQ (audio.track.getMonitorMode(), model::Track::MonitorMode::on);
    mouse.click (audio.header.getMonitorButton(), { 10, 10 });
    EXPECT_EQ (audio.track.getMonitorMode(), model::Track::MonitorMode::off) << "never back to automatic";
    EXPECT_TRUE (audio.listener.events.isEmpty()) << "the monitor button reports nothing";
    EXPECT_EQ (audio.undoManager.getUndoDescriptions(), juce::StringArray ({ "Set monitoring", "Set monitoring" }));
    EXPECT_TRUE (audio.project.isDirty());

    HeaderFixture midi (model::TrackType::midi);
    OnDesktop window2 (midi.header);
    MouseDriver mouse2 (midi.header);
    midi.project.markClean();
    const auto settingsSeen = midi.project.getTrackSettingsChangeCount();
    mouse2.click (midi.header.getMonitorButton(), { 10, 10 });
    EXPECT_TRUE (midi.track.isAuditioned());
    EXPECT_EQ (midi.listener.events, juce::StringArray ("audition")) << "an audition is told as itself, not as an arm";
    EXPECT_FALSE (midi.undoManager.canUndo());
    EXPECT_FALSE (midi.project.isDirty()) << "nothing saved changed";
    EXPECT_NE (midi.project.getTrackSettingsChangeCount(), settingsSeen) << "the views still hear of it";
    mouse2.click (midi.header.getMonitorButton(), { 10, 10 });
    EXPECT_FALSE (midi.track.isAuditioned());
    EXPECT_FALSE (midi.project.isDirty());
}

TEST (TrackHeaderMouse, ResizeLimitsAndSnapping)
{
    struct Case
    {
        int startHeight, dragBy, duringDrag, afterRelease;
    };
    // Dragging down grows the track; the release snaps within 6 px of a preset.
    const Case cases[] = {
        { 64, -100, 32, 32 },  { 64, 200, 200, 200 }, { 64, 54, 118, 120 },
        { 64, 26, 90, 90 },    { 64, -27, 37, 32 },   { 120, -50, 70, 64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.startHeight) + " by " + juce::String (c.dragBy));
        HeaderFixture f (model::TrackType::audio, c.startHeight);
        OnDesktop window (f.header);
        MouseDriver mouse (f.header);

        const juce::Point<int> grip (100, c.startHeight - 5);
        EXPECT_TRUE (f.header.isInResizeZone (grip));
        mouse.press (f.header, grip);
        EXPECT_TRUE (f.header.isResizing());
        mouse.drag (f.header, grip.translated (0, c.dragBy / 2));
        mouse.drag (f.header, grip.translated (0, c.dragBy));
        EXPECT_EQ (f.track.getHeight(), c.duringDrag);
        mouse.release (f.header, grip.translated (0, c.dragBy));
        EXPECT_EQ (f.track.getHeight(), c.afterRelease);
        EXPECT_FALSE (f.header.isResizing());
        EXPECT_EQ (f.listener.count ("height"), 3) << "each drag step and the release";
        EXPECT_EQ (f.listener.count ("dragEnded"), 0);
        EXPECT_EQ (f.listener.count ("clicked"), 0);
        EXPECT_FALSE (f.undoManager.canUndo()) << "height drags are not undo steps";
    }

    HeaderFixture above;
    OnDesktop window (above.header);
    MouseDriver mouse (above.header);
    mouse.click (above.header, { 100, 64 - 6 });
    EXPECT_EQ (above.listener.count ("clicked"), 1) << "6 px above the edge selects";
}

TEST (TrackHeaderMouse, ClickOnASelectedHeaderWaitsForTheRelease)
{
    HeaderFixture f;
    OnDesktop window (f.header);
    MouseDriver mouse (f.header);
    const juce::Point<int> body (60, 45);

    mouse.press (f.header, body);
    EXPECT_EQ (f.listener.count ("clicked"), 1) << "an unselected header reports at once";
    mouse.release (f.header, body);
    EXPECT_EQ (f.listener.count ("dragEnded"), 1);

    f.header.setSelected (true);
    f.listener.events.clear();
    mouse.press (f.header, body);
    EXPECT_EQ (f.listener.count ("clicked"), 0);
    mouse.drag (f.header, body.translated (4, 0));
    mouse.release (f.header, body.translated (4, 0));
    EXPECT_EQ (f.listener.count ("clicked"), 1) << "4 px still counts as a click";

    f.listener.events.clear();
    mouse.press (f.header, body);
    mouse.drag (f.header, body.translated (5, 0));
    mouse.release (f.header, body.translated (5, 0));
    EXPECT_EQ (f.listener.count ("clicked"), 0) << "5 px is a drag";
    EXPECT_EQ (f.listener.count ("dragEnded"), 1);

    f.listener.events.clear();
    mouse.press (f.header, body, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (f.listener.count ("clicked"), 1) << "shift reports at mouse-down";
    EXPECT_TRUE (f.listener.lastMods.isShiftDown());
    mouse.release (f.header, body);
}

TEST (TrackHeaderMouse, DoubleClickOnTheNameRenames)
{
    HeaderFixture f;
    OnDesktop window (f.header);
    MouseDriver mouse (f.header);

    mouse.doubleClick (f.header, { 60, 50 });
    EXPECT_FALSE (f.header.getNameLabel().isBeingEdited()) << "outside the name a double-click only selects";

    mouse.doubleClick (f.header, f.centreOf (f.header.getNameLabel()));
    ASSERT_TRUE (f.header.getNameLabel().isBeingEdited());

    auto* editor = f.header.getNameLabel().getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText ("Kick", false);
    f.project.markClean();
    f.header.getNameLabel().hideEditor (false);

    EXPECT_EQ (f.track.getName(), "Kick");
    EXPECT_TRUE (f.listener.events.contains ("name:Kick"));
    EXPECT_TRUE (f.project.isDirty()) << "a rename is a saved change";

    // One undo step: Ctrl+Z brings the old name back, redo the new one.
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Rename track");
    ASSERT_TRUE (f.executor.undo());
    EXPECT_NE (f.track.getName(), "Kick");
    ASSERT_TRUE (f.executor.redo());
    EXPECT_EQ (f.track.getName(), "Kick");
}

TEST (TrackHeaderMouse, FolderArrowTogglesThroughTheUndoHistory)
{
    HeaderFixture f (model::TrackType::folder);
    auto& child = f.add ("Pad");
    ASSERT_TRUE (f.project.addTrackToFolder (child.getId(), f.track.getId()));
    OnDesktop window (f.header);
    MouseDriver mouse (f.header);

    mouse.move (f.header, { 12, 12 });
    EXPECT_TRUE (f.header.isFolderToggleHovered());

    mouse.click (f.header, { 12, 12 });
    EXPECT_TRUE (f.track.isFolderCollapsed());
    EXPECT_EQ (f.listener.count ("clicked"), 0) << "the arrow does not select";
    EXPECT_FALSE (f.project.isTrackVisibleInHierarchy (child.getId()));

    ASSERT_TRUE (f.executor.undo());
    EXPECT_FALSE (f.track.isFolderCollapsed());
}

TEST (TrackHeaderMouse, RightClickInTheResizeZoneOpensTheMenu)
{
    HeaderFixture f;
    OnDesktop window (f.header);
    MouseDriver mouse (f.header);

    mouse.click (f.header, { 100, 62 }, {}, true);
    EXPECT_FALSE (f.header.isResizing());
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "a menu was open";
    kavrodaw::test::pumpFor (20);
}
} // namespace kavrodaw::ui::test
