#include "transcription/OnsetDetector.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace kavrodaw::transcription
{
namespace
{
// Eight running sums let the compiler keep the loop in vector registers.
float squaredDifference (const float* a, const float* b, int count) noexcept
{
    float sums[8] = {};
    int j = 0;
    for (; j + 8 <= count; j += 8)
        for (int k = 0; k < 8; ++k)
        {
            const float diff = a[j + k] - b[j + k];
            sums[k] += diff * diff;
        }
    float total = ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
    for (; j < count; ++j)
    {
        const float diff = a[j] - b[j];
        total += diff * diff;
    }
    return total;
}

int orderOf (int size) noexcept
{
    int order = 0;
    while ((1 << (order + 1)) <= size)
        ++order;
    return order;
}
} // namespace

std::vector<float> OnsetDetector::computeFlux (const float* samples, int numSamples, const Config& config,
                                               const std::atomic<bool>* cancel)
{
    std::vector<float> flux;
    const int n = config.fftSize;
    if (samples == nullptr || n < 2 || config.hopSize < 1 || numSamples < n)
        return flux;

    juce::dsp::FFT fft (orderOf (n));
    std::vector<float> window ((size_t) n);
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) n,
                                                              juce::dsp::WindowingFunction<float>::hann, true);
    std::vector<float> buffer ((size_t) (2 * n));
    const int bins = n / 2 + 1;
    std::vector<float> current ((size_t) bins, 0.0f), previous ((size_t) bins, 0.0f);
    flux.reserve ((size_t) ((numSamples - n) / config.hopSize + 1));

    int frame = 0;
    for (int p = 0; p + n <= numSamples; p += config.hopSize, ++frame)
    {
        if ((frame & 63) == 0 && isCancelled (cancel))
            break;
        for (int i = 0; i < n; ++i)
            buffer[(size_t) i] = samples[p + i] * window[(size_t) i];
        std::fill (buffer.begin() + n, buffer.end(), 0.0f);
        fft.performRealOnlyForwardTransform (buffer.data(), true);

        double sum = 0.0;
        for (int k = 0; k < bins; ++k)
        {
            const float re = buffer[(size_t) (2 * k)], im = buffer[(size_t) (2 * k + 1)];
            current[(size_t) k] = std::sqrt (re * re + im * im);
            if (k > 0)
            {
                const float rise = std::max (0.0f, current[(size_t) k] - previous[(size_t) k]);
                const float w = config.weightByFrequency ? (float) k / (float) bins : 1.0f;
                sum += rise * w;
            }
        }
        flux.push_back (std::isfinite (sum) ? (float) sum : 0.0f); // damaged samples count as no change
        std::swap (current, previous);
    }
    return flux;
}

std::vector<OnsetDetector::Onset> OnsetDetector::pickPeaks (const std::vector<float>& flux, double sampleRate,
                                                            const Config& config)
{
    std::vector<Onset> onsets;
    const int n = (int) flux.size();
    if (n < 3 || sampleRate <= 0.0)
        return onsets;

    const float largest = *std::max_element (flux.begin(), flux.end());
    const float gap = config.minGapMs * 0.001f * (float) sampleRate;
    float last = -gap;
    std::vector<float> window (11);

    for (int i = 1; i <= n - 2; ++i)
    {
        if (! (flux[(size_t) i] > flux[(size_t) i - 1] && flux[(size_t) i] > flux[(size_t) i + 1]))
            continue;
        const int lo = std::max (0, i - 5), hi = std::min (n - 1, i + 5);
        const int count = hi - lo + 1;
        std::copy (flux.begin() + lo, flux.begin() + hi + 1, window.begin());
        std::sort (window.begin(), window.begin() + count);
        const float median = window[(size_t) count / 2];
        if (! (flux[(size_t) i] > 1.5f * median + config.threshold * largest * 0.5f))
            continue;
        const float position = (float) i * (float) config.hopSize;
        if (position - last < gap)
            continue;
        last = position;
        onsets.push_back ({ (float) ((double) position / sampleRate), largest > 0.0f ? flux[(size_t) i] / largest : 0.0f });
    }
    return onsets;
}

std::vector<OnsetDetector::Onset> OnsetDetector::detect (const float* samples, int numSamples, double sampleRate,
                                                         const Config& config, const std::atomic<bool>* cancel)
{
    if (sampleRate <= 0.0 || numSamples < config.fftSize)
        return {};
    return pickPeaks (computeFlux (samples, numSamples, config, cancel), sampleRate, config);
}

