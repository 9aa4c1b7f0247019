#include "youtube/ImportManager.h"

#include "app/Logger.h"
#include "youtube/DependencyManager.h"

namespace kavrodaw::youtube
{
namespace
{
    constexpr int stopWaitMs = 5000;

    /** Runs one shared import job on a pool thread; the pool deletes this wrapper, the job lives on with its owners. */
    class PoolJob final : public juce::ThreadPoolJob
    {
    public:
        explicit PoolJob (std::shared_ptr<ImportJob> jobToRun) : juce::ThreadPoolJob (jobToRun->getJobName()), job (std::move (jobToRun)) {}

        JobStatus runJob() override
        {
            job->runJob();
            return jobHasFinished;
        }

    private:
        const std::shared_ptr<ImportJob> job;
    };

    std::string keyOf (const juce::String& videoId)
    {
        return videoId.toStdString();
    }
} // namespace

ImportManager::ImportManager (DependencyManager& dependencies) : ImportManager (dependencies, Options {})
{
}

ImportManager::ImportManager (DependencyManager& dependencies, Options optionsToUse)
    : dependencyManager (dependencies), options (optionsToUse)
{
}

ImportManager::~ImportManager()
{
    alive->store (false);
    stopTimer();
    {
        const std::lock_guard<std::mutex> held (lock);
        for (auto& [id, entry] : jobTable)
            entry.job->cancel();
    }
    jobPool.removeAllJobs (true, stopWaitMs);
}

juce::File ImportManager::importDir() const
{
    return ImportJob::getOutputPath();
}

juce::File ImportManager::getCachedWav (const juce::String& videoId) const
{
    if (! isValidVideoId (videoId))
        return {};
    const auto wav = importDir().getChildFile (videoId + ".wav");
    return wav.existsAsFile() && wav.getSize() > 1000 ? wav : juce::File();
}

juce::String ImportManager::startImport (const VideoResult& video, CompletionCallback onComplete)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto id = video.videoId;
    Logger::info ("ImportManager::startImport: videoId=" + id + " title=" + video.title);

    auto post = [alive = alive, onComplete] (const juce::String& videoId, const juce::File& wav, const juce::String& error, const juce::String& title)
    {
        if (onComplete)
            juce::MessageManager::callAsync ([alive, onComplete, videoId, wav, error, title]
                                             {
                                                 if (alive->load())
                                                     onComplete (videoId, wav, error, title);
                                             });
    };

    if (! isValidVideoId (id))
    {
        Logger::warning ("ImportManager::startImport: refused an invalid video id");
        post (id, {}, "Invalid video id", video.title);
        return {};
    }

    if (const auto cached = getCachedWav (id); cached != juce::File())
    {
        Logger::info ("ImportManager::startImport: cache hit -> " + cached.getFullPathName());
        post (id, cached, {}, video.title);
        return id;
    }

    {
        const std::lock_guard<std::mutex> held (lock);
        if (const auto found = jobTable.find (keyOf (id)); found != jobTable.end())
        {
            Logger::info ("ImportManager::startImport: dedup -- job already in progress for " + id);
            if (onComplete)
                found->second.waiting.push_back (std::move (onComplete));
            return id;
        }
    }

    Logger::info ("ImportManager::startImport: scheduling new ImportJob for " + id);
    auto job = std::make_shared<ImportJob> (id, video.title, dependencyManager, targetSampleRate, options.limits);
    job->onProgress = [this, alive = alive, id] (const ImportJob::Progress& progress)
    {
        if (alive->load())
            handleProgress (id, progress);
    };
    job->onComplete = [this, alive = alive] (const juce::String& videoId, const juce::File& wav, const juce::String& error,
                                             const juce::String& title)
    {
        if (alive->load())
            handleCompletion (videoId, wav, error, title);
    };

    {
        const std::lock_guard<std::mutex> held (lock);
        Entry entry { job, {} };
        if (onComplete)
            entry.waiting.push_back (std::move (onComplete));
        jobTable.emplace (keyOf (id), std::move (entry));
        snapshots.push_back ({ id, video.title, ImportJob::Queued, 0.0, "Queued", {} });
    }

    announceChange (true);
    jobPool.get().addJob (new PoolJob (job), true); // the pool deletes the wrapper when it has run
    return id;
}

