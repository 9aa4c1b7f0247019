#include "engine/files/BeatDetector.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw
{
namespace
{
    constexpr int hopSize = 256;
    constexpr int frameSize = 1024;
    constexpr double minBpm = 55.0;
    constexpr double maxBpm = 220.0;

    // A tempo belongs to audio with a beat: a one-shot, a held tone or silence has none.
    constexpr double minBeatSeconds = 2.0;
    constexpr int minOnsets = 4;
    constexpr double minOnsetSpanSeconds = 1.5;
    constexpr float onsetThreshold = 0.2f;   // of the envelope's peak
    constexpr double minOnsetGapSeconds = 0.05;
    // An onset is a rise: the level (or its high-frequency part) after it at least this many
    // times the quietest level of the 150 ms before it. A held tone's slow swell or a sample
    // loop's seam is no onset, however it compares with the sound's one attack.
    constexpr double minOnsetRise = 1.6;
    constexpr double riseLookBackSeconds = 0.15;

    struct Levels
    {
        std::vector<float> rms, diffRms;
    };

    /** Per frame: the RMS and the first-difference RMS, and from them the onset envelope. */
    std::vector<float> envelopeAndLevels (const std::vector<float>& samples, int hop, int frame, Levels* levels)
    {
        const int count = (int) samples.size();
        if (hop <= 0 || frame <= 0 || count < frame)
            return {};

        const int frames = (count - frame) / hop + 1;
        std::vector<float> envelope ((size_t) frames, 0.0f);
        if (levels != nullptr)
        {
            levels->rms.assign ((size_t) frames, 0.0f);
            levels->diffRms.assign ((size_t) frames, 0.0f);
        }
        double previousRms = 0.0, previousDiffRms = 0.0;

        for (int i = 0; i < frames; ++i)
        {
            const int start = i * hop;
            double sumSquares = 0.0, sumDiffSquares = 0.0;

            for (int j = 0; j < frame; ++j)
            {
                const double x = samples[(size_t) (start + j)];
                const double before = start + j > 0 ? (double) samples[(size_t) (start + j - 1)] : 0.0;
                sumSquares += x * x;
                sumDiffSquares += (x - before) * (x - before);
            }

            const double rms = std::sqrt (sumSquares / frame);
            const double diffRms = std::sqrt (sumDiffSquares / frame);
            envelope[(size_t) i] = (float) (0.5 * std::max (0.0, rms - previousRms) + 0.5 * std::max (0.0, diffRms - previousDiffRms));
            if (levels != nullptr)
            {
                levels->rms[(size_t) i] = (float) rms;
                levels->diffRms[(size_t) i] = (float) diffRms;
            }
            previousRms = rms;
            previousDiffRms = diffRms;
        }

        const float largest = *std::max_element (envelope.begin(), envelope.end());
        if (largest > 1.0e-9f)
            for (auto& v : envelope)
                v /= largest;

        return envelope;
    }

    /** True when the level at frame `at` (or the next frame) rises well above the quietest of the look-back. */
    bool risesAt (const std::vector<float>& level, int at, int lookBack)
    {
        const int n = (int) level.size();
        float quietest = level[(size_t) at];
        for (int j = std::max (0, at - lookBack); j < at; ++j)
            quietest = std::min (quietest, level[(size_t) j]);
        const float after = std::max (level[(size_t) at], level[(size_t) std::min (n - 1, at + 1)]);
        return after > 1.0e-7f && (double) after >= minOnsetRise * (double) quietest;
    }

    double autocorrelation (const std::vector<float>& envelope, int lag) noexcept
    {
        const int length = (int) envelope.size();
        const int start = (length - lag) / 4;
        const int count = std::min (length - lag - start, length / 2);

        if (count <= 0)
            return 0.0;

        double sum = 0.0;
        for (int j = start; j < start + count; ++j)
            sum += (double) envelope[(size_t) j] * (double) envelope[(size_t) (j + lag)];

        return sum / count;
    }
} // namespace

std::vector<int> BeatDetector::findOnsets (const std::vector<float>& envelope, double envelopeRate)
{
    std::vector<int> onsets;
    const int minGap = std::max (1, (int) std::round (minOnsetGapSeconds * envelopeRate));
    for (int i = 1; i + 1 < (int) envelope.size(); ++i)
    {
        const float v = envelope[(size_t) i];
        if (! (v >= onsetThreshold) || v < envelope[(size_t) (i - 1)] || v <= envelope[(size_t) (i + 1)])
            continue;
        if (! onsets.empty() && i - onsets.back() < minGap)
        {
            if (v > envelope[(size_t) onsets.back()])
                onsets.back() = i; // the stronger of two peaks too close together
            continue;
        }
        onsets.push_back (i);
    }
    return onsets;
}

BeatInfo BeatDetector::detect (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const int channels = buffer.getNumChannels();

    if (channels <= 0 || buffer.getNumSamples() < 4096 || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate)
        || buffer.getNumSamples() < minBeatSeconds * sampleRate)
        return {};

    const int length = std::min ((int) (45.0 * sampleRate), buffer.getNumSamples());
    std::vector<float> mono ((size_t) length, 0.0f);

    for (int c = 0; c < channels; ++c)
    {
        const float* data = buffer.getReadPointer (c);
        for (int i = 0; i < length; ++i)
            mono[(size_t) i] += data[i];
    }

    for (auto& s : mono)
        s = std::isfinite (s) ? s / (float) channels : 0.0f; // a damaged sample counts as silence

    Levels levels;
    const auto envelope = envelopeAndLevels (mono, hopSize, frameSize, &levels);
    if (envelope.size() < 32)
        return {};

    const double envelopeRate = sampleRate / hopSize;
    auto onsets = findOnsets (envelope, envelopeRate);
    const int lookBack = std::max (1, (int) std::round (riseLookBackSeconds * envelopeRate));
    onsets.erase (std::remove_if (onsets.begin(), onsets.end(),
                                  [&] (int i) { return ! risesAt (levels.rms, i, lookBack) && ! risesAt (levels.diffRms, i, lookBack); }),
                  onsets.end());
    if ((int) onsets.size() < minOnsets || (onsets.back() - onsets.front()) / envelopeRate < minOnsetSpanSeconds)
        return {};

    float confidence = 0.0f;
    const float bpm = estimateBpm (envelope, envelopeRate, confidence);

    if (bpm < (float) minBpm || bpm > (float) maxBpm)
        return {};

    if (confidence < 1.5f)
        return { bpm, 0.0f, false };

    return { bpm, estimatePhase (envelope, envelopeRate, bpm), true };
}