//==============================================================================
std::pair<float, float> PitchTracker::yinEstimate (const float* x, int frameSize, double sampleRate)
{
    const int w = frameSize / 2;
    if (x == nullptr || w < 2 || sampleRate <= 0.0)
        return { 0.0f, 0.0f };

    // Silence compared with silence differs by nothing at every lag, which would read as a
    // full-confidence tone at the highest pitch; so does a constant offset, which the differences
    // cancel. The lags compare the first half with later samples, so a first half that barely
    // moves about its mean (below -60 dBFS) makes the frame unvoiced.
    double sum = 0.0, energy = 0.0;
    for (int i = 0; i < w; ++i)
    {
        sum += x[i];
        energy += (double) x[i] * x[i];
    }
    const double variance = energy / w - (sum / w) * (sum / w);
    if (! (std::sqrt (std::max (0.0, variance)) >= silenceRms))
        return { 0.0f, 0.0f };

    int tauMin = (int) std::floor (sampleRate / 2000.0);
    if (tauMin < 3)
        tauMin = 2;
    int tauMax = (int) std::floor (sampleRate / 50.0);
    if (tauMax > w - 1)
        tauMax = w - 1;
    if (tauMin >= tauMax)
        return { 0.0f, 0.0f };

    // Lags above tauMax + 1 are never looked at, so the difference stops there.
    const int last = std::min (w - 1, tauMax + 1);
    std::vector<float> cmnd ((size_t) last + 1);
    cmnd[0] = 1.0f;
    double running = 0.0;
    for (int tau = 1; tau <= last; ++tau)
    {
        const float d = squaredDifference (x, x + tau, w);
        running += d;
        cmnd[(size_t) tau] = (float) (tau * (double) d / std::max (running, 1e-10));
    }

    int chosen = -1;
    for (int tau = tauMin; tau < tauMax; ++tau)
    {
        if (cmnd[(size_t) tau] < 0.1f)
        {
            while (tau + 1 < tauMax && cmnd[(size_t) tau + 1] < cmnd[(size_t) tau])
                ++tau;
            chosen = tau;
            break;
        }
    }
    if (chosen < 0)
    {
        // No dip reaches the threshold (two notes ringing into each other, breath, reverb). The
        // deepest dip often lies at a multiple of the period, an octave or more too low, so the
        // first dip nearly as deep as the deepest is taken.
        float best = 999.0f;
        for (int tau = tauMin; tau < tauMax; ++tau)
            best = std::min (best, cmnd[(size_t) tau]);
        for (int tau = tauMin; tau < tauMax && chosen < 0; ++tau)
            if (cmnd[(size_t) tau] <= best + 0.05f)
            {
                while (tau + 1 < tauMax && cmnd[(size_t) tau + 1] < cmnd[(size_t) tau])
                    ++tau;
                chosen = tau;
            }
        if (chosen < 0)
            return { 0.0f, 0.0f };
    }

    const float s0 = cmnd[(size_t) chosen - 1], s1 = cmnd[(size_t) chosen], s2 = cmnd[(size_t) chosen + 1];
    const float denominator = 2.0f * (s0 - 2.0f * s1 + s2);
    float refined = (float) chosen;
    if (std::abs (denominator) > 1e-10f)
        refined += (s0 - s2) / denominator;
    if (! (refined > 0.0f))
        return { 0.0f, 0.0f };
    return { (float) (sampleRate / refined), juce::jlimit (0.0f, 1.0f, 1.0f - s1) };
}

std::vector<PitchTracker::PitchFrame> PitchTracker::track (const float* samples, int numSamples, double sampleRate,
                                                           int frameSize, int hopSize, float confidenceThreshold,
                                                           const std::atomic<bool>* cancel)
{
    std::vector<PitchFrame> frames;
    if (samples == nullptr || sampleRate <= 0.0 || frameSize < 2 || hopSize < 1 || numSamples < frameSize)
        return frames;
    frames.reserve ((size_t) ((numSamples - frameSize) / hopSize + 1));
    int index = 0;
    for (int p = 0; p + frameSize <= numSamples; p += hopSize, ++index)
    {
        if ((index & 31) == 0 && isCancelled (cancel))
            break;
        const auto [hz, confidence] = yinEstimate (samples + p, frameSize, sampleRate);
        frames.push_back ({ (float) (p / sampleRate), confidence >= confidenceThreshold ? hz : 0.0f, confidence });
    }
    return frames;
}

float PitchTracker::freqToMidi (float hz) noexcept
{
    if (! (hz > 0.0f))
        return -1.0f;
    return 12.0f * std::log2 (hz / 440.0f) + 69.0f;
}

float PitchTracker::midiToFreq (float note) noexcept
{
    return 440.0f * std::pow (2.0f, (note - 69.0f) / 12.0f);
}
} // namespace kavrodaw::transcription
