#include "stock_plugins/KavroCompressorPlugin.h"

#include "plugins/internal/InternalStockPlugins.h"

#if JUCE_USE_SSE_INTRINSICS
 #include <immintrin.h>
#endif

#if JUCE_USE_SSE_INTRINSICS && (defined(__GNUC__) || defined(__clang__))
 #include "stock_plugins/dsp/WideSteps.h"
 #define KAVRO_COMPRESSOR_WIDE 1
#else
 #define KAVRO_COMPRESSOR_WIDE 0
#endif

namespace kavrodaw::stock
{
KavroCompressorPlugin::KavroCompressorPlugin() : StockEffectPlugin (plugins::InternalStockPlugins::fillCompressorDescription, "KavroCompressor")
{
    threshold = addFloat ("threshold_db", "Threshold", -60.0f, 0.0f, 0.1f, 1.0f, -18.0f, "dB");
    ratio     = addFloat ("ratio", "Ratio", 1.0f, 20.0f, 0.01f, 1.0f, 4.0f, "");
    attack    = addFloat ("attack_ms", "Attack", 0.1f, 200.0f, 0.01f, 0.3f, 10.0f, "ms");
    release   = addFloat ("release_ms", "Release", 5.0f, 2000.0f, 0.1f, 0.35f, 120.0f, "ms");
    knee      = addFloat ("knee_db", "Knee", 0.0f, 24.0f, 0.1f, 1.0f, 6.0f, "dB");
    makeup    = addFloat ("makeup_db", "Makeup", 0.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB");
    const auto closing = addDetectorMixAndBypass();
    detector  = closing.detector;
    mix       = closing.mix;
}

juce::StringArray KavroCompressorPlugin::getProgramNames() const
{
    return { "Default", "Vocal leveler", "Drum punch", "Bass control", "Bus glue",
             "Master gentle", "Parallel punch", "Aggressive pump", "Soft vocal ride", "Pump FX" };
}

void KavroCompressorPlugin::applyProgram (int index)
{
    struct Program { float threshold, ratio, attack, release, knee, makeup; int detector; float mix; };
    static constexpr Program programs[] = {
        { -18.0f, 4.0f, 10.0f, 120.0f, 6.0f, 0.0f, 0, 100.0f },  // Default
        { -20.0f, 3.0f, 5.0f, 150.0f, 8.0f, 4.0f, 1, 100.0f },   // Vocal leveler: RMS, soft, gentle ratio
        { -16.0f, 4.0f, 25.0f, 90.0f, 3.0f, 3.0f, 0, 100.0f },   // Drum punch: slow attack lets transients through
        { -22.0f, 5.0f, 8.0f, 180.0f, 6.0f, 5.0f, 1, 100.0f },   // Bass control
        { -14.0f, 2.0f, 30.0f, 200.0f, 6.0f, 2.0f, 1, 100.0f },  // Bus glue
        { -8.0f, 1.5f, 30.0f, 300.0f, 10.0f, 1.0f, 1, 100.0f },  // Master gentle
        { -30.0f, 8.0f, 1.0f, 80.0f, 2.0f, 10.0f, 0, 40.0f },    // Parallel punch: crushed and blended
        { -32.0f, 12.0f, 0.5f, 60.0f, 0.0f, 12.0f, 0, 100.0f },  // Aggressive pump
        { -24.0f, 2.5f, 15.0f, 250.0f, 12.0f, 3.0f, 1, 100.0f }, // Soft vocal ride
        { -36.0f, 20.0f, 0.1f, 350.0f, 0.0f, 14.0f, 0, 100.0f }, // Pump FX: fast grab, long breathing release
    };
    const auto& p = programs[juce::jlimit (0, 9, index)];
    applyValues ({ { "threshold_db", p.threshold }, { "ratio", p.ratio }, { "attack_ms", p.attack },
                   { "release_ms", p.release }, { "knee_db", p.knee }, { "makeup_db", p.makeup },
                   { "detector_mode", (float) p.detector }, { "mix_pct", p.mix }, { "bypass", 0.0f } });
}

namespace
{
/** The static curve with its per-chunk constants worked out, free of branches per sample. */
struct GainComputer
{
    float threshold, halfKnee, inverseTwoKnee, slope;

    GainComputer (float t, float r, float w) noexcept
        : threshold (t), halfKnee (0.5f * juce::jmax (0.0f, w)), inverseTwoKnee (w > 0.0f ? 0.5f / w : 0.0f),
          slope (1.0f / juce::jmax (1.0f, r) - 1.0f)
    {
    }

    float reductionDb (float x) const noexcept
    {
        const auto over = x - threshold;
        const auto d = over + halfKnee;
        const auto inKnee = std::abs (over) <= halfKnee && halfKnee > 0.0f;
        const auto knee = -slope * d * d * inverseTwoKnee;
        const auto line = over > 0.0f ? -slope * over : 0.0f;
        return inKnee ? knee : line;
    }

    /** reductionDb of n values (the same sums, in the same order), without a branch per value. */
    void reductionsDb (const float* levelDb, float* reductions, int n) const noexcept
    {
        int i = 0;
#if JUCE_USE_SSE_INTRINSICS
        const auto t = _mm_set1_ps (threshold), hk = _mm_set1_ps (halfKnee), negSlope = _mm_set1_ps (-slope);
        const auto inv = _mm_set1_ps (inverseTwoKnee), zero = _mm_setzero_ps();
        const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const auto kneeOn = halfKnee > 0.0f ? _mm_castsi128_ps (_mm_set1_epi32 (-1)) : zero;

        for (; i + 4 <= n; i += 4)
        {
            const auto over = _mm_sub_ps (_mm_loadu_ps (levelDb + i), t);
            const auto d = _mm_add_ps (over, hk);
            const auto inKnee = _mm_and_ps (_mm_cmple_ps (_mm_and_ps (over, absMask), hk), kneeOn);
            const auto knee = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (negSlope, d), d), inv);
            const auto line = _mm_and_ps (_mm_cmpgt_ps (over, zero), _mm_mul_ps (negSlope, over));
            _mm_storeu_ps (reductions + i, _mm_or_ps (_mm_and_ps (inKnee, knee), _mm_andnot_ps (inKnee, line)));
        }
#endif
        for (; i < n; ++i)
            reductions[i] = reductionDb (levelDb[i]);
    }

#if KAVRO_COMPRESSOR_WIDE
    /** reductionDb of numVectors vectors of levels, in place (the same operations as reductionsDb),
        for processors with AVX2; each step runs over all the vectors before the next.
    */
    template <int numVectors>
    __attribute__ ((target ("avx2"), always_inline)) inline void reductionsDbInPlace (__m256* v) const noexcept
    {
        const auto t = _mm256_set1_ps (threshold), hk = _mm256_set1_ps (halfKnee), negSlope = _mm256_set1_ps (-slope);
        const auto inv = _mm256_set1_ps (inverseTwoKnee), zero = _mm256_setzero_ps();
        const auto absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        const auto kneeOn = halfKnee > 0.0f ? _mm256_castsi256_ps (_mm256_set1_epi32 (-1)) : zero;
        __m256 d[numVectors], inKnee[numVectors], knee[numVectors], line[numVectors];

        for (int k = 0; k < numVectors; ++k) v[k] = _mm256_sub_ps (v[k], t); // over
        for (int k = 0; k < numVectors; ++k) d[k] = _mm256_add_ps (v[k], hk);
        for (int k = 0; k < numVectors; ++k) inKnee[k] = _mm256_and_ps (_mm256_cmp_ps (_mm256_and_ps (v[k], absMask), hk, _CMP_LE_OQ), kneeOn);
        for (int k = 0; k < numVectors; ++k) knee[k] = _mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (negSlope, d[k]), d[k]), inv);
        for (int k = 0; k < numVectors; ++k) line[k] = _mm256_and_ps (_mm256_cmp_ps (v[k], zero, _CMP_GT_OQ), _mm256_mul_ps (negSlope, v[k]));
        for (int k = 0; k < numVectors; ++k) v[k] = _mm256_or_ps (_mm256_and_ps (inKnee[k], knee[k]), _mm256_andnot_ps (inKnee[k], line[k]));
    }

    /** reductionsDb eight at a time (the same operations), for processors with AVX2. */
    __attribute__ ((target ("avx2"))) void reductionsDbWide (const float* levelDb, float* reductions, int n) const noexcept
    {
        int i = 0;

        for (; i + 8 <= n; i += 8)
        {
            auto v = _mm256_loadu_ps (levelDb + i);
            reductionsDbInPlace<1> (&v);
            _mm256_storeu_ps (reductions + i, v);
        }

        _mm256_zeroupper();
        reductionsDb (levelDb + i, reductions + i, n - i);
    }
