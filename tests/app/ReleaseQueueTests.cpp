#include <gtest/gtest.h>

#include "app/ReleaseQueue.h"
#include "support/MessagePump.h"

#include <memory>
#include <vector>

using namespace kavrodaw;

namespace
{
/** An object that notes, as it goes, its number into a shared list. */
struct Noted
{
    Noted (int n, std::shared_ptr<std::vector<int>> l) : number (n), list (std::move (l)) {}
    ~Noted() { list->push_back (number); }
    int number;
    std::shared_ptr<std::vector<int>> list;
};

std::shared_ptr<const void> noted (int n, const std::shared_ptr<std::vector<int>>& list)
{
    return std::make_shared<const Noted> (n, list);
}
} // namespace

TEST (ReleaseQueue, DropsInOrderAFewATurnOnlyWhatNoReaderInsideABlockCanHold)
{
    EpochReclaimer reclaimer;
    auto reader = reclaimer.registerReader();
    ASSERT_TRUE (reader.isValid());
    auto gone = std::make_shared<std::vector<int>>();
    {
        ReleaseQueue queue (reclaimer);
        reader.beginRead(); // a block that may still hold everything added now
        const int count = 2 * ReleaseQueue::maxPerTurn + 1;
        for (int i = 0; i < count; ++i)
            queue.add (noted (i, gone));
        queue.add (nullptr);
        EXPECT_EQ (queue.getNumPending(), count);

        EXPECT_EQ (queue.releaseTurn(), 0);
        EXPECT_TRUE (gone->empty()) << "nothing goes while the block runs";
        reader.endRead();
        reader.beginRead(); // the next block began after every addition

        EXPECT_LE (queue.releaseTurn(), ReleaseQueue::maxPerTurn);
        EXPECT_FALSE (gone->empty());
        EXPECT_LT ((int) gone->size(), count) << "one turn does not drop them all";

        // The queue's own turns drop the rest on the message loop.
        ASSERT_TRUE (test::pumpUntil ([&] { return queue.getNumPending() == 0; }));
        reader.endRead();
        std::vector<int> expected;
        for (int i = 0; i < count; ++i)
            expected.push_back (i);
        EXPECT_EQ (*gone, expected);
        EXPECT_GE (queue.getNumTurns(), 3);
    }
}

TEST (ReleaseQueue, ReleaseAllDropsTheRestAtOnceOrLeavesWhatAStalledBlockHoldsToTheReclaimer)
{
    EpochReclaimer reclaimer;
    auto reader = reclaimer.registerReader();
    auto gone = std::make_shared<std::vector<int>>();

    ReleaseQueue queue (reclaimer);
    for (int i = 0; i < 10; ++i)
        queue.add (noted (i, gone));
    queue.releaseAll();
    EXPECT_EQ ((int) gone->size(), 10);
    EXPECT_EQ (queue.getNumPending(), 0);

    // A block that never ends: the wait is bounded and nothing it may hold is dropped.
    gone->clear();
    reader.beginRead();
    queue.add (noted (10, gone));
    queue.releaseAll();
    EXPECT_TRUE (gone->empty());
    EXPECT_EQ (queue.getNumPending(), 0);
    EXPECT_EQ (reclaimer.getNumRetired(), 1);
    reader.endRead();
    EXPECT_EQ (reclaimer.collect(), 1);
    EXPECT_EQ (*gone, std::vector<int> { 10 });
}

TEST (ReleaseQueue, AHoldKeepsTheTurnsFromDroppingUntilItEndsAndNoLongerThanItsBound)
{
    EpochReclaimer reclaimer;
    auto gone = std::make_shared<std::vector<int>>();
    ReleaseQueue queue (reclaimer);
    bool busy = true;
    int asked = 0;
    queue.holdWhile ([&]
    {
        ++asked;
        return busy;
    });
    for (int i = 0; i < 3; ++i)
        queue.add (noted (i, gone));

    // The queue's own turns come and drop nothing while the hold lasts.
    ASSERT_TRUE (test::pumpUntil ([&] { return asked >= 5; }));
    EXPECT_EQ (queue.releaseTurn(), 0);
    EXPECT_TRUE (gone->empty());
    EXPECT_EQ (queue.getNumTurns(), 0);

    // The first turn after it ends drops, and the rest follow on their own.
    busy = false;
    EXPECT_EQ (queue.releaseTurn(), 3);
    EXPECT_EQ (*gone, (std::vector<int> { 0, 1, 2 }));

    // A hold that never ends keeps nothing past its bound; releaseAll never waits for one.
    busy = true;
    queue.add (noted (3, gone));
    const auto heldFrom = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (test::pumpUntil ([&] { return queue.getNumPending() == 0; }));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - heldFrom, ReleaseQueue::maxHoldMs - 1.0);
    EXPECT_EQ (gone->back(), 3);
    queue.add (noted (4, gone));
    queue.releaseAll();
    EXPECT_EQ (gone->back(), 4);
}
