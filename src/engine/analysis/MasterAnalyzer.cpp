#include "engine/analysis/MasterAnalyzer.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <limits>

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>
#endif

#if JUCE_USE_SSE_INTRINSICS && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define KAVRO_ANALYSER_WIDE 1
#else
 #define KAVRO_ANALYSER_WIDE 0
#endif

namespace kavrodaw::analysis
{
namespace
{
    constexpr float silenceLufs = -120.0f;

    int roundHalfAway (double v) noexcept { return (int) std::round (v); }

    float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

#if KAVRO_ANALYSER_WIDE
    const bool copyHasAvx512 = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx512f") != 0; }();

   #pragma GCC diagnostic push
   #if ! defined(__clang__)
    #pragma GCC diagnostic ignored "-Wmaybe-uninitialized" // GCC 12 inside its own 512-bit intrinsics
   #endif
    __attribute__ ((target ("avx512f"))) int copyFiniteAvx512 (const float* source, float* dest, int numSamples) noexcept
    {
        const __m512 largest = _mm512_set1_ps (std::numeric_limits<float>::max());
        int i = 0;
        for (; i + 16 <= numSamples; i += 16)
        {
            const __m512 x = _mm512_loadu_ps (source + i);
            _mm512_storeu_ps (dest + i, _mm512_maskz_mov_ps (_mm512_cmp_ps_mask (_mm512_abs_ps (x), largest, _CMP_LE_OQ), x));
        }
        _mm256_zeroupper();
        return i;
    }
   #pragma GCC diagnostic pop
#endif

    /** Copies samples with every NaN and infinity made 0. */
    void copyFinite (const float* source, float* dest, int numSamples) noexcept
    {
        int i = 0;
#if KAVRO_ANALYSER_WIDE
        if (copyHasAvx512)
            i = copyFiniteAvx512 (source, dest, numSamples);
#endif
#if JUCE_USE_SSE_INTRINSICS
        const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const auto largest = _mm_set1_ps (std::numeric_limits<float>::max());
        for (; i + 4 <= numSamples; i += 4)
        {
            const auto x = _mm_loadu_ps (source + i);
            _mm_storeu_ps (dest + i, _mm_and_ps (x, _mm_cmple_ps (_mm_and_ps (x, magnitude), largest)));
        }
#endif
        for (; i < numSamples; ++i)
            dest[i] = finiteOrZero (source[i]);
    }

    /** A 4-phase interpolator, the 4x-rate sinc of 49 taps under a Hann window that spans
        six samples on either side, taken apart into its phases: phase p interpolates p / 4 of
        a sample from the sixth-newest sample of the history, from twelve samples (phase 0 is
        that sample itself). Each phase is scaled to sum to exactly 1, so a constant (and a low
        tone) passes at unit gain in every phase.
    */
    std::array<std::array<float, MasterAnalyzer::truePeakTaps>, MasterAnalyzer::truePeakPhases> makeTruePeakTable()
    {
        constexpr double pi = juce::MathConstants<double>::pi;
        constexpr double halfSpan = 6.0;
        std::array<std::array<float, MasterAnalyzer::truePeakTaps>, MasterAnalyzer::truePeakPhases> table {};

        for (int p = 0; p < MasterAnalyzer::truePeakPhases; ++p)
        {
            std::array<double, MasterAnalyzer::truePeakTaps> h {};
            double sum = 0.0;
            for (int k = 0; k < MasterAnalyzer::truePeakTaps; ++k)
            {
                // At whole samples the sinc is exactly zero (as std::sin would only nearly make
                // it), so phase 0 is the sample itself.
                const double d = 5.0 - k + p / 4.0;
                const double sinc = d == 0.0 ? 1.0 : (p == 0 ? 0.0 : std::sin (pi * d) / (pi * d));
                const double w = std::abs (d) >= halfSpan ? 0.0 : 0.5 * (1.0 + std::cos (pi * d / halfSpan));
                h[(size_t) k] = sinc * w;
                sum += h[(size_t) k];
            }
            for (int k = 0; k < MasterAnalyzer::truePeakTaps; ++k)
                table[(size_t) p][(size_t) k] = (float) (h[(size_t) k] / sum);
        }
        return table;
    }

    double lufsFromMeanSquare (double meanSquare) noexcept
    {
        return meanSquare > 1.0e-12 ? -0.691 + 10.0 * std::log10 (meanSquare) : (double) silenceLufs;
    }
} // namespace

const std::array<std::array<float, MasterAnalyzer::truePeakTaps>, MasterAnalyzer::truePeakPhases>&
    MasterAnalyzer::getTruePeakCoefficients() noexcept
{
    static const auto table = makeTruePeakTable();
    return table;
}

MasterAnalyzer::MasterAnalyzer (int capacity)
    : historyCapacity (juce::jmax (2 * historyDropChunk, capacity)), fft (std::make_unique<juce::dsp::FFT> (fftOrder))
{
    history.reserve ((size_t) historyCapacity);
    historyPower.reserve ((size_t) historyCapacity);
    shortTermHistory.reserve ((size_t) historyCapacity);
    historyBinCount.assign ((size_t) numLoudnessBins, 0);
    historyBinPower.assign ((size_t) numLoudnessBins, 0.0);
    shortTermBinCount.assign ((size_t) numLoudnessBins, 0);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = 0.5f * (1.0f - std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / (float) (fftSize - 1)));
    (void) getTruePeakCoefficients();
}

MasterAnalyzer::~MasterAnalyzer() = default;