#endif
};

/** The gain-reduction envelope over n targets, in place: each becomes the envelope after it.
    Written as c env + (1 - c) target, both candidates are worked out at once. Whichever
    direction the target lies in, the candidate of the faster coefficient (the smaller one)
    ends up nearer to it; so when the attack is the faster the step is always the larger
    candidate (it attacks upward, and the release holds higher than the attack would going
    down), and when the release is the faster always the smaller. No comparison with the
    target is needed: each sample waits on a multiply, an add and a max or min.
    1 - c is exact in float for c >= 0.5.
*/
#if JUCE_USE_SSE_INTRINSICS && (defined (__GNUC__) || defined (__clang__)) && ! defined (__FMA__)
 #define KAVRO_COMPRESSOR_FMA_ENVELOPE 1

/** followEnvelope with fused multiply-adds, for processors that have them: each sample then
    waits on one multiply-add and a max or min.
*/
template <bool attackIsFaster>
__attribute__ ((target ("fma"))) float followEnvelopeFused (float* values, int n, float env, float attackCoefficient,
                                                          float releaseCoefficient) noexcept
{
    const auto ac = _mm_set_ss (attackCoefficient), ar = _mm_set_ss (1.0f - attackCoefficient);
    const auto rc = _mm_set_ss (releaseCoefficient), rr = _mm_set_ss (1.0f - releaseCoefficient);
    auto e = _mm_set_ss (env);

    for (int i = 0; i < n; ++i)
    {
        const auto target = _mm_load_ss (values + i);
        const auto viaAttack = _mm_fmadd_ss (ac, e, _mm_mul_ss (ar, target));
        const auto viaRelease = _mm_fmadd_ss (rc, e, _mm_mul_ss (rr, target));
        e = attackIsFaster ? _mm_max_ss (viaAttack, viaRelease) : _mm_min_ss (viaAttack, viaRelease);
        _mm_store_ss (values + i, e);
    }

    return _mm_cvtss_f32 (e);
}

