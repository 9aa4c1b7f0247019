#include "stock_plugins/KavroGatePlugin.h"

#include "plugins/internal/InternalStockPlugins.h"

namespace kavrodaw::stock
{
KavroGatePlugin::KavroGatePlugin() : StockEffectPlugin (plugins::InternalStockPlugins::fillGateDescription, "KavroGate")
{
    threshold = addFloat ("threshold_db", "Threshold", -80.0f, 0.0f, 0.1f, 1.0f, -40.0f, "dB");
    attack    = addFloat ("attack_ms", "Attack", 0.05f, 200.0f, 0.01f, 0.3f, 3.0f, "ms");
    hold      = addFloat ("hold_ms", "Hold", 0.0f, 500.0f, 0.1f, 1.0f, 50.0f, "ms");
    release   = addFloat ("release_ms", "Release", 5.0f, 2000.0f, 0.1f, 0.35f, 120.0f, "ms");
    range     = addFloat ("range_db", "Range", 6.0f, 96.0f, 0.1f, 1.0f, 80.0f, "dB");
    ratio     = addFloat ("ratio", "Ratio", 1.01f, 20.0f, 0.01f, 1.0f, 3.0f, "");
    const auto closing = addDetectorMixAndBypass();
    detector  = closing.detector;
    mix       = closing.mix;
}

juce::StringArray KavroGatePlugin::getProgramNames() const
{
    return { "Default", "Drum snare", "Vocal room", "Fast chop", "Gentle expand",
             "Parallel mix", "Hi-hat tight", "Bass sustain", "Snap transients" };
}

void KavroGatePlugin::applyProgram (int index)
{
    struct Program { float threshold, attack, hold, release, range, ratio; int detector; float mix; };
    static constexpr Program programs[] = {
        { -40.0f, 3.0f, 50.0f, 120.0f, 80.0f, 3.0f, 0, 100.0f },   // Default
        { -30.0f, 0.5f, 40.0f, 90.0f, 60.0f, 6.0f, 0, 100.0f },    // Drum snare
        { -45.0f, 5.0f, 120.0f, 250.0f, 18.0f, 2.0f, 1, 100.0f },  // Vocal room: gentle, RMS, keeps some air
        { -28.0f, 0.1f, 0.0f, 15.0f, 96.0f, 20.0f, 0, 100.0f },    // Fast chop
        { -50.0f, 10.0f, 80.0f, 400.0f, 12.0f, 1.5f, 1, 100.0f },  // Gentle expand
        { -35.0f, 1.0f, 30.0f, 100.0f, 80.0f, 8.0f, 0, 50.0f },    // Parallel mix
        { -32.0f, 0.2f, 10.0f, 40.0f, 40.0f, 5.0f, 0, 100.0f },    // Hi-hat tight
        { -48.0f, 8.0f, 150.0f, 600.0f, 30.0f, 2.0f, 1, 100.0f },  // Bass sustain
        { -26.0f, 0.05f, 5.0f, 25.0f, 48.0f, 10.0f, 0, 100.0f },   // Snap transients
    };
    const auto& p = programs[juce::jlimit (0, 8, index)];
    applyValues ({ { "threshold_db", p.threshold }, { "attack_ms", p.attack }, { "hold_ms", p.hold },
                   { "release_ms", p.release }, { "range_db", p.range }, { "ratio", p.ratio },
                   { "detector_mode", (float) p.detector }, { "mix_pct", p.mix }, { "bypass", 0.0f } });
}

float KavroGatePlugin::computeAttenuationDb (float x, float t, float r, float rangeDb) noexcept
{
    return x < t ? juce::jmin (rangeDb, (t - x) * (r - 1.0f)) : 0.0f;
}

void KavroGatePlugin::prepareEffect (double rate)
{
    sampleRate = rate;
    levelDetector.prepare (rate);
    wet.reset (rate, dsp::glideSeconds);
}

void KavroGatePlugin::resetEffect() noexcept
{
    levelDetector.meanSquare = 0.0f;
    envelopeDb = 0.0f;
    holdRemaining = 0;
    wet.setCurrentAndTargetValue (mix->get() * 0.01f);
    attenuationDb.store (0.0f, std::memory_order_relaxed);
}

void KavroGatePlugin::processChunk (float* const* ch, int numChannels, int n) noexcept
{
    const auto t = threshold->get();
    const auto r = ratio->get();
    const auto rangeDb = range->get();
    const auto rms = detector->getIndex() == 1;
    const auto holdSamples = (int) std::lround (hold->get() * 0.001 * sampleRate);
    coefficients.update (attack->get(), release->get(), sampleRate);
    const auto attackCoefficient = coefficients.attack, releaseCoefficient = coefficients.release;
    wet.setTargetValue (mix->get() * 0.01f);

    auto* left = ch[0];
    auto* right = ch[numChannels > 1 ? 1 : 0];

    // Logarithms and exponentials run over whole chunks (vectorised); only the envelope is serial.
    float power[dsp::chunkSize], levelDb[dsp::chunkSize], gainDb[dsp::chunkSize], gains[dsp::chunkSize];
    levelDetector.detectPowers (left, right, n, rms, power);
    dsp::powersToDecibels (power, levelDb);

    auto env = envelopeDb;
    auto holdLeft = holdRemaining;

    for (int i = 0; i < n; ++i)
    {
        const auto level = levelDb[i];
        auto target = 0.0f;

        if (level >= t)
            holdLeft = holdSamples;
        else if (holdLeft > 0)
            --holdLeft;
        else
            target = computeAttenuationDb (level, t, r, rangeDb);

        // Opening (less attenuation) follows the attack, closing the release.
        env = target + (env - target) * (target < env ? attackCoefficient : releaseCoefficient);
        gainDb[i] = -env;
    }

    for (int i = n; i < dsp::chunkSize; ++i)
        gainDb[i] = 0.0f;

    dsp::decibelsToGains (gainDb, gains);
    dsp::applyWetGains (wet, gains, left, right, numChannels, n);
    const auto gain = n > 0 ? gains[n - 1] : 1.0f;

    holdRemaining = holdLeft;
    envelopeDb = env;
    attenuationDb.store (juce::jlimit (0.0f, 100.0f, -dsp::gainToDecibels (gain)), std::memory_order_relaxed);
}
} // namespace kavrodaw::stock