void MasterAnalyzer::prepare (double fs)
{
    if (! std::isfinite (fs) || fs <= 0.0)
        fs = 0.0;

    sampleRate.store (fs);
    windowLength = roundHalfAway (0.4 * fs);
    hopLength = roundHalfAway (0.1 * fs);
    decimation = juce::jmax (1, roundHalfAway (fs / 8000.0));

    const double keep = fs > 0.0 ? 1.0 - 1.0 / (0.4 * fs) : 1.0;
    for (int k = 0; k <= measureChunk; ++k)
        keepPowersDown[(size_t) k] = std::pow (keep, (double) (measureChunk - k));

    shelfL = shelfR = highPassL = highPassR = Biquad {};
    if (fs > 0.0)
    {
        const double pi = juce::MathConstants<double>::pi;
        {
            const double K = std::tan (pi * 1681.974450955533 / fs);
            const double Q = 0.7071752369554196, Vh = 1.5848647011308556, Vb = 1.2587209302325617;
            const double a0 = 1.0 + K / Q + K * K;
            Biquad s;
            s.b0 = (float) ((Vh + Vb * K / Q + K * K) / a0);
            s.b1 = (float) (2.0 * (K * K - Vh) / a0);
            s.b2 = (float) ((Vh - Vb * K / Q + K * K) / a0);
            s.a1 = (float) (2.0 * (K * K - 1.0) / a0);
            s.a2 = (float) ((1.0 - K / Q + K * K) / a0);
            shelfL = shelfR = s;
        }
        {
            const double K = std::tan (pi * 38.13547087602444 / fs);
            const double Q = 0.5003270373238773;
            const double a0 = 1.0 + K / Q + K * K;
            Biquad h;
            h.b0 = (float) (1.0 / a0);
            h.b1 = (float) (-2.0 / a0);
            h.b2 = (float) (1.0 / a0);
            h.a1 = (float) (2.0 * (K * K - 1.0) / a0);
            h.a2 = (float) ((1.0 - K / Q + K * K) / a0);
            highPassL = highPassR = h;
        }
    }

    clearAudioThreadState();

    gatingWritten.store (0);
    gatingRead = 0;
    lostGatingBlocks = 0;
    clearHistories();
    resetRequested.store (false);

    momentaryLufs.store (silenceLufs);
    shortTermLufs.store (silenceLufs);
    integratedLufs.store (silenceLufs);
    loudnessRange.store (0.0f);
    correlation.store (0.0f);
    truePeakL.store (0.0f);
    truePeakR.store (0.0f);
}

void MasterAnalyzer::clearAudioThreadState() noexcept
{
    sumL = sumR = 0.0;
    hopCount = 0;
    hopSumsL.fill (0.0);
    hopSumsR.fill (0.0);
    hopRingIndex = 0;
    hopsMeasured = 0;
    clearShortTerm();

    tpL = TruePeakChannel {};
    tpR = TruePeakChannel {};
    meanLR = meanLL = meanRR = 0.0;

    for (auto& g : goniometer)
        g.store (0.0f, std::memory_order_relaxed);
    goniometerWritten.store (0);
    decimationCounter = 0;

    for (auto& x : spectrumRing)
        x.store (0.0f, std::memory_order_relaxed);
    spectrumWritten.store (0);
    spectrumWriting.store (0);
    spectrumRunStart.store (0);
    fftWork.fill (0.0f);
    bins.fill (0.0f);
    transformedAt = 0;
}

void MasterAnalyzer::clearShortTerm() noexcept
{
    shortTerm.fill (0.0);
    shortTermIndex = 0;
    shortTermFill = 0;
}

namespace
{
    using TruePeakTable = std::array<std::array<float, MasterAnalyzer::truePeakTaps>, MasterAnalyzer::truePeakPhases>;
    constexpr int tpTaps = MasterAnalyzer::truePeakTaps;
    constexpr int tpPhases = MasterAnalyzer::truePeakPhases;

    /** The most any phase can make of samples no larger than 1 (the largest sum of its taps'
        magnitudes), with room for the rounding of a sum of twelve products and more. */
    float truePeakGainBound (const TruePeakTable& table) noexcept
    {
        double bound = 0.0;
        for (const auto& phase : table)
        {
            double sum = 0.0;
            for (const float c : phase)
                sum += std::abs ((double) c);
            bound = std::max (bound, sum);
        }
        return (float) (bound * 1.0001);
    }

    const float truePeakBound = truePeakGainBound (MasterAnalyzer::getTruePeakCoefficients());

    /** A closer bound, per output: phase p makes at most |its four middle taps' sum| (taps 4 to
        7, the products of the samples nearest the output, with their signs) + rest[p] × (the
        largest magnitude the group reads), rest[p] being the other taps' magnitudes. The room
        for rounding: the plain sum of twelve products and the middle sum each differ from their
        exact values by less than 2e-6 of the largest sample they read, and the bound's own
        float arithmetic by far less than its final factor. */
    struct CentreBound
    {
        static constexpr int firstMiddleTap = 4, middleTaps = 4;
        std::array<std::array<float, middleTaps>, MasterAnalyzer::truePeakPhases> middle {};
        std::array<float, MasterAnalyzer::truePeakPhases> rest {};
        static constexpr float roundingRoom = 1.00001f;

        explicit CentreBound (const TruePeakTable& table) noexcept
        {
            for (size_t p = 0; p < table.size(); ++p)
            {
                double others = 0.0;
                for (size_t k = 0; k < table[p].size(); ++k)
                {
                    const auto m = (int) k - firstMiddleTap;
                    if (m >= 0 && m < middleTaps)
                        middle[p][(size_t) m] = table[p][k];
                    else
                        others += std::abs ((double) table[p][k]);
                }
                rest[p] = (float) (others * 1.0001 + 4.0e-6);
            }
        }
    };