const bool processorHasFma = __builtin_cpu_supports ("fma");
#endif

template <bool attackIsFaster>
float followEnvelopeWith (float* values, int n, float env, float attackCoefficient, float releaseCoefficient) noexcept
{
#if KAVRO_COMPRESSOR_FMA_ENVELOPE
    if (processorHasFma)
        return followEnvelopeFused<attackIsFaster> (values, n, env, attackCoefficient, releaseCoefficient);
#endif

    const auto attackRest = 1.0f - attackCoefficient, releaseRest = 1.0f - releaseCoefficient;
#if JUCE_USE_SSE_INTRINSICS
    const auto ac = _mm_set_ss (attackCoefficient), ar = _mm_set_ss (attackRest);
    const auto rc = _mm_set_ss (releaseCoefficient), rr = _mm_set_ss (releaseRest);
    auto e = _mm_set_ss (env);

    for (int i = 0; i < n; ++i)
    {
        const auto target = _mm_load_ss (values + i);
        const auto viaAttack = _mm_add_ss (_mm_mul_ss (ac, e), _mm_mul_ss (ar, target));
        const auto viaRelease = _mm_add_ss (_mm_mul_ss (rc, e), _mm_mul_ss (rr, target));
        e = attackIsFaster ? _mm_max_ss (viaAttack, viaRelease) : _mm_min_ss (viaAttack, viaRelease);
        _mm_store_ss (values + i, e);
    }

    return _mm_cvtss_f32 (e);
#else
    for (int i = 0; i < n; ++i)
    {
        const auto viaAttack = attackCoefficient * env + attackRest * values[i];
        const auto viaRelease = releaseCoefficient * env + releaseRest * values[i];
        env = attackIsFaster ? juce::jmax (viaAttack, viaRelease) : juce::jmin (viaAttack, viaRelease);
        values[i] = env;
    }

    return env;
#endif
}

