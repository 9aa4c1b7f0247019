#include <gtest/gtest.h>

#include "app/MessageThreadHop.h"
#include "support/MessagePump.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>
#include <utility>

namespace juce
{
extern bool (*kavroBeforeMessageLoopWaits)();
} // namespace juce

using namespace kavrodaw;

namespace
{
// Whether the loop looked at input read ahead after each step, before the message each step
// posted (the work that follows it, as an agent's next call would be).
int hopStepsRun = 0, looksBeforeTheNextMessage = 0;
bool nextMessageRan = true;
bool lookAfterHopSteps()
{
    if (! nextMessageRan)
    {
        ++looksBeforeTheNextMessage;
        nextMessageRan = true; // counted once a step
    }
    return false;
}
} // namespace

TEST (MessageThreadHop, InputReadAheadIsLookedAtAfterEachStepBeforeTheWorkQueuedBehindIt)
{
    // An agent's stream of calls keeps the loop busy, so that it seldom reaches the look at input
    // the display library read ahead, which it takes only before it waits: a click would wait
    // for the stream to end. The look is taken after each step instead, before whatever was
    // queued behind it.
    hopStepsRun = 0;
    looksBeforeTheNextMessage = 0;
    nextMessageRan = true;
    MessageThreadHop hop (10000);
    const auto before = std::exchange (juce::kavroBeforeMessageLoopWaits, &lookAfterHopSteps);
    std::atomic<bool> done { false };
    int ran = 0;
    std::thread agent ([&]
    {
        for (int i = 0; i < 10; ++i)
            ran += hop.run ([]
            {
                ++hopStepsRun;
                nextMessageRan = false;
                juce::MessageManager::callAsync ([] { nextMessageRan = true; });
            }) == MessageThreadHop::Outcome::ran ? 1 : 0;
        done = true;
    });
    const bool finished = kavrodaw::test::pumpUntil ([&] { return done.load(); });
    agent.join();
    kavrodaw::test::pumpPostedMessages();
    juce::kavroBeforeMessageLoopWaits = before;
    ASSERT_TRUE (finished);
    EXPECT_EQ (ran, 10);
    EXPECT_EQ (looksBeforeTheNextMessage, 10) << "looked at after " << looksBeforeTheNextMessage << " of the 10 steps";
}
