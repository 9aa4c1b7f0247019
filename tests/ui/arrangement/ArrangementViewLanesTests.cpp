#include "ArrangementTestFixture.h"

#include "model/MarkerTrack.h"
#include "support/DemoProject.h"
#include "ui/tracks/AutomationLaneView.h"
#include "ui/tracks/CrossfadeEditor.h"
#include "ui/tracks/MarkerLaneView.h"

namespace kavrodaw::ui::test
{
namespace
{
juce::MouseEvent eventOn (juce::Component& c, juce::Point<int> at, juce::ModifierKeys mods, juce::Point<int> down)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, down.toFloat(), now, 1, at != down);
}
} // namespace

TEST (ArrangementLanes, MarkerLaneFollowsTheViewAndCommitsSectionDuplicates)
{
    kavrodaw::test::DemoProjectInfo info;
    juce::TemporaryFile folder;
    const struct Cleanup { juce::File dir; ~Cleanup() { dir.deleteRecursively(); } } cleanup { folder.getFile() };
    ArrangementFixture f (kavrodaw::test::makeDemoProject (&info, folder.getFile()));
    auto* lane = f.view->getMarkerLane();
    ASSERT_NE (lane, nullptr);
    EXPECT_FALSE (lane->isVisible());

    f.view->setMarkerLaneVisible (true);
    EXPECT_TRUE (lane->isVisible());
    EXPECT_EQ (lane->getBounds(), juce::Rectangle<int> (0, 32, f.view->getViewportWidth(), f.view->markerLaneHeight()));
    EXPECT_DOUBLE_EQ (lane->getPixelsPerBeat(), f.view->getPixelsPerBeat());

    // Alt-drag the Verse (beats 8 to 16) to beat 32: the arrangement copies it with its clips.
    const auto ppb = f.view->getPixelsPerBeat();
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    const juce::Point<int> from ((int) (10.0 * ppb), 10), to ((int) (34.0 * ppb), 10);
    const auto clipsBefore = f.project->getTrack (info.drumsTrack)->getClips().size();
    lane->mouseDown (eventOn (*lane, from, alt, from));
    lane->mouseDrag (eventOn (*lane, to, alt, from));
    lane->mouseUp (eventOn (*lane, to, {}, from));

    auto* copy = f.view->findMarkerByName ("Verse 2");
    ASSERT_NE (copy, nullptr);
    EXPECT_DOUBLE_EQ (copy->getPositionInBeats(), 32.0);
    EXPECT_DOUBLE_EQ (copy->getLengthInBeats(), 8.0);
    EXPECT_EQ (f.project->getTrack (info.drumsTrack)->getClips().size(), clipsBefore + 2);
    EXPECT_EQ (f.undo.getUndoDescription(), "Duplicate section");
    f.executor.undo();
    EXPECT_EQ (f.view->findMarkerByName ("Verse 2"), nullptr);
    EXPECT_EQ (f.project->getTrack (info.drumsTrack)->getClips().size(), clipsBefore);
}

