#include "app/SerialWorker.h"

namespace kavrodaw
{
SerialWorker::SerialWorker (const juce::String& threadName) : juce::Thread (threadName)
{
}

SerialWorker::~SerialWorker()
{
    std::deque<std::function<void()>> dropped; // let go of outside the lock
    {
        const std::lock_guard<std::mutex> guard (lock);
        dropped.swap (jobs);
        exiting = true;
    }
    wake.notify_all();
    // The running job is waited for however long it takes, as the owner's members it reaches go next.
    stopThread (-1);
}

void SerialWorker::addJob (std::function<void()> job)
{
    if (! job)
        return;
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (exiting)
            return;
        jobs.push_back (std::move (job));
        if (! started)
        {
            started = true;
            startThread();
        }
    }
    wake.notify_one();
}

void SerialWorker::removeAllJobs()
{
    std::deque<std::function<void()>> dropped; // let go of outside the lock
    std::unique_lock<std::mutex> guard (lock);
    dropped.swap (jobs);
    jobEnded.wait (guard, [this] { return ! running; });
}

int SerialWorker::getNumJobs() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) jobs.size() + (running ? 1 : 0);
}

int SerialWorker::getLoopTurns() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return turns;
}

void SerialWorker::run()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        wake.wait (guard, [this] { return exiting || ! jobs.empty(); });
        ++turns;
        if (exiting)
            return;
        auto job = std::move (jobs.front());
        jobs.pop_front();
        running = true;
        guard.unlock();
        job();
        job = nullptr; // what it holds goes on this thread, before the job counts as ended
        guard.lock();
        running = false;
        jobEnded.notify_all();
    }
}
} // namespace kavrodaw
