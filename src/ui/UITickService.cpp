#include "ui/UITickService.h"

#include "app/Logger.h"

#include <algorithm>

namespace kavrodaw::ui
{
namespace
{
    /** Visible itself, every parent visible, and on the desktop. Unlike Component::isShowing it does
        not ask the display whether the window is minimised: on X11 that is a round trip to the server,
        which at this rate kept an idle program busy. */
    bool isShownOnScreen (const juce::Component& component)
    {
        const juce::Component* c = &component;
        for (; c->getParentComponent() != nullptr; c = c->getParentComponent())
            if (! c->isVisible())
                return false;
        return c->isVisible() && c->isOnDesktop();
    }
} // namespace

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
            return;
        }
    }

    entries.push_back ({ listener, divisor, juce::WeakReference<juce::Component> (gate), 0 });

    if (! masterTimer.isTimerRunning())
        masterTimer.startTimerHz (masterRateHz);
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

    if (entries.empty())
        masterTimer.stopTimer();
}

void UITickService::onMasterTick()
{
    // Entries are addressed by index and the size is re-read on every step, because a
    // listener may add or remove entries from inside its call.
    const auto countAtStart = entries.size();

    for (size_t i = 0; i < countAtStart && i < entries.size(); ++i)
    {
        auto& entry = entries[i];

        if (++entry.counter < entry.divisor)
            continue;

        entry.counter = 0;

        // A gate that still exists but is not shown skips the call; a deleted one no longer gates.
        if (auto* gate = entry.gate.get(); gate != nullptr && ! isShownOnScreen (*gate))
            continue;

        const auto divisor = entry.divisor;
        entry.listener->uiTick (divisor);
    }
}
} // namespace kavrodaw::ui
