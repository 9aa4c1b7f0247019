#pragma once

#include "model/MidiNote.h"

#include <atomic>
#include <functional>
#include <vector>

namespace kavrodaw::cloud
{
class SseConsumer;
}

namespace kavrodaw::ai
{
/** One generated track of a loop job. */
struct LoopBatchTrackResult
{
    int trackIndex = -1;
    juce::String name;
    juce::String role;
    std::vector<model::MidiNote> notes;
};

/** How a loop job ended. */
struct LoopBatchResult
{
    bool success = false;
    juce::String errorCode;
    juce::String userMessage;
    std::vector<LoopBatchTrackResult> tracks;
    juce::String summary;
    int tracksCompleted = 0;
    int tracksFailed = 0;
};

using LoopTrackProgress = std::function<void (int trackIndex, const juce::String& trackName,
                                              const juce::String& stage, int percent)>;

/** The event handler of one loop job: progress, one "track" event per
    generated track, "result" (counts, summary), "done" and "error".
*/
struct LoopBatchAggregator
{
    void operator() (const juce::String& eventName, const juce::String& data);

    bool gotResult = false;
    bool gotDone = false;
    juce::String errorCode;
    juce::String errorMessage;
    std::vector<LoopBatchTrackResult> tracks;
    juce::String summary;
    int tracksCompleted = 0;
    int tracksFailed = 0;
    juce::String requestId;
    LoopTrackProgress onProgress;
    kavrodaw::cloud::SseConsumer* consumer = nullptr;
};

/** Sends a checked loop plan to the backend's multi-track loop job and collects
    the generated tracks. Static and blocking (the caller's thread); a caller's
    cancel flag is watched every 50 ms and cuts the stream.
*/
class LoopBatchClient final
{
public:
    using SubmitHook = std::function<LoopBatchResult (const juce::var& plan)>;

    static LoopBatchResult submit (const juce::var& plan, const LoopTrackProgress& onTrackProgress,
                                   const std::atomic<bool>* cancelFlag, int timeoutMs);

    /** {"loop_plan": plan}. */
    static juce::String buildRequestJson (const juce::var& plan);

    static std::vector<model::MidiNote> parseNotes (const juce::var& notesValue);
    static LoopBatchTrackResult parseTrackEvent (const juce::String& dataText);

    static juce::String getStatusString();
    static juce::String formatUserFacingError (const juce::String& code, const juce::String& message);

    /** While set, submit returns the hook's result and does nothing else. */
    static void setSubmitHook (SubmitHook hook);
    static void clearSubmitHook();

private:
    LoopBatchClient() = delete;
};
} // namespace kavrodaw::ai
