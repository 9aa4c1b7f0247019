#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavrodaw::stems
{
/** Converts one channel between rates with a windowed-sinc interpolator, its delay
    compensated: outCount samples from inCount, ratio = input rate ÷ output rate.
    Allocates; never on the audio thread. */
inline void resampleChannel (const float* in, int inCount, float* out, int outCount, double ratio)
{
    juce::WindowedSincInterpolator interpolator;
    const int skip = (int) std::lround (juce::WindowedSincInterpolator::getBaseLatency() / ratio);
    const int pad = (int) std::ceil (juce::WindowedSincInterpolator::getBaseLatency()) * 2 + 16;
    std::vector<float> padded ((size_t) inCount + (size_t) pad, 0.0f);
    std::copy (in, in + inCount, padded.begin());
    std::vector<float> produced ((size_t) outCount + (size_t) skip, 0.0f);
    interpolator.process (ratio, padded.data(), produced.data(), (int) produced.size(), (int) padded.size(), 0);
    std::copy (produced.begin() + skip, produced.begin() + skip + outCount, out);
}
} // namespace kavrodaw::stems
