#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace kavrodaw::ui
{
/** Drives a master meter's refresh. While what the meter shows changes, its refresh
    runs at the meter's own rate; after a second in which nothing changed (silence, a
    held display) the meter's timer stops, and one slow look shared by every resting
    meter (restingLooksPerSecond) runs their refreshes until one of them changes again,
    which sets that meter going at its own rate. Message thread only.
*/
class MeterRefresh final : private juce::Timer
{
public:
    /** How often the shared look runs the refreshes of resting meters. */
    static constexpr int restingLooksPerSecond = 10;

    /** refresh reads the analyser and repaints what changed; it answers whether anything did. */
    MeterRefresh (int refreshesPerSecond, std::function<bool()> refresh);
    ~MeterRefresh() override;

    /** Something the meter shows changed from outside (a setting, a reset): back to its own rate. */
    void wake();

    /** True while this meter's timer is stopped and the shared look watches it. */
    bool isResting() const noexcept { return resting; }

    /** True while the shared look runs: while some meter rests. */
    static bool isLookingAtRestingMeters();

    /** The meters resting now. */
    static int getNumResting();

    MeterRefresh (const MeterRefresh&) = delete;
    MeterRefresh& operator= (const MeterRefresh&) = delete;

private:
    class RestingLook;
    void timerCallback() override;
    void rest();
    void resume();
    void lookWhileResting();

    const int rate;
    const std::function<bool()> refresh;
    int unchangedRefreshes = 0;
    bool resting = false;
};
} // namespace kavrodaw::ui
