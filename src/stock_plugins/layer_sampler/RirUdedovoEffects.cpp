#include "stock_plugins/layer_sampler/RirUdedovoPlugin.h"

#include <cmath>

namespace kavrodaw::stock
{
namespace
{
inline bool fxIsOn (const juce::AudioParameterBool* p) noexcept
{
    return p != nullptr && p->get();
}

inline float fxValueOr (const juce::AudioParameterFloat* p, float fallback) noexcept
{
    return p != nullptr ? p->get() : fallback;
}

inline float fxDryWet (float dry, float wet, float mix) noexcept
{
    return dry * (1.0f - mix) + wet * mix;
}
} // namespace

void RirUdedovoPlugin::applyEq (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const auto& g = globalParams;

    if (fxIsOn (g.zod_gfx_eq_bypass))
        return;

    const auto low = fxValueOr (g.zod_gfx_eq_low_db, 0.0f);
    const auto mid = fxValueOr (g.zod_gfx_eq_mid_db, 0.0f);
    const auto high = fxValueOr (g.zod_gfx_eq_high_db, 0.0f);

    if (std::abs (low) <= 0.05f && std::abs (mid) <= 0.05f && std::abs (high) <= 0.05f)
        return;

    // Coefficients change only when a gain moves, and are written in place into the objects that
    // prepareToPlay made (the right filters share the left ones'), so this never allocates.
    if (eqCoefficientsFlat || low != eqLastLow || mid != eqLastMid || high != eqLastHigh)
    {
        using AC = juce::dsp::IIR::ArrayCoefficients<float>;
        const auto sr = (double) (float) currentSampleRate.load (std::memory_order_relaxed);
        *eqLowL.coefficients = AC::makeLowShelf (sr, 200.0f, 0.707f, std::pow (10.0f, low / 20.0f));
        *eqMidL.coefficients = AC::makePeakFilter (sr, 1000.0f, 1.0f, std::pow (10.0f, mid / 20.0f));
        *eqHighL.coefficients = AC::makeHighShelf (sr, 6000.0f, 0.707f, std::pow (10.0f, high / 20.0f));
        eqLastLow = low;
        eqLastMid = mid;
        eqLastHigh = high;
        eqCoefficientsFlat = false;
        ++eqCoefficientUpdates;
    }

    auto* L = buffer.getWritePointer (0);
    auto* R = buffer.getWritePointer (1);

    for (int i = 0; i < numSamples; ++i)
    {
        L[i] = eqHighL.processSample (eqMidL.processSample (eqLowL.processSample (L[i])));
        R[i] = eqHighR.processSample (eqMidR.processSample (eqLowR.processSample (R[i])));
    }
}

void RirUdedovoPlugin::applyCompressor (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const auto& g = globalParams;

    if (fxIsOn (g.zod_gfx_comp_bypass))
        return;

    const auto sr = (float) currentSampleRate.load (std::memory_order_relaxed);
    const auto T = fxValueOr (g.zod_gfx_comp_thresh_db, -12.0f);
    const auto ratio = fxValueOr (g.zod_gfx_comp_ratio, 4.0f);
    const auto attack = fxValueOr (g.zod_gfx_comp_attack_ms, 10.0f) * 0.001f;
    const auto release = fxValueOr (g.zod_gfx_comp_release_ms, 100.0f) * 0.001f;
    const auto M = std::pow (10.0f, fxValueOr (g.zod_gfx_comp_makeup_db, 0.0f) / 20.0f);
    const auto attackCoef = std::exp (-1.0f / (attack * sr));
    const auto releaseCoef = std::exp (-1.0f / (release * sr));
    const auto slope = 1.0f / ratio - 1.0f;

    auto* L = buffer.getWritePointer (0);
    auto* R = buffer.getWritePointer (1);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto peak = juce::jmax (std::abs (L[i]), std::abs (R[i]));
        const auto level = peak > 1e-7f ? 20.0f * std::log10 (peak) : -140.0f;
        const auto target = level > T ? slope * (level - T) : 0.0f;
        const auto coef = compEnvelopeDb > target ? attackCoef : releaseCoef;
        compEnvelopeDb = compEnvelopeDb * coef + (1.0f - coef) * target;
        const auto gain = std::exp (compEnvelopeDb * 0.11512925f) * M; // 10^(dB / 20)
        L[i] *= gain;
        R[i] *= gain;
    }
}