float followEnvelope (float* values, int n, float env, float attackCoefficient, float releaseCoefficient) noexcept
{
    return attackCoefficient <= releaseCoefficient ? followEnvelopeWith<true> (values, n, env, attackCoefficient, releaseCoefficient)
                                                   : followEnvelopeWith<false> (values, n, env, attackCoefficient, releaseCoefficient);
}
} // namespace

float KavroCompressorPlugin::computeGainReductionDb (float x, float t, float r, float w) noexcept
{
    return GainComputer (t, r, w).reductionDb (x);
}

void KavroCompressorPlugin::prepareEffect (double rate)
{
    sampleRate = rate;
    levelDetector.prepare (rate);
    makeupDb.reset (rate, dsp::glideSeconds);
    wet.reset (rate, dsp::glideSeconds);
}

void KavroCompressorPlugin::resetEffect() noexcept
{
    levelDetector.meanSquare = 0.0f;
    envelopeDb = 0.0f;
    makeupDb.setCurrentAndTargetValue (makeup->get());
    wet.setCurrentAndTargetValue (mix->get() * 0.01f);
    gainReductionDb.store (0.0f, std::memory_order_relaxed);
}

void KavroCompressorPlugin::beginBlock() noexcept
{
    // The parameters are read once a block; makeup and mix still glide sample by sample.
    curveThresholdDb = threshold->get();
    curveRatio = ratio->get();
    curveKneeDb = knee->get();
    rmsDetector = detector->getIndex() == 1;
    coefficients.update (attack->get(), release->get(), sampleRate);
    makeupDb.setTargetValue (makeup->get());
    wet.setTargetValue (mix->get() * 0.01f);

    // Powers below this read at least 0.01 dB under the knee's start (the level's
    // logarithm errs by under 1e-4 dB), where the curve gives exactly no reduction.
    // Worked out again only when the curve moved.
    if (curveThresholdDb != quietForThresholdDb || curveKneeDb != quietForKneeDb || curveRatio != quietForRatio)
    {
        quietForThresholdDb = curveThresholdDb;
        quietForKneeDb = curveKneeDb;
        quietForRatio = curveRatio;
        const auto kneeStartDb = (double) curveThresholdDb - 0.5 * juce::jmax (0.0, (double) curveKneeDb);
        quietPower = curveRatio > 1.0f ? (float) std::pow (10.0, (kneeStartDb - 0.01) / 10.0) : std::numeric_limits<float>::max();
    }
}

bool KavroCompressorPlugin::isQuiet (const float* power, int n) const noexcept
{
    auto loudest = 0.0f;

    for (int i = 0; i < n; ++i)
        loudest = juce::jmax (loudest, power[i]);

    return loudest < quietPower;
}

