#include "engine/processors/MeterSet.h"

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define KAVRO_METER_SSE 1
#else
 #define KAVRO_METER_SSE 0
#endif

#if KAVRO_METER_SSE && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define KAVRO_METER_AVX 1
#else
 #define KAVRO_METER_AVX 0
#endif

namespace kavrodaw
{
namespace
{
#if KAVRO_METER_AVX
    /** The same reading with 256-bit registers and fused multiply-adds, for processors that have them. */
    __attribute__ ((target ("avx,fma"))) MeterSet::Reading readAvx (const float* data, int numSamples) noexcept
    {
        constexpr int chunk = 256;
        MeterSet::Reading r;
        int i = 0;

        const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        __m256 peak0 = _mm256_setzero_ps(), peak1 = _mm256_setzero_ps();

        while (i + 32 <= numSamples)
        {
            __m256 sum0 = _mm256_setzero_ps(), sum1 = _mm256_setzero_ps(), sum2 = _mm256_setzero_ps(), sum3 = _mm256_setzero_ps();
            const int end = i + juce::jmin (chunk, (numSamples - i) & ~31);

            for (; i < end; i += 32)
            {
                const __m256 a = _mm256_loadu_ps (data + i);
                const __m256 b = _mm256_loadu_ps (data + i + 8);
                const __m256 c = _mm256_loadu_ps (data + i + 16);
                const __m256 d = _mm256_loadu_ps (data + i + 24);
                peak0 = _mm256_max_ps (peak0, _mm256_max_ps (_mm256_and_ps (a, absMask), _mm256_and_ps (b, absMask)));
                peak1 = _mm256_max_ps (peak1, _mm256_max_ps (_mm256_and_ps (c, absMask), _mm256_and_ps (d, absMask)));
                sum0 = _mm256_fmadd_ps (a, a, sum0);
                sum1 = _mm256_fmadd_ps (b, b, sum1);
                sum2 = _mm256_fmadd_ps (c, c, sum2);
                sum3 = _mm256_fmadd_ps (d, d, sum3);
            }

            alignas (32) float lanes[8];
            _mm256_store_ps (lanes, _mm256_add_ps (_mm256_add_ps (sum0, sum1), _mm256_add_ps (sum2, sum3)));
            r.sumOfSquares += (double) (((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7])));
        }

        alignas (32) float peaks[8];
        _mm256_store_ps (peaks, _mm256_max_ps (peak0, peak1));
        for (const float p : peaks)
            r.peak = juce::jmax (r.peak, p);

        for (; i < numSamples; ++i)
        {
            r.peak = juce::jmax (r.peak, std::abs (data[i]));
            r.sumOfSquares += (double) data[i] * (double) data[i];
        }

        _mm256_zeroupper();
        return r;
    }

    const bool meterHasAvx = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx") && __builtin_cpu_supports ("fma"); }();
#endif
} // namespace

MeterSet::Reading MeterSet::read (const float* data, int numSamples) noexcept
{
#if KAVRO_METER_AVX
    if (meterHasAvx)
        return readAvx (data, numSamples);
#endif

    constexpr int chunk = 256;
    Reading r;
    int i = 0;

#if KAVRO_METER_SSE
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 peak0 = _mm_setzero_ps(), peak1 = _mm_setzero_ps();

    // Four independent sums, so the additions do not wait on each other.
    while (i + 16 <= numSamples)
    {
        __m128 sum0 = _mm_setzero_ps(), sum1 = _mm_setzero_ps(), sum2 = _mm_setzero_ps(), sum3 = _mm_setzero_ps();
        const int end = i + juce::jmin (chunk, (numSamples - i) & ~15);

        for (; i < end; i += 16)
        {
            const __m128 a = _mm_loadu_ps (data + i);
            const __m128 b = _mm_loadu_ps (data + i + 4);
            const __m128 c = _mm_loadu_ps (data + i + 8);
            const __m128 d = _mm_loadu_ps (data + i + 12);
            peak0 = _mm_max_ps (peak0, _mm_max_ps (_mm_and_ps (a, absMask), _mm_and_ps (b, absMask)));
            peak1 = _mm_max_ps (peak1, _mm_max_ps (_mm_and_ps (c, absMask), _mm_and_ps (d, absMask)));
            sum0 = _mm_add_ps (sum0, _mm_mul_ps (a, a));
            sum1 = _mm_add_ps (sum1, _mm_mul_ps (b, b));
            sum2 = _mm_add_ps (sum2, _mm_mul_ps (c, c));
            sum3 = _mm_add_ps (sum3, _mm_mul_ps (d, d));
        }

        alignas (16) float lanes[4];
        _mm_store_ps (lanes, _mm_add_ps (_mm_add_ps (sum0, sum1), _mm_add_ps (sum2, sum3)));
        r.sumOfSquares += (double) ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3]));
    }

    alignas (16) float peaks[4];
    _mm_store_ps (peaks, _mm_max_ps (peak0, peak1));
    r.peak = juce::jmax (juce::jmax (peaks[0], peaks[1]), juce::jmax (peaks[2], peaks[3]));
#else
    while (i + 16 <= numSamples)
    {
        float sum[16] = {}, peak[16] = {};
        const int end = i + juce::jmin (chunk, (numSamples - i) & ~15);

        for (; i < end; i += 16)
            for (int l = 0; l < 16; ++l)
            {
                const float x = data[i + l];
                peak[l] = juce::jmax (peak[l], std::abs (x));
                sum[l] += x * x;
            }

        for (int l = 0; l < 16; ++l)
        {
            r.peak = juce::jmax (r.peak, peak[l]);
            r.sumOfSquares += (double) sum[l];
        }
    }
#endif

    for (; i < numSamples; ++i)
    {
        r.peak = juce::jmax (r.peak, std::abs (data[i]));
        r.sumOfSquares += (double) data[i] * (double) data[i];
    }

    return r;
}
} // namespace kavrodaw
