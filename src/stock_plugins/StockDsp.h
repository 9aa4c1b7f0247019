#pragma once

#include "stock_plugins/dsp/WideKernels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <complex>
#include <cstring>

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>
#endif

namespace kavrodaw::stock::dsp
{
/** Parameters are read, and filter coefficients follow them, once per chunk of this many samples. */
inline constexpr int chunkSize = 32;

/** Time over which gains, mixes, trims and delay times glide to a new value. */
inline constexpr double glideSeconds = 0.02;

inline float decibelsToGain (float db) noexcept { return std::exp (db * 0.11512925465f); }
inline float gainToDecibels (float gain, float floorDb = -100.0f) noexcept
{
    return gain > 0.0f ? juce::jmax (floorDb, 8.68588963807f * std::log (gain)) : floorDb;
}

/** log2 of a positive, finite x, within about 2e-5 (1e-4 dB). */
inline float fastLog2 (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const auto exponent = (float) ((int) ((bits >> 23) & 0xff) - 127);
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    float m;
    std::memcpy (&m, &bits, sizeof (m));
    // log2 (m) = 2 / ln 2 x atanh (s), s = (m - 1) / (m + 1) in [0, 1/3).
    const auto s = (m - 1.0f) / (m + 1.0f), s2 = s * s;
    return exponent + 2.88539008f * s * (1.0f + s2 * (0.333333333f + s2 * (0.2f + s2 * (0.142857143f + s2 * 0.111111111f))));
}

/** 2^x for x in about -126..126, within about 2e-6 relative. */
inline float fastExp2 (float x) noexcept
{
    x = juce::jlimit (-126.0f, 126.0f, x);
    auto truncated = (int) x;
    truncated -= (int) (x < (float) truncated); // floor without a rounding instruction, so it vectorises
    const auto whole = (float) truncated;
    const auto f = (x - whole) * 0.69314718f;
    const auto p = 1.0f + f * (1.0f + f * (0.5f + f * (0.166666667f + f * (0.0416666667f + f * (0.00833333333f + f * 0.00138888889f)))));
    const auto bits = (std::uint32_t) ((int) whole + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof (scale));
    return p * scale;
}

/** dB of a gain and gain of dB for the per-sample paths of the dynamics processors. */
inline float fastGainToDecibels (float gain) noexcept { return 6.02059991f * fastLog2 (gain); }
inline float fastDecibelsToGain (float db) noexcept { return fastExp2 (db * 0.166096405f); }

/** One-pole coefficient that covers 1 - 1/e of a step in the given time. */
inline float onePoleCoefficient (double seconds, double sampleRate) noexcept
{
    return seconds > 0.0 ? (float) std::exp (-1.0 / (seconds * sampleRate)) : 0.0f;
}

/** The attack and release coefficients of a dynamics envelope, worked out again only when
    the times or the rate move (the exponentials stay off the per-chunk path).
*/
struct EnvelopeCoefficients
{
    float attack = 0.0f, release = 0.0f;

    void update (float attackMs, float releaseMs, double sampleRate) noexcept
    {
        if (attackMs != forAttackMs || releaseMs != forReleaseMs || sampleRate != forRate)
        {
            forAttackMs = attackMs;
            forReleaseMs = releaseMs;
            forRate = sampleRate;
            attack = onePoleCoefficient (attackMs * 0.001, sampleRate);
            release = onePoleCoefficient (releaseMs * 0.001, sampleRate);
        }
    }

private:
    float forAttackMs = -1.0f, forReleaseMs = -1.0f;
    double forRate = 0.0;
};

/** True when any sample is infinite or NaN (the exponent bits are all set). Every block
    of every stock effect is looked at: 32 or eight samples a step where the processor allows. */
inline bool containsNonFinite (const float* samples, int numSamples) noexcept
{
    if (wide::available())
        return wide::containsNonFinite (samples, numSamples);

    std::uint32_t found = 0;
    int i = 0;

#if JUCE_USE_SSE_INTRINSICS
    const auto exponent = _mm_set1_epi32 (0x7f800000);
    auto any = _mm_setzero_si128();

    for (; i + 8 <= numSamples; i += 8)
    {
        const auto a = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (samples + i));
        const auto b = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (samples + i + 4));
        any = _mm_or_si128 (any, _mm_cmpeq_epi32 (_mm_and_si128 (a, exponent), exponent));
        any = _mm_or_si128 (any, _mm_cmpeq_epi32 (_mm_and_si128 (b, exponent), exponent));
    }

    found = (std::uint32_t) _mm_movemask_epi8 (any);
