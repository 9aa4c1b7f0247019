#include "support/MessagePump.h"
#include "ui/mixer/MeterRefresh.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
/** A meter whose picture changes as many more times as it is told. */
struct FakeMeter
{
    explicit FakeMeter (int rate) : refresher (rate, [this] { return refresh(); }) {}

    bool refresh()
    {
        ++refreshes;
        if (changesLeft == 0)
            return false;
        --changesLeft;
        return true;
    }

    int changesLeft = 0, refreshes = 0;
    MeterRefresh refresher;
};

TEST (MeterRefresh, AMeterThatShowsNothingNewRestsAndTheSharedLookBringsItBack)
{
    FakeMeter meter (50);
    meter.changesLeft = 10;
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return meter.refresher.isResting(); }));
    EXPECT_GE (meter.refreshes, 10 + 50) << "a second's worth of unchanged refreshes before it rests";
    EXPECT_TRUE (MeterRefresh::isLookingAtRestingMeters());
    EXPECT_EQ (MeterRefresh::getNumResting(), 1);

    // The shared look keeps refreshing it; the first change sets it going again.
    const auto atRest = meter.refreshes;
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return meter.refreshes > atRest; }));
    EXPECT_TRUE (meter.refresher.isResting());
    meter.changesLeft = 1;
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! meter.refresher.isResting(); }));
    EXPECT_FALSE (MeterRefresh::isLookingAtRestingMeters()) << "nobody rests: the look stops";

    // A change from outside wakes a resting meter at once.
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return meter.refresher.isResting(); }));
    meter.refresher.wake();
    EXPECT_FALSE (meter.refresher.isResting());
    EXPECT_EQ (MeterRefresh::getNumResting(), 0);
}

TEST (MeterRefresh, ARestingMeterThatGoesLeavesTheLookToTheOthers)
{
    FakeMeter stays (50);
    {
        FakeMeter goes (50);
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return MeterRefresh::getNumResting() == 2; }));
    }
    EXPECT_EQ (MeterRefresh::getNumResting(), 1);
    const auto before = stays.refreshes;
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return stays.refreshes > before; })) << "still looked at";
    stays.changesLeft = 1;
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! MeterRefresh::isLookingAtRestingMeters(); }));
    EXPECT_FALSE (stays.refresher.isResting());
}
} // namespace
} // namespace kavrodaw::ui
