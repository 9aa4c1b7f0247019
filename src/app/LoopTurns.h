#pragma once

#include <functional>
#include <memory>

namespace kavrodaw
{
/** Runs a piece of work at turns of the message loop of their own, one piece a turn, with the
    window's input and its other messages taken in between.

    Posted messages and due timers are handed out one after another until none is left, so
    work that posts its next piece as a message, or restarts a short timer, runs on piece after
    piece while a click or a key waits. Here each turn is asked for on a descriptor that the
    loop polls beside the display's: a turn runs the work once, and the loop goes round (and
    hands out what else is ready) before it runs again.

    Message thread only. Where the loop has no such descriptors, a turn is a posted message.
*/
class LoopTurns final
{
public:
    explicit LoopTurns (std::function<void()> work);
    ~LoopTurns();

    /** The work runs at a next turn; asked again before it ran, it still runs once. */
    void post();
    /** A turn asked for and not yet run does not run. */
    void cancel();

private:
    void take();

    std::function<void()> work;
    int descriptor = -1;
    bool posted = false;
    std::shared_ptr<LoopTurns*> alive = std::make_shared<LoopTurns*> (this);
};
} // namespace kavrodaw
