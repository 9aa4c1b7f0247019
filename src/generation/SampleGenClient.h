#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::cloud
{
class InferenceGatewayClient;
}

namespace kavrodaw::generation
{
/** One short sample (a loop of a few bars) from a prompt and a model's
    parameters, through the inference gateway's "samplegen" service. Checks
    the request, makes one blocking call and decodes the worker's audio; it
    writes no file. generate runs on a worker thread; the gateway's cancel
    ends it early.
*/
class SampleGenClient final
{
public:
    static constexpr const char* serviceName = "samplegen";
    static constexpr int timeoutMs = 600000;

    /** What a request says when no endpoint is set for the service: what is missing and where it is set. */
    static juce::String missingEndpointText();

    struct Request
    {
        juce::String prompt;
        juce::String model { "foundation-1" };
        int bpm = 120;
        int bars = 4;
        juce::String key { "C major" };
        int sampleRate = 44100;
        float cfgScale = 7.0f;
        int steps = 100;
        juce::String sampler { "dpmpp-2m-sde" };
        juce::String initAudioBase64;
        float initNoiseLevel = 0.7f;
        juce::String negativePrompt;
    };

    /** Successful when error is empty. */
    struct Response
    {
        juce::MemoryBlock audioData;
        int sampleRate = 44100;
        double durationSeconds = 0.0;
        juce::String modelUsed;
        int generationTimeMs = 0;
        juce::String error;
    };

    explicit SampleGenClient (cloud::InferenceGatewayClient& gateway);

    Response generate (const Request& request);
    juce::var buildRequestJson (const Request& request) const;
    Response parseResponse (const juce::var& output) const;

private:
    cloud::InferenceGatewayClient& gateway;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleGenClient)
};
} // namespace kavrodaw::generation
