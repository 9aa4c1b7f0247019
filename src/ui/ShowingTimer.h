#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
/** A component's own clock for animation or polling that runs only while the component
    is shown on screen and has something to do.

    The owner gives the interval, the tick and a test of whether there is work. The clock
    runs exactly while the owner is shown (itself and every parent visible, on the desktop,
    as isShownOnScreen says) and the test says yes. It looks again whenever the owner or
    one of its parents is shown, hidden, re-parented or put on or off the desktop, after
    every tick, and whenever the owner calls update(): on the event that brings work (a
    job starting, playback, a hover, a value to animate towards). A clock that stopped
    does not wake by itself.

    Message thread only. The tick and the test may use the owner: both stop with it.
*/
class ShowingTimer final : private juce::Timer, private juce::ComponentMovementWatcher
{
public:
    ShowingTimer (juce::Component& owner, int intervalMs, std::function<void()> tick, std::function<bool()> hasWork);
    ~ShowingTimer() override;

    /** Starts or stops the clock to match the owner's shown state and its test. */
    void update();

    /** Changes the interval (a running clock restarts at the new one). */
    void setIntervalMs (int intervalMs);

    [[nodiscard]] bool isRunning() const noexcept { return isTimerRunning(); }
    [[nodiscard]] int getIntervalMs() const noexcept { return interval; }

private:
    void timerCallback() override;
    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { update(); }
    void componentVisibilityChanged() override { update(); }
    using juce::ComponentMovementWatcher::componentVisibilityChanged;
    using juce::ComponentMovementWatcher::componentMovedOrResized;

    juce::Component& owner;
    int interval;
    std::function<void()> tick;
    std::function<bool()> hasWork;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShowingTimer)
};
} // namespace kavrodaw::ui
