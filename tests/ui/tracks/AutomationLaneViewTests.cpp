#include "LanesTestSupport.h"

#include "model/AutomationLane.h"
#include "ui/tracks/AutomationLaneView.h"

namespace kavrodaw::ui::test
{
namespace
{
struct LaneFixture : ProjectFixture
{
    model::Track& track = add ("Vocals");
    model::AutomationTarget target;
    model::AutomationLane* lane = nullptr;
    std::unique_ptr<AutomationLaneView> view;

    explicit LaneFixture (std::initializer_list<std::pair<double, float>> points = {}, bool withExecutor = true)
    {
        target.targetType = model::AutomationTargetType::volume;
        target.trackOrBusId = track.getId();
        target.minValue = -60.0f;
        target.maxValue = 6.0f;
        lane = track.getOrCreateLane (target);
        for (auto [t, v] : points)
            lane->addPoint (t, v);
        view = std::make_unique<AutomationLaneView> (project, *lane, track.getId());
        view->setBounds (0, 0, 800, 60);
        view->updateViewState (20.0, 0.0);
        if (withExecutor)
            view->actionExecutor = &executor;
    }

    int transactions() { return undoManager.getUndoDescriptions().size(); }
    juce::Point<int> pointPos (int index)
    {
        const auto& p = lane->getPoint (index);
        return { view->xAtBeat (p.time), view->normalizedToY (p.value) };
    }
};
} // namespace

TEST (AutomationLaneView, GrabsAPointWithinSixPixelsAndTheEarlierOneOnTies)
{
    LaneFixture f ({ { 4.0, 0.5f } });
    const auto p = f.pointPos (0);
    struct Case { const char* label; int dx, dy; bool hit; };
    const Case cases[] { { "on the point", 0, 0, true },
                         { "squared distance 36", 6, 0, true },
                         { "squared distance 37", 6, 1, false },
                         { "squared distance 36 diagonal-ish", 0, -6, true },
                         { "squared distance 50", 5, 5, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (f.view->findPointNear (p.x + c.dx, p.y + c.dy, 6), c.hit ? 0 : -1);
    }

    LaneFixture tie ({ { 4.0, 0.5f }, { 4.5, 0.5f } });
    const auto a = tie.pointPos (0), b = tie.pointPos (1);
    EXPECT_EQ (tie.view->findPointNear ((a.x + b.x) / 2, a.y, 6), 0);
}

TEST (AutomationLaneView, ClickAddsASnappedPointAsOneUndoStep)
{
    LaneFixture f;
    f.view->snapFunction = [] (double beat) { return std::floor (beat + 0.5); };
    f.view->mouseDown (mouseAt (*f.view, { 47, 30 }));
    f.view->mouseUp (mouseAt (*f.view, { 47, 30 }, {}));
    ASSERT_EQ (f.lane->getPointCount(), 1);
    EXPECT_DOUBLE_EQ (f.lane->getPoint (0).time, 2.0); // 47 px = 2.35 beats, snapped
    EXPECT_NEAR (f.lane->getPoint (0).value, f.view->yToNormalized (30), 1.0e-6);
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Add automation point");
    EXPECT_EQ (f.transactions(), 1);

    f.view->snapFunction = nullptr;
    f.view->mouseDown (mouseAt (*f.view, { 130, 10 }));
    f.view->mouseUp (mouseAt (*f.view, { 130, 10 }, {}));
    EXPECT_DOUBLE_EQ (f.lane->getPoint (1).time, 6.5);

    f.executor.undo();
    f.executor.undo();
    EXPECT_EQ (f.lane->getPointCount(), 0);
}

TEST (AutomationLaneView, ClickingAPointWithoutMovingLeavesNoUndoStep)
{
    LaneFixture f ({ { 4.0, 0.5f } });
    gesture (*f.view, { f.pointPos (0) });
    EXPECT_EQ (f.transactions(), 0);
    EXPECT_EQ (f.lane->getPointCount(), 1);
    EXPECT_EQ (f.view->getDragIndex(), -1);
}

TEST (AutomationLaneView, DragPastANeighbourFollowsThePointAndUndoesWhole)
{
    LaneFixture f ({ { 2.0, 0.2f }, { 4.0, 0.5f }, { 6.0, 0.8f } });
    const auto start = f.pointPos (0);
    const auto yHigh = f.view->normalizedToY (0.9f);
    // Past the middle point (4.0) and on past the last (6.0), then back between them.
    gesture (*f.view, { start, { 100, yHigh }, { 140, yHigh }, { 110, yHigh } });

    ASSERT_EQ (f.lane->getPointCount(), 3);
    EXPECT_DOUBLE_EQ (f.lane->getPoint (0).time, 4.0);
    EXPECT_DOUBLE_EQ (f.lane->getPoint (1).time, 5.5);
    EXPECT_DOUBLE_EQ (f.lane->getPoint (2).time, 6.0);
    EXPECT_NEAR (f.lane->getPoint (1).value, f.view->yToNormalized (yHigh), 1.0e-6);
    EXPECT_EQ (f.transactions(), 1);
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Move automation point");

    f.executor.undo();
    EXPECT_DOUBLE_EQ (f.lane->getPoint (0).time, 2.0);
    EXPECT_FLOAT_EQ (f.lane->getPoint (0).value, 0.2f);
    EXPECT_DOUBLE_EQ (f.lane->getPoint (1).time, 4.0);
    EXPECT_FLOAT_EQ (f.lane->getPoint (1).value, 0.5f);
    EXPECT_DOUBLE_EQ (f.lane->getPoint (2).time, 6.0);

    // The redo moves the dragged point again, not the neighbour that took its old index.
    f.executor.redo();
    EXPECT_DOUBLE_EQ (f.lane->getPoint (0).time, 4.0);
    EXPECT_FLOAT_EQ (f.lane->getPoint (0).value, 0.5f);
    EXPECT_DOUBLE_EQ (f.lane->getPoint (1).time, 5.5);
    EXPECT_DOUBLE_EQ (f.lane->getPoint (2).time, 6.0);
}

TEST (AutomationLaneView, DragClampsValuesAndAltClickDeletes)
{
    LaneFixture f ({ { 4.0, 0.5f } });
    gesture (*f.view, { f.pointPos (0), { 80, 200 } });
    EXPECT_FLOAT_EQ (f.lane->getPoint (0).value, 0.0f);
    gesture (*f.view, { f.pointPos (0), { 80, -50 } });
    EXPECT_FLOAT_EQ (f.lane->getPoint (0).value, 1.0f);

    gesture (*f.view, { f.pointPos (0) }, left (juce::ModifierKeys::altModifier));
    EXPECT_EQ (f.lane->getPointCount(), 0);
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Delete automation point");
    f.executor.undo();
    EXPECT_EQ (f.lane->getPointCount(), 1);
}

TEST (AutomationLaneView, MenuChoicesOnAStaleIndexOrAfterRemovalChangeNothing)
{
    LaneFixture f ({ { 4.0, 0.5f }, { 8.0, 0.7f } });
    f.view->applyPointMenuResult (11, 1);
    EXPECT_EQ (f.lane->getPoint (1).curveType, model::AutomationCurveType::step);
    EXPECT_EQ (f.transactions(), 0); // a curve change is not undoable

    f.view->applyPointMenuResult (1, 5); // the point has gone
    f.view->applyPointMenuResult (0, 0); // dismissed
    EXPECT_EQ (f.lane->getPointCount(), 2);

    f.view->applyPointMenuResult (1, 0);
    EXPECT_EQ (f.lane->getPointCount(), 1);
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Delete automation point");

    // A popup click away from every point opens no menu and changes nothing.
    f.view->mouseDown (mouseAt (*f.view, { 500, 5 }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), false);
    EXPECT_EQ (f.lane->getPointCount(), 1);
}

TEST (AutomationLaneView, WithoutExecutorEditsTheModelDirectly)
{
    LaneFixture f ({}, false);
    gesture (*f.view, { { 60, 30 } });
    ASSERT_EQ (f.lane->getPointCount(), 1);
    gesture (*f.view, { f.pointPos (0), { 100, 30 } });
    EXPECT_DOUBLE_EQ (f.lane->getPoint (0).time, 5.0);
    EXPECT_EQ (f.transactions(), 0);

    // A track removed mid-gesture makes the step a no-op.
    f.view->mouseDown (mouseAt (*f.view, f.pointPos (0)));
    f.project.removeTrack (f.track.getId());
    f.view->mouseDrag (mouseAt (*f.view, { 200, 30 }, left(), f.pointPos (0)));
    EXPECT_DOUBLE_EQ (f.lane->getPoint (0).time, 5.0);
}

TEST (AutomationLaneView, MappingAndLabels)
{
    LaneFixture f;
    EXPECT_EQ (f.view->targetLabel(), "Volume");
    f.view->setSize (800, 16);
    EXPECT_FLOAT_EQ (f.view->yToNormalized (0), 0.0f);
    f.view->setSize (800, 60);
    EXPECT_FLOAT_EQ (f.view->yToNormalized (8), 1.0f);
    EXPECT_FLOAT_EQ (f.view->yToNormalized (52), 0.0f);
    EXPECT_EQ (f.view->normalizedToY (0.5f), 30);
    f.view->updateViewState (40.0, 2.0);
    EXPECT_DOUBLE_EQ (f.view->beatAtX (80), 4.0);
    EXPECT_EQ (f.view->xAtBeat (4.0), 80);

    model::AutomationTarget param;
    param.targetType = model::AutomationTargetType::pluginParameter;
    param.parameterIndex = 7;
    model::AutomationLane paramLane (param);
    // An insert's parameter with no insert to drive says so, as the lane's header in the track list does.
    EXPECT_EQ (AutomationLaneView (f.project, paramLane, f.track.getId()).targetLabel(), "Param 7 (insert removed)");
    param.targetType = model::AutomationTargetType::midiController;
    model::AutomationLane ccLane (param);
    EXPECT_EQ (AutomationLaneView (f.project, ccLane, f.track.getId()).targetLabel(), "Automation");
}
} // namespace kavrodaw::ui::test

namespace kavrodaw::ui::test
{
TEST (AutomationLaneView, AnEmptyVolumeLaneDrawsItsDefaultLine)
{
    LaneFixture f;
    f.target.defaultValue = 0.0f; // 0 dB of -60..+6: 60/66 of the way up
    f.lane->setTarget (f.target);
    juce::Image image (juce::Image::ARGB, 800, 60, true);
    {
        juce::Graphics g (image);
        f.view->paintEntireComponent (g, false);
    }
    const auto lineY = f.view->normalizedToY (60.0f / 66.0f); // row 11 or 12 of a 60 px lane
    EXPECT_NEAR (lineY, 12, 1);
    EXPECT_NE (image.getPixelAt (400, lineY), image.getPixelAt (400, 30));
    EXPECT_EQ (image.getPixelAt (400, lineY + 2), image.getPixelAt (400, 30));
}
} // namespace kavrodaw::ui::test
