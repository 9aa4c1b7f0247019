#include "transcription/OnsetDetector.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace kavrodaw::transcription
{
namespace
{
float squaredDifference (const float* a, const float* b, int count) noexcept
{
    int j = 0;
    float total = 0.0f;
#if defined(__SSE2__)
    // Sixteen running sums in four registers: the differences are the pitch tracker's whole cost.
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
    for (; j + 16 <= count; j += 16)
    {
        const __m128 d0 = _mm_sub_ps (_mm_loadu_ps (a + j), _mm_loadu_ps (b + j));
        const __m128 d1 = _mm_sub_ps (_mm_loadu_ps (a + j + 4), _mm_loadu_ps (b + j + 4));
        const __m128 d2 = _mm_sub_ps (_mm_loadu_ps (a + j + 8), _mm_loadu_ps (b + j + 8));
        const __m128 d3 = _mm_sub_ps (_mm_loadu_ps (a + j + 12), _mm_loadu_ps (b + j + 12));
        s0 = _mm_add_ps (s0, _mm_mul_ps (d0, d0));
        s1 = _mm_add_ps (s1, _mm_mul_ps (d1, d1));
        s2 = _mm_add_ps (s2, _mm_mul_ps (d2, d2));
        s3 = _mm_add_ps (s3, _mm_mul_ps (d3, d3));
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, _mm_add_ps (_mm_add_ps (s0, s1), _mm_add_ps (s2, s3)));
    total = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#else
    // Eight running sums let the compiler keep the loop in vector registers.
    float sums[8] = {};
    for (; j + 8 <= count; j += 8)
        for (int k = 0; k < 8; ++k)
        {
            const float diff = a[j + k] - b[j + k];
            sums[k] += diff * diff;
        }
    total = ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
#endif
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
namespace
{
/** Whether the first window samples barely move about their mean (below -60 dBFS): silence compared
    with silence differs by nothing at every lag, which would read as a full-confidence tone at the
    highest pitch, and so does a constant offset, which the differences cancel. */
bool isQuiet (const float* x, int window) noexcept
{
    double sum = 0.0, energy = 0.0;
    for (int i = 0; i < window; ++i)
    {
        sum += x[i];
        energy += (double) x[i] * x[i];
    }
    const double variance = energy / window - (sum / window) * (sum / window);
    return ! (std::sqrt (std::max (0.0, variance)) >= PitchTracker::silenceRms);
}

/** The lags looked at: from 2000 Hz down to the lowest pitch, as far as the samples after the
    window reach (one more lag is needed for the refinement). Empty when tauMin >= tauMax. */
struct LagRange
{
    int tauMin = 0, tauMax = 0;
};

LagRange lagRange (int window, int length, double sampleRate) noexcept
{
    LagRange r;
    r.tauMin = (int) std::floor (sampleRate / 2000.0);
    if (r.tauMin < 3)
        r.tauMin = 2;
    r.tauMax = std::min ((int) std::floor (sampleRate / PitchTracker::lowestHz), length - window - 1);
    return r;
}

/** The YIN decision on the differences d[1 .. tauMax + 1]: the cumulative mean normalised
    difference, the first dip below the absolute threshold (else the first dip nearly as deep as the
    deepest: the deepest often lies at a multiple of the period), refined by a parabola. */
std::pair<float, float> decide (const float* d, LagRange lags, double sampleRate, std::vector<float>& cmnd)
{
    const int tauMin = lags.tauMin, tauMax = lags.tauMax;
    if (tauMin >= tauMax)
        return { 0.0f, 0.0f };
    cmnd.resize ((size_t) tauMax + 2);
    cmnd[0] = 1.0f;
    double running = 0.0;
    for (int tau = 1; tau <= tauMax + 1; ++tau)
    {
        running += d[tau];
        cmnd[(size_t) tau] = (float) (tau * (double) d[tau] / std::max (running, 1e-10));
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
        // No dip reaches the threshold (two notes ringing into each other, breath, reverb).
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
} // namespace

std::pair<float, float> PitchTracker::yinEstimate (const float* x, int frameSize, double sampleRate)
{
    return yinEstimate (x, frameSize / 2, frameSize, sampleRate);
}

std::pair<float, float> PitchTracker::yinEstimate (const float* x, int window, int length, double sampleRate)
{
    if (x == nullptr || window < 2 || length <= window || sampleRate <= 0.0)
        return { 0.0f, 0.0f };
    if (isQuiet (x, window))
        return { 0.0f, 0.0f };
    const auto lags = lagRange (window, length, sampleRate);
    if (lags.tauMin >= lags.tauMax)
        return { 0.0f, 0.0f };
    std::vector<float> d ((size_t) lags.tauMax + 2, 0.0f), cmnd;
    for (int tau = 1; tau <= lags.tauMax + 1; ++tau)
        d[(size_t) tau] = squaredDifference (x, x + tau, window);
    return decide (d.data(), lags, sampleRate, cmnd);
}

std::vector<PitchTracker::PitchFrame> PitchTracker::track (const float* samples, int numSamples, double sampleRate,
                                                           int frameSize, int hopSize, float confidenceThreshold,
                                                           const std::atomic<bool>* cancel)
{
    std::vector<PitchFrame> frames;
    if (samples == nullptr || sampleRate <= 0.0 || frameSize < 2 || hopSize < 1 || numSamples < frameSize)
        return frames;
    frames.reserve ((size_t) ((numSamples - frameSize) / hopSize + 1));
    const int window = frameSize / 2;
    const auto add = [&] (int p, std::pair<float, float> estimate)
    {
        frames.push_back ({ (float) (p / sampleRate), estimate.second >= confidenceThreshold ? estimate.first : 0.0f,
                            estimate.second });
    };

    if (window % hopSize != 0 || window < 2)
    {
        int index = 0;
        for (int p = 0; p + frameSize <= numSamples; p += hopSize, ++index)
        {
            if ((index & 31) == 0 && isCancelled (cancel))
                break;
            add (p, yinEstimate (samples + p, window, numSamples - p, sampleRate));
        }
        return frames;
    }

    // Neighbouring windows overlap by all but a hop, so each window's differences are the sums of a
    // few hop-long blocks that the windows share: every sample meets every lag once, not once per
    // window it lies in. A ring holds the blocks of the current window, lag by lag.
    const int blocksPerWindow = window / hopSize;
    const int lastLag = (int) std::floor (sampleRate / lowestHz) + 1;
    const size_t stride = (size_t) lastLag + 1;
    std::vector<float> ring ((size_t) blocksPerWindow * stride, 0.0f), d (stride, 0.0f), cmnd;
    const auto computeBlock = [&] (int block)
    {
        const int q = block * hopSize;
        float* sums = ring.data() + (size_t) (block % blocksPerWindow) * stride;
        const int reach = std::min (lastLag, numSamples - q - hopSize);
        for (int tau = 1; tau <= reach; ++tau)
            sums[tau] = squaredDifference (samples + q, samples + q + tau, hopSize);
    };
    for (int block = 0; block + 1 < blocksPerWindow; ++block)
        computeBlock (block);

    int index = 0;
    for (int p = 0; p + frameSize <= numSamples; p += hopSize, ++index)
    {
        if ((index & 31) == 0 && isCancelled (cancel))
            break;
        computeBlock (index + blocksPerWindow - 1);
        if (isQuiet (samples + p, window))
        {
            add (p, { 0.0f, 0.0f });
            continue;
        }
        const auto lags = lagRange (window, numSamples - p, sampleRate);
        for (int tau = 1; tau <= lags.tauMax + 1; ++tau)
        {
            float sum = 0.0f;
            for (int b = 0; b < blocksPerWindow; ++b)
                sum += ring[(size_t) b * stride + (size_t) tau];
            d[(size_t) tau] = sum;
        }
        add (p, decide (d.data(), lags, sampleRate, cmnd));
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