void RirUdedovoPlugin::applyChorus (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const auto& g = globalParams;

    if (fxIsOn (g.zod_gfx_chorus_bypass) || g.zod_gfx_chorus_mix == nullptr)
        return;

    const auto mix = g.zod_gfx_chorus_mix->get();

    if (mix < 0.001f)
        return;

    const auto sr = currentSampleRate.load (std::memory_order_relaxed);
    const auto omega = juce::MathConstants<double>::twoPi * fxValueOr (g.zod_gfx_chorus_rate, 0.5f);
    const auto D = 0.02f * fxValueOr (g.zod_gfx_chorus_depth, 0.3f) * (float) sr;
    constexpr int size = 4096;

    auto* L = buffer.getWritePointer (0);
    auto* R = buffer.getWritePointer (1);

    auto readLine = [] (const std::array<float, 4096>& line, double position)
    {
        while (position < 0.0)
            position += size;

        const auto i0 = ((int) position) % size;
        const auto i1 = (i0 + 1) % size;
        const auto f = (float) (position - std::floor (position));
        return (1.0f - f) * line[(size_t) i0] + f * line[(size_t) i1];
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const auto w = chorusWritePos;
        chorusBufferL[(size_t) w] = L[i];
        chorusBufferR[(size_t) w] = R[i];

        chorusPhase += omega / sr;

        if (chorusPhase >= juce::MathConstants<double>::twoPi)
            chorusPhase -= juce::MathConstants<double>::twoPi;

        const auto delayL = ((float) std::sin (chorusPhase) * 0.5f + 0.5f) * D + 1.0f;
        const auto delayR = ((float) std::sin (chorusPhase + juce::MathConstants<double>::halfPi) * 0.5f + 0.5f) * D + 1.0f;

        L[i] = fxDryWet (L[i], readLine (chorusBufferL, (double) w - delayL), mix);
        R[i] = fxDryWet (R[i], readLine (chorusBufferR, (double) w - delayR), mix);
        chorusWritePos = (w + 1) % size;
    }
}

juce::Reverb::Parameters RirUdedovoPlugin::reverbParameters() const noexcept
{
    const auto& g = globalParams;
    const auto mix = fxValueOr (g.zod_gfx_reverb_mix, 0.0f);
    juce::Reverb::Parameters p;
    p.roomSize = fxValueOr (g.zod_gfx_reverb_room, 0.5f);
    p.damping = fxValueOr (g.zod_gfx_reverb_damping, 0.5f);
    p.wetLevel = mix;
    // juce::Reverb scales its dry level by two: half of (1 - mix) leaves the dry path at (1 - mix).
    p.dryLevel = (1.0f - mix) * 0.5f;
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    return p;
}

// The reverb and the delay rest once their input has been silent and their tails have died away
// (TailRest); they start again as freshly prepared with the first sound that reaches them.
void RirUdedovoPlugin::applyReverb (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const auto& g = globalParams;

    if (fxIsOn (g.zod_gfx_reverb_bypass) || g.zod_gfx_reverb_mix == nullptr)
        return;

    if (g.zod_gfx_reverb_mix->get() < 0.001f)
        return;

    auto* L = buffer.getWritePointer (0);
    auto* R = buffer.getWritePointer (1);
    const bool mayRest = effectsMayRest.load (std::memory_order_relaxed);
    const bool silentIn = dsp::isSilent (L, numSamples) && dsp::isSilent (R, numSamples);

    reverb.setParameters (reverbParameters());

    if (mayRest && reverbRest.maySkip (silentIn))
        return;

    // At an unchanged rate this allocates nothing: it clears the lines and settles the gains on
    // the parameters, as prepareToPlay leaves them.
    if (reverbRest.isResting())
    {
        reverb.setSampleRate (currentSampleRate.load (std::memory_order_relaxed));
        reverbRest.wake();
    }

    reverb.processStereo (L, R, numSamples);

    if (mayRest)
        reverbRest.settle (silentIn, juce::jmax (buffer.getMagnitude (0, 0, numSamples), buffer.getMagnitude (1, 0, numSamples)),
                           numSamples);
}

