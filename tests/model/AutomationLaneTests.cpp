#include <gtest/gtest.h>

#include "ModelTestHelpers.h"
#include "model/AutomationLane.h"

using namespace kavrodaw;
using namespace kavrodaw::model;

TEST (AutomationLane, ValueAtTimeFollowsTheCurveOfTheEarlierPoint)
{
    using C = AutomationCurveType;
    struct Case { const char* label; C curve; float tension; double time; float expected; };
    const Case cases[] = {
        { "linear", C::linear, 0.0f, 1.0, 0.25f },
        { "step holds", C::step, 0.0f, 3.999, 0.0f },
        { "step at the next point", C::step, 0.0f, 4.0, 1.0f },
        { "smoothstep", C::smoothstep, 0.0f, 1.0, 0.15625f },
        { "bezier, no tension", C::bezier, 0.0f, 2.0, 0.5f },
        { "bezier, tension 1", C::bezier, 1.0f, 2.0, 0.625f },
        { "bezier, tension -1", C::bezier, -1.0f, 2.0, 0.375f },
        { "unknown curve is linear", (C) 9, 0.0f, 1.0, 0.25f },
        { "before the first point", C::linear, 0.0f, -3.0, 0.0f },
        { "after the last point", C::linear, 0.0f, 10.0, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        AutomationLane lane;
        lane.addPoint (0.0, 0.0f, c.curve, c.tension);
        lane.addPoint (4.0, 1.0f);
        EXPECT_NEAR (lane.getValueAtTime (c.time), c.expected, 1e-6);
    }
}

TEST (AutomationLane, PointsStaySortedAndEqualTimesNeverDivideByZero)
{
    AutomationLane lane;
    EXPECT_FLOAT_EQ (lane.getValueAtTime (3.0), 0.0f);

    EXPECT_EQ (lane.addPoint (2.0, 1.5f, AutomationCurveType::linear, 3.0f), 0);
    EXPECT_FLOAT_EQ (lane.getPoint (0).value, 1.0f);
    EXPECT_FLOAT_EQ (lane.getPoint (0).curveTension, 1.0f);
    EXPECT_EQ (lane.addPoint (2.0, 0.2f), 0); // lands before the existing point
    EXPECT_FLOAT_EQ (lane.getPoint (1).value, 1.0f);

    lane.addPoint (0.0, 0.0f);
    lane.addPoint (4.0, 0.0f);
    // Two points at t0 = 2: the lane runs into the first and on from the second.
    EXPECT_NEAR (lane.getValueAtTime (1.0), 0.1f, 1e-6);
    EXPECT_FLOAT_EQ (lane.getValueAtTime (2.0), 0.2f);
    EXPECT_NEAR (lane.getValueAtTime (3.0), 0.5f, 1e-6);

    lane.movePoint (0, 5.0, 2.0f);
    for (int i = 1; i < lane.getPointCount(); ++i)
        EXPECT_LE (lane.getPoint (i - 1).time, lane.getPoint (i).time);

    lane.clearRange (3.0, 1.0);
    EXPECT_EQ (lane.getPointCount(), 4);
    lane.clearRange (2.0, 4.0);
    EXPECT_EQ (lane.getPointCount(), 1);
}

TEST (AutomationLane, ScaleOffsetAndThinKeepValuesInRange)
{
    AutomationLane lane;
    lane.addPoint (0.0, 0.4f);
    lane.addPoint (1.0, 0.7f);
    lane.scaleValues (2.0f);
    EXPECT_FLOAT_EQ (lane.getPoint (0).value, 0.8f);
    EXPECT_FLOAT_EQ (lane.getPoint (1).value, 1.0f);
    lane.offsetValues (-0.9f);
    EXPECT_FLOAT_EQ (lane.getPoint (1).value, 0.1f);
    EXPECT_FLOAT_EQ (lane.getPoint (0).value, 0.0f);

    AutomationLane line;
    for (int i = 0; i < 5; ++i)
        line.addPoint (i, (float) i * 0.25f);
    line.thinPoints (0.01f);
    EXPECT_EQ (line.getPointCount(), 2);

    AutomationLane peak;
    peak.addPoint (0.0, 0.0f);
    peak.addPoint (1.0, 1.0f);
    peak.addPoint (2.0, 0.0f);
    peak.thinPoints (0.01f);
    EXPECT_EQ (peak.getPointCount(), 3);
}

TEST (AutomationLane, ElementRoundTripsAndReadingSortsAndClamps)
{
    AutomationTarget target;
    target.targetType = AutomationTargetType::midiController;
    target.trackOrBusId = juce::Uuid();
    target.pluginSlotIndex = 3;
    target.parameterIndex = 74;
    target.parameterName = "CC 74";
    target.sendIndex = 2;
    target.minValue = -5.5f;
    target.maxValue = 127.0f;
    target.defaultValue = 64.0f;
    target.units = "cc";
    target.isDiscrete = true;
    target.stepCount = 128;

    AutomationLane lane (target);
    lane.setEnabled (false);
    lane.setVisible (false);
    lane.setColor (juce::Colour (0xff102030));
    lane.addPoint (0.5, 0.25f, AutomationCurveType::bezier, -0.5f);
    lane.addPoint (3.0, 0.75f, AutomationCurveType::step);

    EXPECT_EQ (AutomationLane::fromValueTree (kavrodaw::test::throughXml (lane.toValueTree())), lane);

    const auto fresh = AutomationLane::fromValueTree (kavrodaw::test::tree ("<AutomationLane/>"));
    EXPECT_TRUE (fresh.isEnabled());
    EXPECT_EQ (fresh.getColor(), juce::Colours::orange);
    EXPECT_EQ (fresh.getTarget().targetType, AutomationTargetType::volume);
    EXPECT_EQ (fresh.getTarget().pluginSlotIndex, -1);

    const auto damaged = AutomationLane::fromValueTree (kavrodaw::test::tree (
        "<AutomationLane><AutomationTarget targetType='4' minValue='nan' maxValue='inf'/><Points>"
        "<AutomationPoint time='4' value='7' curveTension='-3'/>"
        "<Whatever time='0' value='-1'/>"
        "<AutomationPoint time='2' value='nan'/></Points></AutomationLane>"));
    EXPECT_EQ ((int) damaged.getTarget().targetType, 4); // unknown types are kept
    EXPECT_FLOAT_EQ (damaged.getTarget().minValue, 0.0f);
    EXPECT_FLOAT_EQ (damaged.getTarget().maxValue, 1.0f);
    ASSERT_EQ (damaged.getPointCount(), 3);
    EXPECT_DOUBLE_EQ (damaged.getPoint (0).time, 0.0);
    EXPECT_DOUBLE_EQ (damaged.getPoint (1).time, 2.0);
    EXPECT_DOUBLE_EQ (damaged.getPoint (2).time, 4.0);
    EXPECT_FLOAT_EQ (damaged.getPoint (2).value, 1.0f);
    EXPECT_FLOAT_EQ (damaged.getPoint (2).curveTension, -1.0f);
    EXPECT_FLOAT_EQ (damaged.getPoint (0).value, 0.0f);
    EXPECT_NEAR (damaged.getValueAtTime (3.0), 0.5f, 1e-6);
}
