#include "stock_plugins/dsp/WideKernels.h"

#include "stock_plugins/StockDsp.h"

#include <cstdint>
#include <cstring>

#if JUCE_USE_SSE_INTRINSICS && (defined(__GNUC__) || defined(__clang__))
 #include "stock_plugins/dsp/WideSteps.h"
 #define KAVRO_WIDE_KERNELS 1
#else
 #define KAVRO_WIDE_KERNELS 0
#endif

namespace kavrodaw::stock::dsp::wide
{
static_assert (chunkSize % 8 == 0, "the kernels work eight values at a time");
constexpr int chunkVectors = chunkSize / 8;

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
    __m256 v[chunkVectors];

    for (int k = 0; k < chunkVectors; ++k)
        v[k] = _mm256_loadu_ps (power + 8 * k);

    decibelsOfPowers<chunkVectors> (v);

    for (int k = 0; k < chunkVectors; ++k)
        _mm256_storeu_ps (db + 8 * k, v[k]);

    _mm256_zeroupper();
}

KAVRO_WIDE void decibelsToGains (const float* db, float* gain) noexcept
{
    __m256 v[chunkVectors];

    for (int k = 0; k < chunkVectors; ++k)
        v[k] = _mm256_loadu_ps (db + 8 * k);

    gainsOfDecibels<chunkVectors> (v);

    for (int k = 0; k < chunkVectors; ++k)
        _mm256_storeu_ps (gain + 8 * k, v[k]);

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

KAVRO_WIDE bool containsNonFinite (const float* samples, int n) noexcept
{
    const auto exponent = _mm256_set1_epi32 (0x7f800000);
    const auto nonFinite = [exponent] (const float* at) KAVRO_WIDE
    { return _mm256_cmpeq_epi32 (_mm256_and_si256 (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (at)), exponent), exponent); };
    auto any = _mm256_setzero_si256();
    int i = 0;

    for (; i + 32 <= n; i += 32)
        any = _mm256_or_si256 (_mm256_or_si256 (any, _mm256_or_si256 (nonFinite (samples + i), nonFinite (samples + i + 8))),
                               _mm256_or_si256 (nonFinite (samples + i + 16), nonFinite (samples + i + 24)));

    for (; i + 8 <= n; i += 8)
        any = _mm256_or_si256 (any, nonFinite (samples + i));

    auto found = _mm256_testz_si256 (any, any) == 0;
    _mm256_zeroupper();

    for (; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        found = found || (bits & 0x7f800000u) == 0x7f800000u;
    }

    return found;
}

#undef KAVRO_WIDE
#else
bool available() noexcept { return false; }
void powersToDecibels (const float*, float*) noexcept {}
void decibelsToGains (const float*, float*) noexcept {}
void peakPowers (const float*, const float*, int, float*) noexcept {}
void multiply (float*, const float*, int) noexcept {}
bool containsNonFinite (const float*, int) noexcept { return false; }
#endif
} // namespace kavrodaw::stock::dsp::wide