    const CentreBound truePeakCentreBound (MasterAnalyzer::getTruePeakCoefficients());

    /** Output i of a line interpolates from line[i] (oldest) to line[i + taps - 1]: every phase,
        tap k on line[i + taps - 1 - k], the products summed from tap 0 up. */
    float interpolatedPeakPlain (const TruePeakTable& table, const float* line, int from, int to, float peak) noexcept
    {
        for (int i = from; i < to; ++i)
            for (const auto& phase : table)
            {
                float sum = 0.0f;
                for (int k = 0; k < tpTaps; ++k)
                    sum += phase[(size_t) k] * line[i + tpTaps - 1 - k];
                peak = std::max (peak, std::abs (sum));
            }
        return peak;
    }

#if KAVRO_ANALYSER_WIDE
    const bool analyserHasAvx = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx") != 0; }();
    const bool analyserHasAvx512 = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx512f") != 0; }();

    // The kernels below take the same products and sums in the same order as the plain loop,
    // several outputs side by side: no "fma" may fuse them ("fp-contract=off" where the target
    // has it), so every output rounds as the plain loop's. A run of outputs whose samples are too
    // small for any phase to exceed the peak found so far (the largest magnitude among them times
    // the gain bound) is left out: it cannot raise the peak.

    __attribute__ ((target ("avx"))) inline float largestLane (__m256 v) noexcept
    {
        const __m128 half = _mm_max_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
        const __m128 quarter = _mm_max_ps (half, _mm_movehl_ps (half, half));
        return _mm_cvtss_f32 (_mm_max_ss (quarter, _mm_shuffle_ps (quarter, quarter, 1)));
    }

    __attribute__ ((target ("avx"))) float interpolatedPeakAvx (const TruePeakTable& table, const float* line, int n, float peak,
                                                                float gainBound) noexcept
    {
        const __m256 magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        const __m256 bound = _mm256_set1_ps (gainBound);
        __m256 peaks = _mm256_set1_ps (peak), gate = peaks;
        int i = 0;

        for (; i + 8 <= n; i += 8)
        {
            // Outputs i to i + 7 read line[i] to line[i + 7 + taps - 1].
            const float* x = line + i;
            const __m256 largest = _mm256_max_ps (_mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (x), magnitude),
                                                                 _mm256_and_ps (_mm256_loadu_ps (x + 8), magnitude)),
                                                  _mm256_and_ps (_mm256_loadu_ps (x + tpTaps - 1), magnitude));
            if (_mm256_movemask_ps (_mm256_cmp_ps (_mm256_mul_ps (largest, bound), gate, _CMP_GT_OQ)) == 0)
                continue;

            // Phase 0 is the sample tap 5 reads, exactly (its other taps are zero).
            static_assert (tpPhases == 4);
            const __m256 sum0 = _mm256_loadu_ps (x + tpTaps - 1 - 5);
            __m256 sum1 = _mm256_setzero_ps(), sum2 = sum1, sum3 = sum1;
           #pragma GCC unroll 12
            for (int k = 0; k < tpTaps; ++k)
            {
                const __m256 v = _mm256_loadu_ps (x + tpTaps - 1 - k);
                sum1 = _mm256_add_ps (sum1, _mm256_mul_ps (_mm256_set1_ps (table[1][(size_t) k]), v));
                sum2 = _mm256_add_ps (sum2, _mm256_mul_ps (_mm256_set1_ps (table[2][(size_t) k]), v));
                sum3 = _mm256_add_ps (sum3, _mm256_mul_ps (_mm256_set1_ps (table[3][(size_t) k]), v));
            }

