#include "mcp/ToolCallRunner.h"

#include "app/CallCancellation.h"
#include "app/Logger.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace kavrodaw::mcp
{
struct ToolCallRunner::Task
{
    std::atomic<bool> cancel { false };
    bool done = false;       // under Shared::lock
    bool abandoned = false;  // under Shared::lock: nobody waits for it any more
    std::thread thread;
};

/** What the threads share with the runner; kept alive by them, so that a thread let go at
    stop touches nothing that has gone. */
struct ToolCallRunner::Shared
{
    mutable std::mutex lock;
    std::condition_variable changed;
    std::list<std::shared_ptr<Task>> tasks; // started and not yet joined
    bool stopped = false;

    /** Takes out the tasks whose threads have ended their work, for joining outside the lock. */
    std::list<std::shared_ptr<Task>> takeDone()
    {
        std::list<std::shared_ptr<Task>> done;
        for (auto it = tasks.begin(); it != tasks.end();)
        {
            if ((*it)->done)
                done.splice (done.end(), tasks, it++);
            else
                ++it;
        }
        return done;
    }
};

ToolCallRunner::ToolCallRunner (int maxUnfinishedCalls) : shared (std::make_shared<Shared>()), maxUnfinished (juce::jmax (1, maxUnfinishedCalls))
{
}

ToolCallRunner::~ToolCallRunner()
{
    stop();
}

ToolCallRunner::Outcome ToolCallRunner::run (Work work, int timeoutMs)
{
    std::list<std::shared_ptr<Task>> ended;
    std::shared_ptr<Task> task;
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        if (shared->stopped)
            return Outcome::stopped;
        ended = shared->takeDone();

        int unfinished = 0;
        for (const auto& t : shared->tasks)
            unfinished += t->abandoned ? 1 : 0;
        if (unfinished >= maxUnfinished)
        {
            for (auto& t : ended)
                t->thread.join();
            return Outcome::busy;
        }

        task = std::make_shared<Task>();
        shared->tasks.push_back (task);
        // Started under the lock: the thread's last step takes it, so it cannot mark itself
        // done before its handle is stored.
        task->thread = std::thread ([state = shared, task, work = std::move (work)]
        {
            {
                const ScopedCallCancellation current (&task->cancel);
                try
                {
                    work (task->cancel);
                }
                catch (const std::exception& e)
                {
                    Logger::error (juce::String ("MCP Server: a tool call threw: ") + e.what());
                }
                catch (...)
                {
                    Logger::error ("MCP Server: a tool call threw");
                }
            }
            {
                const std::lock_guard<std::mutex> guard (state->lock);
                task->done = true;
            }
            state->changed.notify_all();
        });
    }
    for (auto& t : ended)
        t->thread.join();

    std::unique_lock<std::mutex> guard (shared->lock);
    const auto over = [this, &task] { return task->done || shared->stopped; };
    if (timeoutMs > 0)
        shared->changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), over);
    else
        shared->changed.wait (guard, over);

    if (task->done)
        return Outcome::finished;
    task->abandoned = true;
    task->cancel.store (true);
    return shared->stopped ? Outcome::stopped : Outcome::timedOut;
}

void ToolCallRunner::stop()
{
    std::list<std::shared_ptr<Task>> all;
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->stopped = true;
        for (auto& t : shared->tasks)
            t->cancel.store (true);
        all.swap (shared->tasks);
    }
    shared->changed.notify_all();

    // Every flag is up: a call that heeds it ends within moments. One that does not is let go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    for (auto& t : all)
    {
        std::unique_lock<std::mutex> guard (shared->lock);
        const bool ended = shared->changed.wait_until (guard, deadline, [&t] { return t->done; });
        guard.unlock();
        if (ended)
        {
            t->thread.join();
        }
        else
        {
            Logger::error ("MCP Server: a tool call did not end when told to stop; it is left to end by itself");
            t->thread.detach();
        }
    }
}

} // namespace kavrodaw::mcp
