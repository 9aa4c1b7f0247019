#pragma once

// Only for translation units that check for AVX2 at run time before calling into these steps.
#include <immintrin.h>

namespace kavrodaw::stock::dsp::wide
{
// The steps below work on all their vectors in lock-step, one step for all of them before the
// next, so that the processor overlaps their long chains of dependent steps. There is no "fma"
// in the targets: the compiler must not fuse the multiplies and adds, so that every value rounds
// as in the 128-bit forms.
#define KAVRO_WIDE_EACH for (int k = 0; k < numVectors; ++k)

/** The log2 steps of dsp::powersToDecibelsNarrow (the same operations) on numVectors vectors, in place. */
template <int numVectors>
__attribute__ ((target ("avx2"), always_inline)) inline void decibelsOfPowers (__m256* v) noexcept
{
    const auto one = _mm256_set1_ps (1.0f);
    __m256 exponent[numVectors], t[numVectors], t2[numVectors], poly[numVectors];

    KAVRO_WIDE_EACH v[k] = _mm256_max_ps (v[k], _mm256_set1_ps (1.0e-16f));
    KAVRO_WIDE_EACH exponent[k] = _mm256_cvtepi32_ps (_mm256_sub_epi32 (_mm256_and_si256 (_mm256_srli_epi32 (_mm256_castps_si256 (v[k]), 23),
                                                                                      _mm256_set1_epi32 (0xff)),
                                                                   _mm256_set1_epi32 (127)));
    KAVRO_WIDE_EACH v[k] = _mm256_castsi256_ps (_mm256_or_si256 (_mm256_and_si256 (_mm256_castps_si256 (v[k]), _mm256_set1_epi32 (0x007fffff)),
                                                            _mm256_set1_epi32 (0x3f800000)));
    KAVRO_WIDE_EACH t[k] = _mm256_div_ps (_mm256_sub_ps (v[k], one), _mm256_add_ps (v[k], one));
    KAVRO_WIDE_EACH t2[k] = _mm256_mul_ps (t[k], t[k]);
    KAVRO_WIDE_EACH poly[k] = _mm256_add_ps (_mm256_set1_ps (0.142857143f), _mm256_mul_ps (t2[k], _mm256_set1_ps (0.111111111f)));
    KAVRO_WIDE_EACH poly[k] = _mm256_add_ps (_mm256_set1_ps (0.2f), _mm256_mul_ps (t2[k], poly[k]));
    KAVRO_WIDE_EACH poly[k] = _mm256_add_ps (_mm256_set1_ps (0.333333333f), _mm256_mul_ps (t2[k], poly[k]));
    KAVRO_WIDE_EACH poly[k] = _mm256_add_ps (one, _mm256_mul_ps (t2[k], poly[k]));
    KAVRO_WIDE_EACH poly[k] = _mm256_add_ps (exponent[k], _mm256_mul_ps (_mm256_set1_ps (2.88539008f), _mm256_mul_ps (t[k], poly[k])));
    KAVRO_WIDE_EACH v[k] = _mm256_mul_ps (poly[k], _mm256_set1_ps (3.01029996f));
}

/** The steps of dsp::decibelsToGainsNarrow (the same operations) on numVectors vectors, in place. */
template <int numVectors>
__attribute__ ((target ("avx2"), always_inline)) inline void gainsOfDecibels (__m256* v) noexcept
{
    __m256i whole[numVectors];
    __m256 f[numVectors], p[numVectors];

    KAVRO_WIDE_EACH v[k] = _mm256_mul_ps (v[k], _mm256_set1_ps (0.166096405f));
    KAVRO_WIDE_EACH v[k] = _mm256_min_ps (_mm256_max_ps (v[k], _mm256_set1_ps (-126.0f)), _mm256_set1_ps (126.0f));
    KAVRO_WIDE_EACH whole[k] = _mm256_cvttps_epi32 (v[k]);
    // Truncation rounds negatives up: step those down to the floor (the mask is -1 there).
    KAVRO_WIDE_EACH whole[k] = _mm256_add_epi32 (whole[k], _mm256_castps_si256 (_mm256_cmp_ps (v[k], _mm256_cvtepi32_ps (whole[k]), _CMP_LT_OQ)));
    KAVRO_WIDE_EACH f[k] = _mm256_mul_ps (_mm256_sub_ps (v[k], _mm256_cvtepi32_ps (whole[k])), _mm256_set1_ps (0.69314718f));
    KAVRO_WIDE_EACH p[k] = _mm256_add_ps (_mm256_set1_ps (0.00833333333f), _mm256_mul_ps (f[k], _mm256_set1_ps (0.00138888889f)));
    KAVRO_WIDE_EACH p[k] = _mm256_add_ps (_mm256_set1_ps (0.0416666667f), _mm256_mul_ps (f[k], p[k]));
    KAVRO_WIDE_EACH p[k] = _mm256_add_ps (_mm256_set1_ps (0.166666667f), _mm256_mul_ps (f[k], p[k]));
    KAVRO_WIDE_EACH p[k] = _mm256_add_ps (_mm256_set1_ps (0.5f), _mm256_mul_ps (f[k], p[k]));
    KAVRO_WIDE_EACH p[k] = _mm256_add_ps (_mm256_set1_ps (1.0f), _mm256_mul_ps (f[k], p[k]));
    KAVRO_WIDE_EACH p[k] = _mm256_add_ps (_mm256_set1_ps (1.0f), _mm256_mul_ps (f[k], p[k]));
    KAVRO_WIDE_EACH v[k] = _mm256_mul_ps (p[k], _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_add_epi32 (whole[k], _mm256_set1_epi32 (127)), 23)));
}

#undef KAVRO_WIDE_EACH
} // namespace kavrodaw::stock::dsp::wide
