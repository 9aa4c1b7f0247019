#include "ui/UITickService.h"

#include "app/Logger.h"

#include <algorithm>

namespace kavrodaw::ui
{
bool isShownOnScreen (const juce::Component& component)
{
    const juce::Component* c = &component;
    for (; c->getParentComponent() != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return c->isVisible() && c->isOnDesktop();
}

UITickService& UITickService::instance()
{
    static UITickService service;
    return service;
}

UITickService::UITickService()
{
    entries.reserve (64);
    Logger::info ("UITickService: constructed (master=" + juce::String (masterRateHz) + "Hz)");
}

UITickService::~UITickService()
{
    masterTimer.stopTimer();
    entries.clear();
}

void UITickService::addListener (UITickListener* listener, int divisor, juce::Component* gate)
{
    if (listener == nullptr)
        return;

    if (divisor < 2)
        divisor = 1;

    for (auto& entry : entries)
    {
        if (entry.listener == listener)
        {
            entry.divisor = divisor;
            entry.gate = gate;
            entry.counter = 0;
            retime();
            return;
        }
    }

    entries.push_back ({ listener, divisor, juce::WeakReference<juce::Component> (gate), 0 });
    retime();
}

void UITickService::removeListener (UITickListener* listener)
{
    if (listener != nullptr)
    {
        auto it = std::find_if (entries.begin(), entries.end(),
                                [listener] (const Entry& e) { return e.listener == listener; });

        if (it != entries.end())
            entries.erase (it);
    }

    retime();
}

void UITickService::retime()
{
    if (entries.empty())
    {
        masterTimer.stopTimer();
        return;
    }

    int needed = hiddenCheckDivisor;
    for (const auto& entry : entries)
    {
        const auto* gate = entry.gate.get();
        const bool shown = gate == nullptr || isShownOnScreen (*gate);
        needed = juce::jmin (needed, shown ? entry.divisor : juce::jmax (entry.divisor, hiddenCheckDivisor));
    }

    if (needed != ticksPerWake || ! masterTimer.isTimerRunning())
    {
        ticksPerWake = needed;
        masterTimer.startTimer (juce::roundToInt (1000.0 * needed / masterRateHz));
    }
}

void UITickService::onMasterTick (int ticks)
{
    ticks = juce::jmax (1, ticks);

    // Entries are addressed by index and the size is re-read on every step, because a
    // listener may add or remove entries from inside its call.
    const auto countAtStart = entries.size();

    for (size_t i = 0; i < countAtStart && i < entries.size(); ++i)
    {
        auto& entry = entries[i];

        entry.counter += ticks;
        if (entry.counter < entry.divisor)
            continue;

        entry.counter = 0;

        // A gate that still exists but is not shown skips the call; a deleted one no longer gates.
        if (auto* gate = entry.gate.get(); gate != nullptr && ! isShownOnScreen (*gate))
            continue;

        const auto divisor = entry.divisor;
        entry.listener->uiTick (divisor);
    }

    // A gate shown or hidden since, or a listener that changed its divisor, changes the rate.
    if (! entries.empty())
        retime();
}
} // namespace kavrodaw::ui