#endif

    for (; i < numSamples; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        found |= (std::uint32_t) ((bits & 0x7f800000u) == 0x7f800000u);
    }

    return found != 0;
}

/** Normalised biquad coefficients, a0 = 1. The same code serves the audio and the drawn response. */
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    enum class Shape { peak, lowShelf, highShelf, notch, highPass, lowPass };

    /** Audio-EQ-cookbook filters; the frequency is kept between 1 Hz and 0.49 x the rate. */
    static BiquadCoefficients make (Shape shape, double frequencyHz, double q, double gainDb, double sampleRate) noexcept
    {
        const auto f = juce::jlimit (1.0, 0.49 * sampleRate, frequencyHz);
        q = juce::jmax (0.01, q);
        const auto w0 = juce::MathConstants<double>::twoPi * f / sampleRate;
        const auto cosW = std::cos (w0), sinW = std::sin (w0);
        const auto alpha = sinW / (2.0 * q);
        const auto a = std::pow (10.0, gainDb / 40.0);
        double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;

        switch (shape)
        {
            case Shape::peak:
                b0 = 1 + alpha * a; b1 = -2 * cosW; b2 = 1 - alpha * a;
                a0 = 1 + alpha / a; a1 = -2 * cosW; a2 = 1 - alpha / a;
                break;
            case Shape::lowShelf:
            {
                const auto s = 2 * std::sqrt (a) * alpha;
                b0 = a * ((a + 1) - (a - 1) * cosW + s);
                b1 = 2 * a * ((a - 1) - (a + 1) * cosW);
                b2 = a * ((a + 1) - (a - 1) * cosW - s);
                a0 = (a + 1) + (a - 1) * cosW + s;
                a1 = -2 * ((a - 1) + (a + 1) * cosW);
                a2 = (a + 1) + (a - 1) * cosW - s;
                break;
            }
            case Shape::highShelf:
            {
                const auto s = 2 * std::sqrt (a) * alpha;
                b0 = a * ((a + 1) + (a - 1) * cosW + s);
                b1 = -2 * a * ((a - 1) + (a + 1) * cosW);
                b2 = a * ((a + 1) + (a - 1) * cosW - s);
                a0 = (a + 1) - (a - 1) * cosW + s;
                a1 = 2 * ((a - 1) - (a + 1) * cosW);
                a2 = (a + 1) - (a - 1) * cosW - s;
                break;
            }
            case Shape::notch:
                b0 = 1; b1 = -2 * cosW; b2 = 1;
                a0 = 1 + alpha; a1 = -2 * cosW; a2 = 1 - alpha;
                break;
            case Shape::highPass:
                b0 = (1 + cosW) / 2; b1 = -(1 + cosW); b2 = (1 + cosW) / 2;
                a0 = 1 + alpha; a1 = -2 * cosW; a2 = 1 - alpha;
                break;
            case Shape::lowPass:
                b0 = (1 - cosW) / 2; b1 = 1 - cosW; b2 = (1 - cosW) / 2;
                a0 = 1 + alpha; a1 = -2 * cosW; a2 = 1 - alpha;
                break;
        }

        return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    }

    /** |H| at a frequency, squared. */
    double magnitudeSquaredAt (double frequencyHz, double sampleRate) const noexcept
    {
        const auto w = juce::MathConstants<double>::twoPi * frequencyHz / sampleRate;
        const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
        const auto num = b0 + b1 * z1 + b2 * z2;
        const auto den = 1.0 + a1 * z1 + a2 * z2;
        return std::norm (num) / juce::jmax (1.0e-300, std::norm (den));
    }
};

/** One biquad's state for up to two channels, transposed direct form II. */
struct Biquad
{
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float s1[2] {}, s2[2] {};

