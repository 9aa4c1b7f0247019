#pragma once

#include "transcription/CloudProvider.h"
#include "transcription/ConfidenceAnalyzer.h"

#include <functional>

namespace kavrodaw::transcription
{
/** The cloud passes of one job: transcribe, refine timing, refine harmony, and
    in Studio mode a confidence pass that retries weak passages with another provider.
*/
class RefinementEngine final
{
public:
    using Progress = std::function<void (float, const juce::String&)>;

    static constexpr const char* noProviderText = "No configured cloud provider available";

    void setMaxIterations (int iterations) noexcept { maxIterations = iterations; }
    int getMaxIterations() const noexcept { return maxIterations; }

    TranscriptionResult runFullPipeline (const juce::AudioBuffer<float>& audio, double sampleRate,
                                         const TranscriptionRequest& request, InstrumentType instrument,
                                         ModelSelector& selector, Progress progress);

    TranscriptionResult runConfidencePass (const juce::AudioBuffer<float>& audio, double sampleRate,
                                           const TranscriptionRequest& request, const TranscriptionResult& input,
                                           InstrumentType instrument, CloudProvider* current, ModelSelector& selector);

    TranscriptionResult retranscribeSegment (const juce::AudioBuffer<float>& audio, double sampleRate,
                                             const TranscriptionRequest& request, const LowConfidenceSegment& segment,
                                             CloudProvider* provider);

    static juce::AudioBuffer<float> extractSegment (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                    float startSeconds, float endSeconds);

private:
    int maxIterations = 2;
};
} // namespace kavrodaw::transcription
