#include "stems/SpectralProcessor.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::stems
{
namespace
{
    int sanitiseFft (int n) { return std::clamp (n + (n & 1), 2, 1 << 20); }
} // namespace

SpectralProcessor::SpectralProcessor (const StftParams& params)
    : nFft (sanitiseFft (params.nFft)), hop (std::max (1, params.hopLength)), bins (nFft / 2 + 1), fft (nFft)
{
    window.resize ((size_t) nFft);
    for (int k = 0; k < nFft; ++k)
        window[(size_t) k] = (float) (0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * k / (nFft - 1))));
    frame.assign ((size_t) nFft, 0.0f);
}

int SpectralProcessor::getNumFrames (int length) const
{
    return length < nFft ? 1 : (length - nFft) / hop + 1;
}

long long SpectralProcessor::getSpectralElementCount (int length) const
{
    return 2LL * getNumFrames (length) * bins;
}

void SpectralProcessor::forward (const float* signal, int length, float* spectrum) const
{
    const int frames = getNumFrames (length);
    for (int f = 0; f < frames; ++f)
    {
        const long long start = (long long) f * hop;
        const int count = (int) std::clamp<long long> (length - start, 0, nFft);
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int n = 0; n < count; ++n)
            frame[(size_t) n] = signal[start + n] * window[(size_t) n];
        fft.forward (frame.data(), spectrum + 2LL * f * bins);
    }
}

void SpectralProcessor::inverse (const float* spectrum, int numFrames, float* signal, int length) const
{
    if (length <= 0)
        return;
    std::fill (signal, signal + length, 0.0f);
    std::vector<float> windowSum ((size_t) length, 0.0f);
    for (int f = 0; f < numFrames; ++f)
    {
        const long long start = (long long) f * hop;
        const int count = (int) std::clamp<long long> (length - start, 0, nFft);
        if (count <= 0)
            break;
        fft.inverse (spectrum + 2LL * f * bins, frame.data());
        for (int n = 0; n < count; ++n)
        {
            const float w = window[(size_t) n];
            signal[start + n] += frame[(size_t) n] * w;
            windowSum[(size_t) (start + n)] += w * w;
        }
    }
    for (int i = 0; i < length; ++i)
        if (windowSum[(size_t) i] > 1.0e-8f)
            signal[i] /= windowSum[(size_t) i];
}
} // namespace kavrodaw::stems
