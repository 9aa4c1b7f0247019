#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

namespace kavrodaw::transcription
{
/** How a job is transcribed. */
enum class TranscriptionMode
{
    studio = 1, // cloud
    smart = 2,  // automatic choice
    fast = 3    // local
};

/** What the audio is expected to hold. */
enum class InstrumentType
{
    monophonic = 0,
    polyphonic = 1,
    percussion = 2,
    noHint = 3
};

enum class JobState
{
    queued = 0,
    running = 1,
    completed = 2,
    failed = 3,
    cancelled = 4
};

struct TranscribedNote
{
    int pitch = 60;
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    float velocity = 0.8f;
    float confidence = 1.0f;
};

struct PitchBendPoint
{
    double timeSeconds = 0.0;
    float value = 0.0f;
};

struct PercussionHit
{
    double timeSeconds = 0.0;
    int noteNumber = 36;
    float velocity = 0.8f;
};

/** The outcome of one job. */
struct TranscriptionResult
{
    bool success = false;
    juce::String errorMessage;
    std::vector<TranscribedNote> notes;
    std::vector<PitchBendPoint> pitchBends;
    std::vector<PercussionHit> percussionHits;
    juce::String provider;
    int passes = 0;
    bool usedLocalFallback = false;
    juce::String errorCode;
    juce::String requestId;
};

/** Runs audio-to-MIDI jobs. Both callbacks of a job come on the message thread. */
class TranscriptionController
{
public:
    using ProgressCallback = std::function<void (juce::uint64 jobId, float fraction, JobState, const juce::String& message)>;
    using CompletionCallback = std::function<void (juce::uint64 jobId, const TranscriptionResult&)>;

    virtual ~TranscriptionController() = default;

    /** Queues a job for the audio range and returns its id. */
    virtual juce::uint64 submit (const juce::File& audio, const juce::String& clipName, const juce::String& clipId,
                                 TranscriptionMode mode, InstrumentType instrument, double bpm, double offsetSeconds,
                                 double durationSeconds, ProgressCallback onProgress, CompletionCallback onComplete) = 0;
};

/** The controller of a build without a transcription engine: every job fails at
    once (its completion is posted to the message thread), with an error text
    and no error code.
*/
class UnavailableTranscriptionController final : public TranscriptionController
{
public:
    static constexpr const char* errorText = "Audio-to-MIDI transcription is not available in this build.";

    juce::uint64 submit (const juce::File&, const juce::String&, const juce::String&, TranscriptionMode, InstrumentType,
                         double, double, double, ProgressCallback, CompletionCallback onComplete) override
    {
        const auto id = ++lastJobId;
        TranscriptionResult result;
        result.errorMessage = errorText;
        juce::MessageManager::callAsync ([id, result, onComplete = std::move (onComplete)]
        {
            if (onComplete != nullptr)
                onComplete (id, result);
        });
        return id;
    }

private:
    juce::uint64 lastJobId = 0;
};
} // namespace kavrodaw::transcription
