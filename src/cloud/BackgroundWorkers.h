#pragma once

#include "cloud/HttpStream.h"

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace kavrodaw::cloud
{
/** The process-wide set of the clients' fire-and-forget workers (language-model
    requests, searches, preview downloads). Each worker gets a canceller for its
    requests; quitting cancels them all and waits for them in bounded time.
*/
class BackgroundWorkers final
{
public:
    using Job = std::function<void (RequestCanceller& canceller)>;

    /** How long quitting waits for the workers (the framework's shutdown objects call shutdown). */
    static constexpr int quitTimeoutMs = 3000;

    static BackgroundWorkers& getInstance();

    /** Runs the job on a new thread. False (and the job not run) after shutdown. Any thread. */
    bool start (const juce::String& threadName, Job job);

    /** Cancels every worker's requests and waits up to timeoutMs for them to end;
        later starts are refused. True when all ended in time. Message thread, at quit.
    */
    bool shutdown (int timeoutMs);

    /** The number of workers still running. */
    int getNumRunning() const;

    /** Accepts work again after a shutdown; for tests. */
    void resetForTesting();

private:
    BackgroundWorkers() = default;
    ~BackgroundWorkers();

    struct Worker
    {
        std::thread thread;
        RequestCanceller canceller;
        bool finished = false;
    };

    void joinFinishedLocked (std::unique_lock<std::mutex>& guard);

    mutable std::mutex lock;
    std::condition_variable workerEnded;
    std::list<std::unique_ptr<Worker>> workers;
    bool shutDown = false;
    bool quitSentinelMade = false;
};
} // namespace kavrodaw::cloud
