#include "support/MessagePump.h"

namespace kavrodaw::test
{
bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    for (;;)
    {
        if (predicate())
            return true;

        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return predicate();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
}

void pumpFor (int durationMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + durationMs;

    while (juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}
} // namespace kavrodaw::test
