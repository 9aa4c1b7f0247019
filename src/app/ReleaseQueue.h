#pragma once

#include "app/EpochReclaimer.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace kavrodaw
{
/** Lets go of large objects a few at a time, on later turns of the message loop, so that
    dropping a whole song (its tracks, their processors and every plug-in they run) never
    holds the window at once.

    Each object is tagged when it is added, as the epoch reclaimer tags what it retires: it
    is dropped only once no real-time reader can still hold it, and after everything added
    before it (a processor goes before the track it plays). Each turn drops at most
    maxPerTurn objects, and stops early once turnBudgetMs have passed; a timer brings the
    next turn while anything is left. Objects are only ever dropped on the message thread.

    Message thread only.
*/
class ReleaseQueue final : private juce::Timer
{
public:
    /** How long one turn may go on dropping objects before it leaves the rest to the next. */
    static constexpr double turnBudgetMs = 3.0;
    /** The most objects one turn drops. */
    static constexpr int maxPerTurn = 4;
    /** Milliseconds between turns. */
    static constexpr int turnIntervalMs = 1;
    /** The longest a hold (holdWhile) keeps a turn from dropping anything. */
    static constexpr double maxHoldMs = 2000.0;

    explicit ReleaseQueue (EpochReclaimer& reclaimer = EpochReclaimer::getShared());
    /** Drops whatever is left (releaseAll). */
    ~ReleaseQueue() override;

    /** Takes a reference to an object that a reader may still hold (the caller has
        unpublished it already). It is dropped on a later turn; null is ignored. */
    void add (std::shared_ptr<const void> object);

    /** While busy answers true, a turn drops nothing and the next one is asked for: work that
        goes in turns of its own (the next song's plug-ins made in steps) goes first, and the
        queue takes up at the first turn after it, for at most maxHoldMs on end. Empty: none. */
    void holdWhile (std::function<bool()> busy);

    /** One turn: drops, in order, the objects no reader can hold, until maxPerTurn or the
        time budget; returns how many. The queue's timer calls it. */
    int releaseTurn();

    /** Drops everything left now, in order: for the end of a session, while what the
        objects need (the plug-in manager, the device) is still there. A reader still inside
        a block is waited for a bounded time; what it may hold then goes to the reclaimer. */
    void releaseAll();

    [[nodiscard]] int getNumPending() const noexcept { return (int) pending.size(); }
    /** The turns that dropped anything since the queue was made. */
    [[nodiscard]] int getNumTurns() const noexcept { return turns; }

private:
    struct Entry
    {
        std::uint64_t tag;
        std::shared_ptr<const void> object;
    };

    void timerCallback() override;
    /** Drops the front entry; its destructors may add to the queue. */
    void dropFront();

    EpochReclaimer& reclaimer;
    std::deque<Entry> pending;
    int turns = 0;
    std::function<bool()> hold;
    double heldSinceMs = -1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReleaseQueue)
};
} // namespace kavrodaw
