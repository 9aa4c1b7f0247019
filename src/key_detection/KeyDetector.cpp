#include "key_detection/KeyDetector.h"

#include "key_detection/PowerSpectrum.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavrodaw::music
{
namespace
{
    constexpr int fftOrder = 12;
    constexpr int frameSize = 1 << fftOrder;
    constexpr int hopSize = frameSize / 2;

    // Krumhansl-Kessler probe-tone profiles (A) blended with scale-membership profiles (B).
    constexpr float majorA[12] { 6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f, 2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f };
    constexpr float majorB[12] { 0.748f, 0.06f, 0.655f, 0.092f, 0.76f, 0.5f, 0.113f, 0.83f, 0.092f, 0.715f, 0.104f, 0.737f };
    constexpr float minorA[12] { 6.33f, 2.68f, 3.52f, 5.38f, 2.6f, 3.53f, 2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f };
    // The minor membership is the major one read from its sixth degree (the relative minor):
    // high on the natural minor's seven degrees.
    constexpr float minorB[12] { 0.715f, 0.104f, 0.737f, 0.748f, 0.06f, 0.655f, 0.092f, 0.76f, 0.5f, 0.113f, 0.83f, 0.092f };
    constexpr float weightA = 0.62f, weightB = 0.38f;

    constexpr ScaleInfo modes[] {
        { "Dorian", { 0, 2, 3, 5, 7, 9, 10 }, 7 },
        { "Mixolydian", { 0, 2, 4, 5, 7, 9, 10 }, 7 },
    };
    constexpr music::NoteScale modeScales[] { music::NoteScale::dorian, music::NoteScale::mixolydian };

    void normaliseToLargest (std::array<float, 12>& values)
    {
        float largest = values[0];
        for (auto v : values)
            largest = std::max (largest, v);
        if (largest > 1.0e-12f)
            for (auto& v : values)
                v /= largest;
    }
} // namespace

float correlate (const std::array<float, 12>& chroma, const float* profile)
{
    float meanX = 0.0f, meanY = 0.0f;
    for (int i = 0; i < 12; ++i)
    {
        meanX += chroma[(size_t) i];
        meanY += profile[i];
    }
    meanX /= 12.0f;
    meanY /= 12.0f;

    float cross = 0.0f, squaresX = 0.0f, squaresY = 0.0f;
    for (int i = 0; i < 12; ++i)
    {
        const float dx = chroma[(size_t) i] - meanX;
        const float dy = profile[i] - meanY;
        cross += dx * dy;
        squaresX += dx * dx;
        squaresY += dy * dy;
    }
    const float d = std::sqrt (squaresX * squaresY);
    return d > 1.0e-12f ? cross / d : 0.0f;
}

std::array<float, 12> KeyDetector::computeChromagram (const float* samples, int count, double sampleRate)
{
    return chromagram (samples, nullptr, count, sampleRate, nullptr);
}

std::array<float, 12> KeyDetector::chromagram (const float* left, const float* right, int count, double sampleRate,
                                               const std::atomic<bool>* stop)
{
    std::array<float, 12> chroma {};
    if (left == nullptr || count <= 0)
        return chroma;

    if (count >= frameSize)
    {
        PowerSpectrum spectrum (fftOrder);
        std::vector<float> window ((size_t) frameSize), frame ((size_t) frameSize), power ((size_t) frameSize / 2 + 1);
        // Two channels are mixed frame by frame, their mean's halving taken into the window.
        const auto gain = right != nullptr ? 0.5f : 1.0f;
        for (int i = 0; i < frameSize; ++i)
            window[(size_t) i] = gain * 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) (frameSize - 1)));

        // Only the spectrum's peaks count, each at its interpolated frequency and with its
        // magnitude: a window's side lobes spill nothing into the neighbouring pitch classes,
        // a low note lands on its own semitone although the bins there are wider than one,
        // and a strong partial does not outweigh the notes it belongs to.
        const auto binHz = (float) sampleRate / (float) frameSize;
        struct Peak
        {
            float bin, magnitude;
        };
        std::vector<Peak> peaks;
        peaks.reserve ((size_t) frameSize / 4);
        std::vector<Peak> fundamentals;
        fundamentals.reserve ((size_t) frameSize / 4);
        int frames = 0;
        for (int start = 0; start + frameSize <= count; start += hopSize)
        {
            if (stop != nullptr && stop->load (std::memory_order_relaxed))
                return {};
            if (right != nullptr)
            {
                juce::FloatVectorOperations::add (frame.data(), left + start, right + start, frameSize);
                juce::FloatVectorOperations::multiply (frame.data(), window.data(), frameSize);
            }
            else
            {
                juce::FloatVectorOperations::multiply (frame.data(), left + start, window.data(), frameSize);
            }
            spectrum.compute (frame.data(), power.data());
            // The frame's peaks: bin, centre and magnitude.
            peaks.clear();
            // Peaks 40 dB or more below the frame's loudest add next to nothing, and cost time.
            const auto floor = 1.0e-4f * juce::FloatVectorOperations::findMaximum (power.data() + 1, frameSize / 2 - 1);
            for (int k = 2; k < frameSize / 2 - 1; ++k)
            {
                const auto p = power[(size_t) k];
                if (! (p > power[(size_t) k - 1] && p >= power[(size_t) k + 1]) || ! (p > floor))
                    continue;
                // The peak's centre from the magnitudes of its neighbours.
                const auto a = std::sqrt (power[(size_t) k - 1]), b = std::sqrt (p), c = std::sqrt (power[(size_t) k + 1]);
                const auto denominator = a - 2.0f * b + c;
                const auto offset = denominator < -1.0e-12f ? juce::jlimit (-0.5f, 0.5f, 0.5f * (a - c) / denominator) : 0.0f;
                peaks.push_back ({ (float) k + offset, b });
            }
            // The strongest peaks in the band may be the fundamentals of others.
            fundamentals.clear();
            for (const auto& peak : peaks)
                if (peak.bin * binHz >= 60.0f)
                    fundamentals.push_back (peak);
            const auto strongest = juce::jmin ((int) fundamentals.size(), 24);
            std::partial_sort (fundamentals.begin(), fundamentals.begin() + strongest, fundamentals.end(),
                               [] (const Peak& x, const Peak& y) { return x.magnitude > y.magnitude; });
            fundamentals.resize ((size_t) strongest);

            for (const auto& peak : peaks)
            {
                const float f = peak.bin * binHz;
                if (! (f >= 60.0f && f <= 5000.0f))
                    continue;
                // A partial that sits where a louder lower peak's 3rd, 5th, 6th or 7th harmonic
                // falls adds a fifth, a third or a seventh that nobody played: it counts little.
                auto weight = 1.0f;
                for (const auto& fundamental : fundamentals)
                {
                    if (fundamental.magnitude <= peak.magnitude || fundamental.bin >= peak.bin)
                        continue;
                    const auto ratio = peak.bin / fundamental.bin;
                    const auto harmonic = std::lround (ratio);
                    if ((harmonic == 3 || harmonic == 5 || harmonic == 6 || harmonic == 7)
                        && std::abs (ratio - (float) harmonic) < 0.017f * (float) harmonic)
                    {
                        weight = 0.25f;
                        break;
                    }
                }
                const auto note = std::lround (12.0f * std::log2 (f / 440.0f) + 69.0f);
                chroma[(size_t) (((note % 12) + 12) % 12)] += weight * peak.magnitude;
            }
            ++frames;
        }
        for (auto& v : chroma)
            v /= (float) std::max (frames, 1);
    }

    normaliseToLargest (chroma);
    return chroma;
}