bool ImportManager::cancelOne (const std::shared_ptr<ImportJob>& job, const juce::String& title)
{
    if (! job->cancelIfQueued())
        return false; // running: it ends by itself with "Cancelled"

    // It will never run, so its end is reported here, after the caller's call has returned.
    juce::MessageManager::callAsync ([this, alive = alive, id = job->getVideoId(), title]
                                     {
                                         if (! alive->load())
                                             return;
                                         handleProgress (id, { ImportJob::Cancelled, 0.0, "Cancelled", {} });
                                         handleCompletion (id, {}, "Cancelled", title);
                                     });
    return true;
}

void ImportManager::cancelImport (const juce::String& videoId)
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::shared_ptr<ImportJob> job;
    juce::String title;
    {
        const std::lock_guard<std::mutex> held (lock);
        const auto found = jobTable.find (keyOf (videoId));
        if (found == jobTable.end())
            return;
        job = found->second.job;
        for (const auto& snapshot : snapshots)
            if (snapshot.videoId == videoId)
                title = snapshot.title;
    }
    (void) cancelOne (job, title); // a running job answers through its own completion
}

void ImportManager::cancelAll()
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::StringArray ids;
    {
        const std::lock_guard<std::mutex> held (lock);
        for (const auto& [key, entry] : jobTable)
            ids.add (entry.job->getVideoId());
    }
    for (const auto& id : ids)
        cancelImport (id);
}

std::vector<ImportManager::ActiveJob> ImportManager::getJobs() const
{
    const std::lock_guard<std::mutex> held (lock);
    return snapshots;
}

bool ImportManager::hasActiveJobs() const
{
    const std::lock_guard<std::mutex> held (lock);
    return ! jobTable.empty();
}

void ImportManager::handleProgress (const juce::String& videoId, const ImportJob::Progress& progress)
{
    updateSnapshot (videoId, progress.stage, progress.progress, progress.message, {}, progress.title);
    announceChange (false);
}

void ImportManager::handleCompletion (const juce::String& videoId, const juce::File& wav, const juce::String& error,
                                      const juce::String& title)
{
    {
        const std::lock_guard<std::mutex> held (lock);
        if (jobTable.find (keyOf (videoId)) == jobTable.end())
            return; // already reported (a cancelled queued job)
    }

    if (error.isEmpty())
        updateSnapshot (videoId, ImportJob::Complete, 1.0, "Complete", wav, title);
    else
        updateSnapshot (videoId, ImportJob::Failed, 0.0, error, wav, title);

    const auto waiting = removeJob (videoId);
    announceChange (true);

    for (const auto& callback : waiting)
        callback (videoId, wav, error, title);
}

void ImportManager::updateSnapshot (const juce::String& videoId, ImportJob::Stage stage, double progress, const juce::String& message,
                                    const juce::File& file, const juce::String& title)
{
    const std::lock_guard<std::mutex> held (lock);
    for (auto& snapshot : snapshots)
    {
        if (snapshot.videoId != videoId)
            continue;
        snapshot.stage = stage;
        snapshot.progress = progress;
        snapshot.statusMessage = message;
        if (title.isNotEmpty())
            snapshot.title = title;
        if (file != juce::File())
            snapshot.outputFile = file;
        return;
    }
}

std::vector<ImportManager::CompletionCallback> ImportManager::removeJob (const juce::String& videoId)
{
    const std::lock_guard<std::mutex> held (lock);
    std::vector<CompletionCallback> waiting;
    if (const auto found = jobTable.find (keyOf (videoId)); found != jobTable.end())
    {
        waiting = std::move (found->second.waiting);
        jobTable.erase (found);
    }
    snapshots.erase (std::remove_if (snapshots.begin(), snapshots.end(),
                                     [&videoId] (const ActiveJob& snapshot)
                                     {
                                         return snapshot.videoId == videoId && snapshot.stage >= ImportJob::Complete;
                                     }),
                     snapshots.end());
    return waiting;
}

void ImportManager::announceChange (bool atOnce)
{
    const auto now = juce::Time::getMillisecondCounter();
    const auto sinceLast = (int) (now - lastChangeAt);
    if (atOnce || sinceLast >= options.changeIntervalMs)
    {
        stopTimer();
        lastChangeAt = now;
        sendChangeMessage();
    }
    else if (! isTimerRunning())
    {
        startTimer (std::max (1, options.changeIntervalMs - sinceLast));
    }
}

void ImportManager::timerCallback()
{
    stopTimer();
    lastChangeAt = juce::Time::getMillisecondCounter();
    sendChangeMessage();
}
} // namespace kavrodaw::youtube
