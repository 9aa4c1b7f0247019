#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace kavrodaw::cloud
{
class InferenceGatewayClient;
class BackendJobControl;
struct InferenceResult;
} // namespace kavrodaw::cloud

namespace kavrodaw::stems
{
/** The request sent to a cloud separation service. */
struct CloudStemRequest
{
    juce::File audioFile;
    juce::String model { "bs-roformer" };
    int numStems = 4;
    int sampleRate = 44100;
};

/** The answer of a cloud separation service: stem name to the bytes of its audio file. */
struct CloudStemResult
{
    bool success = false;
    juce::String errorMessage;
    std::map<juce::String, juce::MemoryBlock> stems;
    juce::String modelUsed;
    int sampleRate = 0;
    int latencyMs = 0;
};

/** Separation through the serverless inference gateway ("stemsplit") with the
    user's own key. Blocks its calling thread; cancel from any thread.
*/
class CloudStemClient
{
public:
    static constexpr int timeoutMs = 180000;

    explicit CloudStemClient (cloud::InferenceGatewayClient& gateway);
    virtual ~CloudStemClient() = default;

    virtual CloudStemResult separate (const CloudStemRequest& request);
    virtual void cancel();

    static juce::String readAndEncodeFile (const juce::File& file);
    static juce::var buildRequestJson (const CloudStemRequest& request, const juce::String& audioBase64);
    static CloudStemResult parseResponse (const cloud::InferenceResult& result);

private:
    cloud::InferenceGatewayClient& gateway;

    JUCE_DECLARE_NON_COPYABLE (CloudStemClient)
};

/** Separation as a job of the user's backend account ("/inference/runpod/stemsplit"),
    its event stream followed to the end.
*/
class BackendStemClient final
{
public:
    static constexpr const char* jobPath = "/inference/runpod/stemsplit";
    static constexpr int timeoutMs = 300000;

    /** Blocks; `control`, when given, lets another thread cut the request or its stream. */
    static CloudStemResult separate (const CloudStemRequest& request, cloud::BackendJobControl* control = nullptr);
    static juce::String buildRequestJson (const CloudStemRequest& request, const juce::String& audioBase64);
    static CloudStemResult parseWorkerOutput (const juce::var& output);
    static juce::String formatUserFacingError (const juce::String& code, const juce::String& message);

private:
    BackendStemClient() = delete;
};

namespace detail
{
    /** Standard Base64 (RFC 4648 section 4) without white space; false on any other text. */
    bool decodeBase64Strict (const juce::String& text, juce::MemoryBlock& out);
} // namespace detail
} // namespace kavrodaw::stems