#if KAVRO_COMPRESSOR_WIDE
namespace
{
// The kernels below work on the whole chunk's vectors in lock-step, one step for all of
// them before the next, so that the processor overlaps their long chains of dependent steps.
constexpr int chunkVectors = dsp::chunkSize / 8;
#define KAVRO_EACH for (int k = 0; k < chunkVectors; ++k)

/** The largest peak power of a whole chunk. */
__attribute__ ((target ("avx2"))) float loudestPeakPowerWide (const float* left, const float* right) noexcept
{
    const auto absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    auto loudest = _mm256_setzero_ps();

    KAVRO_EACH loudest = _mm256_max_ps (loudest, _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (left + 8 * k), absMask),
                                                                _mm256_and_ps (_mm256_loadu_ps (right + 8 * k), absMask)));

    const auto half = _mm_max_ps (_mm256_castps256_ps128 (loudest), _mm256_extractf128_ps (loudest, 1));
    const auto quarter = _mm_max_ps (half, _mm_movehl_ps (half, half));
    const auto peak = _mm_cvtss_f32 (_mm_max_ss (quarter, _mm_shuffle_ps (quarter, quarter, 1)));
    _mm256_zeroupper();
    return peak * peak;
}

/** A whole chunk's peak detector, decibels and static curve, in registers. */
__attribute__ ((target ("avx2"))) void peakReductionsWide (const float* left, const float* right, const GainComputer& curve,
                                                          float* reductions) noexcept
{
    const auto absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    __m256 v[chunkVectors];

    KAVRO_EACH v[k] = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (left + 8 * k), absMask), _mm256_and_ps (_mm256_loadu_ps (right + 8 * k), absMask));
    KAVRO_EACH v[k] = _mm256_mul_ps (v[k], v[k]);
    dsp::wide::decibelsOfPowers<chunkVectors> (v);
    curve.reductionsDbInPlace<chunkVectors> (v);
    KAVRO_EACH _mm256_storeu_ps (reductions + 8 * k, v[k]);
    _mm256_zeroupper();
}

/** A whole chunk's gains, makeup less the envelope, applied to the audio. */
__attribute__ ((target ("avx2"))) void applyEnvelopeWide (const float* envelopeDb, float makeup, float* left, float* right,
                                                         bool stereo) noexcept
{
    const auto m = _mm256_set1_ps (makeup);
    __m256 v[chunkVectors];

    KAVRO_EACH v[k] = _mm256_sub_ps (m, _mm256_loadu_ps (envelopeDb + 8 * k));
    dsp::wide::gainsOfDecibels<chunkVectors> (v);
    KAVRO_EACH _mm256_storeu_ps (left + 8 * k, _mm256_mul_ps (_mm256_loadu_ps (left + 8 * k), v[k]));

    if (stereo)
        KAVRO_EACH _mm256_storeu_ps (right + 8 * k, _mm256_mul_ps (_mm256_loadu_ps (right + 8 * k), v[k]));

    _mm256_zeroupper();
}

#undef KAVRO_EACH

#define KAVRO_WIDE_STEP __attribute__ ((target ("avx2"), always_inline)) inline

/** The peak detector, curve, envelope, makeup and mix, eight samples at a time, in place.
    Each value goes through the same operations as in the chunk-wise steps above (the
    envelope's products worked out eight at a time, its steps fused where the chunk-wise
    envelope fuses them), so the output is the same bit for bit.
*/
template <bool attackIsFaster, bool fused>
struct WideCompressor
{
    float* left;
    float* right;
    bool stereo;
    const GainComputer& curve;
    __m256 attackRest, releaseRest, makeup, dry, wet, quiet;
    __m128 attack, release;
    bool fullyWet;

