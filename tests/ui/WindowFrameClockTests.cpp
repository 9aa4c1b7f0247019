#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
/** A window that counts its paints. */
struct CountingWindow final : juce::Component
{
    CountingWindow()
    {
        setOpaque (true);
        setSize (240, 120);
        addToDesktop (0);
        setVisible (true);
    }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkgrey);
    }

    int paints = 0;
};

/** A clock of the program's own that ticks more often than the window's frames (meters, a
    transport's poll): with it the framework's timers are looked at often, so a timer started
    now has its first tick a whole period later rather than at the next look. */
struct BusyClock final : juce::Timer
{
    BusyClock() { startTimer (2); }
    ~BusyClock() override { stopTimer(); }
    void timerCallback() override {}
};

/** Delivers what was posted until now, one message a turn, and waits for nothing else: a timer's
    tick due later is not among them. */
void deliverWhatWasPosted()
{
    auto delivered = std::make_shared<bool> (false);
    ASSERT_TRUE (juce::MessageManager::callAsync ([delivered] { *delivered = true; }));
    while (! *delivered)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
}
} // namespace

// A window left alone lets its frame clock sleep, and a repaint wakes it: what woke it (a track
// header's mute) was drawn only at the clock's first tick, a whole frame later, where a window
// whose clock ran drew it at its next frame (14-17 ms after the click against 4-5).
TEST (WindowFrameClock, ARepaintOfAQuietWindowIsDrawnOnTheNextTurnOfTheLoop)
{
    const BusyClock busy;
    CountingWindow window;
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return window.paints > 0; }));
    // The window lets go of its back buffer three seconds after its last paint, and its clock
    // sleeps from the frame after.
    kavrodaw::test::pumpFor (3300);

    window.paints = 0;
    window.repaint();
    deliverWhatWasPosted();
    EXPECT_GT (window.paints, 0) << "drawn only at the first tick of the clock it woke";

    // Awake, the clock draws the next repaint at its next tick.
    window.paints = 0;
    window.repaint (0, 0, 10, 10);
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return window.paints > 0; }));
}
} // namespace kavrodaw::ui