std::vector<float> BeatDetector::computeOnsetEnvelope (const std::vector<float>& samples, int hop, int frame)
{
    return envelopeAndLevels (samples, hop, frame, nullptr);
}

float BeatDetector::estimateBpm (const std::vector<float>& envelope, double envelopeRate, float& confidence)
{
    confidence = 0.0f;
    const double perMinute = envelopeRate * 60.0;
    const int smallestLag = (int) std::ceil (perMinute / maxBpm);
    const int largestLag = (int) std::floor (perMinute / minBpm);
    const int length = (int) envelope.size();

    if (smallestLag < 1 || largestLag >= length)
        return 0.0f;

    const int lagCount = largestLag - smallestLag + 1;
    std::vector<double> ac ((size_t) lagCount), scores ((size_t) lagCount);

    for (int lag = smallestLag; lag <= largestLag; ++lag)
        ac[(size_t) (lag - smallestLag)] = autocorrelation (envelope, lag);

    const auto acAt = [&] (int lag) { return ac[(size_t) (lag - smallestLag)]; };
    const auto inRange = [&] (int lag) { return lag >= smallestLag && lag <= largestLag; };

    int bestLag = smallestLag;
    double bestScore = -1.0e300;

    for (int lag = smallestLag; lag <= largestLag; ++lag)
    {
        double score = acAt (lag);
        if (inRange (2 * lag))
            score += 0.3 * acAt (2 * lag);
        if (inRange (lag / 2))
            score += 0.42 * acAt (lag / 2);
        if (inRange (3 * lag))
            score += 0.12 * acAt (3 * lag);

        const double z = (perMinute / lag - 135.0) / 38.0;
        score *= 0.6 + 0.4 * std::exp (-0.5 * z * z);
        scores[(size_t) (lag - smallestLag)] = score;

        if (score > bestScore)
        {
            bestScore = score;
            bestLag = lag;
        }
    }

    double mean = 0.0;
    for (auto v : ac)
        mean += v;
    mean /= lagCount;

    confidence = mean > 1.0e-9 ? (float) (acAt (bestLag) / mean) : 0.0f;

    double refinedLag = bestLag;
    if (bestLag > smallestLag && bestLag < largestLag)
    {
        const double y0 = scores[(size_t) (bestLag - 1 - smallestLag)];
        const double y1 = scores[(size_t) (bestLag - smallestLag)];
        const double y2 = scores[(size_t) (bestLag + 1 - smallestLag)];
        const double denominator = y0 - 2.0 * y1 + y2;
        if (std::abs (denominator) > 1.0e-7)
            refinedLag = bestLag - 0.5 * (y2 - y0) / denominator;
    }

    double bpm = perMinute / refinedLag;

    while (bpm < 100.0 && bpm * 2.0 <= maxBpm)
        bpm *= 2.0;
    while (bpm > 185.0 && bpm * 0.5 >= minBpm)
        bpm *= 0.5;

    return (float) bpm;
}

float BeatDetector::estimatePhase (const std::vector<float>& envelope, double envelopeRate, float bpm)
{
    if (envelope.empty() || bpm <= 0.0f || envelopeRate <= 0.0)
        return 0.0f;

    const double perMinute = envelopeRate * 60.0;
    const int period = std::max (1, (int) std::round (perMinute / bpm));
    const double length = (double) envelope.size();

    int bestOffset = 0;
    double bestScore = -1.0e300;

    for (int p = 0; p < period; ++p)
    {
        double score = 0.0;
        for (size_t k = (size_t) p; k < envelope.size(); k += (size_t) period)
        {
            const double centred = (double) k / length - 0.5;
            score += envelope[k] * std::exp (-4.0 * centred * centred);
        }

        if (score > bestScore)
        {
            bestScore = score;
            bestOffset = p;
        }
    }

    return (float) (bestOffset / envelopeRate);
}
} // namespace kavrodaw
