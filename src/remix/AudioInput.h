#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace kavrodaw::remix
{
/** What the remix analysers accept of a buffer and its rate, and the mono signal they hear. */
struct AudioInput
{
    /** Rates outside this range are refused: nothing is analysed and nothing is sized by them. */
    static constexpr double minRate = 8000.0;
    static constexpr double maxRate = 384000.0;

    static bool isUsableRate (double sampleRate) noexcept
    {
        return std::isfinite (sampleRate) && sampleRate >= minRate && sampleRate <= maxRate;
    }

    /** The first channel, or the average of the first two; further channels are not heard.
        A sample that is not finite counts as silence. Empty for an empty buffer. */
    static std::vector<float> mono (const juce::AudioBuffer<float>& audio)
    {
        const int n = audio.getNumSamples();
        const int channels = audio.getNumChannels();
        if (n <= 0 || channels <= 0)
            return {};
        std::vector<float> out ((size_t) n);
        const float* left = audio.getReadPointer (0);
        const float* right = channels >= 2 ? audio.getReadPointer (1) : nullptr;
        for (int i = 0; i < n; ++i)
        {
            const float s = right != nullptr ? (left[i] + right[i]) * 0.5f : left[i];
            out[(size_t) i] = std::isfinite (s) ? s : 0.0f;
        }
        return out;
    }

    /** round(bpm × (time − phase) ÷ 60 ÷ grid) × grid, halves away from zero; the time
        unchanged without a tempo. */
    static double quantizeToBeat (double timeSeconds, double bpm, double phaseSeconds, double gridBeats) noexcept
    {
        if (! (bpm > 0.0) || ! (gridBeats > 0.0))
            return timeSeconds;
        const double beats = (timeSeconds - phaseSeconds) * bpm / 60.0;
        return std::round (beats / gridBeats) * gridBeats;
    }
};
} // namespace kavrodaw::remix
