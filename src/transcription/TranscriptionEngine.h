#pragma once

#include "app/JobControl.h"
#include "transcription/CloudProvider.h"
#include "transcription/RefinementEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

namespace kavrodaw::transcription
{
/** The worker thread "TranscriptionEngine": runs queued audio-to-MIDI jobs one
    at a time, in submission order. Progress and the one result of each job are
    posted to the message thread as copies.
*/
class TranscriptionEngine final : private juce::Thread
{
public:
    using ProgressCallback = std::function<void (float progress, JobState state, const juce::String& message)>;
    using CompletionCallback = std::function<void (const TranscriptionResult& result)>;

    struct Job
    {
        juce::uint64 id = 0;
        TranscriptionRequest request;
        juce::AudioBuffer<float> audio;
        double sampleRate = 44100.0;
        ProgressCallback onProgress;
        CompletionCallback onComplete;
        /** The job's handle: its cancel token (which also cancels the providers' calls) and its outcome. */
        std::shared_ptr<JobControl> control;
    };

    TranscriptionEngine();
    /** Cancels everything, wakes the worker and waits for it: the running job
        stops at its next check of the cancel flag.
    */
    ~TranscriptionEngine() override;

    void addProvider (std::unique_ptr<CloudProvider> provider);
    bool hasConfiguredProvider() const;

    juce::uint64 submitJob (const TranscriptionRequest& request, ProgressCallback onProgress, CompletionCallback onComplete);
    juce::uint64 submitBuffer (const juce::AudioBuffer<float>& buffer, double sampleRate, const TranscriptionRequest& request,
                               ProgressCallback onProgress, CompletionCallback onComplete);

    /** Drops a queued job (its callbacks never run), or cancels the running job when it has this id.
        A finished, unknown or already cancelled job is left alone; a cancelled job reports once. */
    void cancelJob (juce::uint64 id);
    /** Drops every queued job and cancels the running one. */
    void cancelAll();
    int getQueueSize() const;

    juce::File getOutputDirectory() const;
    /** Where the MIDI files go; by default "KavroDAW/transcription" in the user application-data folder. */
    void setOutputDirectory (const juce::File& folder);

    static juce::String classifyCloudFailure (const juce::String& errorText);

    /** The material a job is transcribed as and how sure that is: the stem's type, the caller's
        choice, or (for "Unknown") the classifier's decision on the first ten seconds.
    */
    struct InstrumentChoice
    {
        InstrumentType type = InstrumentType::Unknown;
        float confidence = 0.0f;
    };
    static InstrumentChoice chooseInstrument (const juce::AudioBuffer<float>& audio, double sampleRate,
                                              const TranscriptionRequest& request);

    /** What a Local job runs once its type is known: the on-device transcriber and the local post-processing. */
    static TranscriptionResult transcribeOnDevice (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                   InstrumentType type, const TranscriptionRequest& request,
                                                   const std::atomic<bool>* cancel = nullptr);

    static constexpr const char* cancelledText = "Cancelled";
    static constexpr const char* cloudUnavailableText = "Cloud transcription is currently unavailable.";

private:
    void run() override;
    TranscriptionResult processJob (Job& job);
    void postProgress (const Job& job, float progress, JobState state, const juce::String& message) const;
    bool loadAudio (Job& job);
    TranscriptionResult runLocalFallback (Job& job, InstrumentType type);
    TranscriptionResult runCloudPipeline (Job& job, InstrumentType type);
    void writeMidiFile (TranscriptionResult& result, const Job& job);
    void cancelRunning();
    /** Ends the job's handle with the result's outcome (a raised token makes it cancelled) and
        gives back the result to report: the one cancelled result when the job ended cancelled. */
    static TranscriptionResult finishJob (const Job& job, TranscriptionResult result);
    juce::uint64 enqueue (Job job);

    juce::CriticalSection queueLock;
    std::vector<Job> queue;
    juce::WaitableEvent wakeEvent;
    std::atomic<bool> busy { false };
    std::atomic<juce::uint64> nextJobId { 1 };
    std::shared_ptr<JobControl> running; // under queueLock
    std::vector<std::unique_ptr<CloudProvider>> providers;
    ModelSelector modelSelector;
    RefinementEngine refinementEngine;
    mutable juce::CriticalSection outputLock;
    juce::File outputDirectory;

    JUCE_DECLARE_NON_COPYABLE (TranscriptionEngine)
};
} // namespace kavrodaw::transcription
