#include "transcription/TranscriptionController.h"

namespace kavrodaw::transcription
{
namespace
{
std::atomic<juce::uint64>& nextHandle()
{
    static std::atomic<juce::uint64> counter { 1 };
    return counter;
}
} // namespace

TranscriptionController::TranscriptionController() : engine (std::make_unique<TranscriptionEngine>()) {}

TranscriptionController::~TranscriptionController()
{
    alive->store (false);
    engine.reset(); // cancels everything and waits for the worker
}

void TranscriptionController::addProvider (std::unique_ptr<CloudProvider> provider)
{
    engine->addProvider (std::move (provider));
}

bool TranscriptionController::hasConfiguredProvider() const
{
    return engine->hasConfiguredProvider();
}

juce::uint64 TranscriptionController::submit (const juce::File& audioFile, const juce::String& clipName,
                                              const juce::String& clipId, TranscriptionMode mode,
                                              InstrumentType instrumentType, double bpm, double offsetSeconds,
                                              double durationSeconds, ProgressCallback onProgress,
                                              CompletionCallback onComplete)
{
    TranscriptionRequest request;
    request.audioFile = audioFile;
    request.mode = mode;
    request.instrumentType = instrumentType;
    request.bpm = sanitiseBpm (bpm);
    request.clipId = clipId;
    request.offsetSeconds = offsetSeconds;
    request.durationSeconds = durationSeconds;

    const auto handle = nextHandle().fetch_add (1);
    {
        const juce::ScopedLock sl (jobsLock);
        JobInfo info;
        info.handle = handle;
        info.clipName = clipName;
        info.clipId = clipId;
        info.mode = mode;
        info.onProgress = std::move (onProgress);
        info.onComplete = std::move (onComplete);
        jobs.emplace (handle, std::move (info));
    }

    const auto engineId = engine->submitJob (
        request,
        [this, flag = alive, handle] (float progress, JobState state, const juce::String& message)
        {
            if (flag->load())
                onJobProgress (handle, progress, state, message);
        },
        [this, flag = alive, handle] (const TranscriptionResult& result)
        {
            if (flag->load())
                onJobComplete (handle, result);
        });

    const juce::ScopedLock sl (jobsLock);
    if (const auto found = jobs.find (handle); found != jobs.end())
        found->second.engineJobId = engineId;
    return handle;
}

void TranscriptionController::cancelEntry (JobInfo& job, juce::uint64& engineJobToCancel)
{
    job.state = JobState::Cancelled;
    engineJobToCancel = job.engineJobId;
}

void TranscriptionController::cancel (juce::uint64 handle)
{
    juce::uint64 engineId = 0;
    {
        const juce::ScopedLock sl (jobsLock);
        const auto found = jobs.find (handle);
        if (found == jobs.end() || isTerminal (found->second.state))
            return;
        cancelEntry (found->second, engineId);
    }
    if (engineId != 0)
        engine->cancelJob (engineId);
}

void TranscriptionController::cancelByClipId (const juce::String& clipId)
{
    juce::uint64 engineId = 0;
    {
        const juce::ScopedLock sl (jobsLock);
        const auto found = std::find_if (jobs.begin(), jobs.end(), [&clipId] (const auto& entry)
                                         { return entry.second.clipId == clipId && ! isTerminal (entry.second.state); });
        if (found == jobs.end())
            return;
        cancelEntry (found->second, engineId);
    }
    if (engineId != 0)
        engine->cancelJob (engineId);
}

void TranscriptionController::cancelAll()
{
    engine->cancelAll();
    const juce::ScopedLock sl (jobsLock);
    for (auto& entry : jobs)
        entry.second.state = JobState::Cancelled;
}

std::vector<TranscriptionController::JobInfo> TranscriptionController::getActiveJobs() const
{
    const juce::ScopedLock sl (jobsLock);
    std::vector<JobInfo> active;
    for (const auto& entry : jobs)
        if (! isTerminal (entry.second.state))
            active.push_back (entry.second);
    return active;
}

bool TranscriptionController::isClipTranscribing (const juce::String& clipId) const
{
    const juce::ScopedLock sl (jobsLock);
    return std::any_of (jobs.begin(), jobs.end(), [&clipId] (const auto& entry)
                        { return entry.second.clipId == clipId && ! isTerminal (entry.second.state); });
}

void TranscriptionController::onJobProgress (juce::uint64 handle, float progress, JobState state, const juce::String& message)
{
    ProgressCallback callback;
    {
        const juce::ScopedLock sl (jobsLock);
        const auto found = jobs.find (handle);
        if (found == jobs.end())
            return;
        auto& job = found->second;
        // A report that arrives late never brings a finished or cancelled job back to life.
        if (isTerminal (job.state))
            return;
        job.progress = progress;
        job.state = state;
        job.statusMessage = message;
        callback = job.onProgress;
    }
    if (callback != nullptr)
        callback (handle, progress, state, message);
}

void TranscriptionController::onJobComplete (juce::uint64 handle, const TranscriptionResult& result)
{
    CompletionCallback callback;
    juce::String clipId;
    {
        const juce::ScopedLock sl (jobsLock);
        const auto found = jobs.find (handle);
        if (found == jobs.end())
            return;
        auto& job = found->second;
        if (job.state != JobState::Cancelled)
            job.state = result.success ? JobState::Completed : JobState::Failed;
        job.progress = 1.0f;
        clipId = job.clipId;
        callback = job.onComplete;
    }
    if (result.success && clipId.isNotEmpty())
        resultManager.addVersion (clipId, result);
    if (callback != nullptr)
        callback (handle, result);
    juce::MessageManager::callAsync ([this, flag = alive, handle]
    {
        if (! flag->load())
            return;
        const juce::ScopedLock sl (jobsLock);
        jobs.erase (handle);
    });
}
} // namespace kavrodaw::transcription
