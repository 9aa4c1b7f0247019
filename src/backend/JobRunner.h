#pragma once

#include "net/HttpServer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavrodaw::backend
{
/** One running job: its work posts server-sent events, its stream reads them. */
class Job final
{
public:
    /** Queues one event; data is written as one line of JSON. */
    void emit (const std::string& event, const juce::var& data);

    /** No more events will come. */
    void finish();

    /** Asks the work to stop (the client hung up, or the service stops); any thread. */
    void cancel();
    bool isCancelled() const noexcept { return cancelled; }

    /** What cancel also calls, e.g. to abort the upstream request in flight; cleared with an empty function. */
    void setCanceller (std::function<void()> canceller);

    /** Waits at most waitMs for events; appends those queued to out. False once finished and drained. */
    bool take (std::string& out, int waitMs);

    /** Wakes a waiting take (for the service's stop). */
    void wake();

private:
    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> events;
    bool finished = false;
    std::atomic<bool> cancelled { false };
    std::function<void()> canceller;
};

/** The server-sent-event body of one job: its events as they come, ": keep-alive"
    after every keepAliveMs of silence, a cancel of the job when the client hangs
    up, and an "error" event when the service stops.
*/
class JobStream final : public net::ResponseStream
{
public:
    JobStream (std::shared_ptr<Job> job, int keepAliveMs);

    bool next (std::string& out, const std::function<bool()>& peerGone) override;
    void finished() override;
    void stopSoon() override;

private:
    std::shared_ptr<Job> job;
    const int keepAliveMs;
    std::atomic<bool> stopping { false };
    bool ended = false;
    juce::uint32 lastWriteMs = juce::Time::getMillisecondCounter();
};

/** A bounded pool: a fixed number of workers and a bounded queue of jobs waiting for one. */
class JobRunner final
{
public:
    using Work = std::function<void (Job&)>;

    JobRunner (int workers, int maxWaiting);
    ~JobRunner();

    /** Queues the work; nullptr when the queue is full or the runner stopped. The job is finished after the work
        returns. Work cancelled while it waited still runs and finds isCancelled set. */
    std::shared_ptr<Job> submit (Work work);

    /** Cancels every job, queued or running, and joins the workers. */
    void stop();

private:
    struct Entry
    {
        std::shared_ptr<Job> job;
        Work work;
    };

    const int maxWaiting;
    std::mutex lock;
    std::condition_variable wakeWorker;
    std::deque<Entry> queue;
    std::vector<std::weak_ptr<Job>> running;
    std::vector<std::thread> workers;
    bool stopping = false;

    void workerLoop();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JobRunner)
};
} // namespace kavrodaw::backend
