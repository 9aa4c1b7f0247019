#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace kavrodaw::cloud
{
/** Asks the synth-design model on the user's RunPod endpoint ("synthdesign")
    for parameter values, from a description or as a change of the current
    sound, and reads whatever shape the answer takes into settings between 0
    and 1. Stateless; generate blocks (a worker thread).
*/
class SynthDesignClient final
{
public:
    /** The label of the model in results and the status text. */
    static constexpr const char* modelLabel = "Kavro synth-design model";

    struct Request
    {
        juce::String description;
        juce::String modification;   // a modification when not blank
        std::vector<std::pair<int, float>> currentParameters;
    };

    struct NamedParamSetting
    {
        juce::String name;
        float value = 0.0f;
    };

    struct IndexedParamSetting
    {
        int parameterIndex = 0;
        float newValue = 0.0f;
    };

    struct Result
    {
        bool success = false;
        juce::String error;
        juce::String modelUsed;
        std::vector<IndexedParamSetting> indexedSettings;
        std::vector<NamedParamSetting> namedSettings;
    };

    static bool isAvailable();
    static juce::String getStatusString();
    static juce::String getEndpointUrl();

    static Result generate (const Request& request, int timeoutMs);

    /** The gateway's input object for a request. */
    static juce::var buildInput (const Request& request);

    static Result parseResponse (const juce::var& answer);
    static Result parseNamedParameters (const juce::var& payload);
    static void flattenObject (const juce::var& object, const juce::String& prefix, std::vector<NamedParamSetting>& out);

private:
    SynthDesignClient() = delete;
};
} // namespace kavrodaw::cloud
