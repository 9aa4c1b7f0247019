#include "game/JobThreads.h"

namespace kavrodaw::game
{
JobThreads::~JobThreads()
{
    std::list<std::unique_ptr<Worker>> all;
    {
        std::lock_guard<std::mutex> guard (lock);
        closing = true;
        for (auto& worker : workers)
            worker->canceller.cancel();
        all.swap (workers);
    }
    for (auto& worker : all)
        if (worker->thread.joinable())
            worker->thread.join();
}

bool JobThreads::start (Job job)
{
    std::lock_guard<std::mutex> guard (lock);
    if (closing)
        return false;
    joinFinishedLocked();

    auto worker = std::make_unique<Worker>();
    auto* raw = worker.get();
    workers.push_back (std::move (worker));
    raw->thread = std::thread ([raw, job = std::move (job)]
    {
        juce::Thread::setCurrentThreadName ("Kavro game job");
        job (raw->canceller);
        raw->finished.store (true);
    });
    return true;
}

void JobThreads::cancelAll()
{
    std::lock_guard<std::mutex> guard (lock);
    for (auto& worker : workers)
        if (! worker->finished.load())
            worker->canceller.cancel();
}

int JobThreads::getNumRunning() const
{
    std::lock_guard<std::mutex> guard (lock);
    int n = 0;
    for (const auto& worker : workers)
        n += worker->finished.load() ? 0 : 1;
    return n;
}

void JobThreads::joinFinishedLocked()
{
    for (auto it = workers.begin(); it != workers.end();)
    {
        if ((*it)->finished.load())
        {
            if ((*it)->thread.joinable())
                (*it)->thread.join();
            it = workers.erase (it);
        }
        else
            ++it;
    }
}
} // namespace kavrodaw::game
