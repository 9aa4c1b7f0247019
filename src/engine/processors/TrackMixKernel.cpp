#include "engine/processors/TrackMixKernel.h"

#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define KAVRO_TRACK_MIX_AVX 1
#else
 #define KAVRO_TRACK_MIX_AVX 0
#endif

namespace kavrodaw::trackmix
{
namespace
{
    /** Squares are summed in float lanes over stretches of this many samples, the stretches in
        double, as the meters' own reading does. */
    constexpr int squaresStretch = 256;

    /** The next block most likely goes on where a copy ends: while a copy mixes, the samples as
        far after it are asked of memory, a cache line at a time, to arrive by the next block.
        Addresses only: a prefetch past the source's end reads nothing and never faults. */
    inline std::uintptr_t nextBlockOf (const float* s, int n) noexcept
    {
        return reinterpret_cast<std::uintptr_t> (s) + (std::uintptr_t) n * sizeof (float);
    }

    inline void askForLine (std::uintptr_t ahead, int i) noexcept
    {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch (reinterpret_cast<const void*> (ahead + (std::uintptr_t) i * sizeof (float)), 0, 2);
#else
        juce::ignoreUnused (ahead, i);
#endif
    }

    /** The kernels add the peak and Σx² of the samples before outGain into pre; the caller
        works out the readings after it. */
    template <bool metered>
    void addCopyScalar (const float* s, float clipGain, float outGain, float* d, int n, MeterSet::Reading* pre) noexcept
    {
        for (int start = 0; start < n; start += squaresStretch)
        {
            const int end = juce::jmin (n, start + squaresStretch);
            float prePeak = 0.0f, preSum = 0.0f;

            for (int i = start; i < end; ++i)
            {
                const float x = s[i] * clipGain;
                d[i] += x * outGain;

                if constexpr (metered)
                {
                    prePeak = juce::jmax (prePeak, std::abs (x));
                    preSum += x * x;
                }
            }

            if constexpr (metered)
            {
                pre->peak = juce::jmax (pre->peak, prePeak);
                pre->sumOfSquares += (double) preSum;
            }
        }
    }

#if KAVRO_TRACK_MIX_AVX
    /** The lanes of a register added in a fixed order. */
    __attribute__ ((target ("avx"))) inline float laneSum (__m256 v) noexcept
    {
        alignas (32) float lanes[8];
        _mm256_store_ps (lanes, v);
        return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    }

    __attribute__ ((target ("avx"))) inline float laneMax (__m256 v) noexcept
    {
        const __m128 half = _mm_max_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
        const __m128 quarter = _mm_max_ps (half, _mm_movehl_ps (half, half));
        return _mm_cvtss_f32 (_mm_max_ss (quarter, _mm_shuffle_ps (quarter, quarter, 1)));
    }

    // No "fma" in the target: the products and the add must round as the separate passes round them.
    template <bool metered>
    __attribute__ ((target ("avx"))) void addCopyAvx (const float* s, float clipGain, float outGain, float* d, int n,
                                                      MeterSet::Reading* pre) noexcept
    {
        const __m256 cg = _mm256_set1_ps (clipGain), og = _mm256_set1_ps (outGain);
        const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        __m256 prePeak = _mm256_setzero_ps();
        const auto ahead = nextBlockOf (s, n);
        int i = 0;

        while (i + 8 <= n)
        {
            __m256 preSum0 = _mm256_setzero_ps(), preSum1 = _mm256_setzero_ps();
            const int end = i + juce::jmin (squaresStretch, (n - i) & ~7);

            for (; i + 16 <= end; i += 16)
            {
                askForLine (ahead, i);
                const __m256 x0 = _mm256_mul_ps (_mm256_loadu_ps (s + i), cg);
                const __m256 x1 = _mm256_mul_ps (_mm256_loadu_ps (s + i + 8), cg);
                _mm256_storeu_ps (d + i, _mm256_add_ps (_mm256_loadu_ps (d + i), _mm256_mul_ps (x0, og)));
                _mm256_storeu_ps (d + i + 8, _mm256_add_ps (_mm256_loadu_ps (d + i + 8), _mm256_mul_ps (x1, og)));

                if constexpr (metered)
                {
                    prePeak = _mm256_max_ps (prePeak, _mm256_max_ps (_mm256_and_ps (x0, absMask), _mm256_and_ps (x1, absMask)));
                    preSum0 = _mm256_add_ps (preSum0, _mm256_mul_ps (x0, x0));
                    preSum1 = _mm256_add_ps (preSum1, _mm256_mul_ps (x1, x1));
                }
            }

            for (; i < end; i += 8)
            {
                const __m256 x = _mm256_mul_ps (_mm256_loadu_ps (s + i), cg);
                _mm256_storeu_ps (d + i, _mm256_add_ps (_mm256_loadu_ps (d + i), _mm256_mul_ps (x, og)));

                if constexpr (metered)
                {
                    prePeak = _mm256_max_ps (prePeak, _mm256_and_ps (x, absMask));
                    preSum0 = _mm256_add_ps (preSum0, _mm256_mul_ps (x, x));
                }
            }

            if constexpr (metered)
                pre->sumOfSquares += (double) laneSum (_mm256_add_ps (preSum0, preSum1));
        }

        if constexpr (metered)
            pre->peak = juce::jmax (pre->peak, laneMax (prePeak));

        _mm256_zeroupper();
        if (i < n)
            addCopyScalar<metered> (s + i, clipGain, outGain, d + i, n - i, pre);
    }