    void setCoefficients (const BiquadCoefficients& c) noexcept
    {
        b0 = (float) c.b0; b1 = (float) c.b1; b2 = (float) c.b2; a1 = (float) c.a1; a2 = (float) c.a2;
    }

    void reset() noexcept { s1[0] = s1[1] = s2[0] = s2[1] = 0.0f; }

    float process (float x, int ch) noexcept
    {
        const auto y = b0 * x + s1[ch];
        s1[ch] = b1 * x - a1 * y + s2[ch];
        s2[ch] = b2 * x - a2 * y;
        return y;
    }

    void process (float* samples, int numSamples, int ch) noexcept
    {
        auto z1 = s1[ch], z2 = s2[ch];

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = samples[i];
            const auto y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            samples[i] = y;
        }

        s1[ch] = z1;
        s2[ch] = z2;
    }
};

/** Per chunk: dB of each power (magnitude squared) value, floored near -160 dB, for
    dsp::chunkSize values; four at a time where SSE is there. Callers use powersToDecibels.
*/
inline void powersToDecibelsNarrow (const float* power, float* db) noexcept
{
#if JUCE_USE_SSE_INTRINSICS
    const auto one = _mm_set1_ps (1.0f);

    for (int i = 0; i < chunkSize; i += 4)
    {
        const auto p = _mm_max_ps (_mm_loadu_ps (power + i), _mm_set1_ps (1.0e-16f));
        const auto bits = _mm_castps_si128 (p);
        const auto exponent = _mm_cvtepi32_ps (_mm_sub_epi32 (_mm_and_si128 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (0xff)),
                                                              _mm_set1_epi32 (127)));
        const auto m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f800000)));
        const auto t = _mm_div_ps (_mm_sub_ps (m, one), _mm_add_ps (m, one));
        const auto t2 = _mm_mul_ps (t, t);
        auto poly = _mm_add_ps (_mm_set1_ps (0.142857143f), _mm_mul_ps (t2, _mm_set1_ps (0.111111111f)));
        poly = _mm_add_ps (_mm_set1_ps (0.2f), _mm_mul_ps (t2, poly));
        poly = _mm_add_ps (_mm_set1_ps (0.333333333f), _mm_mul_ps (t2, poly));
        poly = _mm_add_ps (one, _mm_mul_ps (t2, poly));
        const auto log2 = _mm_add_ps (exponent, _mm_mul_ps (_mm_set1_ps (2.88539008f), _mm_mul_ps (t, poly)));
        _mm_storeu_ps (db + i, _mm_mul_ps (log2, _mm_set1_ps (3.01029996f)));
    }
#else
    for (int i = 0; i < chunkSize; ++i)
        db[i] = 3.01029996f * fastLog2 (juce::jmax (power[i], 1.0e-16f));
#endif
}

/** Per chunk: the gain of each dB value, for dsp::chunkSize values; four at a time where SSE is there.
    Callers use decibelsToGains.
*/
inline void decibelsToGainsNarrow (const float* db, float* gain) noexcept
{
#if JUCE_USE_SSE_INTRINSICS
    for (int i = 0; i < chunkSize; i += 4)
    {
        auto x = _mm_mul_ps (_mm_loadu_ps (db + i), _mm_set1_ps (0.166096405f));
        x = _mm_min_ps (_mm_max_ps (x, _mm_set1_ps (-126.0f)), _mm_set1_ps (126.0f));
        auto whole = _mm_cvttps_epi32 (x);
        // Truncation rounds negatives up: step those down to the floor (the mask is -1 there).
        whole = _mm_add_epi32 (whole, _mm_castps_si128 (_mm_cmplt_ps (x, _mm_cvtepi32_ps (whole))));
        const auto f = _mm_mul_ps (_mm_sub_ps (x, _mm_cvtepi32_ps (whole)), _mm_set1_ps (0.69314718f));
        auto p = _mm_add_ps (_mm_set1_ps (0.00833333333f), _mm_mul_ps (f, _mm_set1_ps (0.00138888889f)));
        p = _mm_add_ps (_mm_set1_ps (0.0416666667f), _mm_mul_ps (f, p));
        p = _mm_add_ps (_mm_set1_ps (0.166666667f), _mm_mul_ps (f, p));
        p = _mm_add_ps (_mm_set1_ps (0.5f), _mm_mul_ps (f, p));
        p = _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (f, p));
        p = _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (f, p));
        const auto scale = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (whole, _mm_set1_epi32 (127)), 23));
        _mm_storeu_ps (gain + i, _mm_mul_ps (p, scale));
    }
