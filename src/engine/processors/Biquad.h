#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kavrodaw
{
/** A second-order IIR section for the audio thread: no lock, no allocation.

    The coefficients are normalised (a0 = 1) and are replaced whole by the thread
    that processes, between blocks; the state is kept across coefficient changes,
    as a cutoff sweep expects. Transposed direct form II.
*/
class Biquad final
{
public:
    struct Coefficients
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

        /** The same designs as juce::IIRCoefficients (Q given explicitly). */
        static Coefficients highPass (double sampleRate, double frequency, double q) noexcept
        {
            return from (juce::IIRCoefficients::makeHighPass (sampleRate, frequency, q));
        }

        static Coefficients lowPass (double sampleRate, double frequency, double q) noexcept
        {
            return from (juce::IIRCoefficients::makeLowPass (sampleRate, frequency, q));
        }

        static Coefficients from (const juce::IIRCoefficients& c) noexcept
        {
            return { c.coefficients[0], c.coefficients[1], c.coefficients[2], c.coefficients[3], c.coefficients[4] };
        }
    };

    void setCoefficients (const Coefficients& c) noexcept { coefficients = c; }
    const Coefficients& getCoefficients() const noexcept { return coefficients; }

    void reset() noexcept { z1 = z2 = 0.0f; }

    void process (float* samples, int numSamples) noexcept
    {
        const auto c = coefficients;
        float s1 = z1, s2 = z2;

        for (int i = 0; i < numSamples; ++i)
        {
            const float in = samples[i];
            const float out = c.b0 * in + s1;
            s1 = c.b1 * in - c.a1 * out + s2;
            s2 = c.b2 * in - c.a2 * out;
            samples[i] = out;
        }

        // A decayed state would otherwise run into denormals and, after a wild
        // coefficient jump, a non-finite state would poison every later block.
        z1 = std::isfinite (s1) ? juce::jlimit (-1.0e6f, 1.0e6f, s1) : 0.0f;
        z2 = std::isfinite (s2) ? juce::jlimit (-1.0e6f, 1.0e6f, s2) : 0.0f;
        JUCE_SNAP_TO_ZERO (z1);
        JUCE_SNAP_TO_ZERO (z2);
    }

private:
    Coefficients coefficients;
    float z1 = 0.0f, z2 = 0.0f;
};
} // namespace kavrodaw
