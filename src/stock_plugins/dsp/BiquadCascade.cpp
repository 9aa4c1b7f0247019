#include "stock_plugins/dsp/BiquadCascade.h"

#if JUCE_USE_SSE_INTRINSICS
 #include <xmmintrin.h>
#endif

namespace kavrodaw::stock::dsp
{
namespace
{
#if JUCE_USE_SSE_INTRINSICS
/*  The stages work on a diagonal: at step t, stage k filters sample t - k, the sample stage
    k - 1 filtered one step before. So every stage's recursion runs beside the others, four
    lanes to a register: register r holds stage 2r in lanes 0 and 1 (left, right) and stage
    2r + 1 in lanes 2 and 3. A pass takes n + count - 1 steps; in the first and the last
    count - 1 of them some stages have no sample, and those keep their state as it is.
*/
template <int count>
struct Cascade
{
    static constexpr int numRegisters = (count + 1) / 2;
    static constexpr int last = count - 1;
    static constexpr int outputLane = 2 * (last % 2);

    __m128 b0[numRegisters], b1[numRegisters], b2[numRegisters], a1[numRegisters], a2[numRegisters];
    __m128 z1[numRegisters], z2[numRegisters], y[numRegisters], stageIndex[numRegisters];

    explicit Cascade (Biquad* const* stages) noexcept
    {
        // An odd count leaves the last lanes a stage that passes its input on and is never read.
        const auto coefficient = [stages] (int k, float Biquad::*c, float unused)
        { return k < count ? stages[k]->*c : unused; };
        const auto state = [stages] (int k, float (Biquad::*s)[2], int channel)
        { return k < count ? (stages[k]->*s)[channel] : 0.0f; };

        for (int r = 0; r < numRegisters; ++r)
        {
            const int k = 2 * r;
            const auto lanes = [k, coefficient] (float Biquad::*c, float unused)
            {
                return _mm_set_ps (coefficient (k + 1, c, unused), coefficient (k + 1, c, unused),
                                   coefficient (k, c, unused), coefficient (k, c, unused));
            };
            b0[r] = lanes (&Biquad::b0, 1.0f);
            b1[r] = lanes (&Biquad::b1, 0.0f);
            b2[r] = lanes (&Biquad::b2, 0.0f);
            a1[r] = lanes (&Biquad::a1, 0.0f);
            a2[r] = lanes (&Biquad::a2, 0.0f);
            z1[r] = _mm_set_ps (state (k + 1, &Biquad::s1, 1), state (k + 1, &Biquad::s1, 0), state (k, &Biquad::s1, 1), state (k, &Biquad::s1, 0));
            z2[r] = _mm_set_ps (state (k + 1, &Biquad::s2, 1), state (k + 1, &Biquad::s2, 0), state (k, &Biquad::s2, 1), state (k, &Biquad::s2, 0));
            y[r] = _mm_setzero_ps();
            stageIndex[r] = _mm_set_ps ((float) k + 1.0f, (float) k + 1.0f, (float) k, (float) k);
        }
    }

    void storeState (Biquad* const* stages) const noexcept
    {
        for (int r = 0; r < numRegisters; ++r)
        {
            alignas (16) float s1[4], s2[4];
            _mm_store_ps (s1, z1[r]);
            _mm_store_ps (s2, z2[r]);

            for (int half = 0; half < 2 && 2 * r + half < count; ++half)
            {
                auto& stage = *stages[2 * r + half];
                stage.s1[0] = s1[2 * half];
                stage.s1[1] = s1[2 * half + 1];
                stage.s2[0] = s2[2 * half];
                stage.s2[1] = s2[2 * half + 1];
            }
        }
    }

    /** Steps from..to (exclusive). At the edges (edge true) the stages without a sample keep
        their state; inside, every stage has one, every step reads a sample and writes one.
    */
    template <bool edge>
    void run (int from, int to, float* left, float* right, bool writeRight, int n, __m128 gain) noexcept
    {
        // The recursion runs on copies the compiler keeps in registers (the loops over the
        // registers are unrolled): through the members it would wait on memory every step.
        __m128 z1Now[numRegisters], z2Now[numRegisters], yNow[numRegisters];
#pragma GCC unroll 16
        for (int r = 0; r < numRegisters; ++r)
        {
            z1Now[r] = z1[r];
            z2Now[r] = z2[r];
            yNow[r] = y[r];
        }

        for (int t = from; t < to; ++t)
        {
            const auto in = ! edge || t < n ? _mm_set_ps (right[t], left[t], 0.0f, 0.0f) : _mm_setzero_ps();
            __m128 x[numRegisters];
            x[0] = _mm_shuffle_ps (in, yNow[0], _MM_SHUFFLE (1, 0, 3, 2));

#pragma GCC unroll 16
            for (int r = 1; r < numRegisters; ++r)
                x[r] = _mm_shuffle_ps (yNow[r - 1], yNow[r], _MM_SHUFFLE (1, 0, 3, 2));

#pragma GCC unroll 16
            for (int r = 0; r < numRegisters; ++r)
            {
                const auto out = _mm_add_ps (_mm_mul_ps (b0[r], x[r]), z1Now[r]);
                auto s1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1[r], x[r]), _mm_mul_ps (a1[r], out)), z2Now[r]);
                auto s2 = _mm_sub_ps (_mm_mul_ps (b2[r], x[r]), _mm_mul_ps (a2[r], out));