void RirUdedovoPlugin::applyDelay (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const auto& g = globalParams;

    if (fxIsOn (g.zod_gfx_delay_bypass) || g.zod_gfx_delay_mix == nullptr)
        return;

    const auto mix = g.zod_gfx_delay_mix->get();

    if (mix < 0.001f)
        return;

    const auto N = (int) delayBufferL.size();

    if (N < 2)
        return;

    auto* L = buffer.getWritePointer (0);
    auto* R = buffer.getWritePointer (1);
    const bool mayRest = effectsMayRest.load (std::memory_order_relaxed);
    const bool silentIn = dsp::isSilent (L, numSamples) && dsp::isSilent (R, numSamples);

    // Resting, the line is cleared a chunk a block; woken, the rest of it at once, so that it is
    // silent wherever it reads, as after prepareToPlay.
    if (mayRest && delayRest.maySkip (silentIn))
    {
        const auto from = delayCleared;
        dsp::clearRingAhead (delayBufferL.data(), N, from, 4096);
        delayCleared = dsp::clearRingAhead (delayBufferR.data(), N, from, 4096);
        return;
    }

    if (delayRest.isResting())
    {
        const auto from = delayCleared;
        dsp::clearRingAhead (delayBufferL.data(), N, from, N);
        delayCleared = dsp::clearRingAhead (delayBufferR.data(), N, from, N);
        delayNeedsTarget = true;
        delayRest.wake();
    }

    const auto sr = (float) currentSampleRate.load (std::memory_order_relaxed);
    const auto feedback = fxValueOr (g.zod_gfx_delay_feedback, 0.35f);
    auto target = (int) (fxValueOr (g.zod_gfx_delay_time_ms, 375.0f) * 0.001f * sr);
    target = target <= 0 ? 1 : juce::jmin (target, N - 1);

    // After prepareToPlay the delay starts at its setting; later changes glide.
    if (delayNeedsTarget)
    {
        delaySmoothedSamples = (float) target;
        delayNeedsTarget = false;
    }
    else
    {
        delaySmoothedSamples += (float) (target - (int) delaySmoothedSamples) * 0.002f;
    }

    auto d = (int) delaySmoothedSamples;
    d = d <= 0 ? 1 : juce::jmin (d, N - 1);

    float peak = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto w = delayWritePos;
        const auto r = (size_t) (((w - d) % N + N) % N);
        const auto yL = delayBufferL[r], yR = delayBufferR[r];
        delayBufferL[(size_t) w] = yL * feedback + L[i];
        delayBufferR[(size_t) w] = yR * feedback + R[i];
        L[i] = fxDryWet (L[i], yL, mix);
        R[i] = fxDryWet (R[i], yR, mix);
        peak = juce::jmax (peak, std::abs (yL), std::abs (yR));
        delayWritePos = (w + 1) % N;
    }

    if (mayRest && delayRest.settle (silentIn, peak, numSamples))
        delayCleared = 0;
}

void RirUdedovoPlugin::applyPhaser (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const auto& g = globalParams;

    if (fxIsOn (g.zod_gfx_phaser_bypass) || g.zod_gfx_phaser_mix == nullptr)
        return;

    const auto mix = g.zod_gfx_phaser_mix->get();

    if (mix < 0.001f)
        return;

    const auto sr = currentSampleRate.load (std::memory_order_relaxed);
    const auto omega = juce::MathConstants<double>::twoPi * fxValueOr (g.zod_gfx_phaser_rate, 0.5f);
    const auto dp = 0.4f * fxValueOr (g.zod_gfx_phaser_depth, 0.5f);

    float* channels[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };

    for (int i = 0; i < numSamples; ++i)
    {
        phaserPhase += omega / sr;

        if (phaserPhase >= juce::MathConstants<double>::twoPi)
            phaserPhase -= juce::MathConstants<double>::twoPi;

        const auto x = ((float) std::sin (phaserPhase) * 0.5f + 0.5f) * dp + 0.1f;
        const auto t = std::tan (juce::MathConstants<float>::pi * x);
        const auto a = (t - 1.0f) / (t + 1.0f);

        for (int c = 0; c < 2; ++c)
        {
            const auto in = channels[c][i];
            auto u = in;

            for (auto& stage : phaserStages)
            {
                auto& z = stage[c];
                const auto y = a * u + z;
                z = u - a * y;
                u = y;
            }

            channels[c][i] = fxDryWet (in, u, mix);
        }
    }
}

void RirUdedovoPlugin::applyStereoWidth (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const auto width = fxValueOr (globalParams.zod_gfx_stereo_width, 1.0f);

    if (std::abs (width - 1.0f) < 0.01f)
        return;

    auto* L = buffer.getWritePointer (0);
    auto* R = buffer.getWritePointer (1);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto m = (L[i] + R[i]) * 0.5f;
        const auto s = (L[i] - R[i]) * 0.5f * width;
        L[i] = m + s;
        R[i] = m - s;
    }
}
} // namespace kavrodaw::stock
