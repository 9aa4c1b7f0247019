#pragma once

#include "voice/VoiceRequestWorker.h"

#include <atomic>
#include <functional>
#include <memory>

namespace kavrodaw::voice
{
/** Turns a text into speech through the backend's text-to-speech job: the text
    and a voice id go up, the job's base64 WAV comes back and is written to a new
    file in the private speech folder (ensureTempDir), and the result reaches the
    caller on the message thread, once per request, unless the client is gone.
    Requests run one at a time, as in BackendSttClient.
*/
class BackendTtsClient final
{
public:
    struct Result
    {
        bool success = false;
        juce::File audioFile; // the written WAV; a default file on failure
        juce::String error;   // for the user; empty on success
        /** The failure is the set-up's, not the request's: not signed in, the service not
            reachable or without a speech model. Asking again changes nothing until it does. */
        bool setupProblem = false;
    };

    static constexpr const char* jobPath = "/inference/runpod/tts";
    static constexpr int defaultTimeoutMs = 300000;

    /** Largest answer taken, in bytes of audio: minutes of speech at any common rate. */
    static constexpr size_t maxAudioBytes = (size_t) 32 * 1024 * 1024;

    BackendTtsClient();
    ~BackendTtsClient();

    /** Starts a request; a voice id that is not one of the known voices becomes "af_heart". */
    void speak (const juce::String& text, const juce::String& voice, std::function<void (const Result&)> onComplete);

    /** Any thread; returns at once. The running request then ends with "Cancelled.". */
    void cancel();

    void setRequestTimeoutMs (int timeoutMs) { requestTimeoutMs.store (juce::jmax (1, timeoutMs)); }

    /** Writes the audio of a job's output into the folder under a new
        "backend_tts_<32 hex digits>.wav" name; base64 longer than maxAudioBytes
        could decode to is refused before it is decoded. A default folder (the
        private folder could not be had) fails as a write failure. */
    static Result decodeWorkerOutput (const juce::var& output, const juce::File& folder);

    static juce::String formatUserFacingError (const juce::String& code, const juce::String& message);

    /** {"text": text, "voice": voice}. */
    static juce::String buildRequestBody (const juce::String& text, const juce::String& voice);

private:
    VoiceRequestWorker worker;
    std::atomic<int> requestTimeoutMs { defaultTimeoutMs };
    std::shared_ptr<int> aliveToken = std::make_shared<int> (0);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackendTtsClient)
};

/** The folder of spoken answers: "KavroDAW_voice-<user id>" in the temporary folder,
    made with mode 0700 and used only while it is a real folder (not a link) owned by
    this user and closed to others; "*.wav" files in it older than one hour are
    deleted (plain files only). A default file when the folder cannot be had so. */
juce::File ensureTempDir();
} // namespace kavrodaw::voice
