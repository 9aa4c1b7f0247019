#include "backend/JobRunner.h"
#include "app/JsonWriter.h"

namespace kavrodaw::backend
{
namespace
{
    std::string sseEvent (const std::string& event, const std::string& data)
    {
        return "event: " + event + "\ndata: " + data + "\n\n";
    }

    constexpr int hangUpCheckMs = 200;
} // namespace

void Job::emit (const std::string& event, const juce::var& data)
{
    const auto text = sseEvent (event, JsonWriter::toString (data, true, 15).toStdString());
    {
        std::lock_guard<std::mutex> guard (lock);
        if (finished)
            return;
        events.push_back (text);
    }
    changed.notify_all();
}

void Job::finish()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        finished = true;
        canceller = nullptr;
    }
    changed.notify_all();
}

void Job::cancel()
{
    std::function<void()> toCall;
    {
        std::lock_guard<std::mutex> guard (lock);
        if (cancelled.exchange (true) || finished)
            return;
        toCall = canceller;
    }
    if (toCall)
        toCall();
    changed.notify_all();
}

void Job::setCanceller (std::function<void()> c)
{
    bool callNow = false;
    {
        std::lock_guard<std::mutex> guard (lock);
        canceller = std::move (c);
        callNow = cancelled && canceller;
    }
    // A cancel that came first still reaches the new request.
    if (callNow)
        canceller();
}

bool Job::take (std::string& out, int waitMs)
{
    std::unique_lock<std::mutex> guard (lock);
    if (events.empty() && ! finished)
        changed.wait_for (guard, std::chrono::milliseconds (waitMs));
    while (! events.empty())
    {
        out += events.front();
        events.pop_front();
    }
    return ! (finished && out.empty());
}

void Job::wake()
{
    changed.notify_all();
}

JobStream::JobStream (std::shared_ptr<Job> j, int keepAlive) : job (std::move (j)), keepAliveMs (keepAlive) {}

bool JobStream::next (std::string& out, const std::function<bool()>& peerGone)
{
    if (ended)
        return false;
    for (;;)
    {
        if (stopping)
        {
            job->cancel();
            out += sseEvent ("error", R"({"code": "service_stopping", "error": "The local Kavro service is stopping."})");
            ended = true;
            return true;
        }
        if (! job->take (out, std::min (hangUpCheckMs, keepAliveMs)))
        {
            ended = true;
            return false;
        }
        if (! out.empty())
        {
            lastWriteMs = juce::Time::getMillisecondCounter();
            return true;
        }
        if (peerGone())
        {
            job->cancel();
            ended = true;
            return false;
        }
        if (juce::Time::getMillisecondCounter() - lastWriteMs >= (juce::uint32) keepAliveMs)
        {
            out += ": keep-alive\n\n";
            lastWriteMs = juce::Time::getMillisecondCounter();
            return true;
        }
    }
}

void JobStream::finished()
{
    // The connection is gone, whether or not the job was done: work still running is of no use now.
    job->cancel();
}

void JobStream::stopSoon()
{
    stopping = true;
    job->wake();
}

JobRunner::JobRunner (int workerCount, int waiting) : maxWaiting (waiting)
{
    for (int i = 0; i < workerCount; ++i)
        workers.emplace_back ([this] { workerLoop(); });
}

JobRunner::~JobRunner()
{
    stop();
}

std::shared_ptr<Job> JobRunner::submit (Work work)
{
    auto job = std::make_shared<Job>();
    {
        std::lock_guard<std::mutex> guard (lock);
        if (stopping || (int) queue.size() >= maxWaiting)
            return nullptr;
        queue.push_back ({ job, std::move (work) });
    }
    wakeWorker.notify_one();
    return job;
}

void JobRunner::workerLoop()
{
    for (;;)
    {
        Entry entry;
        {
            std::unique_lock<std::mutex> guard (lock);
            wakeWorker.wait (guard, [this] { return stopping || ! queue.empty(); });
            if (stopping && queue.empty())
                return;
            entry = std::move (queue.front());
            queue.pop_front();
            running.erase (std::remove_if (running.begin(), running.end(), [] (const auto& w) { return w.expired(); }), running.end());
            running.push_back (entry.job);
        }
        // Work that was cancelled while it waited still runs, to see the cancel and record it.
        entry.work (*entry.job);
        entry.job->finish();
    }
}

void JobRunner::stop()
{
    std::vector<std::shared_ptr<Job>> toCancel;
    {
        std::lock_guard<std::mutex> guard (lock);
        if (stopping && workers.empty())
            return;
        stopping = true;
        for (auto& e : queue)
            toCancel.push_back (e.job);
        for (auto& w : running)
            if (auto j = w.lock())
                toCancel.push_back (j);
    }
    for (auto& j : toCancel)
        j->cancel();
    wakeWorker.notify_all();
    for (auto& t : workers)
        if (t.joinable())
            t.join();
    workers.clear();
}
} // namespace kavrodaw::backend
