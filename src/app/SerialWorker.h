#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kavrodaw
{
/** One background thread that runs its jobs in the order they came and, while it has
    none, sleeps until the next one: unlike a juce::ThreadPool's threads, which look for
    work twice a second, it never wakes by itself. The thread starts with the first job.
    Any thread may add jobs; the destructor drops the jobs not started and waits for the
    running one.
*/
class SerialWorker final : private juce::Thread
{
public:
    explicit SerialWorker (const juce::String& threadName);
    ~SerialWorker() override;

    /** Queues the job (an empty one is ignored). */
    void addJob (std::function<void()> job);

    /** Drops the jobs not yet started and waits until the running one has ended. Not from a job. */
    void removeAllJobs();

    /** The jobs queued or running. */
    int getNumJobs() const;

    /** The turns of the thread's loop: one for each job it took and one to end; none while it waits. */
    int getLoopTurns() const;

    SerialWorker (const SerialWorker&) = delete;
    SerialWorker& operator= (const SerialWorker&) = delete;

private:
    void run() override;

    mutable std::mutex lock;
    std::condition_variable wake, jobEnded;
    std::deque<std::function<void()>> jobs;
    bool running = false, exiting = false, started = false;
    int turns = 0;
};
} // namespace kavrodaw