            peaks = _mm256_max_ps (peaks, _mm256_max_ps (_mm256_max_ps (_mm256_and_ps (sum0, magnitude), _mm256_and_ps (sum1, magnitude)),
                                                          _mm256_max_ps (_mm256_and_ps (sum2, magnitude), _mm256_and_ps (sum3, magnitude))));
            gate = _mm256_set1_ps (largestLane (peaks));
        }

        peak = largestLane (peaks);
        _mm256_zeroupper();
        return interpolatedPeakPlain (table, line, i, n, peak);
    }

    // GCC 12 takes the undefined vectors inside its own 512-bit intrinsics for uninitialised values,
    // and would fuse the separate multiplies and adds below. Clang fuses only within one expression.
   #pragma GCC diagnostic push
   #if defined(__clang__)
    #define KAVRO_PEAK_AVX512 __attribute__ ((target ("avx512f")))
   #else
    #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    #pragma GCC diagnostic ignored "-Wuninitialized"
    #define KAVRO_PEAK_AVX512 __attribute__ ((target ("avx512f"), optimize ("fp-contract=off")))
   #endif
    KAVRO_PEAK_AVX512 float interpolatedPeakAvx512 (
        const TruePeakTable& table, const float* line, int n, float peak, float gainBound, const CentreBound& centre) noexcept
    {
        const __m512 bound = _mm512_set1_ps (gainBound);
        __m512 peaks = _mm512_set1_ps (peak), gate = peaks;
        int i = 0;

        for (; i + 16 <= n; i += 16)
        {
            // Outputs i to i + 15 read line[i] to line[i + 15 + taps - 1].
            const float* x = line + i;
            const __m512 largest = _mm512_max_ps (_mm512_abs_ps (_mm512_loadu_ps (x)), _mm512_abs_ps (_mm512_loadu_ps (x + tpTaps - 1)));
            if (_mm512_cmp_ps_mask (_mm512_mul_ps (largest, bound), gate, _CMP_GT_OQ) == 0)
                continue;

            // Most outputs of a loud signal still stay under the peak: the samples nearest them
            // do not add up to it. The closer bound leaves those out too.
            static_assert (CentreBound::firstMiddleTap == 4 && CentreBound::middleTaps == 4);
            const __m512 tap4 = _mm512_loadu_ps (x + tpTaps - 1 - 4);
            const __m512 tap5Signed = _mm512_loadu_ps (x + tpTaps - 1 - 5);
            const __m512 tap6 = _mm512_loadu_ps (x + tpTaps - 1 - 6);
            const __m512 tap7 = _mm512_loadu_ps (x + tpTaps - 1 - 7);
            const __m512 groupLargest = _mm512_set1_ps (_mm512_reduce_max_ps (largest)); // every sample the group reads
            __m512 closer = _mm512_setzero_ps();
            for (int p = 0; p < tpPhases; ++p)
            {
                const auto& w = centre.middle[(size_t) p];
                const __m512 middle = _mm512_add_ps (_mm512_add_ps (_mm512_mul_ps (_mm512_set1_ps (w[0]), tap4), _mm512_mul_ps (_mm512_set1_ps (w[1]), tap5Signed)),
                                                     _mm512_add_ps (_mm512_mul_ps (_mm512_set1_ps (w[2]), tap6), _mm512_mul_ps (_mm512_set1_ps (w[3]), tap7)));
                closer = _mm512_max_ps (closer, _mm512_add_ps (_mm512_abs_ps (middle), _mm512_mul_ps (_mm512_set1_ps (centre.rest[(size_t) p]), groupLargest)));
            }
            closer = _mm512_mul_ps (closer, _mm512_set1_ps (CentreBound::roundingRoom));
            if (_mm512_cmp_ps_mask (closer, gate, _CMP_GT_OQ) == 0)
                continue;

            // One named register per phase and the taps written out: kept in an array, the sums
            // went through memory on every tap.
            // Phase 0 is the sample tap 5 reads, exactly (its other taps are zero).
            static_assert (tpPhases == 4);
            const __m512 sum0 = tap5Signed;
            __m512 sum1 = _mm512_setzero_ps(), sum2 = sum1, sum3 = sum1;
           #pragma GCC unroll 12
            for (int k = 0; k < tpTaps; ++k)
            {
                const __m512 v = _mm512_loadu_ps (x + tpTaps - 1 - k);
                sum1 = _mm512_add_ps (sum1, _mm512_mul_ps (_mm512_set1_ps (table[1][(size_t) k]), v));
                sum2 = _mm512_add_ps (sum2, _mm512_mul_ps (_mm512_set1_ps (table[2][(size_t) k]), v));
                sum3 = _mm512_add_ps (sum3, _mm512_mul_ps (_mm512_set1_ps (table[3][(size_t) k]), v));
            }

            peaks = _mm512_max_ps (peaks, _mm512_max_ps (_mm512_max_ps (_mm512_abs_ps (sum0), _mm512_abs_ps (sum1)),
                                                          _mm512_max_ps (_mm512_abs_ps (sum2), _mm512_abs_ps (sum3))));
            gate = _mm512_set1_ps (_mm512_reduce_max_ps (peaks));
        }

        peak = _mm512_reduce_max_ps (peaks);
        _mm256_zeroupper();
        return interpolatedPeakAvx (table, line + i, n - i, peak, gainBound);
    }
   #undef KAVRO_PEAK_AVX512
   #pragma GCC diagnostic pop
#endif

    /** The largest interpolated magnitude among outputs 0 .. n - 1 of a line, and peak. */
    float interpolatedPeak (const float* line, int n, float peak) noexcept
    {
        const auto& table = MasterAnalyzer::getTruePeakCoefficients();
#if KAVRO_ANALYSER_WIDE
        if (analyserHasAvx512)
            return interpolatedPeakAvx512 (table, line, n, peak, truePeakBound, truePeakCentreBound);
        if (analyserHasAvx)
            return interpolatedPeakAvx (table, line, n, peak, truePeakBound);
#endif
        return interpolatedPeakPlain (table, line, 0, n, peak);
    }
} // namespace

void MasterAnalyzer::raiseMax (std::atomic<float>& target, float value) noexcept
{
    float current = target.load();
    while (value > current && ! target.compare_exchange_weak (current, value))
    {
    }
}