KeyResult KeyDetector::correlateProfiles (const std::array<float, 12>& chroma)
{
    KeyResult result;
    float best = -1.0f;
    for (int r = 0; r < 12; ++r)
    {
        std::array<float, 12> x {};
        for (int k = 0; k < 12; ++k)
            x[(size_t) k] = chroma[(size_t) ((r + k) % 12)];
        const float majorScore = weightA * correlate (x, majorA) + weightB * correlate (x, majorB);
        const float minorScore = weightA * correlate (x, minorA) + weightB * correlate (x, minorB);
        if (majorScore > best)
        {
            best = majorScore;
            result.root = r;
            result.scale = music::NoteScale::major;
        }
        if (minorScore > best)
        {
            best = minorScore;
            result.root = r;
            result.scale = music::NoteScale::minor;
        }
    }
    result.confidence = best;
    result.chroma = chroma;

    if (result.confidence > 0.3f && result.confidence < 0.7f)
    {
        for (size_t m = 0; m < std::size (modes); ++m)
        {
            for (int r = 0; r < 12; ++r)
            {
                float sum = 0.0f;
                for (int i = 0; i < modes[m].count; ++i)
                    sum += chroma[(size_t) ((modes[m].intervals[i] + r) % 12)];
                const float s = sum / (float) modes[m].count;
                if (s > result.confidence)
                {
                    result.root = r;
                    result.scale = modeScales[m];
                    result.confidence = s;
                }
            }
        }
    }
    return result;
}

KeyResult KeyDetector::detect (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    return detect (audio, sampleRate, nullptr);
}

KeyResult KeyDetector::detect (const juce::AudioBuffer<float>& audio, double sampleRate, const std::atomic<bool>* stop)
{
    const int n = audio.getNumSamples();
    if (n <= 0 || audio.getNumChannels() <= 0 || ! std::isfinite (sampleRate) || sampleRate < minSampleRate
        || sampleRate > maxSampleRate)
        return {};

    // A damaged sample (NaN or infinite) would spread through every transform: nothing is heard.
    // Checked a block at a time, so that a stop request is heard during a long piece too.
    constexpr int checkBlock = 1 << 16;
    for (int c = 0; c < std::min (audio.getNumChannels(), 2); ++c)
    {
        const auto* samples = audio.getReadPointer (c);
        for (int blockStart = 0; blockStart < n; blockStart += checkBlock)
        {
            if (stop != nullptr && stop->load (std::memory_order_relaxed))
                return {};
            for (int i = blockStart, end = std::min (n, blockStart + checkBlock); i < end; ++i)
                if (! std::isfinite (samples[i]))
                    return {};
        }
    }

    const float* left = audio.getReadPointer (0);
    const float* right = audio.getNumChannels() >= 2 ? audio.getReadPointer (1) : nullptr;

    const int a = n / 3, b = (2 * n) / 3;
    const int bounds[4] { 0, a, b, n };
    std::array<float, 12> average {};
    for (int part = 0; part < 3; ++part)
    {
        // A part shorter than two samples is analysed with a length of one.
        const int length = std::max (bounds[part + 1] - bounds[part], 1);
        const int start = std::min (bounds[part], n - length);
        const auto chroma = chromagram (left + start, right != nullptr ? right + start : nullptr, length, sampleRate, stop);
        if (stop != nullptr && stop->load())
            return {};
        for (size_t i = 0; i < 12; ++i)
            average[i] += chroma[i];
    }
    for (auto& v : average)
        v /= 3.0f;
    normaliseToLargest (average);
    return correlateProfiles (average);
}
} // namespace kavrodaw::music
