#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace kavrodaw::mcp
{
/** Runs the preparing part of agents' tool calls on threads of its own, so that the worker
    waiting for a call can give up at the call's deadline and serve the next request.

    The work runs with its cancel flag as the thread's current call (ScopedCallCancellation),
    so that what it calls (a catalogue query, a network request) can stop early. A call given
    up on has its flag raised and ends by itself; whatever it makes then reaches nobody. Calls
    given up on that are still running count against a limit, past which new calls are not
    started, so that work that never ends cannot take a thread for every request.
*/
class ToolCallRunner final
{
public:
    enum class Outcome
    {
        finished,
        /** The deadline came first: the work was told to stop and its result is not to be used. */
        timedOut,
        /** Too many calls given up on are still running: the work was not started. */
        busy,
        /** The runner is stopping: the work was not started, or was told to stop. */
        stopped
    };

    /** The work gets its cancel flag; it must own (or share) everything it touches, as it
        may go on after run has returned. */
    using Work = std::function<void (const std::atomic<bool>& cancel)>;

    explicit ToolCallRunner (int maxUnfinished);
    /** Stops, as stop() does. */
    ~ToolCallRunner();

    /** Runs the work and waits for it at most timeoutMs (0 or less: as long as it takes). Any thread. */
    Outcome run (Work work, int timeoutMs);

    /** Raises every running call's flag, answers every waiting caller and waits a while for the
        threads to end; one that does not end by then is let go with a log line. */
    void stop();

private:
    struct Shared;
    struct Task;
    std::shared_ptr<Shared> shared;
    const int maxUnfinished;

    JUCE_DECLARE_NON_COPYABLE (ToolCallRunner)
};
} // namespace kavrodaw::mcp