void MasterAnalyzer::pushBlock (const float* const* channels, int numChannels, int numSamples) noexcept
{
    const double fs = sampleRate.load();
    if (numSamples < 1 || numChannels < 1 || fs <= 0.0 || channels == nullptr || channels[0] == nullptr)
        return;

    if (resetRequested.exchange (false))
    {
        // Every partial sum starts again: the four 100 ms slices of the 400 ms gating
        // window hold the audio from before the reset as much as the short-term ring does.
        sumL = sumR = 0.0;
        hopCount = 0;
        hopSumsL.fill (0.0);
        hopSumsR.fill (0.0);
        hopRingIndex = 0;
        hopsMeasured = 0;
        clearShortTerm();
    }

    const float* left = channels[0];
    const float* right = numChannels >= 2 && channels[1] != nullptr ? channels[1] : left;

    const bool measureTruePeaks = isMeasuring (Reading::truePeak);
    const bool measureSpectrum = isMeasuring (Reading::spectrum);

    // A reading taken up again starts from silence, not from where it stopped.
    if (measureTruePeaks && ! truePeakWasMeasured)
    {
        tpL = TruePeakChannel {};
        tpR = TruePeakChannel {};
        truePeakL.store (0.0f);
        truePeakR.store (0.0f);
    }
    if (measureSpectrum && ! spectrumWasMeasured)
        spectrumRunStart.store (spectrumWritten.load (std::memory_order_relaxed), std::memory_order_release);
    truePeakWasMeasured = measureTruePeaks;
    spectrumWasMeasured = measureSpectrum;

    // Non-finite samples count as silence; the loudness sums never cross the end of a hop. Each
    // channel's stretch sits in a line after the last samples before it: as each sample arrives,
    // every phase of the true peak's interpolator reads the twelve samples before it (tap k the
    // (k + 1)-th before), so a stretch's outputs are worked out side by side on contiguous memory.
    float lineL[truePeakTaps + measureChunk], lineR[truePeakTaps + measureChunk];
    float* const l = lineL + truePeakTaps;
    float* const r = lineR + truePeakTaps;

    if (measureTruePeaks)
    {
        const float decay = (float) std::exp (-numSamples / (0.2 * fs));
        tpL.running = truePeakL.load (std::memory_order_relaxed) * decay;
        tpR.running = truePeakR.load (std::memory_order_relaxed) * decay;
        std::copy (tpL.history.begin(), tpL.history.end(), lineL);
        std::copy (tpR.history.begin(), tpR.history.end(), lineR);
    }

    for (int start = 0; start < numSamples;)
    {
        const int n = std::min ({ measureChunk, numSamples - start, std::max (1, hopLength - hopCount) });

        copyFinite (left + start, l, n);
        copyFinite (right + start, r, n);

        measureLoudnessAndCorrelation (l, r, n);
        pushGoniometer (l, r, n);

        if (measureSpectrum)
            pushSpectrumSamples (l, r, n);

        if (measureTruePeaks)
        {
            tpL.running = interpolatedPeak (lineL, n, tpL.running);
            tpR.running = interpolatedPeak (lineR, n, tpR.running);
            std::copy (lineL + n, lineL + n + truePeakTaps, lineL);
            std::copy (lineR + n, lineR + n + truePeakTaps, lineR);
        }

        start += n;
        hopCount += n;

        if (hopCount >= hopLength)
            completeHop();
    }

    if (measureTruePeaks)
    {
        std::copy (lineL, lineL + truePeakTaps, tpL.history.begin());
        std::copy (lineR, lineR + truePeakTaps, tpR.history.begin());
        truePeakL.store (tpL.running);
        truePeakR.store (tpR.running);
        raiseMax (truePeakMaxL, tpL.running);
        raiseMax (truePeakMaxR, tpR.running);
    }

    const double corr = meanLR / std::sqrt (std::max (meanLL * meanRR, 1.0e-20));
    correlation.store ((float) juce::jlimit (-1.0, 1.0, corr));
}