#else
    for (int i = 0; i < chunkSize; ++i)
        gain[i] = fastDecibelsToGain (db[i]);
#endif
}

/** powersToDecibelsNarrow, with the 256-bit kernel where the processor has it (the same results). */
inline void powersToDecibels (const float* power, float* db) noexcept
{
    if (wide::available())
        wide::powersToDecibels (power, db);
    else
        powersToDecibelsNarrow (power, db);
}

/** decibelsToGainsNarrow, with the 256-bit kernel where the processor has it (the same results). */
inline void decibelsToGains (const float* db, float* gain) noexcept
{
    if (wide::available())
        wide::decibelsToGains (db, gain);
    else
        decibelsToGainsNarrow (db, gain);
}

/** The dynamics processors' dry/wet mix on their gains, in place: each becomes 1 - m + m x gain,
    with m the wet amount, gliding per sample while it moves. Then the gains scale the audio.
*/
inline void applyWetGains (juce::SmoothedValue<float>& wet, float* gains, float* left, float* right, int numChannels,
                           int n) noexcept
{
    if (wet.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
        {
            const auto m = wet.getNextValue();
            gains[i] = 1.0f - m + m * gains[i];
        }
    }
    else if (const auto m = wet.getTargetValue(); m != 1.0f) // fully wet leaves the gains as they are
    {
        for (int i = 0; i < n; ++i)
            gains[i] = 1.0f - m + m * gains[i];
    }

    if (wide::available())
    {
        wide::multiply (left, gains, n);

        if (numChannels > 1)
            wide::multiply (right, gains, n);

        return;
    }

    juce::FloatVectorOperations::multiply (left, gains, n);

    if (numChannels > 1)
        juce::FloatVectorOperations::multiply (right, gains, n);
}

/** The stereo-linked level detector of the dynamics processors: the larger of the two
    channels' magnitudes, either as it is (peak) or as a root mean square over 10 ms.
*/
struct LevelDetector
{
    float meanSquare = 0.0f;
    float rmsCoefficient = 0.0f;

    void prepare (double sampleRate) noexcept
    {
        rmsCoefficient = onePoleCoefficient (0.01, sampleRate);
        meanSquare = 0.0f;
    }

    /** The detected power (magnitude squared) of n stereo samples, padded with zeros to dsp::chunkSize. */
    void detectPowers (const float* left, const float* right, int n, bool rms, float* power) noexcept
    {
        if (wide::available())
        {
            wide::peakPowers (left, right, n, power);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const auto peak = juce::jmax (std::abs (left[i]), std::abs (right[i]));
                power[i] = peak * peak;
            }

            for (int i = n; i < chunkSize; ++i)
                power[i] = 0.0f;
        }

        if (rms)
        {
            auto ms = meanSquare;

            for (int i = 0; i < n; ++i)
                power[i] = ms = power[i] + (ms - power[i]) * rmsCoefficient;

            meanSquare = ms;
        }
    }

    /** The level in dB of one stereo (or mono) sample. */
    float levelDb (float left, float right, bool rms) noexcept
    {
        const auto peak = juce::jmax (std::abs (left), std::abs (right));

        if (! rms)
            return peak > 1.0e-8f ? fastGainToDecibels (peak) : -160.0f;

        meanSquare = peak * peak + (meanSquare - peak * peak) * rmsCoefficient;
        return meanSquare > 1.0e-16f ? 0.5f * fastGainToDecibels (meanSquare) : -160.0f;
    }
};

/** Sync-division lengths in quarter notes, in the order of the delay's division choices. */
inline constexpr double divisionQuarterNotes[] = { 4.0, 2.0, 4.0 / 3.0, 1.0, 1.5, 2.0 / 3.0, 0.5,
                                                   0.75, 1.0 / 3.0, 0.25, 0.375, 1.0 / 6.0, 0.125 };
} // namespace kavrodaw::stock::dsp