    /** The targets of the eight samples at i; quiet when all are under the knee, where the
        curve gives no reduction at all (zeros, as a quiet chunk's).
    */
    KAVRO_WIDE_STEP __m256 targetsAt (int i, bool& isQuiet) const noexcept
    {
        const auto absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        auto v = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (left + i), absMask), _mm256_and_ps (_mm256_loadu_ps (right + i), absMask));
        v = _mm256_mul_ps (v, v);
        isQuiet = _mm256_movemask_ps (_mm256_cmp_ps (v, quiet, _CMP_LT_OQ)) == 0xff;

        if (isQuiet)
            return _mm256_setzero_ps();

        dsp::wide::decibelsOfPowers<1> (&v);
        curve.reductionsDbInPlace<1> (&v);
        return v;
    }

    /** The gains of an envelope, applied to the eight samples at i. */
    KAVRO_WIDE_STEP void applyAt (int i, __m256 envelope) const noexcept
    {
        auto gain = _mm256_sub_ps (makeup, envelope);
        dsp::wide::gainsOfDecibels<1> (&gain);

        if (! fullyWet)
            gain = _mm256_add_ps (dry, _mm256_mul_ps (wet, gain));

        _mm256_storeu_ps (left + i, _mm256_mul_ps (_mm256_loadu_ps (left + i), gain));

        if (stereo)
            _mm256_storeu_ps (right + i, _mm256_mul_ps (_mm256_loadu_ps (right + i), gain));
    }

    /** One step of the envelope from the products of the rests and the target (lane 0 of each). */
    KAVRO_WIDE_STEP __m128 step (__m128 envelope, __m128 viaAttack, __m128 viaRelease) const noexcept
    {
        if constexpr (fused)
        {
            // The multiply-add itself: this code's target must not let the compiler fuse anything else.
            asm ("vfmadd231ss %[e], %[c], %[sum]" : [sum] "+x" (viaAttack) : [c] "x" (attack), [e] "x" (envelope));
            asm ("vfmadd231ss %[e], %[c], %[sum]" : [sum] "+x" (viaRelease) : [c] "x" (release), [e] "x" (envelope));
        }
        else
        {
            viaAttack = _mm_add_ss (_mm_mul_ss (attack, envelope), viaAttack);
            viaRelease = _mm_add_ss (_mm_mul_ss (release, envelope), viaRelease);
        }

        return attackIsFaster ? _mm_max_ss (viaAttack, viaRelease) : _mm_min_ss (viaAttack, viaRelease);
    }

    /** Four steps from the products in four lanes; the envelope after each, in four lanes. */
    KAVRO_WIDE_STEP __m128 fourSteps (__m128& e, __m128 a, __m128 b) const noexcept
    {
        const auto e0 = step (e, a, b);
        const auto e1 = step (e0, _mm_movehdup_ps (a), _mm_movehdup_ps (b));
        const auto e2 = step (e1, _mm_movehl_ps (a, a), _mm_movehl_ps (b, b));
        e = step (e2, _mm_shuffle_ps (a, a, _MM_SHUFFLE (3, 3, 3, 3)), _mm_shuffle_ps (b, b, _MM_SHUFFLE (3, 3, 3, 3)));
        return _mm_movelh_ps (_mm_unpacklo_ps (e0, e1), _mm_unpacklo_ps (e2, e));
    }

    /** Eight steps of the envelope over eight targets; the envelope after each. */
    KAVRO_WIDE_STEP __m256 eightSteps (__m128& e, __m256 targets) const noexcept
    {
        const auto viaAttack = _mm256_mul_ps (attackRest, targets), viaRelease = _mm256_mul_ps (releaseRest, targets);
        const auto low = fourSteps (e, _mm256_castps256_ps128 (viaAttack), _mm256_castps256_ps128 (viaRelease));
        const auto high = fourSteps (e, _mm256_extractf128_ps (viaAttack, 1), _mm256_extractf128_ps (viaRelease, 1));
        return _mm256_set_m128 (high, low);
    }

    /** n samples (a multiple of eight) from the envelope env; returns the envelope after them.
        The envelope is a chain of dependent steps and everything else is free of it: each turn
        works out the next eight's targets and the last eight's gains before this eight's steps,
        so the processor does them while the chain runs. With the envelope at rest, makeup off
        and the mix full, eight samples under the knee are left as they are, as a quiet chunk is.
    */
    __attribute__ ((target ("avx2"))) float run (int n, float env) const noexcept
    {
        const auto restsWhenQuiet = fullyWet && _mm_cvtss_f32 (_mm256_castps256_ps128 (makeup)) == 0.0f;
        auto e = _mm_set_ss (env);
        bool quietNow = false;
        auto now = targetsAt (0, quietNow);
        auto pendingEnvelope = _mm256_setzero_ps();
        int pending = -1;

        for (int i = 0; i + 8 <= n; i += 8)
        {
            bool quietNext = false;
            const auto next = i + 16 <= n ? targetsAt (i + 8, quietNext) : _mm256_setzero_ps();

            if (pending >= 0)
                applyAt (pending, pendingEnvelope);

            pending = -1;

            if (! (quietNow && restsWhenQuiet && _mm_cvtss_f32 (e) == 0.0f))
            {
                pendingEnvelope = eightSteps (e, now);
                pending = i;
            }

            now = next;
            quietNow = quietNext;
        }

        if (pending >= 0)
            applyAt (pending, pendingEnvelope);

        _mm256_zeroupper();
        return _mm_cvtss_f32 (e);
    }
};

