#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::generation
{
/** The result of one generation request: a plain value. A failed result has
    success false and a user-facing errorMessage; a successful one names the
    generated audio file.
*/
struct GenerationResult
{
    bool success = false;
    juce::String requestId;
    juce::File audioFile;
    double sampleRate = 44100.0;
    int numChannels = 1;
    double lengthInSeconds = 0.0;
    juce::String errorMessage;
    juce::String originalPrompt;
};
} // namespace kavrodaw::generation
