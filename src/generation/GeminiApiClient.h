#pragma once

#include "generation/ACEStepClient.h"
#include "generation/InFlightCall.h"

#include <atomic>

namespace kavrodaw::generation
{
enum class GeminiApiMode : int
{
    LyriaClip = 0,
    LyriaPro = 1
};

enum class LyriaOutputFormat : int
{
    Mp3 = 0,
    Wav = 1
};

/** The backend that makes music with Google's Lyria models through the
    Generative Language API, with the user's own key ("x-goog-api-key", sent
    only to https or to this machine). Only the prompt is sent; the audio comes
    back inline and is written into the request's folder, and kept only when
    one of the guarded audio readers opens it.

    The host is KAVRO_GEMINI_BASE_URL, else the "geminiBaseUrl" setting, else
    Google's. connect and generate block their thread; cancelInFlightRequest,
    from any thread, cuts the request in flight at once.
*/
class GeminiApiClient final : public ACEStepClient
{
public:
    static constexpr int probeTimeoutMs = 15000;

    /** The largest probe or error reply read. */
    static constexpr size_t maxProbeBytes = (size_t) 1024 * 1024;

    /** The largest generation reply read (inline audio of a full song). */
    static constexpr size_t maxReplyBytes = (size_t) 64 * 1024 * 1024;

    GeminiApiClient (juce::String apiKey, GeminiApiMode mode, LyriaOutputFormat format);

    ModelInfo getModelInfo() const override;
    GenerationResult generate (const GenerationRequest& request) override;
    void cancelInFlightRequest() override;
    bool connect() override;
    void disconnect() override;
    bool isConnected() const override;

    static juce::String modelIdForMode (GeminiApiMode mode);
    static juce::String baseUrl();
    static juce::String probeUrlForMode (GeminiApiMode mode);
    static juce::String endpointUrlForMode (GeminiApiMode mode);
    static int timeoutMsForMode (GeminiApiMode mode);
    static juce::String buildRequestBody (const juce::String& prompt, GeminiApiMode mode, LyriaOutputFormat format);

    static juce::String extractErrorMessage (const juce::var& json);
    static juce::String extractBlockReason (const juce::var& json);
    static juce::String userMessageForBlockReason (const juce::String& reason);
    static juce::String extractAllTextParts (const juce::var& json);
    static bool tryExtractInlineAudio (const juce::var& json, juce::String& mimeOut, juce::MemoryBlock& bytesOut);
    static juce::String summarizeMissingAudio (const juce::var& json);
    static juce::String extensionForMime (const juce::String& mime);

    /** Sends the body as the call; the reply text when one came (okOut true), else "" with the reason. */
    juce::String executePost (InFlightCall::Scope& call, const juce::String& url, const juce::String& body, int timeoutMs,
                              bool& okOut, juce::String& errorOut);

    /** The result a whole reply gives: what generate does once the reply is in. */
    GenerationResult resultFromReply (juce::String&& replyText, const GenerationRequest& request);

private:
    GenerationResult failed (GenerationResult result, const juce::String& message) const;

    const juce::String apiKey;
    const GeminiApiMode mode;
    const LyriaOutputFormat outputFormat;
    std::atomic<bool> connected { false };
    InFlightCall calls;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GeminiApiClient)
};
} // namespace kavrodaw::generation
