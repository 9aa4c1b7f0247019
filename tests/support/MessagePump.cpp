#include "support/MessagePump.h"

#include <atomic>
#include <memory>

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

void pumpPostedMessages()
{
    // The queue delivers in order: once a message posted now arrives, all before it have.
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    if (! juce::MessageManager::callAsync ([delivered] { delivered->store (true); }))
        return;
    (void) pumpUntil ([&delivered] { return delivered->load(); });
}

void pumpFor (int durationMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + durationMs;
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    const bool posted = juce::MessageManager::callAsync ([delivered] { delivered->store (true); });

    while (juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    if (posted)
        (void) pumpUntil ([&delivered] { return delivered->load(); });
}
} // namespace kavrodaw::test
