#include "LoudnessAnalyser.h"

#include <cmath>
#include <vector>

namespace kavrodaw::library
{
namespace
{
constexpr float unmeasurable = -70.0f;
constexpr double absoluteGateMeanSquare = 1.1724653045822981e-7;

struct Biquad
{
    double b0, b1, b2, a1, a2;

    void process (float* samples, int numSamples) const
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (int i = 0; i < numSamples; ++i)
        {
            const double x = samples[i];
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            samples[i] = static_cast<float> (y);
        }
    }
};

Biquad highShelf (double sampleRate)
{
    constexpr double q = 0.7071752369554196;
    constexpr double vh = 1.5848647011308556;
    constexpr double vb = 1.2587209302325617;
    const double k = std::tan (5284.078578647628 / sampleRate);
    const double a0 = 1.0 + k / q + k * k;
    return { (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
             2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
}

Biquad highPass (double sampleRate)
{
    const double omega = 239.6122302906118 / sampleRate;
    const double alpha = std::sin (omega) / 1.0006540746477546;
    const double cosOmega = std::cos (omega);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 + cosOmega) / 2.0 / a0;
    return { b0, -(1.0 + cosOmega) / a0, b0, -2.0 * cosOmega / a0, (1.0 - alpha) / a0 };
}

float toLufs (double meanSquare)
{
    return meanSquare > 0.0 ? static_cast<float> (10.0 * std::log10 (meanSquare) - 0.691) : unmeasurable;
}
} // namespace

LoudnessAnalyser::Result LoudnessAnalyser::measure (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    Result result;
    const int channels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (channels <= 0 || numSamples <= 0)
        return result;

    float peak = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* data = buffer.getReadPointer (ch);
        for (int i = 0; i < numSamples; ++i)
            peak = std::max (peak, std::abs (data[i]));
    }
    if (peak > 0.0f && std::isfinite (peak))
        result.samplePeakDb = 20.0f * std::log10 (peak);

    // Without a usable rate the weighting filters mean nothing: only the peak is measured.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return result;

    juce::AudioBuffer<float> filtered (buffer);
    const auto shelf = highShelf (sampleRate);
    const auto hp = highPass (sampleRate);
    for (int ch = 0; ch < channels; ++ch)
    {
        shelf.process (filtered.getWritePointer (ch), numSamples);
        hp.process (filtered.getWritePointer (ch), numSamples);
    }

    const int blockLength = static_cast<int> (std::min (sampleRate * 0.4, 2.0e9));
    auto sumOfSquares = [&filtered, channels] (int start, int length)
    {
        double sum = 0.0;
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* data = filtered.getReadPointer (ch, start);
            for (int i = 0; i < length; ++i)
                sum += static_cast<double> (data[i]) * data[i];
        }
        return sum;
    };

    if (blockLength <= 0 || numSamples < blockLength)
    {
        const double meanSquare = sumOfSquares (0, numSamples) / (static_cast<double> (channels) * numSamples);
        result.integratedLufs = result.maxMomentaryLufs = toLufs (meanSquare);
        return result;
    }

    const int hop = std::max (1, blockLength / 4);
    std::vector<double> blockPowers;
    blockPowers.reserve (static_cast<size_t> ((numSamples - blockLength) / hop + 1));
    for (int start = 0; start + blockLength <= numSamples; start += hop)
    {
        const double z = sumOfSquares (start, blockLength) / (static_cast<double> (channels) * blockLength);
        blockPowers.push_back (z);
        result.maxMomentaryLufs = std::max (result.maxMomentaryLufs, toLufs (z));
    }

    double gatedSum = 0.0;
    int gatedCount = 0;
    for (auto z : blockPowers)
        if (z >= absoluteGateMeanSquare)
        {
            gatedSum += z;
            ++gatedCount;
        }
    if (gatedCount == 0)
        return result;

    const double relativeThreshold = 0.1 * (gatedSum / gatedCount);
    double keptSum = 0.0;
    int keptCount = 0;
    for (auto z : blockPowers)
        if (z >= relativeThreshold)
        {
            keptSum += z;
            ++keptCount;
        }
    if (keptCount > 0)
        result.integratedLufs = toLufs (keptSum / keptCount);
    return result;
}
} // namespace kavrodaw::library
