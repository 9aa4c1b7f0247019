#include "library/analysis/Tonality.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavrodaw::library
{
namespace tonality
{
namespace
{
    constexpr int fftOrder = 12;
    constexpr int frameSize = 1 << fftOrder;
    constexpr int hopSize = frameSize / 2;
    constexpr double maxSeconds = 30.0;
    constexpr double lowestHz = 75.0;
    constexpr double highestHz = 5000.0;
    constexpr int neighbourhood = 10;     // bins each side a peak is compared with
    constexpr float peakProminence = 10.0f; // times the neighbourhood's median power
    constexpr int driftBins = 2;           // how far a partial may move between frames (vibrato)
    constexpr double tonalFrameShare = 0.5;

    struct Peak
    {
        int bin;
        double energy;
    };

    /** The prominent peaks of one frame's power spectrum, in bin order. */
    std::vector<Peak> findPeaks (const std::vector<float>& power, int lowBin, int highBin)
    {
        std::vector<Peak> peaks;
        const float loudest = *std::max_element (power.begin() + lowBin, power.begin() + highBin + 1);
        if (! (loudest > 0.0f))
            return peaks;
        const int bins = (int) power.size();
        std::vector<float> around;
        for (int k = lowBin; k <= highBin; ++k)
        {
            const float p = power[(size_t) k];
            if (p < loudest * 1.0e-4f || ! (p > power[(size_t) (k - 1)]) || p < power[(size_t) (k + 1)])
                continue;
            // The median, not the mean: a chord's neighbouring partials do not make a peak less of a peak.
            around.clear();
            for (int j = std::max (1, k - neighbourhood); j <= std::min (bins - 1, k + neighbourhood); ++j)
                if (std::abs (j - k) > 2)
                    around.push_back (power[(size_t) j]);
            if (around.empty())
                continue;
            std::nth_element (around.begin(), around.begin() + (std::ptrdiff_t) (around.size() / 2), around.end());
            if (p > peakProminence * around[around.size() / 2])
                peaks.push_back ({ k, (double) power[(size_t) (k - 1)] + p + power[(size_t) (k + 1)] });
        }
        return peaks;
    }
} // namespace
} // namespace tonality

Tonality Tonality::measure (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    Tonality result;
    const int channels = buffer.getNumChannels();
    if (channels <= 0 || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return result;

    const int length = (int) std::min ((double) buffer.getNumSamples(), tonality::maxSeconds * sampleRate);
    if (length < tonality::frameSize)
        return result;

    std::vector<float> mono ((size_t) length, 0.0f);
    for (int c = 0; c < channels; ++c)
    {
        const auto* data = buffer.getReadPointer (c);
        for (int i = 0; i < length; ++i)
            mono[(size_t) i] += std::isfinite (data[i]) ? data[i] / (float) channels : 0.0f;
    }

    const int lowBin = std::max (2, (int) std::ceil (tonality::lowestHz * tonality::frameSize / sampleRate));
    const int highBin = std::min (tonality::frameSize / 2 - 2, (int) std::floor (tonality::highestHz * tonality::frameSize / sampleRate));
    if (highBin <= lowBin)
        return result;

    juce::dsp::FFT fft (tonality::fftOrder);
    std::vector<float> window ((size_t) tonality::frameSize), work ((size_t) tonality::frameSize * 2), power ((size_t) tonality::frameSize / 2 + 1);
    for (int i = 0; i < tonality::frameSize; ++i)
        window[(size_t) i] = 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) (tonality::frameSize - 1)));

    std::vector<double> frameEnergy, frameTonal;
    std::vector<tonality::Peak> previous;
    for (int start = 0; start + tonality::frameSize <= length; start += tonality::hopSize)
    {
        std::fill (work.begin(), work.end(), 0.0f);
        for (int i = 0; i < tonality::frameSize; ++i)
            work[(size_t) i] = mono[(size_t) (start + i)] * window[(size_t) i];
        fft.performFrequencyOnlyForwardTransform (work.data());
        double energy = 0.0;
        for (size_t k = 1; k < power.size(); ++k)
        {
            power[k] = work[k] * work[k];
            energy += power[k];
        }

        auto peaks = tonality::findPeaks (power, lowBin, highBin);
        double tonal = 0.0;
        size_t p = 0;
        for (const auto& peak : peaks)
        {
            while (p < previous.size() && previous[p].bin < peak.bin - tonality::driftBins)
                ++p;
            if (p < previous.size() && previous[p].bin <= peak.bin + tonality::driftBins)
                tonal += peak.energy;
        }
        previous = std::move (peaks);
        frameEnergy.push_back (energy);
        frameTonal.push_back (std::min (tonal, energy));
    }

    double total = 0.0, tonal = 0.0, loudest = 0.0;
    for (size_t f = 0; f < frameEnergy.size(); ++f)
    {
        total += frameEnergy[f];
        tonal += frameTonal[f];
        loudest = std::max (loudest, frameEnergy[f]);
    }
    if (! (total > 1.0e-12) || ! std::isfinite (total))
        return result;

    int held = 0;
    for (size_t f = 0; f < frameEnergy.size(); ++f)
        if (frameEnergy[f] >= loudest * 0.01 && frameTonal[f] >= tonality::tonalFrameShare * frameEnergy[f])
            ++held;
    result.tonalShare = (float) (tonal / total);
    result.tonalSeconds = held * tonality::hopSize / sampleRate;
    return result;
}
} // namespace kavrodaw::library
