#pragma once

#include "cloud/HttpStream.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace kavrodaw::game
{
/** A cancellation flag shared by the jobs started under it: raising it reaches every
    one of them and none started after the owner installed a fresh one. */
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline CancelFlag makeCancelFlag() { return std::make_shared<std::atomic<bool>> (false); }

/** The worker threads of one owner (a client or a cache). Each job gets a canceller
    for its requests; cancelAll cuts every running request, and the destructor does
    that and then waits for every worker, so no job outlives its owner. Finished
    workers are joined whenever a new one starts. Any thread may start and cancel;
    destroy on the owner's thread, never from inside a job.
*/
class JobThreads final
{
public:
    using Job = std::function<void (cloud::RequestCanceller& canceller)>;

    JobThreads() = default;
    ~JobThreads();

    /** Runs the job on a new thread; false (the job not run) once the owner is being destroyed. */
    bool start (Job job);

    /** Cuts the requests of every running job (their own flags say whether to post anything). */
    void cancelAll();

    /** Jobs not yet finished. */
    int getNumRunning() const;

private:
    struct Worker
    {
        std::thread thread;
        cloud::RequestCanceller canceller;
        std::atomic<bool> finished { false };
    };

    void joinFinishedLocked();

    mutable std::mutex lock;
    std::list<std::unique_ptr<Worker>> workers;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JobThreads)
};
/** Jobs started under a shared cancellation flag: each job takes the flag current
    when it starts; cancelAll raises that flag, installs a fresh one and cuts every
    running job's requests. The destructor cancels and waits for the jobs. */
class CancellableJobs final
{
public:
    CancellableJobs() = default;
    ~CancellableJobs() { cancelAll(); }

    /** The flag a job started now takes. */
    CancelFlag currentFlag()
    {
        std::lock_guard<std::mutex> guard (flagLock);
        return flag;
    }

    void cancelAll()
    {
        {
            std::lock_guard<std::mutex> guard (flagLock);
            flag->store (true);
            flag = makeCancelFlag();
        }
        threads.cancelAll();
    }

    bool start (JobThreads::Job job) { return threads.start (std::move (job)); }
    int getNumRunning() const { return threads.getNumRunning(); }

private:
    std::mutex flagLock;
    CancelFlag flag = makeCancelFlag();
    JobThreads threads;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CancellableJobs)
};
} // namespace kavrodaw::game