void MasterAnalyzer::measureLoudnessAndCorrelation (const float* left, const float* right, int numSamples) noexcept
{
    // Per sample: the K-weighting stages and the sums of their squares, and the three
    // averages the correlation is worked out from.
    const double c = 1.0 / (0.4 * sampleRate.load (std::memory_order_relaxed));
#if JUCE_USE_SSE_INTRINSICS
    // One register holds four sections: the left and right shelves on sample t and the left
    // and right high passes on sample t - 2, each lane fed what its section would be fed one
    // sample at a time (the high passes the shelves' outputs of two steps before, which are
    // ready long before they are needed). So one step runs all four, and a step waits on the
    // one before only for one multiply and one subtraction. The first two steps of a stretch
    // leave the high passes as they were (they finished the stretch before), and two last
    // steps finish them alone.
    const auto lanes = [] (float sl, float sr, float hl, float hr) { return _mm_setr_ps (sl, sr, hl, hr); };
    const auto b0 = lanes (shelfL.b0, shelfR.b0, highPassL.b0, highPassR.b0);
    const auto b1 = lanes (shelfL.b1, shelfR.b1, highPassL.b1, highPassR.b1);
    const auto b2 = lanes (shelfL.b2, shelfR.b2, highPassL.b2, highPassR.b2);
    const auto a1 = lanes (shelfL.a1, shelfR.a1, highPassL.a1, highPassR.a1);
    const auto a2 = lanes (shelfL.a2, shelfR.a2, highPassL.a2, highPassR.a2);
    auto x1 = lanes (shelfL.x1, shelfR.x1, highPassL.x1, highPassR.x1);
    auto x2 = lanes (shelfL.x2, shelfR.x2, highPassL.x2, highPassR.x2);
    auto y1 = lanes (shelfL.y1, shelfR.y1, highPassL.y1, highPassR.y1);
    auto y2 = lanes (shelfL.y2, shelfR.y2, highPassL.y2, highPassR.y2);

    // The same operations in the same order as Biquad::process.
    const auto step = [&] (__m128 input)
    {
        const auto y = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (_mm_add_ps (_mm_mul_ps (b1, x1), _mm_mul_ps (b2, x2)), _mm_mul_ps (a2, y2)),
                                               _mm_mul_ps (b0, input)),
                                   _mm_mul_ps (a1, y1));
        x2 = x1;
        x1 = input;
        y2 = y1;
        y1 = y;
    };
    // The lanes 0 and 1 of a, then the lanes 2 and 3 of b.
    const auto shelvesOf = [] (__m128 a, __m128 b) { return _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 2, 1, 0)); };
    const auto stepShelvesOnly = [&] (__m128 input)
    {
        const auto oldX1 = x1, oldX2 = x2, oldY1 = y1, oldY2 = y2;
        step (input);
        x1 = shelvesOf (x1, oldX1);
        x2 = shelvesOf (x2, oldX2);
        y1 = shelvesOf (y1, oldY1);
        y2 = shelvesOf (y2, oldY2);
    };
    const auto stepHighPassesOnly = [&] (__m128 input)
    {
        const auto oldX1 = x1, oldX2 = x2, oldY1 = y1, oldY2 = y2;
        step (input);
        x1 = shelvesOf (oldX1, x1);
        x2 = shelvesOf (oldX2, x2);
        y1 = shelvesOf (oldY1, y1);
        y2 = shelvesOf (oldY2, y2);
    };

    auto sums = _mm_set_pd (sumR, sumL);
    const auto addSquaresOfHighPasses = [&sums] (__m128 y)
    {
        const auto w = _mm_cvtps_pd (_mm_movehl_ps (y, y));
        sums = _mm_add_pd (sums, _mm_mul_pd (w, w));
    };
    const auto samplePair = [left, right] (int i) { return _mm_setr_ps (left[i], right[i], 0.0f, 0.0f); };

    if (numSamples > 0)
    {
        stepShelvesOnly (samplePair (0));
        if (numSamples > 1)
            stepShelvesOnly (samplePair (1));

        for (int i = 2; i < numSamples; ++i)
        {
            step (_mm_movelh_ps (samplePair (i), y2));
            addSquaresOfHighPasses (y1);
        }

        // The high passes on the last two samples (the last one when the stretch has one).
        if (numSamples > 1)
        {
            stepHighPassesOnly (_mm_movelh_ps (_mm_setzero_ps(), y2));
            addSquaresOfHighPasses (y1);
        }
        stepHighPassesOnly (_mm_movelh_ps (_mm_setzero_ps(), y1));
        addSquaresOfHighPasses (y1);
    }

    float v[4];
    const auto store = [&v] (__m128 values, float Biquad::*member, Biquad& sl, Biquad& sr, Biquad& hl, Biquad& hr)
    {
        _mm_storeu_ps (v, values);
        sl.*member = v[0];
        sr.*member = v[1];
        hl.*member = v[2];
        hr.*member = v[3];
    };
    store (x1, &Biquad::x1, shelfL, shelfR, highPassL, highPassR);
    store (x2, &Biquad::x2, shelfL, shelfR, highPassL, highPassR);
    store (y1, &Biquad::y1, shelfL, shelfR, highPassL, highPassR);
    store (y2, &Biquad::y2, shelfL, shelfR, highPassL, highPassR);
    sumL = _mm_cvtsd_f64 (sums);
    sumR = _mm_cvtsd_f64 (_mm_unpackhi_pd (sums, sums));

    // The correlation's three averages move per sample as mean × keep + value × c, so after
    // the stretch's n samples each is mean × keep^n + c × (sum of keep^(n-1-i) × value i):
    // products weighted by a table, two samples at a time.
    if (numSamples > 0 && numSamples <= measureChunk)
    {
        const double* weights = keepPowersDown.data() + (measureChunk - numSamples + 1);
        auto lr = _mm_setzero_pd(), ll = _mm_setzero_pd(), rr = _mm_setzero_pd();
        int i = 0;
        for (; i + 2 <= numSamples; i += 2)
        {
            const auto l2 = _mm_cvtps_pd (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (left + i)));
            const auto r2 = _mm_cvtps_pd (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (right + i)));
            const auto w = _mm_loadu_pd (weights + i);
            const auto wl = _mm_mul_pd (w, l2), wr = _mm_mul_pd (w, r2);
            lr = _mm_add_pd (lr, _mm_mul_pd (wl, r2));
            ll = _mm_add_pd (ll, _mm_mul_pd (wl, l2));
            rr = _mm_add_pd (rr, _mm_mul_pd (wr, r2));
        }
        const auto total = [] (__m128d v) { return _mm_cvtsd_f64 (v) + _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); };
        double crossSum = total (lr), leftSum = total (ll), rightSum = total (rr);
        if (i < numSamples)
        {
            const double l = left[i], r = right[i], w = weights[i];
            crossSum += w * l * r;
            leftSum += w * l * l;
            rightSum += w * r * r;
        }
        const double decay = keepPowersDown[(size_t) (measureChunk - numSamples)];
        meanLR = meanLR * decay + c * crossSum;
        meanLL = meanLL * decay + c * leftSum;
        meanRR = meanRR * decay + c * rightSum;
    }
#else
    const double keep = 1.0 - c;
    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i], r = right[i];
        const float kl = highPassL.process (shelfL.process (l));
        const float kr = highPassR.process (shelfR.process (r));
        sumL += (double) kl * kl;
        sumR += (double) kr * kr;
        meanLR = meanLR * keep + (double) l * r * c;
        meanLL = meanLL * keep + (double) l * l * c;
        meanRR = meanRR * keep + (double) r * r * c;
    }
#endif
}

void MasterAnalyzer::pushGoniometer (const float* left, const float* right, int numSamples) noexcept
{
    // Every decimation-th sample goes into the ring.
    auto written = goniometerWritten.load (std::memory_order_relaxed);
    const auto first = decimation - 1 - decimationCounter;

    for (int i = first; i < numSamples; i += decimation)
    {
        const auto slot = (size_t) (written % goniometerSize) * 2;
        goniometer[slot].store (left[i], std::memory_order_relaxed);
        goniometer[slot + 1].store (right[i], std::memory_order_relaxed);
        goniometerWritten.store (++written, std::memory_order_release);
    }

    decimationCounter = (decimationCounter + numSamples) % decimation;
}

