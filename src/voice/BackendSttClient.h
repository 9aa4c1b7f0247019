#pragma once

#include "voice/VoiceRequestWorker.h"

#include <atomic>
#include <functional>
#include <memory>

namespace kavrodaw::voice
{
/** Turns one utterance into text through the backend's speech-to-text job: the
    samples go up as a base64 16-bit mono WAV with the language "en", the job's
    events are followed to their end and the result reaches the caller on the
    message thread, once per request, unless the client is gone by then.

    One request at a time: a new one cancels the running one first and waits for
    it (bounded); so does destruction. A cancel ends a connect or a stream at once.
*/
class BackendSttClient final
{
public:
    struct Result
    {
        bool success = false;
        juce::String text;  // trimmed; empty on failure
        juce::String error; // for the user; empty on success
    };

    static constexpr const char* jobPath = "/inference/runpod/stt";
    static constexpr int defaultTimeoutMs = 300000;

    /** Longest transcript passed on, in characters: the assistant's own limit for a command. */
    static constexpr int maxTranscriptChars = 2000;
    /** The error of a job that heard no words: nothing failed, nobody spoke. */
    static constexpr const char* noTextError = "Backend STT returned no text";

    BackendSttClient();
    ~BackendSttClient();

    /** Copies the samples during the call and starts the request. numSamples must not be negative. */
    void transcribe (const float* samples, int numSamples, int sampleRate, std::function<void (const Result&)> onComplete);

    /** Any thread; returns at once. The running request then ends with "Cancelled.". */
    void cancel();

    /** The bound on connecting and on any silence of the job's stream (300000 ms by default). */
    void setRequestTimeoutMs (int timeoutMs) { requestTimeoutMs.store (juce::jmax (1, timeoutMs)); }

    /** The result for a job's output: its "error" text, or its "text" with control
        characters and bracketed tags ("[BLANK_AUDIO]", "<|nospeech|>") removed, cut
        to maxTranscriptChars and trimmed. */
    static Result parseWorkerOutput (const juce::var& output);

    static juce::String formatUserFacingError (const juce::String& code, const juce::String& message);

    /** A 16-bit mono PCM WAV of the samples, 44 + 2N bytes; each sample clamped to
        plus or minus one and scaled by 32767 toward zero. */
    static juce::MemoryBlock encodeWav (const float* samples, int numSamples, int sampleRate);

    /** {"audio_b64": the WAV in standard base64, "language": "en"}. */
    static juce::String buildRequestBody (const float* samples, int numSamples, int sampleRate);

private:
    VoiceRequestWorker worker;
    std::atomic<int> requestTimeoutMs { defaultTimeoutMs };
    std::shared_ptr<int> aliveToken = std::make_shared<int> (0);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackendSttClient)
};
} // namespace kavrodaw::voice