TEST (ArrangementLanes, AutomationLanesAndTheCrossfadeEditorAreTheTrackViews)
{
    kavrodaw::test::DemoProjectInfo info;
    juce::TemporaryFile folder;
    const struct Cleanup { juce::File dir; ~Cleanup() { dir.deleteRecursively(); } } cleanup { folder.getFile() };
    ArrangementFixture f (kavrodaw::test::makeDemoProject (&info, folder.getFile()));
    f.view->rebuildAutomationLaneViews();
    ASSERT_EQ (f.view->getAutomationLaneViews().size(), 1u);
    auto* laneView = dynamic_cast<AutomationLaneView*> (f.view->getAutomationLaneViews().front().get());
    ASSERT_NE (laneView, nullptr);
    EXPECT_EQ (laneView->getHeight(), 60);
    EXPECT_DOUBLE_EQ (laneView->getPixelsPerBeat(), f.view->getPixelsPerBeat());

    // A click in the lane adds a point snapped to the arrangement's grid, undoably.
    auto* lane = f.project->getTrack (info.vocalsTrack)->getAllLanes().front();
    const auto count = lane->getPointCount();
    const juce::Point<int> at ((int) (5.1 * f.view->getPixelsPerBeat()), 30);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    laneView->mouseDown (eventOn (*laneView, at, left, at));
    laneView->mouseUp (eventOn (*laneView, at, {}, at));
    ASSERT_EQ (lane->getPointCount(), count + 1);
    EXPECT_DOUBLE_EQ (lane->getPoint (0).time, f.view->snapToGrid (5.1));
    EXPECT_EQ (f.undo.getUndoDescription(), "Add automation point");

    auto* drums = f.project->getTrack (info.drumsTrack);
    const model::CrossfadeRegion region { drums->getClips()[0]->getId(), drums->getClips()[1]->getId(), 3.0, 4.0 };
    f.view->showCrossfadeEditor (region, 500, 400);
    auto* editor = dynamic_cast<CrossfadeEditor*> (f.view->getCrossfadeEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (300, 140, 400, 250));
    editor->getCurveCombo().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (f.undo.getUndoDescription(), "Set crossfade");
    editor->getCloseButton().triggerClick();
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return f.view->getCrossfadeEditor() == nullptr; }));
}
} // namespace kavrodaw::ui::test

namespace kavrodaw::ui::test
{
/** Ghosts of a section duplicate drag: one per captured clip at its start plus the
    drag offset, 4 beats long when the state gives no end, none for a removed track. */
TEST (ArrangementLanes, SectionDuplicateGhostsFollowTheDrag)
{
    ScopedTheme theme ("dark", 1.0f);
    ArrangementFixture f;
    auto& first = f.addTrack ("Drums", model::TrackType::audio, 80);
    auto& second = f.addTrack ("Bass", model::TrackType::midi, 80);
    auto* captured = addClip (first, "Beat", model::ClipType::audio, 8.0, 10.0);
    ArrangementViewInspector inspect (*f.view);
    inspect.setZoom (20.0, 0.0);
    f.view->layoutTimelineScrollbars();

    auto& drag = f.view->getMarkerLane()->sectionDragState;
    drag.active = true;
    drag.sourceStartBeat = 8.0;
    drag.targetStartBeat = 24.0;
    drag.lengthBeats = 8.0;
    drag.colour = juce::Colour (0xff20c040);
    juce::ValueTree bare ("Clip");
    bare.setProperty ("startBeat", 12.0, nullptr);
    drag.clips = { { first.getId(), captured->toValueTree() }, // Range child: beats 8 to 10
                   { second.getId(), bare },                   // no end: 4 beats
                   { juce::Uuid(), captured->toValueTree() } }; // a track that is gone

    const auto paintGhosts = [&]
    {
        juce::Image image (juce::Image::ARGB, f.view->getWidth(), f.view->getHeight(), true);
        juce::Graphics g (image);
        f.view->paintOverChildren (g);
        return image;
    };
    const auto image = paintGhosts();
    const auto rowMiddle = [&] (int index) { return f.view->headerHeight() + f.view->trackYStart (index) + 40; };
    const auto isGhost = [&] (double beat, int row)
    {
        const auto pixel = image.getPixelAt (f.view->xAtBeat (beat), rowMiddle (row));
        return pixel.getAlpha() > 0 && pixel.getGreen() > pixel.getRed() + 40;
    };
    struct Probe
    {
        double beat;
        int row;
        bool ghost;
    };
    const Probe probes[] { { 24.5, 0, true }, { 25.5, 0, true }, { 26.5, 0, false }, { 23.5, 0, false },
                           { 28.5, 1, true }, { 31.5, 1, true }, { 32.5, 1, false }, { 8.5, 0, false } };
    for (const auto& p : probes)
        EXPECT_EQ (isGhost (p.beat, p.row), p.ghost) << p.beat << " row " << p.row;

    drag.active = false;
    const auto after = paintGhosts();
    EXPECT_EQ (after.getPixelAt (f.view->xAtBeat (25.0), rowMiddle (0)).getAlpha(), 0);
}
} // namespace kavrodaw::ui::test
