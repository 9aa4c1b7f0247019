#include "library/analysis/Tonality.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

namespace kavrodaw::analysis
{
namespace tonality
{
namespace
{
    constexpr int fftOrder = 12;
    constexpr int frameSize = 1 << fftOrder;
    constexpr int hopSize = frameSize / 2;
    constexpr double maxSeconds = 30.0;
} // namespace
} // namespace tonality

Tonality Tonality::measure (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    Tonality result;
    const int channels = buffer.getNumChannels();
    if (channels <= 0 || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return result;

    const int length = std::min (buffer.getNumSamples(), (int) std::min (tonality::maxSeconds * sampleRate, (double) buffer.getNumSamples()));
    if (length < tonality::frameSize)
        return result;

    std::vector<float> mono ((size_t) length, 0.0f);
    for (int c = 0; c < channels; ++c)
    {
        const auto* data = buffer.getReadPointer (c);
        for (int i = 0; i < length; ++i)
            mono[(size_t) i] += std::isfinite (data[i]) ? data[i] / (float) channels : 0.0f;
    }

    const int lowBin = std::max (1, (int) std::ceil (100.0 * tonality::frameSize / sampleRate));
    const int highBin = std::min (tonality::frameSize / 2 - 1, (int) std::floor (5000.0 * tonality::frameSize / sampleRate));
    if (highBin <= lowBin)
        return result;

    juce::dsp::FFT fft (tonality::fftOrder);
    std::vector<float> window ((size_t) tonality::frameSize), work ((size_t) tonality::frameSize * 2);
    for (int i = 0; i < tonality::frameSize; ++i)
        window[(size_t) i] = 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) (tonality::frameSize - 1)));

    std::vector<double> spectrum ((size_t) (highBin - lowBin + 1), 0.0);
    std::vector<double> frameEnergy;
    for (int start = 0; start + tonality::frameSize <= length; start += tonality::hopSize)
    {
        std::fill (work.begin(), work.end(), 0.0f);
        double energy = 0.0;
        for (int i = 0; i < tonality::frameSize; ++i)
        {
            const float x = mono[(size_t) (start + i)];
            work[(size_t) i] = x * window[(size_t) i];
            energy += (double) x * x;
        }
        frameEnergy.push_back (energy);
        fft.performFrequencyOnlyForwardTransform (work.data());
        for (int k = lowBin; k <= highBin; ++k)
            spectrum[(size_t) (k - lowBin)] += (double) work[(size_t) k] * work[(size_t) k];
    }

    const double total = std::accumulate (spectrum.begin(), spectrum.end(), 0.0);
    const double loudest = frameEnergy.empty() ? 0.0 : *std::max_element (frameEnergy.begin(), frameEnergy.end());
    if (! (total > 1.0e-12) || ! (loudest > 1.0e-12) || ! std::isfinite (total))
        return result;

    auto sorted = spectrum;
    const auto strongest = std::max<size_t> (1, sorted.size() / 50);
    std::partial_sort (sorted.begin(), sorted.begin() + (std::ptrdiff_t) strongest, sorted.end(), std::greater<double>());
    result.peakShare = (float) (std::accumulate (sorted.begin(), sorted.begin() + (std::ptrdiff_t) strongest, 0.0) / total);

    const auto held = std::count_if (frameEnergy.begin(), frameEnergy.end(), [loudest] (double e) { return e >= loudest * 0.01; });
    result.sustainedSeconds = (double) held * tonality::hopSize / sampleRate;
    return result;
}
} // namespace kavrodaw::analysis
