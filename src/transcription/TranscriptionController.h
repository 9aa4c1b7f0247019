#pragma once

#include "transcription/MidiResultManager.h"
#include "transcription/TranscriptionEngine.h"

#include <map>
#include <memory>

namespace kavrodaw::transcription
{
/** The editor's entry to audio-to-MIDI: submits jobs to its engine, tracks
    them by handle, cancels by clip and keeps every successful result as a
    version of its clip. Call it on the message thread; its callbacks come there.
*/
class TranscriptionController final
{
public:
    using ProgressCallback = std::function<void (juce::uint64 handle, float progress, JobState state, const juce::String& message)>;
    using CompletionCallback = std::function<void (juce::uint64 handle, const TranscriptionResult& result)>;

    struct JobInfo
    {
        juce::uint64 handle = 0;
        juce::uint64 engineJobId = 0;
        juce::String clipName;
        juce::String clipId;
        TranscriptionMode mode = TranscriptionMode::Studio;
        JobState state = JobState::Queued;
        float progress = 0.0f;
        juce::String statusMessage;
        ProgressCallback onProgress;
        CompletionCallback onComplete;
    };

    TranscriptionController();
    ~TranscriptionController();

    void addProvider (std::unique_ptr<CloudProvider> provider);
    bool hasConfiguredProvider() const;

    juce::uint64 submit (const juce::File& audioFile, const juce::String& clipName, const juce::String& clipId,
                         TranscriptionMode mode, InstrumentType instrumentType, double bpm, double offsetSeconds,
                         double durationSeconds, ProgressCallback onProgress, CompletionCallback onComplete);

    void cancel (juce::uint64 handle);
    void cancelByClipId (const juce::String& clipId);
    void cancelAll();

    std::vector<JobInfo> getActiveJobs() const;
    bool isClipTranscribing (const juce::String& clipId) const;

    MidiResultManager& getResultManager() noexcept { return resultManager; }
    TranscriptionEngine& getEngine() noexcept { return *engine; }

    void onJobProgress (juce::uint64 handle, float progress, JobState state, const juce::String& message);
    void onJobComplete (juce::uint64 handle, const TranscriptionResult& result);

private:
    void cancelEntry (JobInfo& job, juce::uint64& engineJobToCancel);

    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::unique_ptr<TranscriptionEngine> engine;
    MidiResultManager resultManager;
    juce::CriticalSection jobsLock;
    std::map<juce::uint64, JobInfo> jobs;

    JUCE_DECLARE_NON_COPYABLE (TranscriptionController)
};
} // namespace kavrodaw::transcription
