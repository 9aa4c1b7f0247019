#include <gtest/gtest.h>

#include "app/LoopTurns.h"
#include "support/MessagePump.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <set>
#include <utility>

namespace juce
{
extern bool (*kavroBeforeMessageLoopWaits)();
} // namespace juce

using namespace kavrodaw;

namespace
{
/** Counts its ticks, from the timer thread's messages as any window's timer does. */
struct Ticks final : juce::Timer
{
    void timerCallback() override { ++count; }
    int count = 0;
};
} // namespace

TEST (LoopTurns, EachPieceRunsAtATurnOfItsOwnWithTheLoopsOtherWorkBetween)
{
    // Twenty pieces of 5 ms, each asking for the next: a timer of 1 ms ticks between them, as
    // the window's input and its repaints would be taken; work that posted its next piece as a
    // message, or restarted a short timer, would run them all before the tick.
    Ticks ticks;
    int pieces = 0, ticksAtLastPiece = -1;
    std::unique_ptr<LoopTurns> turns;
    turns = std::make_unique<LoopTurns> ([&]
    {
        juce::Thread::sleep (5);
        if (++pieces < 20)
            turns->post();
        else
            ticksAtLastPiece = ticks.count;
    });
    ticks.startTimer (1);
    turns->post();
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return pieces == 20; }));
    ticks.stopTimer();
    EXPECT_GE (ticksAtLastPiece, 5) << "the loop's other work waited for the pieces";
}

namespace
{
// The pieces run so far, and those after which the loop looked at input read ahead.
int piecesRun = 0;
std::set<int> lookedAfter;
bool lookAtInputReadAhead()
{
    lookedAfter.insert (piecesRun);
    return false;
}
} // namespace

TEST (LoopTurns, InputReadAheadIsLookedAtAfterEachPiece)
{
    // The look the loop takes before it waits, which hands over a click the display library
    // read ahead, is taken after each piece too: the loop itself never waits while pieces
    // follow one another.
    piecesRun = 0;
    lookedAfter.clear();
    const auto before = std::exchange (juce::kavroBeforeMessageLoopWaits, &lookAtInputReadAhead);
    std::unique_ptr<LoopTurns> turns;
    turns = std::make_unique<LoopTurns> ([&]
    {
        if (++piecesRun < 10)
            turns->post();
    });
    turns->post();
    const bool ran = kavrodaw::test::pumpUntil ([&] { return piecesRun == 10; });
    juce::kavroBeforeMessageLoopWaits = before;
    ASSERT_TRUE (ran);
    for (int piece = 1; piece < 10; ++piece)
        EXPECT_TRUE (lookedAfter.count (piece) == 1) << "not looked at after piece " << piece;
}

TEST (LoopTurns, ATurnAskedForTwiceRunsOnceAndACancelledOneNotAtAll)
{
    int runs = 0;
    LoopTurns turns ([&] { ++runs; });
    turns.post();
    turns.post();
    kavrodaw::test::pumpFor (30);
    EXPECT_EQ (runs, 1);

    turns.post();
    turns.cancel();
    kavrodaw::test::pumpFor (30);
    EXPECT_EQ (runs, 1);

    // A turn asked for by an object that goes before it comes runs nothing.
    int gone = 0;
    {
        LoopTurns shortLived ([&] { ++gone; });
        shortLived.post();
    }
    kavrodaw::test::pumpFor (30);
    EXPECT_EQ (gone, 0);
}