void MasterAnalyzer::pushSpectrumSamples (const float* left, const float* right, int numSamples) noexcept
{
    // The reader checks spectrumWriting after its copy: a count that moved too far means
    // the writer may have reached the samples it read. The exchange's acquire half keeps the
    // sample stores after it, and a reader that sees a sample sees the count before it (no
    // fence: sanitizers model operations on the atomics, not fences).
    const auto written = spectrumWritten.load (std::memory_order_relaxed);
    spectrumWriting.exchange (written + numSamples, std::memory_order_acq_rel);

    for (int i = 0; i < numSamples; ++i)
        spectrumRing[(size_t) ((written + i) & (spectrumRingSize - 1))].store ((left[i] + right[i]) * 0.5f, std::memory_order_release);

    spectrumWritten.store (written + numSamples, std::memory_order_release);
}

void MasterAnalyzer::completeHop() noexcept
{
    hopSumsL[(size_t) hopRingIndex] = sumL;
    hopSumsR[(size_t) hopRingIndex] = sumR;
    hopRingIndex = (hopRingIndex + 1) % 4;

    double total = 0.0;
    for (int i = 0; i < 4; ++i)
        total += hopSumsL[(size_t) i] + hopSumsR[(size_t) i];
    const double momentary = lufsFromMeanSquare (total / (double) (windowLength < 2 ? 1 : windowLength));
    momentaryLufs.store ((float) momentary);

    shortTerm[(size_t) shortTermIndex] = (sumL + sumR) / (double) juce::jmax (1, hopLength);
    shortTermIndex = (shortTermIndex + 1) % shortTermHops;
    shortTermFill = std::min (shortTermFill + 1, shortTermHops);
    double stSum = 0.0;
    for (int i = 0; i < shortTermFill; ++i)
        stSum += shortTerm[(size_t) i];
    shortTermLufs.store ((float) lufsFromMeanSquare (stSum / (double) shortTermFill));

    sumL = sumR = 0.0;
    hopCount = 0;

    // Every hop closes a gating block (BS.1770's blocks overlap by 75 %) once
    // 400 ms were measured, and every hop once 3 s were measured gives a
    // short-term value for the range.
    if (hopsMeasured < 4)
        ++hopsMeasured;
    if (hopsMeasured < 4)
        return;

    const float shortTermValue = shortTermFill >= shortTermHops ? shortTermLufs.load (std::memory_order_relaxed) : silenceLufs;
    const auto n = gatingWritten.load (std::memory_order_relaxed);
    gatingQueue[(size_t) (n % gatingQueueSize)].store ((float) momentary, std::memory_order_relaxed);
    shortTermQueue[(size_t) (n % gatingQueueSize)].store (shortTermValue, std::memory_order_relaxed);
    gatingWritten.store (n + 1, std::memory_order_release);
}

void MasterAnalyzer::pollUIUpdate()
{
    const auto written = gatingWritten.load (std::memory_order_acquire);
    if (written - gatingRead > gatingQueueSize)
    {
        lostGatingBlocks += written - gatingRead - gatingQueueSize;
        gatingRead = written - gatingQueueSize;
    }

    bool newShortTerm = false;
    for (; gatingRead < written; ++gatingRead)
    {
        const auto slot = (size_t) (gatingRead % gatingQueueSize);
        const float v = gatingQueue[slot].load (std::memory_order_relaxed);
        const float st = shortTermQueue[slot].load (std::memory_order_relaxed);

        if (v > -70.0f)
        {
            if ((int) history.size() > historyCapacity - 1)
            {
                for (int i = 0; i < historyDropChunk; ++i)
                {
                    const int bin = loudnessBin (history[(size_t) i]);
                    --historyBinCount[(size_t) bin];
                    historyBinPower[(size_t) bin] -= historyPower[(size_t) i];
                }
                history.erase (history.begin(), history.begin() + historyDropChunk);
                historyPower.erase (historyPower.begin(), historyPower.begin() + historyDropChunk);
                historyPowerSum = 0.0;
                for (const double p : historyPower)
                    historyPowerSum += p;
            }
            const double power = std::pow (10.0, ((double) v + 0.691) / 10.0);
            history.push_back (v);
            historyPower.push_back (power);
            historyPowerSum += power;
            const int bin = loudnessBin (v);
            ++historyBinCount[(size_t) bin];
            historyBinPower[(size_t) bin] += power;
        }

        if (st > -70.0f)
        {
            if ((int) shortTermHistory.size() > historyCapacity - 1)
            {
                for (int i = 0; i < historyDropChunk; ++i)
                    --shortTermBinCount[(size_t) loudnessBin (shortTermHistory[(size_t) i])];
                shortTermHistory.erase (shortTermHistory.begin(), shortTermHistory.begin() + historyDropChunk);
                shortTermPowerSum = 0.0;
                for (const float x : shortTermHistory)
                    shortTermPowerSum += std::pow (10.0, (double) x / 10.0);
            }
            shortTermHistory.push_back (st);
            shortTermPowerSum += std::pow (10.0, (double) st / 10.0);
            ++shortTermBinCount[(size_t) loudnessBin (st)];
            newShortTerm = true;
        }
    }

    // Integrated: the power mean of the gating blocks above the relative gate (the
    // ungated mean less 10 LU), summed bin by bin; a bin counts when its centre is
    // above the gate.
    if (! history.empty())
    {
        const double meanPower = historyPowerSum / (double) history.size();
        const double relativeGate = 10.0 * std::log10 (std::max (meanPower, 1.0e-12)) - 0.691 - 10.0;

        double gatedPower = 0.0;
        std::int64_t gatedCount = 0;
        for (int b = juce::jmax (0, loudnessBin ((float) relativeGate) - 1); b < numLoudnessBins; ++b)
            if ((double) loudnessBinCentre (b) > relativeGate && historyBinCount[(size_t) b] > 0)
            {
                gatedPower += historyBinPower[(size_t) b];
                gatedCount += historyBinCount[(size_t) b];
            }
        if (gatedCount > 0)
            integratedLufs.store ((float) (-0.691 + 10.0 * std::log10 (std::max (gatedPower / (double) gatedCount, 1.0e-12))));
    }

    // Loudness range: the short-term values above -70 LUFS and above their own
    // power mean less 20 LU, from the 10th to the 95th percentile (to 0.01 LU).
    if (newShortTerm && ! shortTermHistory.empty())
    {
        const double power = shortTermPowerSum / (double) shortTermHistory.size();
        const double relativeGate = 10.0 * std::log10 (std::max (power, 1.0e-12)) - 20.0;
        const int firstBin = juce::jmax (0, loudnessBin ((float) relativeGate) - 1);

        std::int64_t n = 0;
        for (int b = firstBin; b < numLoudnessBins; ++b)
            if ((double) loudnessBinCentre (b) > relativeGate)
                n += shortTermBinCount[(size_t) b];

        if (n >= 4)
        {
            // The value of the i-th gated short-term value in ascending order.
            const auto valueAt = [&] (std::int64_t index)
            {
                std::int64_t seen = 0;
                for (int b = firstBin; b < numLoudnessBins; ++b)
                {
                    if ((double) loudnessBinCentre (b) <= relativeGate)
                        continue;
                    seen += shortTermBinCount[(size_t) b];
                    if (seen > index)
                        return (double) loudnessBinCentre (b);
                }
                return (double) loudnessBinCentre (numLoudnessBins - 1);
            };
            const auto at = [&] (double p)
            {
                const double x = (double) (n - 1) * p;
                const auto i = (std::int64_t) std::floor (x);
                const double f = x - (double) i;
                return valueAt (i) * (1.0 - f) + valueAt (std::min (i + 1, n - 1)) * f;
            };
            loudnessRange.store ((float) (at (0.95) - at (0.10)));
        }
    }
}

