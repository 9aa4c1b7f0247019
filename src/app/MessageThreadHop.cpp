#include "app/MessageThreadHop.h"

#include "app/Logger.h"

#include <juce_events/juce_events.h>

#include <condition_variable>

namespace juce
{
// The framework's loop calls this before it waits, when a turn found nothing to do: it hands
// over input the display library read ahead into a queue of its own (see shell/DisplayEvents).
extern bool (*kavroBeforeMessageLoopWaits)();
} // namespace juce

namespace kavrodaw
{
/** One piece of work posted to the message thread, and its waiter. */
struct MessageThreadHop::Step
{
    enum State
    {
        queued,
        running,
        done,
        withdrawn
    };

    std::mutex lock;
    std::condition_variable changed;
    State state = queued;
    bool threw = false;
    std::function<void()> work;

    void withdrawIfQueued()
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (state == queued)
            state = withdrawn;
        changed.notify_all();
    }
};

namespace
{
    /** False when the work threw. */
    bool runGuarded (const std::function<void()>& work)
    {
        try
        {
            work();
            return true;
        }
        catch (const std::exception& e)
        {
            Logger::error (juce::String ("Message-thread step threw: ") + e.what());
        }
        catch (...)
        {
            Logger::error ("Message-thread step threw");
        }
        return false;
    }
} // namespace

MessageThreadHop::MessageThreadHop (int timeout) : timeoutMs (timeout) {}

MessageThreadHop::~MessageThreadHop()
{
    close();
}

bool MessageThreadHop::isClosed() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return closed;
}

int MessageThreadHop::getNumWaiting() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) pending.size();
}

void MessageThreadHop::reopen()
{
    const std::lock_guard<std::mutex> guard (lock);
    closed = false;
}

void MessageThreadHop::close()
{
    const std::lock_guard<std::mutex> guard (lock);
    closed = true;
    for (const auto& step : pending)
        step->withdrawIfQueued();
}

MessageThreadHop::Outcome MessageThreadHop::run (std::function<void()> work)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || isClosed())
        return Outcome::unavailable;
    if (mm->isThisTheMessageThread())
    {
        return runGuarded (work) ? Outcome::ran : Outcome::threw;
    }

    auto step = std::make_shared<Step>();
    step->work = std::move (work);
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (closed)
            return Outcome::unavailable;
        pending.insert (step);
    }
    const auto forget = [this, &step]
    {
        const std::lock_guard<std::mutex> guard (lock);
        pending.erase (step);
    };

    // The posted closure holds the step alive; whoever sees it queued decides whether it runs.
    struct Poster
    {
        std::shared_ptr<Step> step;
        bool ran = false;
        ~Poster()
        {
            if (! ran && step != nullptr)
                step->withdrawIfQueued(); // dropped unrun (the loop ended): release the waiter
        }
    };
    auto poster = std::make_shared<Poster>();
    poster->step = step;
    const bool posted = juce::MessageManager::callAsync ([poster]
    {
        poster->ran = true;
        auto& s = *poster->step;
        {
            const std::lock_guard<std::mutex> guard (s.lock);
            if (s.state != Step::queued)
                return;
            s.state = Step::running;
        }
        const bool ok = runGuarded (s.work);
        {
            const std::lock_guard<std::mutex> guard (s.lock);
            s.threw = ! ok;
            s.state = Step::done;
        }
        s.changed.notify_all();
        // While steps from other threads follow one another (an agent's stream of writes) the
        // loop never reaches its look at input read ahead, and a click that came meanwhile
        // would wait for the last of them: it is looked at after each step instead.
        if (auto* handOver = juce::kavroBeforeMessageLoopWaits)
            (void) handOver();
    });
    if (! posted)
    {
        poster->ran = true;
        forget();
        return Outcome::unavailable;
    }
    poster.reset();

    std::unique_lock<std::mutex> guard (step->lock);
    const auto finished = [&step] { return step->state == Step::done || step->state == Step::withdrawn; };
    if (timeoutMs > 0)
    {
        step->changed.wait_until (guard, std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs), finished);
        if (step->state == Step::queued)
            step->state = Step::withdrawn; // it never runs now
    }
    step->changed.wait (guard, finished);
    const auto state = step->state;
    const bool threw = step->threw;
    guard.unlock();
    forget();

    if (state == Step::done)
        return threw ? Outcome::threw : Outcome::ran;
    return isClosed() || timeoutMs <= 0 ? Outcome::unavailable : Outcome::timedOut;
}
} // namespace kavrodaw
