#include "support/MessagePump.h"
#include "ui/UITickService.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kavrodaw::ui
{
namespace
{
/** Records the master tick on which it was called and the divisor it got. */
struct RecordingListener : UITickListener
{
    void uiTick (int divisor) override
    {
        calls.push_back ({ *tickNumber, divisor });
        if (onTick)
            onTick();
    }

    struct Call
    {
        int tick, divisor;
        bool operator== (const Call&) const = default;
    };

    const int* tickNumber = nullptr;
    std::vector<Call> calls;
    std::function<void()> onTick;
};

/** A service of its own per test, ticked by hand. */
class TickFixture : public ::testing::Test
{
protected:
    void runTicks (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            ++tick;
            service.onMasterTick();
        }
    }

    RecordingListener& makeListener()
    {
        auto& l = listeners.emplace_back (std::make_unique<RecordingListener>());
        l->tickNumber = &tick;
        return *l;
    }

    void TearDown() override
    {
        for (auto& l : listeners)
            service.removeListener (l.get());
    }

    UITickService service;
    int tick = 0;
    std::vector<std::unique_ptr<RecordingListener>> listeners;
};

/** A component on the desktop, so that isShowing() can be true. */
struct ShownComponent : juce::Component
{
    ShownComponent()
    {
        setBounds (0, 0, 20, 20);
        addToDesktop (0);
        setVisible (true);
    }
};

using Call = RecordingListener::Call;
} // namespace

TEST_F (TickFixture, ListenersAreCalledOnEveryDivisorthTickWithTheirDivisor)
{
    struct Case { int divisor; std::vector<Call> expected; };
    const Case cases[] = {
        { -3, { { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 6, 1 } } },
        { 0, { { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 6, 1 } } },
        { 1, { { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 6, 1 } } },
        { 2, { { 2, 2 }, { 4, 2 }, { 6, 2 } } },
        { 3, { { 3, 3 }, { 6, 3 } } },
        { 30, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.divisor);
        tick = 0;
        auto& l = makeListener();
        service.addListener (&l, c.divisor, nullptr);
        runTicks (6);
        EXPECT_EQ (l.calls, c.expected);
        service.removeListener (&l);
    }
}

TEST_F (TickFixture, RegisteringAgainKeepsOneEntryWithTheNewDivisorAndARestartedCount)
{
    auto& l = makeListener();
    service.addListener (&l, 4, nullptr);
    runTicks (3);

    service.addListener (&l, 2, nullptr);
    EXPECT_EQ (service.getNumListeners(), 1);

    runTicks (4); // ticks 4 to 7: due on 5 and 7
    EXPECT_EQ (l.calls, (std::vector<Call> { { 5, 2 }, { 7, 2 } }));

    service.addListener (nullptr, 1, nullptr);
    service.removeListener (nullptr);
    EXPECT_EQ (service.getNumListeners(), 1);
}

TEST_F (TickFixture, AHiddenGateSkipsCallsAndADeletedGateNoLongerGates)
{
    auto& gated = makeListener();
    auto gate = std::make_unique<juce::Component>(); // never on screen, so not showing
    service.addListener (&gated, 2, gate.get());

    runTicks (6);
    EXPECT_TRUE (gated.calls.empty());

    gate.reset();
    runTicks (4); // ticks 7 to 10
    EXPECT_EQ (gated.calls, (std::vector<Call> { { 8, 2 }, { 10, 2 } }));
}

TEST_F (TickFixture, AShowingGateLetsCallsThrough)
{
    ShownComponent gate;
    ASSERT_TRUE (gate.isShowing());

    auto& l = makeListener();
    service.addListener (&l, 2, &gate);
    runTicks (4);
    EXPECT_EQ (l.calls, (std::vector<Call> { { 2, 2 }, { 4, 2 } }));

    // Hidden for a while: the counter keeps running, so the next call comes on a due tick.
    gate.setVisible (false);
    runTicks (3);
    gate.setVisible (true);
    runTicks (3);
    EXPECT_EQ (l.calls, (std::vector<Call> { { 2, 2 }, { 4, 2 }, { 8, 2 }, { 10, 2 } }));
}

TEST_F (TickFixture, TheTimerRunsExactlyWhileListenersAreRegistered)
{
    auto& a = makeListener();
    auto& b = makeListener();
    EXPECT_FALSE (service.isTimerRunning());

    service.addListener (&a, 1, nullptr);
    service.addListener (&b, 1, nullptr);
    EXPECT_TRUE (service.isTimerRunning());

    service.removeListener (&a);
    EXPECT_TRUE (service.isTimerRunning());
    service.removeListener (&b);
    EXPECT_FALSE (service.isTimerRunning());

    service.removeListener (&b); // not registered: nothing changes
    EXPECT_FALSE (service.isTimerRunning());

    service.addListener (&a, 1, nullptr);
    EXPECT_TRUE (service.isTimerRunning());
}

