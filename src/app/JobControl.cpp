#include "app/JobControl.h"

#include <cmath>

namespace kavrodaw
{
void JobControl::cancel()
{
    std::function<void()> call;
    {
        std::lock_guard<std::mutex> guard (lock);
        if (isFinished() || cancelled.exchange (true))
            return;
        call = cancelCall;
    }
    if (call)
        call();
}

void JobControl::attach (std::function<void()> newCancelCall)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        if (! cancelled.load())
        {
            cancelCall = std::move (newCancelCall);
            return;
        }
    }
    if (newCancelCall)
        newCancelCall();
}

void JobControl::detach()
{
    std::lock_guard<std::mutex> guard (lock);
    cancelCall = nullptr;
}

void JobControl::setProgress (float value) noexcept
{
    if (! std::isnan (value))
        progress.store (juce::jlimit (0.0f, 1.0f, value));
}

void JobControl::start() noexcept
{
    auto expected = JobStatus::Queued;
    status.compare_exchange_strong (expected, JobStatus::Running);
}

bool JobControl::finish (JobStatus outcome, const juce::String& text)
{
    std::lock_guard<std::mutex> guard (lock);
    if (isFinished())
        return false;
    if (! kavrodaw::isFinished (outcome))
        outcome = JobStatus::Failed;
    if (cancelled.load() && outcome != JobStatus::Completed)
        outcome = JobStatus::Cancelled;
    outcomeText = text;
    cancelCall = nullptr;
    status.store (outcome);
    return true;
}

juce::String JobControl::getOutcomeText() const
{
    std::lock_guard<std::mutex> guard (lock);
    return outcomeText;
}
} // namespace kavrodaw
