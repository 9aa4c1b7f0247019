#include "ui/mixer/MeterRefresh.h"

#include <algorithm>
#include <vector>

namespace kavrodaw::ui
{
/** The one slow look at every resting meter; it runs only while some meter rests. */
class MeterRefresh::RestingLook final : private juce::Timer,
                                        public juce::DeletedAtShutdown
{
public:
    ~RestingLook() override
    {
        stopTimer();
        instance() = nullptr;
    }

    static RestingLook* get() { return instance(); }

    static void add (MeterRefresh& meter)
    {
        if (instance() == nullptr)
            instance() = new RestingLook();
        auto& self = *instance();
        self.meters.push_back (&meter);
        if (! self.isTimerRunning())
            self.startTimerHz (restingLooksPerSecond);
    }

    static void remove (MeterRefresh& meter)
    {
        if (auto* self = instance())
        {
            self->meters.erase (std::remove (self->meters.begin(), self->meters.end(), &meter), self->meters.end());
            if (self->meters.empty())
                self->stopTimer();
        }
    }

    bool isLooking() const { return isTimerRunning(); }
    int size() const { return (int) meters.size(); }

private:
    static RestingLook*& instance()
    {
        static RestingLook* look = nullptr;
        return look;
    }

    void timerCallback() override
    {
        // A refresh that wakes its meter takes it off the list: walk a copy.
        const auto watched = meters;
        for (auto* meter : watched)
            if (std::find (meters.begin(), meters.end(), meter) != meters.end())
                meter->lookWhileResting();
    }

    std::vector<MeterRefresh*> meters;
};

MeterRefresh::MeterRefresh (int refreshesPerSecond, std::function<bool()> refreshFunction)
    : rate (juce::jmax (1, refreshesPerSecond)), refresh (std::move (refreshFunction))
{
    startTimerHz (rate);
}

MeterRefresh::~MeterRefresh()
{
    stopTimer();
    if (resting)
        RestingLook::remove (*this);
}

bool MeterRefresh::isLookingAtRestingMeters()
{
    const auto* look = RestingLook::get();
    return look != nullptr && look->isLooking();
}

int MeterRefresh::getNumResting()
{
    const auto* look = RestingLook::get();
    return look != nullptr ? look->size() : 0;
}

void MeterRefresh::wake()
{
    unchangedRefreshes = 0;
    if (resting)
        resume();
}

void MeterRefresh::timerCallback()
{
    if (refresh())
        unchangedRefreshes = 0;
    else if (++unchangedRefreshes >= rate)
        rest();
}

void MeterRefresh::rest()
{
    stopTimer();
    resting = true;
    RestingLook::add (*this);
}

void MeterRefresh::resume()
{
    resting = false;
    unchangedRefreshes = 0;
    RestingLook::remove (*this);
    startTimerHz (rate);
}

void MeterRefresh::lookWhileResting()
{
    if (refresh())
        resume();
}
} // namespace kavrodaw::ui
