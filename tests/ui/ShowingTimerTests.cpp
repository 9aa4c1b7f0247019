#include "support/MessagePump.h"
#include "ui/ShowingTimer.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
/** A window on the desktop holding a panel whose clock has work while `work` is set. */
struct Panel
{
    Panel()
    {
        window.setBounds (0, 0, 100, 100);
        inner.setBounds (0, 0, 50, 50);
        window.addChildComponent (inner);
    }

    juce::Component window, inner;
    bool work = true;
    int ticks = 0;
    ShowingTimer clock { inner, 5, [this] { ++ticks; }, [this] { return work; } };
};
} // namespace

TEST (ShowingTimer, RunsOnlyWhileItsComponentAndEveryParentShow)
{
    Panel p;
    p.clock.update();
    EXPECT_FALSE (p.clock.isRunning()) << "hidden and off the desktop";

    p.inner.setVisible (true);
    EXPECT_FALSE (p.clock.isRunning()) << "visible, but its window is not on the desktop";
    p.window.addToDesktop (0);
    p.window.setVisible (true);
    EXPECT_TRUE (p.clock.isRunning()) << "shown: started without being asked";
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&p] { return p.ticks >= 3; }));

    // Taking a window off the desktop tells its children nothing: the clock sees it at its next tick.
    struct Step { const char* what; std::function<void()> act; bool running, atOnce; };
    const Step steps[] = {
        { "the parent hidden", [&p] { p.window.setVisible (false); }, false, true },
        { "the parent shown", [&p] { p.window.setVisible (true); }, true, true },
        { "the component hidden", [&p] { p.inner.setVisible (false); }, false, true },
        { "the component shown", [&p] { p.inner.setVisible (true); }, true, true },
        { "taken out of its parent", [&p] { p.window.removeChildComponent (&p.inner); }, false, true },
        { "put back", [&p] { p.window.addChildComponent (p.inner); }, true, true },
        { "the window off the desktop", [&p] { p.window.removeFromDesktop(); }, false, false },
        { "the window on it again", [&p] { p.window.addToDesktop (0); }, true, true },
    };
    for (const auto& step : steps)
    {
        step.act();
        if (step.atOnce)
            EXPECT_EQ (p.clock.isRunning(), step.running) << step.what;
        else
            EXPECT_TRUE (kavrodaw::test::pumpUntil ([&p, &step] { return p.clock.isRunning() == step.running; })) << step.what;
    }
    p.window.removeFromDesktop();
}

TEST (ShowingTimer, StopsAfterTheTickThatLeavesNoWorkAndWakesOnlyWhenAsked)
{
    Panel p;
    p.inner.setVisible (true);
    p.window.addToDesktop (0);
    p.window.setVisible (true);
    ASSERT_TRUE (p.clock.isRunning());

    p.work = false;
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&p] { return ! p.clock.isRunning(); }));
    const auto ticksWhenStopped = p.ticks;

    p.window.setVisible (false);
    p.window.setVisible (true);
    EXPECT_FALSE (p.clock.isRunning()) << "shown again with nothing to do";

    p.work = true;
    EXPECT_FALSE (p.clock.isRunning()) << "work alone does not start it: the owner says when";
    p.clock.update();
    EXPECT_TRUE (p.clock.isRunning());
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&p, ticksWhenStopped] { return p.ticks > ticksWhenStopped; }));

    p.clock.setIntervalMs (40);
    EXPECT_EQ (p.clock.getIntervalMs(), 40);
    EXPECT_TRUE (p.clock.isRunning());
    p.window.removeFromDesktop();
}
} // namespace kavrodaw::ui
