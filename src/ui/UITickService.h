#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kavrodaw::ui
{
/** Something polled by the shared UI tick. */
class UITickListener
{
public:
    virtual ~UITickListener() = default;

    /** Called on the message thread with the divisor the listener registered with. */
    virtual void uiTick (int divisor) = 0;
};

/** Visible itself, every parent visible, and on the desktop: Component::isShowing without
    asking the display whether the window is minimised (on X11 a round trip to the server,
    too dear for anything polled many times a second). */
bool isShownOnScreen (const juce::Component& component);

/** The one message-thread tick that meters and displays poll from, in place of a
    timer per component, counted in 60 Hz master ticks.

    A listener registers with a divisor (called on every divisor-th master tick;
    values below 2 mean every tick) and an optional gate component: while the gate
    exists and is not showing, the due call is skipped. A deleted gate no longer
    gates. The timer runs exactly while at least one listener is registered, and
    only as often as the listeners need: every n master ticks, n being the smallest
    divisor of a listener whose gate shows (a hidden one counts as at least
    hiddenCheckDivisor, so that it is called soon after it shows again). A divisor
    that is not a multiple of n is met on the first timer call at or after it.

    Message thread only. Listeners may add or remove listeners from inside uiTick.
    A listener must remove itself before it is destroyed.
*/
class UITickService final
{
public:
    static constexpr int masterRateHz = 60;
    static constexpr int hiddenCheckDivisor = 15;

    struct Entry
    {
        UITickListener* listener = nullptr;
        int divisor = 1;
        juce::WeakReference<juce::Component> gate;
        int counter = 0;
    };

    /** The process-wide service, created on first use. */
    static UITickService& instance();

    /** Registers a listener, or updates its divisor and gate and restarts its count. */
    void addListener (UITickListener* listener, int divisor, juce::Component* gate);

    void removeListener (UITickListener* listener);

    /** Runs the given number of master ticks at once; the timer passes the number its interval spans. */
    void onMasterTick (int ticks = 1);

    bool isTimerRunning() const noexcept { return masterTimer.isTimerRunning(); }
    /** Master ticks between two timer calls (0 while the timer is stopped). */
    int getTicksPerWake() const noexcept { return isTimerRunning() ? ticksPerWake : 0; }
    int getNumListeners() const noexcept { return (int) entries.size(); }

    UITickService();
    ~UITickService();

private:
    class MasterTimer final : public juce::Timer
    {
    public:
        explicit MasterTimer (UITickService& s) : service (s) {}
        void timerCallback() override { service.onMasterTick (service.ticksPerWake); }

    private:
        UITickService& service;
    };

    /** Sets the timer to the rate the listeners need now, or stops it when none is left. */
    void retime();

    std::vector<Entry> entries;
    int ticksPerWake = 1;
    MasterTimer masterTimer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UITickService)
};
} // namespace kavrodaw::ui