int MasterAnalyzer::loudnessBin (float lufs) noexcept
{
    const float x = (lufs - loudnessBinFloor) / loudnessBinWidth;
    return std::isfinite (x) ? juce::jlimit (0, numLoudnessBins - 1, (int) std::floor (x)) : 0;
}

float MasterAnalyzer::loudnessBinCentre (int bin) noexcept
{
    return loudnessBinFloor + ((float) bin + 0.5f) * loudnessBinWidth;
}

void MasterAnalyzer::clearHistories()
{
    history.clear();
    historyPower.clear();
    historyPowerSum = 0.0;
    shortTermHistory.clear();
    shortTermPowerSum = 0.0;
    std::fill (historyBinCount.begin(), historyBinCount.end(), 0);
    std::fill (historyBinPower.begin(), historyBinPower.end(), 0.0);
    std::fill (shortTermBinCount.begin(), shortTermBinCount.end(), 0);
}

void MasterAnalyzer::resetIntegrated() noexcept
{
    gatingRead = gatingWritten.load (std::memory_order_acquire);
    clearHistories();
    resetRequested.store (true);
    momentaryLufs.store (silenceLufs);
    shortTermLufs.store (silenceLufs);
    integratedLufs.store (silenceLufs);
    loudnessRange.store (0.0f);
}

void MasterAnalyzer::resetTruePeakMax() noexcept
{
    truePeakMaxL.store (0.0f);
    truePeakMaxR.store (0.0f);
}

int MasterAnalyzer::copyGoniometerSamples (float* dest, int maxPairs) const noexcept
{
    if (dest == nullptr || maxPairs < 1)
        return 0;

    const auto written = goniometerWritten.load (std::memory_order_acquire);
    const int n = (int) std::min<std::int64_t> ({ written, (std::int64_t) maxPairs, (std::int64_t) goniometerSize });
    for (int i = 0; i < n; ++i)
    {
        const auto slot = (size_t) ((written - n + i) % goniometerSize) * 2;
        dest[2 * i] = goniometer[slot].load (std::memory_order_relaxed);
        dest[2 * i + 1] = goniometer[slot + 1].load (std::memory_order_relaxed);
    }
    return n;
}

int MasterAnalyzer::copySpectrum (float* dest, int maxBins) const noexcept
{
    if (dest == nullptr || maxBins <= 0)
        return 0;

    const auto written = spectrumWritten.load (std::memory_order_acquire);
    const auto runStart = spectrumRunStart.load (std::memory_order_acquire);

    if (written != transformedAt && written - runStart >= fftSize)
    {
        for (int i = 0; i < fftSize; ++i)
            fftWork[(size_t) i] = spectrumRing[(size_t) ((written - fftSize + i) & (spectrumRingSize - 1))].load (std::memory_order_acquire)
                                * window[(size_t) i];

        // A frame the writer may have reached while it was copied is left for the next call.
        if (spectrumWriting.load (std::memory_order_relaxed) - written <= spectrumRingSize - fftSize)
        {
            std::fill (fftWork.begin() + fftSize, fftWork.end(), 0.0f);
            fft->performFrequencyOnlyForwardTransform (fftWork.data());

            // A stretch of measuring starts as if the bins were last moved one hop before its
            // first full frame, as a transform every numBins samples would have them.
            const auto elapsed = (double) (written - std::max (transformedAt, runStart + fftSize - numBins));
            const auto kept = (float) std::pow (0.6, elapsed / (double) numBins);

            for (int k = 0; k < numBins; ++k)
                bins[(size_t) k] = kept * bins[(size_t) k] + (1.0f - kept) * (fftWork[(size_t) k] / (float) numBins);

            transformedAt = written;
        }
    }

    const int n = std::min (maxBins, numBins);
    std::copy (bins.begin(), bins.begin() + n, dest);
    return n;
}
} // namespace kavrodaw::analysis