    // GCC 12 takes the undefined vectors inside its own 512-bit intrinsics for uninitialised values.
   #pragma GCC diagnostic push
   #if defined(__clang__)
    #define KAVRO_MIX_AVX512 __attribute__ ((target ("avx512f")))
   #else
    #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    #pragma GCC diagnostic ignored "-Wuninitialized"
    #define KAVRO_MIX_AVX512 __attribute__ ((target ("avx512f"), optimize ("fp-contract=off")))
   #endif
    // Sixteen samples a register. The mix's products and add are taken apart as above ("fp-contract=off":
    // the compiler may not fuse them; clang fuses only within one expression); the squares, which only
    // the meter reads, are fused.
    template <bool metered>
    KAVRO_MIX_AVX512 void addCopyAvx512 (const float* s, float clipGain, float outGain,
                                                                                        float* d, int n, MeterSet::Reading* pre) noexcept
    {
        const __m512 cg = _mm512_set1_ps (clipGain), og = _mm512_set1_ps (outGain);
        __m512 prePeak = _mm512_setzero_ps();
        int i = 0;
        const auto ahead = nextBlockOf (s, n);

        while (i + 32 <= n)
        {
            __m512 preSum0 = _mm512_setzero_ps(), preSum1 = _mm512_setzero_ps();
            const int end = i + juce::jmin (squaresStretch, (n - i) & ~31);

            for (; i < end; i += 32)
            {
                askForLine (ahead, i);
                askForLine (ahead, i + 16);
                const __m512 x0 = _mm512_mul_ps (_mm512_loadu_ps (s + i), cg);
                const __m512 x1 = _mm512_mul_ps (_mm512_loadu_ps (s + i + 16), cg);
                _mm512_storeu_ps (d + i, _mm512_add_ps (_mm512_loadu_ps (d + i), _mm512_mul_ps (x0, og)));
                _mm512_storeu_ps (d + i + 16, _mm512_add_ps (_mm512_loadu_ps (d + i + 16), _mm512_mul_ps (x1, og)));

                if constexpr (metered)
                {
                    prePeak = _mm512_max_ps (prePeak, _mm512_max_ps (_mm512_abs_ps (x0), _mm512_abs_ps (x1)));
                    preSum0 = _mm512_fmadd_ps (x0, x0, preSum0);
                    preSum1 = _mm512_fmadd_ps (x1, x1, preSum1);
                }
            }

            if constexpr (metered)
                pre->sumOfSquares += (double) _mm512_reduce_add_ps (_mm512_add_ps (preSum0, preSum1));
        }

        if constexpr (metered)
            pre->peak = juce::jmax (pre->peak, _mm512_reduce_max_ps (prePeak));

        _mm256_zeroupper();
        if (i < n)
            addCopyAvx<metered> (s + i, clipGain, outGain, d + i, n - i, pre);
    }
   #pragma GCC diagnostic pop
   #undef KAVRO_MIX_AVX512

    const bool trackMixHasAvx = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx") != 0; }();
    const bool trackMixHasAvx512 = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx512f") != 0; }();
#endif
} // namespace

void addCopy (const float* source, float clipGain, float outGain, float* dest, int n, MeterSet::Reading* pre,
              MeterSet::Reading* post) noexcept
{
    if (n <= 0)
        return;

    const bool metered = pre != nullptr && post != nullptr;
    MeterSet::Reading before;
    auto* reading = metered ? &before : nullptr;
#if KAVRO_TRACK_MIX_AVX
    if (trackMixHasAvx512)
        metered ? addCopyAvx512<true> (source, clipGain, outGain, dest, n, reading)
                : addCopyAvx512<false> (source, clipGain, outGain, dest, n, nullptr);
    else if (trackMixHasAvx)
        metered ? addCopyAvx<true> (source, clipGain, outGain, dest, n, reading)
                : addCopyAvx<false> (source, clipGain, outGain, dest, n, nullptr);
    else
#endif
        metered ? addCopyScalar<true> (source, clipGain, outGain, dest, n, reading)
                : addCopyScalar<false> (source, clipGain, outGain, dest, n, nullptr);

    if (! metered)
        return;

    // After outGain: rounding keeps the order of magnitudes, so the largest product is the
    // product of the largest; the squares scale by its square.
    const float gain = std::abs (outGain);
    pre->peak = juce::jmax (pre->peak, before.peak);
    post->peak = juce::jmax (post->peak, before.peak * gain);
    pre->sumOfSquares += before.sumOfSquares;
    post->sumOfSquares += before.sumOfSquares * ((double) gain * (double) gain);
}
} // namespace kavrodaw::trackmix
