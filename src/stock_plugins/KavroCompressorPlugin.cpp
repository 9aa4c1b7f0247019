#include "stock_plugins/KavroCompressorPlugin.h"

#include "stock_plugins/InternalStockPlugins.h"

namespace kavrodaw::model
{
namespace
{
juce::PluginDescription compressorDescription()
{
    juce::PluginDescription d;
    InternalStockPlugins::fillCompressorDescription (d);
    return d;
}
} // namespace

KavroCompressorPlugin::KavroCompressorPlugin() : StockEffectPlugin (compressorDescription(), "KavroCompressor")
{
    threshold = addFloat ("threshold_db", "Threshold", -60.0f, 0.0f, 0.1f, 1.0f, -18.0f, "dB");
    ratio     = addFloat ("ratio", "Ratio", 1.0f, 20.0f, 0.01f, 1.0f, 4.0f, "");
    attack    = addFloat ("attack_ms", "Attack", 0.1f, 200.0f, 0.01f, 0.3f, 10.0f, "ms");
    release   = addFloat ("release_ms", "Release", 5.0f, 2000.0f, 0.1f, 0.35f, 120.0f, "ms");
    knee      = addFloat ("knee_db", "Knee", 0.0f, 24.0f, 0.1f, 1.0f, 6.0f, "dB");
    makeup    = addFloat ("makeup_db", "Makeup", 0.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB");
    detector  = addChoice ("detector_mode", "Detector", { "peak", "rms" }, 0);
    mix       = addFloat ("mix_pct", "Mix", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%");
    addBool ("bypass", "Bypass", false);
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

float KavroCompressorPlugin::computeGainReductionDb (float x, float t, float r, float w) noexcept
{
    const auto over = x - t;
    const auto slope = 1.0f / juce::jmax (1.0f, r) - 1.0f;

    if (w > 0.0f && std::abs (over) <= 0.5f * w)
    {
        const auto d = over + 0.5f * w;
        return -slope * d * d / (2.0f * w);
    }

    return over > 0.0f ? -slope * over : 0.0f;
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

void KavroCompressorPlugin::processChunk (float* const* ch, int numChannels, int n) noexcept
{
    const auto t = threshold->get();
    const auto r = ratio->get();
    const auto w = knee->get();
    const auto rms = detector->getIndex() == 1;
    const auto attackCoefficient = dsp::onePoleCoefficient (attack->get() * 0.001, sampleRate);
    const auto releaseCoefficient = dsp::onePoleCoefficient (release->get() * 0.001, sampleRate);
    makeupDb.setTargetValue (makeup->get());
    wet.setTargetValue (mix->get() * 0.01f);

    auto* left = ch[0];
    auto* right = ch[numChannels > 1 ? 1 : 0];
    auto env = envelopeDb;

    for (int i = 0; i < n; ++i)
    {
        const auto level = levelDetector.levelDb (left[i], right[i], rms);
        const auto target = computeGainReductionDb (level, t, r, w);
        env = target + (env - target) * (target > env ? attackCoefficient : releaseCoefficient);

        const auto m = wet.getNextValue();
        const auto gain = 1.0f - m + m * dsp::decibelsToGain (makeupDb.getNextValue() - env);
        left[i] *= gain;

        if (numChannels > 1)
            right[i] *= gain;
    }

    envelopeDb = env;
}
} // namespace kavrodaw::model
