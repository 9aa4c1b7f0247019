#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace kavrodaw
{
/** A juce::ThreadPool whose threads start with the first call that needs them. An idle
    pool's threads each wake twice a second, so a pool that a session may never use (an
    import, a search, a plug-in scan) is not started until it is.
*/
class OnDemandThreadPool final
{
public:
    explicit OnDemandThreadPool (int numThreads) : threads (numThreads) {}
    ~OnDemandThreadPool() { delete started.exchange (nullptr); }

    /** The pool, started on the first call. Any thread. */
    juce::ThreadPool& get()
    {
        if (auto* pool = started.load())
            return *pool;
        const std::lock_guard<std::mutex> guard (startLock);
        if (started.load() == nullptr)
            started.store (new juce::ThreadPool (threads)); // owned here; deleted by the destructor
        return *started.load();
    }

    /** The pool when it has started, otherwise null: for stopping or asking without starting it. */
    juce::ThreadPool* ifStarted() const noexcept { return started.load(); }

    /** Removes every job (see juce::ThreadPool::removeAllJobs); true, with nothing to do, when never started. */
    bool removeAllJobs (bool interruptRunningJobs, int timeOutMilliseconds)
    {
        auto* pool = started.load();
        return pool == nullptr || pool->removeAllJobs (interruptRunningJobs, timeOutMilliseconds);
    }

    OnDemandThreadPool (const OnDemandThreadPool&) = delete;
    OnDemandThreadPool& operator= (const OnDemandThreadPool&) = delete;

private:
    const int threads;
    std::mutex startLock;
    std::atomic<juce::ThreadPool*> started { nullptr };
};
} // namespace kavrodaw
