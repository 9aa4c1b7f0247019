#include <gtest/gtest.h>

#include "app/LoopTurns.h"
#include "support/MessagePump.h"

#include <juce_events/juce_events.h>

#include <memory>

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