TEST_F (TickFixture, AListenerThatRemovesItselfIsNotCalledAgainAndItsSuccessorSkipsOneTick)
{
    auto& first = makeListener();
    auto& second = makeListener();
    auto& third = makeListener();
    first.onTick = [this, &first] { service.removeListener (&first); };

    service.addListener (&first, 1, nullptr);
    service.addListener (&second, 1, nullptr);
    service.addListener (&third, 1, nullptr);

    runTicks (3);
    EXPECT_EQ (first.calls, (std::vector<Call> { { 1, 1 } }));
    EXPECT_EQ (second.calls, (std::vector<Call> { { 2, 1 }, { 3, 1 } }));
    EXPECT_EQ (third.calls, (std::vector<Call> { { 1, 1 }, { 2, 1 }, { 3, 1 } }));
}

TEST_F (TickFixture, AListenerAddedDuringATickIsCountedFromTheNextTick)
{
    auto& adder = makeListener();
    auto& added = makeListener();
    adder.onTick = [this, &added] { service.addListener (&added, 1, nullptr); };

    service.addListener (&adder, 1, nullptr);
    runTicks (1);
    EXPECT_TRUE (added.calls.empty());

    adder.onTick = nullptr;
    runTicks (1);
    EXPECT_EQ (added.calls, (std::vector<Call> { { 2, 1 } }));
}

// The timer wakes only as often as the quickest listener whose gate shows needs; a hidden
// one is still looked at a few times a second, so that it is called soon after it shows.
TEST_F (TickFixture, TheTimerWakesOnlyAsOftenAsTheShownListenersNeed)
{
    ShownComponent shown;
    auto hidden = std::make_unique<juce::Component>();
    auto& meter = makeListener();
    auto& display = makeListener();
    auto& offScreen = makeListener();
    EXPECT_EQ (service.getTicksPerWake(), 0);
    service.addListener (&offScreen, 2, hidden.get());
    EXPECT_EQ (service.getTicksPerWake(), UITickService::hiddenCheckDivisor) << "alone, a hidden meter is looked at 4 times a second";
    service.removeListener (&offScreen);

    struct Step
    {
        const char* what;
        std::function<void()> change;
        int ticksPerWake;
    };
    const Step steps[] = {
        { "a display at 5 Hz", [&] { service.addListener (&display, 12, &shown); }, 12 },
        { "a hidden meter", [&] { service.addListener (&offScreen, 2, hidden.get()); }, 12 },
        { "a meter at 30 Hz", [&] { service.addListener (&meter, 2, nullptr); }, 2 },
        { "the meter goes", [&] { service.removeListener (&meter); }, 12 },
        { "the hidden meter's gate is deleted", [&] { hidden.reset(); service.onMasterTick (15); }, 2 },
        { "that meter goes too", [&] { service.removeListener (&offScreen); }, 12 },
        { "the display's window hides", [&] { shown.setVisible (false); service.onMasterTick (12); }, UITickService::hiddenCheckDivisor },
        { "and shows again", [&] { shown.setVisible (true); service.onMasterTick (15); }, 12 },
        { "the display goes", [&] { service.removeListener (&display); }, 0 },
    };
    for (const auto& step : steps)
    {
        step.change();
        EXPECT_EQ (service.getTicksPerWake(), step.ticksPerWake) << step.what;
        EXPECT_EQ (service.isTimerRunning(), step.ticksPerWake > 0) << step.what;
    }
}

TEST_F (TickFixture, ASlowTimerCallMeetsEachDivisorOnTheFirstCallAtOrAfterIt)
{
    auto& every2 = makeListener();
    auto& every5 = makeListener();
    service.addListener (&every2, 2, nullptr);
    service.addListener (&every5, 5, nullptr);

    for (int i = 0; i < 3; ++i) // three wakes of 2 ticks each
    {
        tick += 2;
        service.onMasterTick (2);
    }
    EXPECT_EQ (every2.calls, (std::vector<Call> { { 2, 2 }, { 4, 2 }, { 6, 2 } }));
    EXPECT_EQ (every5.calls, (std::vector<Call> { { 6, 5 } }));
}

TEST (UITickService, TheSharedServiceTicksFromItsOwnTimer)
{
    int tick = 0;
    RecordingListener listener;
    listener.tickNumber = &tick;

    auto& service = UITickService::instance();
    EXPECT_EQ (&service, &UITickService::instance());

    service.addListener (&listener, 2, nullptr);
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return listener.calls.size() >= 3; }));
    service.removeListener (&listener);

    for (const auto& call : listener.calls)
        EXPECT_EQ (call.divisor, 2);
}
} // namespace kavrodaw::ui
