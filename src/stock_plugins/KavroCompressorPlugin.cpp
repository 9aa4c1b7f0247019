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
};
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

    // Logarithms and exponentials run over whole chunks (vectorised); only the envelope is serial.
    float power[dsp::chunkSize], levelDb[dsp::chunkSize], gainDb[dsp::chunkSize], gain[dsp::chunkSize];
    levelDetector.detectPowers (left, right, n, rms, power);
    dsp::powersToDecibels (power, levelDb);

    const GainComputer curve (t, r, w);
    const auto gliding = makeupDb.isSmoothing() || wet.isSmoothing();
    auto env = envelopeDb;

    for (int i = 0; i < n; ++i)
    {
        const auto target = curve.reductionDb (levelDb[i]);
        env = target + (env - target) * (target > env ? attackCoefficient : releaseCoefficient);
        gainDb[i] = (gliding ? makeupDb.getNextValue() : makeupDb.getTargetValue()) - env;
    }

    for (int i = n; i < dsp::chunkSize; ++i)
        gainDb[i] = 0.0f;

    dsp::decibelsToGains (gainDb, gain);

    for (int i = 0; i < n; ++i)
    {
        const auto m = gliding ? wet.getNextValue() : wet.getTargetValue();
        const auto g = 1.0f - m + m * gain[i];
        left[i] *= g;

        if (numChannels > 1)
            right[i] *= g;
    }

    envelopeDb = env;
}
} // namespace kavrodaw::model
