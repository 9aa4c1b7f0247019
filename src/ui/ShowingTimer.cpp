#include "ui/ShowingTimer.h"

#include "ui/UITickService.h"

namespace kavrodaw::ui
{
ShowingTimer::ShowingTimer (juce::Component& ownerToWatch, int intervalMs, std::function<void()> onTick, std::function<bool()> workTest)
    : juce::ComponentMovementWatcher (&ownerToWatch),
      owner (ownerToWatch),
      interval (juce::jmax (1, intervalMs)),
      tick (std::move (onTick)),
      hasWork (std::move (workTest))
{
}

ShowingTimer::~ShowingTimer() { stopTimer(); }

void ShowingTimer::update()
{
    if (isShownOnScreen (owner) && (! hasWork || hasWork()))
    {
        if (getTimerInterval() != interval)
            startTimer (interval);
    }
    else
    {
        stopTimer();
    }
}

void ShowingTimer::setIntervalMs (int intervalMs)
{
    interval = juce::jmax (1, intervalMs);
    if (isTimerRunning())
        startTimer (interval);
}

void ShowingTimer::timerCallback()
{
    if (tick)
        tick();
    update();
}
} // namespace kavrodaw::ui
