#include "SpectralEmbedder.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace kavrodaw::library
{
namespace
{
constexpr int fftOrder = 11;
constexpr int fftSize = 1 << fftOrder;
constexpr int hopSize = 512;
constexpr int numBands = 64;
constexpr int numCoefficients = 40;
constexpr int numBins = fftSize / 2 + 1;

struct FrameFeatures
{
    std::array<float, numCoefficients> mfcc {};
    float centroidHz = 0.0f;
    float zeroCrossingRate = 0.0f;
};

int binOf (float frequency, float sampleRate)
{
    return static_cast<int> (std::round (frequency * static_cast<float> (fftSize) / sampleRate));
}

/** One triangular band: its weights and the range of bins where they may be non-zero. */
struct MelBand
{
    std::vector<float> weights;
    int firstBin = 0;
    int lastBin = -1;
};

std::vector<MelBand> makeMelFilters (float sampleRate)
{
    std::array<int, numBands + 2> bins {};
    for (int k = 0; k < numBands + 2; ++k)
    {
        const double mel = 31.748478 + k * 3543.1714 / 65.0;
        const double frequency = 700.0 * (std::pow (10.0, mel / 2595.0) - 1.0);
        bins[(size_t) k] = binOf (static_cast<float> (frequency), sampleRate);
    }

    std::vector<MelBand> filters ((size_t) numBands);
    for (int b = 0; b < numBands; ++b)
    {
        const int left = bins[(size_t) b], centre = bins[(size_t) b + 1], right = bins[(size_t) b + 2];
        auto& weights = filters[(size_t) b].weights;
        weights.assign ((size_t) numBins, 0.0f);

        const int risingEnd = std::min (centre, numBins);
        if (risingEnd > left && centre != left)
            for (int i = std::max (0, left); i < risingEnd; ++i)
                weights[(size_t) i] = static_cast<float> (i - left) / static_cast<float> (centre - left);

        if (centre <= numBins - 1 && right > centre)
            for (int j = std::max (0, centre); j <= std::min (right, numBins - 1); ++j)
                weights[(size_t) j] = static_cast<float> (right - j) / static_cast<float> (right - centre);

        // Bins outside the triangle add nothing, so the band sum can skip them.
        auto& band = filters[(size_t) b];
        band.firstBin = numBins;
        for (int k = 0; k < numBins; ++k)
            if (weights[(size_t) k] != 0.0f)
            {
                band.firstBin = std::min (band.firstBin, k);
                band.lastBin = k;
            }
    }
    return filters;
}

template <typename Getter>
std::pair<float, float> meanAndDeviation (const std::vector<FrameFeatures>& frames, Getter get)
{
    float sum = 0.0f;
    for (const auto& frame : frames)
        sum += get (frame);
    const float mean = sum / static_cast<float> (frames.size());
    float squares = 0.0f;
    for (const auto& frame : frames)
    {
        const float d = get (frame) - mean;
        squares += d * d;
    }
    return { mean, std::sqrt (squares / static_cast<float> (frames.size())) };
}
} // namespace

SpectralEmbedder::Embedding SpectralEmbedder::compute (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    Embedding result {};
    const int channels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (channels <= 0 || numSamples < fftSize || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return result;

    std::vector<float> mono ((size_t) numSamples, 0.0f);
    const float channelWeight = 1.0f / static_cast<float> (channels);
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* data = buffer.getReadPointer (ch);
        for (int i = 0; i < numSamples; ++i)
            mono[(size_t) i] += data[i] * channelWeight;
    }

    const auto rate = static_cast<float> (sampleRate);
    const auto filters = makeMelFilters (rate);

    std::array<float, fftSize> window {};
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = static_cast<float> (0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * i / (fftSize - 1))));

    // The DCT's cosines, the same values for every frame.
    std::vector<float> dct ((size_t) (numCoefficients * numBands));
    for (int q = 0; q < numCoefficients; ++q)
        for (int m = 0; m < numBands; ++m)
            dct[(size_t) (q * numBands + m)] = static_cast<float> (std::cos (juce::MathConstants<double>::pi * q * (m + 0.5) / numBands));

    juce::dsp::FFT fft (fftOrder);
    std::vector<float> fftData ((size_t) fftSize * 2);
    std::array<float, numBins> power {};
    std::array<float, numBands> logEnergy {};
    const float binWidth = rate / static_cast<float> (fftSize);

    std::vector<FrameFeatures> frames;
    frames.reserve ((size_t) ((numSamples - fftSize) / hopSize + 1));
    for (int start = 0; start + fftSize <= numSamples; start += hopSize)
    {
        const float* x = mono.data() + start;
        std::fill (fftData.begin(), fftData.end(), 0.0f);
        for (int i = 0; i < fftSize; ++i)
            fftData[(size_t) i] = x[i] * window[(size_t) i];
        fft.performRealOnlyForwardTransform (fftData.data(), true);

        float weightedSum = 0.0f, magnitudeSum = 0.0f;
        for (int k = 0; k < numBins; ++k)
        {
            const float re = fftData[(size_t) (2 * k)], im = fftData[(size_t) (2 * k + 1)];
            power[(size_t) k] = re * re + im * im;
            const float magnitude = std::sqrt (power[(size_t) k]);
            weightedSum += static_cast<float> (k) * binWidth * magnitude;
            magnitudeSum += magnitude;
        }

        for (int b = 0; b < numBands; ++b)
        {
            const auto& band = filters[(size_t) b];
            float energy = 0.0f;
            for (int k = band.firstBin; k <= band.lastBin; ++k)
                energy += band.weights[(size_t) k] * power[(size_t) k];
            logEnergy[(size_t) b] = std::log (std::max (1.0e-10f, energy));
        }

        FrameFeatures features;
        for (int q = 0; q < numCoefficients; ++q)
        {
            float sum = 0.0f;
            for (int m = 0; m < numBands; ++m)
                sum += logEnergy[(size_t) m] * dct[(size_t) (q * numBands + m)];
            features.mfcc[(size_t) q] = 0.17677669f * sum;
        }
        features.centroidHz = magnitudeSum > 0.0f ? weightedSum / magnitudeSum : 0.0f;

        int crossings = 0;
        for (int i = 0; i < fftSize - 1; ++i)
            if ((x[i] >= 0.0f) != (x[i + 1] >= 0.0f))
                ++crossings;
        features.zeroCrossingRate = static_cast<float> (crossings) / static_cast<float> (fftSize - 1);
        frames.push_back (features);
    }

    for (int q = 0; q < numCoefficients; ++q)
    {
        const auto [mean, deviation] = meanAndDeviation (frames, [q] (const FrameFeatures& f) { return f.mfcc[(size_t) q]; });
        result[(size_t) q] = mean;
        result[(size_t) (numCoefficients + q)] = deviation;
    }
    const auto [centroidMean, centroidDeviation] = meanAndDeviation (frames, [] (const FrameFeatures& f) { return f.centroidHz; });
    const auto [zcrMean, zcrDeviation] = meanAndDeviation (frames, [] (const FrameFeatures& f) { return f.zeroCrossingRate; });
    result[80] = centroidMean;
    result[81] = centroidDeviation;
    result[82] = zcrMean;
    result[83] = zcrDeviation;

    // Damaged audio (NaN or infinite samples) must not poison the index's distances.
    for (auto& value : result)
        if (! std::isfinite (value))
            value = 0.0f;
    return result;
}
} // namespace kavrodaw::library
