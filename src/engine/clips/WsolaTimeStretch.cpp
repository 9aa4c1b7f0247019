#include "engine/clips/AudioClipPlayer.h"
#include "engine/clips/Interpolation.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavrodaw
{
namespace
{
    void resampleCatmullRom (const float* input, int inputLength, float* output, int outputLength) noexcept
    {
        const auto clampIndex = [inputLength] (juce::int64 i) { return (int) std::clamp<juce::int64> (i, 0, inputLength - 1); };
        const double step = (double) (inputLength - 1) / (double) std::max (outputLength - 1, 1);

        for (int i = 0; i < outputLength; ++i)
        {
            const double position = (double) i * step;
            const auto d = (juce::int64) position;
            const float t = (float) (position - (double) d);
            output[i] = catmullRom (input[clampIndex (d - 1)], input[clampIndex (d)],
                                    input[clampIndex (d + 1)], input[clampIndex (d + 2)], t);
        }
    }

    double normalisedCorrelation (const float* x, const float* y, int length) noexcept
    {
        double sxy = 0.0, sxx = 0.0, syy = 0.0;

        for (int m = 0; m < length; ++m)
        {
            sxy += (double) x[m] * (double) y[m];
            sxx += (double) x[m] * (double) x[m];
            syy += (double) y[m] * (double) y[m];
        }

        const double root = std::sqrt (sxx * syy);
        return root > 1.0e-12 ? sxy / root : 0.0;
    }
} // namespace

void AudioClipPlayer::wsolaTimeStretch (const float* input, int inputLength, float* output, int outputLength, double sampleRate)
{
    if (inputLength < 1 || outputLength < 1 || input == nullptr || output == nullptr)
        return;

    if (inputLength == outputLength)
    {
        std::copy (input, input + inputLength, output);
        return;
    }

    const int frameLength = std::clamp ((int) (0.05 * sampleRate), 256, 4096);

    if (inputLength < 2 * frameLength || outputLength < frameLength)
    {
        resampleCatmullRom (input, inputLength, output, outputLength);
        return;
    }

    const int outputHop = frameLength / 2;
    const double lengthRatio = (double) outputLength / (double) inputLength;
    const int inputHop = std::max (1, (int) ((double) outputHop / lengthRatio));
    const int searchRadius = std::min ((int) (0.008 * sampleRate), outputHop);

    std::vector<float> window ((size_t) frameLength);
    for (int i = 0; i < frameLength; ++i)
        window[(size_t) i] = (float) (0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * i / (frameLength - 1))));

    std::vector<float> weights ((size_t) outputLength, 0.0f);
    std::fill (output, output + outputLength, 0.0f);

    for (int k = 0;; ++k)
    {
        const int outPos = k * outputHop;
        const int nominal = k * inputHop;
        int bestOffset = 0;

        if (k > 0 && searchRadius > 0)
        {
            const int correlationLength = std::min ({ outputHop, outputLength - outPos, 512 });
            double bestScore = -1.0e30;

            const auto scoreAt = [&] (int delta, bool& valid)
            {
                const int s = nominal + delta;
                valid = s >= 0 && s + frameLength <= inputLength;
                return valid ? normalisedCorrelation (input + s, output + outPos, correlationLength) : 0.0;
            };

            for (int delta = -searchRadius; delta <= searchRadius; delta += 4)
            {
                bool valid = false;
                const double score = scoreAt (delta, valid);
                if (valid && score > bestScore)
                {
                    bestScore = score;
                    bestOffset = delta;
                }
                if (bestScore > 0.97)
                    break;
            }

            const int fineStart = std::max (bestOffset - 3, -searchRadius);
            const int fineEnd = std::min (bestOffset + 3, searchRadius);
            int fineBest = bestOffset;

            for (int delta = fineStart; delta <= fineEnd; ++delta)
            {
                bool valid = false;
                const double score = scoreAt (delta, valid);
                if (valid && score > bestScore)
                {
                    bestScore = score;
                    fineBest = delta;
                }
            }

            bestOffset = fineBest;
        }

        const int frameStart = std::clamp (nominal + bestOffset, 0, inputLength - frameLength);

        for (int i = 0; i < frameLength; ++i)
        {
            output[outPos + i] += input[frameStart + i] * window[(size_t) i];
            weights[(size_t) (outPos + i)] += window[(size_t) i];
        }

        if (outPos + outputHop + frameLength > outputLength || nominal + inputHop + frameLength > inputLength)
            break;
    }

    for (int i = 0; i < outputLength; ++i)
        if (weights[(size_t) i] > 1.0e-6f)
            output[i] /= weights[(size_t) i];
}
} // namespace kavrodaw
