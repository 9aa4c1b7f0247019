#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

// Decoded sample files and the interpolating read that both stock samplers use.

namespace kavrodaw::stock
{
namespace detail
{
/** One decoded sample file. Immutable once made: snapshots share it, so an edit copies the
    records that point at it, never the audio. */
struct SamplerSampleData
{
    std::vector<float> left, right;
    int numFrames = 0;
    juce::String path;
    double sampleRate = 44100.0;
    int numChannels = 0;
    long long fileSizeBytes = 0;
};

using SharedSample = std::shared_ptr<const SamplerSampleData>;

/** Why a decode failed, or empty. */
struct DecodeResult
{
    SharedSample sample;
    juce::String error;
};

/** Decodes a sample file: regular files only, a sane header rate (1 kHz to 768 kHz), at most
    60 s and 2 channels, opened through OutsideAudio: no more frames than the file really holds.
    Samples that are not finite decode as 0. Logs its error lines. */
DecodeResult loadFileIntoBuffers (const juce::File& file);

/** The same decode without any log line; the caller reports the outcome. */
DecodeResult decodeSampleFile (const juce::File& file);

/** The 4-point Catmull-Rom read at a fractional position; 0 outside the sample. */
forcedinline float padPlainRead (const float* s, int n, double p) noexcept
{
    const auto i = (int) p;

    if (p < 0.0 || i >= n)
        return 0.0f;

    const auto last = n - 1;
    const auto ym1 = s[i > 0 ? i - 1 : 0];
    const auto y0 = s[juce::jmin (i, last)];
    const auto y1 = s[juce::jmin (i + 1, last)];
    const auto y2 = s[juce::jmin (i + 2, last)];
    const auto t = (float) (p - i);
    const auto c1 = 0.5f * y1 - 0.5f * ym1;
    const auto c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const auto c3 = -0.5f * ym1 + 1.5f * y0 - 1.5f * y1 + 0.5f * y2;
    return ((c3 * t + c2) * t + c1) * t + y0;
}

/** padPlainRead with a crossfade into the loop start over the last frames before the loop end. */
forcedinline float padCubicLoopXFade (const float* samples, int numSamples, double position, int loopStart, int loopEnd, int xfadeFrames) noexcept
{
    if (samples == nullptr || numSamples <= 0)
        return 0.0f;

    if (loopEnd - loopStart > 4 && xfadeFrames > 0)
    {
        const auto f = juce::jmin (xfadeFrames, (loopEnd - loopStart) / 2);

        if (f > 1 && position >= (double) (loopEnd - f) && position < (double) loopEnd)
        {
            const auto h = position - (double) (loopEnd - f);
            const auto w = (float) (h / f);
            const auto tail = padPlainRead (samples, numSamples, position);
            const auto head = padPlainRead (samples, numSamples, loopStart + h);
            return head * w + tail * (1.0f - w);
        }
    }

    return padPlainRead (samples, numSamples, position);
}
} // namespace detail

/** The 4-point Catmull-Rom read with a crossfade of up to xfadeFrames before the loop end. */
float readCubicLoopXFade (const float* samples, int numSamples, double position, int loopStart, int loopEnd, int xfadeFrames) noexcept;
} // namespace kavrodaw::stock