                if constexpr (edge)
                {
                    // Stage k has a sample at step t when t - n < k <= t.
                    const auto live = _mm_and_ps (_mm_cmple_ps (stageIndex[r], _mm_set1_ps ((float) t)),
                                                  _mm_cmpgt_ps (stageIndex[r], _mm_set1_ps ((float) (t - n))));
                    s1 = _mm_or_ps (_mm_and_ps (live, s1), _mm_andnot_ps (live, z1Now[r]));
                    s2 = _mm_or_ps (_mm_and_ps (live, s2), _mm_andnot_ps (live, z2Now[r]));
                }

                yNow[r] = out;
                z1Now[r] = s1;
                z2Now[r] = s2;
            }

            if (! edge || t >= last)
            {
                const auto final = _mm_mul_ps (yNow[numRegisters - 1], gain);
                left[t - last] = _mm_cvtss_f32 (_mm_shuffle_ps (final, final, _MM_SHUFFLE (0, 0, 0, outputLane)));

                if (writeRight)
                    right[t - last] = _mm_cvtss_f32 (_mm_shuffle_ps (final, final, _MM_SHUFFLE (0, 0, 0, outputLane + 1)));
            }
        }

#pragma GCC unroll 16
        for (int r = 0; r < numRegisters; ++r)
        {
            z1[r] = z1Now[r];
            z2[r] = z2Now[r];
            y[r] = yNow[r];
        }
    }
};

template <int count>
void runDiagonal (Biquad* const* stages, float* left, float* right, bool writeRight, int n, float outputGain) noexcept
{
    Cascade<count> cascade (stages);
    const auto gain = _mm_set1_ps (outputGain);
    constexpr int last = Cascade<count>::last;
    const int steps = n + last;

    if (n > last)
    {
        cascade.template run<true> (0, last, left, right, writeRight, n, gain);
        cascade.template run<false> (last, n, left, right, writeRight, n, gain);
        cascade.template run<true> (n, steps, left, right, writeRight, n, gain);
    }
    else
    {
        cascade.template run<true> (0, steps, left, right, writeRight, n, gain);
    }

    cascade.storeState (stages);
}
#endif
} // namespace

void runBiquadCascade (Biquad* const* stages, int count, float* left, float* right, bool writeRight, int n, float outputGain) noexcept
{
    if (count < 1 || n < 1)
        return;

#if JUCE_USE_SSE_INTRINSICS
    switch (juce::jmin (count, maxCascadeStages))
    {
        case 1: runDiagonal<1> (stages, left, right, writeRight, n, outputGain); break;
        case 2: runDiagonal<2> (stages, left, right, writeRight, n, outputGain); break;
        case 3: runDiagonal<3> (stages, left, right, writeRight, n, outputGain); break;
        case 4: runDiagonal<4> (stages, left, right, writeRight, n, outputGain); break;
        case 5: runDiagonal<5> (stages, left, right, writeRight, n, outputGain); break;
        case 6: runDiagonal<6> (stages, left, right, writeRight, n, outputGain); break;
        case 7: runDiagonal<7> (stages, left, right, writeRight, n, outputGain); break;
        case 8: runDiagonal<8> (stages, left, right, writeRight, n, outputGain); break;
        default: runDiagonal<9> (stages, left, right, writeRight, n, outputGain); break;
    }
#else
    count = juce::jmin (count, maxCascadeStages);

    for (int i = 0; i < n; ++i)
    {
        auto l = left[i], r = right[i];

        for (int k = 0; k < count; ++k)
        {
            l = stages[k]->process (l, 0);
            r = stages[k]->process (r, 1);
        }

        left[i] = l * outputGain;

        if (writeRight)
            right[i] = r * outputGain;
    }
#endif
}
} // namespace kavrodaw::stock::dsp
