#include "generation/GenerationQueueManager.h"

#include "app/Logger.h"

namespace kavrodaw::generation
{
namespace
{
    constexpr int stopSliceMs = 50;
} // namespace

GenerationQueueManager::GenerationQueueManager (GenerationRouter& routerToUse)
    : juce::Thread ("GenerationQueue"), // the system keeps 15 characters of a thread's name
      router (routerToUse),
      self (std::make_shared<GenerationQueueManager*> (this))
{
}

GenerationQueueManager::~GenerationQueueManager()
{
    stopProcessing();
    // Every backend call can be cancelled, so a thread past the bounded wait ends
    // soon; it is waited for, never killed, while the cancel is repeated.
    while (isThreadRunning())
    {
        router.cancelInFlightGeneration();
        waitForThreadToExit (stopSliceMs);
    }
    self.reset();
}

bool GenerationQueueManager::startProcessing()
{
    return startThread();
}

void GenerationQueueManager::stopProcessing()
{
    if (! isThreadRunning())
        return;

    signalThreadShouldExit();
    wake.signal();
    // The cancel is repeated while waiting: a call that began just after one cancel meets the next.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) stopWaitMs;
    while (isThreadRunning() && juce::Time::getMillisecondCounter() < deadline)
    {
        router.cancelInFlightGeneration();
        waitForThreadToExit (stopSliceMs);
    }
    if (isThreadRunning())
        Logger::warning ("GenerationQueueManager: the running job did not end within " + juce::String (stopWaitMs) + " ms");
}

juce::String GenerationQueueManager::submitJob (const GenerationRequest& request)
{
    GenerationJob job;
    job.request = request;
    if (job.request.requestId.isEmpty())
        job.request.requestId = juce::Uuid().toString();
    const auto id = job.request.requestId;
    {
        const juce::ScopedLock guard (jobsLock);
        jobs.push_back (std::move (job));
    }
    wake.signal();
    return id;
}

bool GenerationQueueManager::cancelJob (const juce::String& jobId)
{
    const juce::ScopedLock guard (jobsLock);
    for (auto& job : jobs)
    {
        if (job.request.requestId == jobId)
        {
            if (job.status != GenerationJobStatus::Queued)
                return false;
            job.status = GenerationJobStatus::Cancelled;
            return true;
        }
    }
    return false;
}

void GenerationQueueManager::cancelRunningJob()
{
    router.cancelInFlightGeneration();
    Logger::info ("GenerationQueueManager: cancelRunningJob (HTTP cancel sent)");
}

int GenerationQueueManager::getQueueSize() const
{
    const juce::ScopedLock guard (jobsLock);
    int n = 0;
    for (const auto& job : jobs)
        n += job.status == GenerationJobStatus::Queued ? 1 : 0;
    return n;
}

bool GenerationQueueManager::isJobRunning() const
{
    const juce::ScopedLock guard (jobsLock);
    for (const auto& job : jobs)
        if (job.status == GenerationJobStatus::Running)
            return true;
    return false;
}

bool GenerationQueueManager::getNextJob (GenerationJob& out)
{
    const juce::ScopedLock guard (jobsLock);
    for (auto& job : jobs)
    {
        if (job.status == GenerationJobStatus::Queued)
        {
            job.status = GenerationJobStatus::Running;
            out = job;
            return true;
        }
    }
    return false;
}

void GenerationQueueManager::completeJob (const juce::String& jobId, const GenerationResult& result)
{
    const juce::ScopedLock guard (jobsLock);
    for (auto& job : jobs)
    {
        if (job.request.requestId == jobId)
        {
            job.result = result;
            job.status = result.success ? GenerationJobStatus::Completed : GenerationJobStatus::Failed;
            return;
        }
    }
}

void GenerationQueueManager::post (std::function<void (GenerationQueueManager&)> call)
{
    std::weak_ptr<GenerationQueueManager*> weak = self;
    juce::MessageManager::callAsync ([weak, call = std::move (call)]
    {
        // The queue is destroyed on the message thread, so it cannot go while this runs.
        if (const auto alive = weak.lock())
            call (**alive);
    });
}

void GenerationQueueManager::notifyJobStarted (const juce::String& jobId)
{
    post ([jobId] (GenerationQueueManager& queue)
    {
        if (auto callback = queue.onJobStarted)
            callback (jobId);
    });
}

void GenerationQueueManager::notifyJobComplete (const GenerationResult& result)
{
    post ([result] (GenerationQueueManager& queue)
    {
        if (auto callback = queue.onJobComplete)
            callback (result);
    });
}

void GenerationQueueManager::notifyQueueEmpty()
{
    post ([] (GenerationQueueManager& queue)
    {
        if (auto callback = queue.onQueueEmpty)
            callback();
    });
}

void GenerationQueueManager::run()
{
    while (! threadShouldExit())
    {
        GenerationJob job;
        if (! getNextJob (job))
        {
            // A submit or a stop signals; one that came before this wait is kept for it.
            wake.wait (-1);
            continue;
        }

        const auto id = job.request.requestId;
        Logger::info ("GenerationQueueManager: running job id=" + id);
        notifyJobStarted (id);

        auto result = threadShouldExit() ? GenerationResult() : router.generateWithBestAvailable (job.request);
        if (threadShouldExit())
            return; // the job stays Running and is not reported

        completeJob (id, result);
        notifyJobComplete (result);

        if (getQueueSize() == 0)
            notifyQueueEmpty();
    }
}
} // namespace kavrodaw::generation
