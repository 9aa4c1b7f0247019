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

/** The one 60 Hz message-thread tick that meters and displays poll from, in place
    of a timer per component.

    A listener registers with a divisor (called on every divisor-th master tick;
    values below 2 mean every tick) and an optional gate component: while the gate
    exists and is not showing, the due call is skipped. A deleted gate no longer
    gates. The timer runs exactly while at least one listener is registered.

    Message thread only. Listeners may add or remove listeners from inside uiTick.
    A listener must remove itself before it is destroyed.
*/
class UITickService final
{
public:
    static constexpr int masterRateHz = 60;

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

    /** Runs one master tick; the timer calls this 60 times a second. */
    void onMasterTick();

    bool isTimerRunning() const noexcept { return masterTimer.isTimerRunning(); }
    int getNumListeners() const noexcept { return (int) entries.size(); }

    UITickService();
    ~UITickService();

private:
    class MasterTimer final : public juce::Timer
    {
    public:
        explicit MasterTimer (UITickService& s) : service (s) {}
        void timerCallback() override { service.onMasterTick(); }

    private:
        UITickService& service;
    };

    std::vector<Entry> entries;
    MasterTimer masterTimer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UITickService)
};
} // namespace kavrodaw::ui
