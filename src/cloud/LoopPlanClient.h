#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::cloud
{
/** The outcome of asking the backend for a loop plan. */
struct LoopPlanResult
{
    bool success = false;
    juce::String errorCode;    // empty on success
    juce::String userMessage;  // empty on success
    juce::String planJson;     // the plan on one line, on success
};

/** Turns a prompt into a loop plan through the backend's language model
    ("/inference/llm/midi_enhance", one JSON request). Static and blocking.
*/
class LoopPlanClient final
{
public:
    /** {"prompt": prompt} on one line. */
    static juce::String buildRequestJson (const juce::String& prompt);

    static juce::String formatUserFacingError (const juce::String& code, const juce::String& message);

    static LoopPlanResult submit (const juce::String& prompt, int timeoutMs);

private:
    LoopPlanClient() = delete;
};
} // namespace kavrodaw::cloud