#undef KAVRO_WIDE_STEP

/** The fused path over n samples (a multiple of eight, at least eight). */
template <bool attackIsFaster, bool fused>
__attribute__ ((target ("avx2"))) float compressWide (float* left, float* right, bool stereo, int n, const GainComputer& curve,
                                                     float env, float attackCoefficient, float releaseCoefficient, float makeup,
                                                     float wetAmount, float quietPower) noexcept
{
    const WideCompressor<attackIsFaster, fused> compressor { left, right, stereo, curve,
                                                            _mm256_set1_ps (1.0f - attackCoefficient), _mm256_set1_ps (1.0f - releaseCoefficient),
                                                            _mm256_set1_ps (makeup), _mm256_set1_ps (1.0f - wetAmount), _mm256_set1_ps (wetAmount),
                                                            _mm256_set1_ps (quietPower), _mm_set_ss (attackCoefficient), _mm_set_ss (releaseCoefficient),
                                                            wetAmount == 1.0f };
    return compressor.run (n, env);
}

/** compressWide with the envelope's direction and steps this processor and these coefficients take. */
float compressStretch (float* left, float* right, bool stereo, int n, const GainComputer& curve, float env,
                       const dsp::EnvelopeCoefficients& c, float makeup, float wetAmount, float quietPower) noexcept
{
    const auto attackIsFaster = c.attack <= c.release;
 #if KAVRO_COMPRESSOR_FMA_ENVELOPE
    if (processorHasFma)
        return (attackIsFaster ? compressWide<true, true> : compressWide<false, true>) (left, right, stereo, n, curve, env, c.attack, c.release,
                                                                                          makeup, wetAmount, quietPower);
 #endif
    return (attackIsFaster ? compressWide<true, false> : compressWide<false, false>) (left, right, stereo, n, curve, env, c.attack, c.release,
                                                                                        makeup, wetAmount, quietPower);
}
} // namespace
#endif

