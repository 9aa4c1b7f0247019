#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace kavrodaw
{
/** The one way a worker has work done on the message thread and waits for it.

    run posts the work and waits, so the work may use the caller's locals; called on
    the message thread it runs the work at once. Work still queued when the time-out
    passes, or when close is called, is withdrawn: it never runs, and the caller
    hears so. Work already running is always waited for (its effect happens, so the
    answer must say so). Work that throws is logged and stops there; the caller hears threw.

    After close, run refuses at once until reopen. Destroying the hop closes it;
    closures still queued hold only their own step, never the hop.
*/
class MessageThreadHop final
{
public:
    enum class Outcome
    {
        ran,
        /** Ran and threw (logged). */
        threw,
        /** Withdrawn unrun after the time-out. */
        timedOut,
        /** Not run: the hop is closed, there is no message loop, or the loop dropped the work. */
        unavailable
    };

    /** timeoutMs: how long queued work may wait; 0 or less waits as long as it takes. */
    explicit MessageThreadHop (int timeoutMs = 0);
    ~MessageThreadHop();

    Outcome run (std::function<void()> work);

    /** Withdraws every queued step (its callers hear unavailable) and refuses new ones. */
    void close();
    /** Takes work again after close. */
    void reopen();
    bool isClosed() const;

    /** Steps posted to the message thread and still waiting there (not yet run, withdrawn
        or timed out). */
    int getNumWaiting() const;

private:
    struct Step;

    const int timeoutMs;
    mutable std::mutex lock;
    std::set<std::shared_ptr<Step>> pending;
    bool closed = false;
};
} // namespace kavrodaw
