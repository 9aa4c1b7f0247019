#include "app/ReleaseQueue.h"

#include "app/Logger.h"

namespace kavrodaw
{
ReleaseQueue::ReleaseQueue (EpochReclaimer& r) : reclaimer (r)
{
}

ReleaseQueue::~ReleaseQueue()
{
    releaseAll();
}

void ReleaseQueue::add (std::shared_ptr<const void> object)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (object == nullptr)
        return;

    pending.push_back ({ reclaimer.markRetired(), std::move (object) });
    if (! isTimerRunning())
        startTimer (turnIntervalMs);
}

void ReleaseQueue::dropFront()
{
    // Taken out first: a destructor that adds to the queue finds it whole.
    auto object = std::move (pending.front().object);
    pending.pop_front();
    object.reset();
}

void ReleaseQueue::holdWhile (std::function<bool()> busy)
{
    JUCE_ASSERT_MESSAGE_THREAD
    hold = std::move (busy);
    heldSinceMs = -1.0;
}

int ReleaseQueue::releaseTurn()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto started = juce::Time::getMillisecondCounterHiRes();
    if (! pending.empty() && hold != nullptr && hold())
    {
        if (heldSinceMs < 0.0)
            heldSinceMs = started;
        if (started - heldSinceMs < maxHoldMs)
            return 0;
    }
    else
    {
        heldSinceMs = -1.0;
    }
    int released = 0;
    while (! pending.empty() && released < maxPerTurn && reclaimer.isReleasable (pending.front().tag))
    {
        dropFront();
        ++released;
        if (juce::Time::getMillisecondCounterHiRes() - started >= turnBudgetMs)
            break;
    }
    if (released > 0)
        ++turns;
    // One object that takes long to go (a plug-in slow to end) is worth knowing of.
    if (const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started; tookMs > 50.0)
        Logger::warning ("ReleaseQueue: a turn took " + juce::String (tookMs, 1) + " ms for " + juce::String (released) + " objects");
    return released;
}

void ReleaseQueue::releaseAll()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopTimer();

    // Bounded: a block lasts milliseconds; a stalled device must not hang the end.
    for (int waited = 0; ! pending.empty();)
    {
        if (reclaimer.isReleasable (pending.front().tag))
        {
            dropFront();
            continue;
        }
        if (++waited > 1000)
            break;
        juce::Thread::sleep (1);
    }

    if (pending.empty())
        return;

    // What a block still running may hold is never dropped here: the reclaimer frees it
    // once the block has ended.
    Logger::warning ("ReleaseQueue: an audio block is still running after 1 s; " + juce::String ((int) pending.size())
                     + " objects go to the reclaimer");
    while (! pending.empty())
    {
        // The reclaimer may free it on whichever thread collects: it still goes on the message thread.
        // The shared pointer below owns the holder made here.
        auto* held = new std::shared_ptr<const void> (std::move (pending.front().object));
        pending.pop_front();
        reclaimer.retire (std::shared_ptr<const void> (held, [] (const std::shared_ptr<const void>* doomed)
        {
            auto* mm = juce::MessageManager::getInstanceWithoutCreating();
            if (mm == nullptr || mm->isThisTheMessageThread())
                delete doomed;
            else
                juce::MessageManager::callAsync ([doomed] { delete doomed; });
        }));
    }
}

void ReleaseQueue::timerCallback()
{
    (void) releaseTurn();
    if (pending.empty())
        stopTimer();
}
} // namespace kavrodaw