void KavroCompressorPlugin::processChunk (float* const* ch, int numChannels, int n) noexcept
{
    auto* left = ch[0];
    auto* right = ch[numChannels > 1 ? 1 : 0];
    const GainComputer curve (curveThresholdDb, curveRatio, curveKneeDb);
    float gainDb[dsp::chunkSize];

#if KAVRO_COMPRESSOR_WIDE
    // With makeup and mix still, the peak detector's path runs eight samples at a time from
    // the levels to the audio in one go; what is left over (under eight) takes the steps below.
    if (takesLongStretches())
    {
        const auto whole = n - n % 8;

        if (whole > 0)
            envelopeDb = compressStretch (left, right, numChannels > 1, whole, curve, envelopeDb, coefficients,
                                          makeupDb.getTargetValue(),
                                          wet.getTargetValue(), quietPower);

        if (whole == n)
            return;

        left += whole;
        right += whole;
        n -= whole;
    }

    // Whole chunks through the peak detector go through in registers, from the levels to
    // the envelope's targets and from the envelope to the audio.
    if (n == dsp::chunkSize && ! rmsDetector && dsp::wide::available())
    {
        if (envelopeDb == 0.0f && loudestPeakPowerWide (left, right) < quietPower)
        {
            finishQuietChunk (gainDb, left, right, numChannels, n);
            return;
        }

        peakReductionsWide (left, right, curve, gainDb);
        envelopeDb = followEnvelope (gainDb, n, envelopeDb, coefficients.attack, coefficients.release);

        if (! makeupDb.isSmoothing() && ! wet.isSmoothing() && wet.getTargetValue() == 1.0f)
        {
            applyEnvelopeWide (gainDb, makeupDb.getTargetValue(), left, right, numChannels > 1);
            return;
        }

        finishChunk (gainDb, left, right, numChannels, n);
        return;
    }
#endif

    // Logarithms and exponentials run over whole chunks (vectorised); only the envelope is serial.
    float power[dsp::chunkSize], levelDb[dsp::chunkSize];
    levelDetector.detectPowers (left, right, n, rmsDetector, power);

    if (envelopeDb == 0.0f && isQuiet (power, n))
    {
        finishQuietChunk (gainDb, left, right, numChannels, n);
        return;
    }

    dsp::powersToDecibels (power, levelDb);

#if KAVRO_COMPRESSOR_WIDE
    if (dsp::wide::available())
        curve.reductionsDbWide (levelDb, gainDb, n);
    else
#endif
        curve.reductionsDb (levelDb, gainDb, n);

    envelopeDb = followEnvelope (gainDb, n, envelopeDb, coefficients.attack, coefficients.release);
    finishChunk (gainDb, left, right, numChannels, n);
}

bool KavroCompressorPlugin::takesLongStretches() const noexcept
{
#if KAVRO_COMPRESSOR_WIDE
    return ! rmsDetector && dsp::wide::available() && ! makeupDb.isSmoothing() && ! wet.isSmoothing();
#else
    return false;
#endif
}

int KavroCompressorPlugin::longestChunk() const noexcept
{
    // Makeup and mix only start to glide in beginBlock, so a still block stays still.
    return takesLongStretches() ? std::numeric_limits<int>::max() : dsp::chunkSize;
}

void KavroCompressorPlugin::finishQuietChunk (float* gainDb, float* left, float* right, int numChannels, int n) noexcept
{
    // Every target is no reduction and the envelope rests at 0 dB, where it stays: the gain
    // is the makeup alone, and none at all without makeup at full mix.
    if (! makeupDb.isSmoothing() && makeupDb.getTargetValue() == 0.0f && ! wet.isSmoothing() && wet.getTargetValue() == 1.0f)
        return;

    std::fill (gainDb, gainDb + n, 0.0f);
    finishChunk (gainDb, left, right, numChannels, n);
}

void KavroCompressorPlugin::finishChunk (float* gainDb, float* left, float* right, int numChannels, int n) noexcept
{
    if (makeupDb.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
            gainDb[i] = makeupDb.getNextValue() - gainDb[i];
    }
    else
    {
        const auto m = makeupDb.getTargetValue();

        for (int i = 0; i < n; ++i)
            gainDb[i] = m - gainDb[i];
    }

    for (int i = n; i < dsp::chunkSize; ++i)
        gainDb[i] = 0.0f;

    float gain[dsp::chunkSize];
    dsp::decibelsToGains (gainDb, gain);
    dsp::applyWetGains (wet, gain, left, right, numChannels, n);
}
} // namespace kavrodaw::stock
