#include "stock_plugins/dsp/WideKernels.h"

#include "stock_plugins/StockDsp.h"

#if JUCE_USE_SSE_INTRINSICS && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define KAVRO_WIDE_KERNELS 1
#else
 #define KAVRO_WIDE_KERNELS 0
#endif

namespace kavrodaw::model::dsp::wide
{
static_assert (chunkSize % 8 == 0, "the kernels work eight values at a time");

#if KAVRO_WIDE_KERNELS
// No "fma" in the targets: the compiler must not fuse the multiplies and adds, so that
// every value rounds as in the 128-bit forms.
#define KAVRO_WIDE __attribute__ ((target ("avx2")))

namespace
{
    // Worked out while the program starts, so the audio thread never meets a first-use guard.
    const bool processorHasAvx2 = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx2") != 0; }();
} // namespace

bool available() noexcept
{
    return processorHasAvx2;
}

KAVRO_WIDE void powersToDecibels (const float* power, float* db) noexcept
{
    const auto one = _mm256_set1_ps (1.0f);

    for (int i = 0; i < chunkSize; i += 8)
    {
        const auto p = _mm256_max_ps (_mm256_loadu_ps (power + i), _mm256_set1_ps (1.0e-16f));
        const auto bits = _mm256_castps_si256 (p);
        const auto exponent = _mm256_cvtepi32_ps (_mm256_sub_epi32 (_mm256_and_si256 (_mm256_srli_epi32 (bits, 23), _mm256_set1_epi32 (0xff)),
                                                                    _mm256_set1_epi32 (127)));
        const auto m = _mm256_castsi256_ps (_mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi32 (0x007fffff)),
                                                             _mm256_set1_epi32 (0x3f800000)));
        const auto t = _mm256_div_ps (_mm256_sub_ps (m, one), _mm256_add_ps (m, one));
        const auto t2 = _mm256_mul_ps (t, t);
        auto poly = _mm256_add_ps (_mm256_set1_ps (0.142857143f), _mm256_mul_ps (t2, _mm256_set1_ps (0.111111111f)));
        poly = _mm256_add_ps (_mm256_set1_ps (0.2f), _mm256_mul_ps (t2, poly));
        poly = _mm256_add_ps (_mm256_set1_ps (0.333333333f), _mm256_mul_ps (t2, poly));
        poly = _mm256_add_ps (one, _mm256_mul_ps (t2, poly));
        const auto log2 = _mm256_add_ps (exponent, _mm256_mul_ps (_mm256_set1_ps (2.88539008f), _mm256_mul_ps (t, poly)));
        _mm256_storeu_ps (db + i, _mm256_mul_ps (log2, _mm256_set1_ps (3.01029996f)));
    }

    _mm256_zeroupper();
}

KAVRO_WIDE void decibelsToGains (const float* db, float* gain) noexcept
{
    for (int i = 0; i < chunkSize; i += 8)
    {
        auto x = _mm256_mul_ps (_mm256_loadu_ps (db + i), _mm256_set1_ps (0.166096405f));
        x = _mm256_min_ps (_mm256_max_ps (x, _mm256_set1_ps (-126.0f)), _mm256_set1_ps (126.0f));
        auto whole = _mm256_cvttps_epi32 (x);
        // Truncation rounds negatives up: step those down to the floor (the mask is -1 there).
        whole = _mm256_add_epi32 (whole, _mm256_castps_si256 (_mm256_cmp_ps (x, _mm256_cvtepi32_ps (whole), _CMP_LT_OQ)));
        const auto f = _mm256_mul_ps (_mm256_sub_ps (x, _mm256_cvtepi32_ps (whole)), _mm256_set1_ps (0.69314718f));
        auto p = _mm256_add_ps (_mm256_set1_ps (0.00833333333f), _mm256_mul_ps (f, _mm256_set1_ps (0.00138888889f)));
        p = _mm256_add_ps (_mm256_set1_ps (0.0416666667f), _mm256_mul_ps (f, p));
        p = _mm256_add_ps (_mm256_set1_ps (0.166666667f), _mm256_mul_ps (f, p));
        p = _mm256_add_ps (_mm256_set1_ps (0.5f), _mm256_mul_ps (f, p));
        p = _mm256_add_ps (_mm256_set1_ps (1.0f), _mm256_mul_ps (f, p));
        p = _mm256_add_ps (_mm256_set1_ps (1.0f), _mm256_mul_ps (f, p));
        const auto scale = _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_add_epi32 (whole, _mm256_set1_epi32 (127)), 23));
        _mm256_storeu_ps (gain + i, _mm256_mul_ps (p, scale));
    }

    _mm256_zeroupper();
}

KAVRO_WIDE void peakPowers (const float* left, const float* right, int n, float* power) noexcept
{
    const auto absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    int i = 0;

    for (; i + 8 <= n; i += 8)
    {
        const auto peak = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (left + i), absMask),
                                         _mm256_and_ps (_mm256_loadu_ps (right + i), absMask));
        _mm256_storeu_ps (power + i, _mm256_mul_ps (peak, peak));
    }

    for (; i < n; ++i)
    {
        const auto peak = juce::jmax (std::abs (left[i]), std::abs (right[i]));
        power[i] = peak * peak;
    }

    for (; i < chunkSize; ++i)
        power[i] = 0.0f;

    _mm256_zeroupper();
}

KAVRO_WIDE void multiply (float* samples, const float* gains, int n) noexcept
{
    int i = 0;

    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (samples + i, _mm256_mul_ps (_mm256_loadu_ps (samples + i), _mm256_loadu_ps (gains + i)));

    for (; i < n; ++i)
        samples[i] *= gains[i];

    _mm256_zeroupper();
}

#undef KAVRO_WIDE
#else
bool available() noexcept { return false; }
void powersToDecibels (const float*, float*) noexcept {}
void decibelsToGains (const float*, float*) noexcept {}
void peakPowers (const float*, const float*, int, float*) noexcept {}
void multiply (float*, const float*, int) noexcept {}
#endif
} // namespace kavrodaw::model::dsp::wide
