#include "cloud/BackgroundWorkers.h"

#include "app/Logger.h"

#include <juce_events/juce_events.h>

namespace kavrodaw::cloud
{
namespace
{
    /** Deleted with the framework's other shutdown objects when the application quits:
        cuts every worker's requests and waits for them, briefly. */
    struct WorkersQuitSentinel final : private juce::DeletedAtShutdown
    {
        ~WorkersQuitSentinel() override { BackgroundWorkers::getInstance().shutdown (BackgroundWorkers::quitTimeoutMs); }
    };
} // namespace

BackgroundWorkers& BackgroundWorkers::getInstance()
{
    static BackgroundWorkers instance;
    return instance;
}

BackgroundWorkers::~BackgroundWorkers()
{
    // At process exit: whatever still runs is cut and left to end on its own.
    std::unique_lock<std::mutex> guard (lock);
    for (auto& worker : workers)
    {
        worker->canceller.cancel();
        if (worker->thread.joinable())
        {
            if (worker->finished)
                worker->thread.join();
            else
                worker->thread.detach();
        }
    }
    workers.clear();
}

void BackgroundWorkers::joinFinishedLocked (std::unique_lock<std::mutex>& guard)
{
    std::list<std::unique_ptr<Worker>> done;
    for (auto it = workers.begin(); it != workers.end();)
    {
        if ((*it)->finished)
        {
            done.push_back (std::move (*it));
            it = workers.erase (it);
        }
        else
        {
            ++it;
        }
    }

    guard.unlock();
    for (auto& worker : done)
        if (worker->thread.joinable())
            worker->thread.join();
    guard.lock();
}

bool BackgroundWorkers::start (const juce::String& threadName, Job job)
{
    std::unique_lock<std::mutex> guard (lock);
    if (shutDown)
        return false;

    joinFinishedLocked (guard);
    if (shutDown)
        return false;

    if (! quitSentinelMade)
    {
        quitSentinelMade = true;
        new WorkersQuitSentinel();
    }

    auto worker = std::make_unique<Worker>();
    auto* raw = worker.get();
    workers.push_back (std::move (worker));

    raw->thread = std::thread ([this, raw, threadName, job = std::move (job)]
    {
        juce::Thread::setCurrentThreadName (threadName);
        job (raw->canceller);

        std::lock_guard<std::mutex> ended (lock);
        raw->finished = true;
        workerEnded.notify_all();
    });
    return true;
}

bool BackgroundWorkers::shutdown (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    shutDown = true;
    for (auto& worker : workers)
        worker->canceller.cancel();

    const auto allEnded = [this]
    {
        for (auto& worker : workers)
            if (! worker->finished)
                return false;
        return true;
    };
    const bool inTime = workerEnded.wait_for (guard, std::chrono::milliseconds (juce::jmax (0, timeoutMs)), allEnded);
    joinFinishedLocked (guard);

    if (! inTime)
        Logger::warning ("BackgroundWorkers: " + juce::String ((int) workers.size())
                         + " worker(s) still running at shutdown");
    return inTime;
}

int BackgroundWorkers::getNumRunning() const
{
    std::lock_guard<std::mutex> guard (lock);
    int running = 0;
    for (auto& worker : workers)
        running += worker->finished ? 0 : 1;
    return running;
}

void BackgroundWorkers::resetForTesting()
{
    std::unique_lock<std::mutex> guard (lock);
    joinFinishedLocked (guard);
    shutDown = false;
}
} // namespace kavrodaw::cloud
