#include "stock_plugins/KavroReverbPlugin.h"

#include "plugins/internal/InternalStockPlugins.h"

namespace kavrodaw::stock
{
namespace
{
/** The character of one mode: loop lengths (mutually prime in samples at common rates,
    scaled by the size), modulation, how strongly diffusion and damping act, and the
    early reflection pattern.
*/
struct Voicing
{
    float linesMs[KavroReverbPlugin::numLines];
    float modulationMs, modulationHz;
    float diffusionScale, dampingScale;
    float earlyMs[6], earlyGain[6];
    float diffuserMs[4];
};

constexpr Voicing voicings[] = {
    // Plate: short, dense loops, bright, barely any early pattern.
    { { 9.7f, 11.9f, 13.3f, 15.7f, 17.1f, 19.3f, 21.1f, 23.9f }, 0.25f, 0.9f, 1.0f, 0.6f,
      { 3.1f, 5.3f, 7.9f, 10.1f, 12.7f, 15.3f }, { 0.3f, 0.27f, 0.24f, 0.2f, 0.17f, 0.14f }, { 1.3f, 2.1f, 3.7f, 5.3f } },
    // Hall: long loops, slow wide modulation, late and spread reflections, darker.
    { { 31.3f, 37.9f, 41.9f, 47.3f, 53.9f, 59.3f, 67.1f, 73.7f }, 0.6f, 0.35f, 0.9f, 0.8f,
      { 11.1f, 17.9f, 23.3f, 31.7f, 41.3f, 53.1f }, { 0.6f, 0.5f, 0.42f, 0.35f, 0.3f, 0.25f }, { 2.3f, 3.9f, 6.1f, 8.9f } },
    // Room: short loops and strong close reflections.
    { { 7.3f, 9.1f, 11.3f, 12.7f, 14.9f, 16.1f, 18.7f, 21.3f }, 0.12f, 1.3f, 0.8f, 1.0f,
      { 2.3f, 4.1f, 6.7f, 8.3f, 11.9f, 14.3f }, { 0.7f, 0.6f, 0.5f, 0.45f, 0.38f, 0.3f }, { 1.1f, 1.7f, 2.9f, 4.1f } },
};

constexpr float maxSizeFactor = 1.5f;
constexpr float maxPreDelayMs = 200.0f;
constexpr float injectionGain = 0.35f;

float sizeFactorFor (float size) noexcept { return 0.5f + juce::jlimit (0.0f, 100.0f, size) * 0.01f; }
} // namespace

bool KavroReverbPlugin::Line::allocate (int minimumLength)
{
    const auto length = juce::nextPowerOfTwo (juce::jmax (2, minimumLength));
    mask = length - 1;
    write = 0;
    if (buffer.size() == (size_t) length)
        return false;
    buffer.assign ((size_t) length, 0.0f);
    return true;
}

void KavroReverbPlugin::Line::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    write = 0;
}

KavroReverbPlugin::KavroReverbPlugin() : StockEffectPlugin (plugins::InternalStockPlugins::fillReverbDescription, "KavroReverb")
{
    mode = addChoice ("mode", "Mode", { "plate", "hall", "room" }, 0);
    mix = addFloat ("mix_pct", "Mix", 0.0f, 100.0f, 0.1f, 1.0f, 25.0f, "%");
    preDelayMs = addFloat ("pre_delay_ms", "Pre-delay", 0.0f, 200.0f, 0.1f, 1.0f, 20.0f, "ms");
    decaySeconds = addFloat ("decay_time_s", "Decay", 0.3f, 20.0f, 0.01f, 0.35f, 2.0f, "s");
    size = addFloat ("size", "Size", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "");
    damping = addFloat ("damping", "Damping", 0.0f, 100.0f, 0.1f, 1.0f, 40.0f, "");
    diffusion = addFloat ("diffusion", "Diffusion", 0.0f, 100.0f, 0.1f, 1.0f, 60.0f, "");
    balance = addFloat ("early_late_balance", "Early/Late", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "");
    width = addFloat ("stereo_width_pct", "Width", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%");
    trimDb = addFloat ("output_trim_db", "Trim", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB");
    addBool ("bypass", "Bypass", false);
}

juce::StringArray KavroReverbPlugin::getProgramNames() const
{
    return { "Default", "Tight plate", "Large hall", "Small room", "Vocal plate",
             "Dark hall", "Drum room", "Shimmer plate", "Short bright" };
}

void KavroReverbPlugin::applyProgram (int index)
{
    struct Program { int mode; float mix, preDelay, decay, size, damping, diffusion, balance, width, trim; };
    static constexpr Program programs[] = {
        { 0, 25.0f, 20.0f, 2.0f, 50.0f, 40.0f, 60.0f, 50.0f, 100.0f, 0.0f },   // Default
        { 0, 20.0f, 5.0f, 0.9f, 30.0f, 35.0f, 80.0f, 60.0f, 90.0f, 0.0f },     // Tight plate
        { 1, 30.0f, 35.0f, 4.5f, 85.0f, 45.0f, 70.0f, 65.0f, 100.0f, -1.0f },  // Large hall
        { 2, 22.0f, 4.0f, 0.7f, 30.0f, 50.0f, 55.0f, 40.0f, 80.0f, 0.0f },     // Small room
        { 0, 24.0f, 45.0f, 2.2f, 55.0f, 45.0f, 75.0f, 60.0f, 100.0f, 0.0f },   // Vocal plate
        { 1, 28.0f, 30.0f, 3.8f, 75.0f, 80.0f, 60.0f, 65.0f, 100.0f, 0.0f },   // Dark hall
        { 2, 25.0f, 2.0f, 1.0f, 40.0f, 30.0f, 50.0f, 35.0f, 90.0f, 0.0f },     // Drum room
        { 0, 35.0f, 25.0f, 7.0f, 80.0f, 10.0f, 90.0f, 75.0f, 100.0f, -2.0f },  // Shimmer plate
        { 0, 18.0f, 8.0f, 0.8f, 25.0f, 5.0f, 70.0f, 55.0f, 100.0f, 0.0f },     // Short bright
    };
    const auto& p = programs[juce::jlimit (0, 8, index)];
    applyValues ({ { "mode", (float) p.mode }, { "mix_pct", p.mix }, { "pre_delay_ms", p.preDelay },
                   { "decay_time_s", p.decay }, { "size", p.size }, { "damping", p.damping },
                   { "diffusion", p.diffusion }, { "early_late_balance", p.balance },
                   { "stereo_width_pct", p.width }, { "output_trim_db", p.trim }, { "bypass", 0.0f } });
}

double KavroReverbPlugin::getTailLengthSeconds() const
{
    return decaySeconds->get() + preDelayMs->get() * 0.001;
}

void KavroReverbPlugin::prepareEffect (double rate)
{
    sampleRate = rate;
    const auto msToSamples = [rate] (float ms) { return (int) std::ceil (ms * 0.001 * rate); };
    float longestLineMs = 0.0f, longestEarlyMs = 0.0f, longestDiffuserMs[numDiffusers] {};

    for (const auto& v : voicings)
    {
        for (auto ms : v.linesMs)
            longestLineMs = juce::jmax (longestLineMs, ms * maxSizeFactor + v.modulationMs);

        for (auto ms : v.earlyMs)
            longestEarlyMs = juce::jmax (longestEarlyMs, ms * maxSizeFactor);

        for (int d = 0; d < numDiffusers; ++d)
            longestDiffuserMs[d] = juce::jmax (longestDiffuserMs[d], v.diffuserMs[d] * 1.1f);
    }

    // Lines of the lengths this rate needs are kept (the reset that follows clears them);
    // new ones come zeroed, their memory touched before any block runs.
    bool allNew = true;
    for (auto& line : lines)
        allNew = line.allocate (msToSamples (longestLineMs) + 4) && allNew;

    for (int c = 0; c < 2; ++c)
    {
        allNew = preDelay[c].allocate (msToSamples (maxPreDelayMs + longestEarlyMs) + 4) && allNew;

        for (int d = 0; d < numDiffusers; ++d)
            allNew = diffusers[c][(size_t) d].line.allocate (msToSamples (longestDiffuserMs[d]) + 2) && allNew;
    }
    linesSilent = linesSilent || allNew;

    for (auto* s : { &sizeFactor, &preDelaySamples, &wet, &trimGain, &widthAmount, &earlyGain, &lateGain })
        s->reset (rate, dsp::glideSeconds);
}

void KavroReverbPlugin::resetEffect() noexcept
{
    if (! linesSilent)
    {
        for (auto& line : lines)
            line.clear();

        for (int c = 0; c < 2; ++c)
        {
            preDelay[c].clear();

            for (auto& d : diffusers[c])
                d.line.clear();
        }
    }
    else
    {
        for (auto& line : lines)
            line.write = 0;

        for (int c = 0; c < 2; ++c)
        {
            preDelay[c].write = 0;

            for (auto& d : diffusers[c])
                d.line.write = 0;
        }
    }
    linesSilent = true;

    lowPassState.fill (0.0f);
    lfoPhase = 0.0f;
    appliedMode = mode->getIndex();
    sizeFactor.setCurrentAndTargetValue (sizeFactorFor (size->get()));
    preDelaySamples.setCurrentAndTargetValue ((float) (preDelayMs->get() * 0.001 * sampleRate));
    wet.setCurrentAndTargetValue (mix->get() * 0.01f);
    trimGain.setCurrentAndTargetValue (dsp::decibelsToGain (trimDb->get()));
    widthAmount.setCurrentAndTargetValue (width->get() * 0.01f);
    const auto b = balance->get() * 0.01f;
    earlyGain.setCurrentAndTargetValue (juce::jmin (1.0f, 2.0f * (1.0f - b)));
    lateGain.setCurrentAndTargetValue (juce::jmin (1.0f, 2.0f * b));
}

void KavroReverbPlugin::processChunk (float* const* ch, int numChannels, int n) noexcept
{
    if (lines[0].buffer.empty())
        return;

    linesSilent = false;

    const auto modeIndex = juce::jlimit (0, 2, mode->getIndex());

    if (modeIndex != appliedMode)
    {
        // Another voicing has other loop lengths: start its tail afresh.
        for (auto& line : lines)
            line.clear();

        lowPassState.fill (0.0f);
        appliedMode = modeIndex;
    }

    const auto& voicing = voicings[modeIndex];
    const auto rate = (float) sampleRate;

    sizeFactor.setTargetValue (sizeFactorFor (size->get()));
    const auto factor = sizeFactor.skip (n);
    const auto rt60 = juce::jmax (0.05f, decaySeconds->get());
    // Damping sets how much faster the top end dies: its RT60 at Nyquist is this fraction of the decay time.
    const auto highRatio = juce::jlimit (0.1f, 1.0f, 1.0f - 0.8f * damping->get() * 0.01f * voicing.dampingScale);
    const auto diffusionGain = juce::jlimit (0.0f, 0.85f, diffusion->get() * 0.01f * 0.75f * voicing.diffusionScale);

    // Each loop loses 60 dB over the decay time: its gain per pass is 10^(-3 length / RT60). A one-pole
    // low-pass of unity DC gain in the loop takes the top end down to the gain of the shorter decay there.
    std::array<float, numLines> loopGain {}, dampingCoefficient {};
    const auto depth = voicing.modulationMs * 0.001f * rate;
    lfoPhase += juce::MathConstants<float>::twoPi * voicing.modulationHz * (float) n / rate;

    if (lfoPhase > juce::MathConstants<float>::twoPi)
        lfoPhase -= juce::MathConstants<float>::twoPi;

    for (int i = 0; i < numLines; ++i)
    {
        lineLength[(size_t) i] = voicing.linesMs[i] * 0.001f * rate * factor;
        loopGain[(size_t) i] = std::pow (10.0f, -3.0f * lineLength[(size_t) i] / (rt60 * rate));
        const auto highGain = std::pow (10.0f, -3.0f * lineLength[(size_t) i] / (rt60 * highRatio * rate));
        const auto nyquistGain = highGain / loopGain[(size_t) i];
        const auto c = (1.0f - nyquistGain) / (1.0f + nyquistGain);
        dampingCoefficient[(size_t) i] = c;
        // The decay time holds across the band, not only at its bottom: the loop gain is set so that
        // it is met at a sixth of the rate (8 kHz at 48 kHz), where a flat spectrum puts the weight of its energy.
        const auto magnitudeAtReference = (1.0f - c) / std::sqrt (1.0f - c + c * c);
        loopGain[(size_t) i] = juce::jmin (0.99999f, loopGain[(size_t) i] / magnitudeAtReference);
        modulationNow[(size_t) i] = depth * std::sin (lfoPhase + (float) i * juce::MathConstants<float>::twoPi / numLines);
    }

    int earlyTap[numEarlyTaps];

    for (int k = 0; k < numEarlyTaps; ++k)
        earlyTap[k] = juce::jmax (1, (int) (voicing.earlyMs[k] * 0.001f * rate * factor));

    for (int c = 0; c < 2; ++c)
        for (int d = 0; d < numDiffusers; ++d)
            diffusers[c][(size_t) d].delay = juce::jmax (1, (int) (voicing.diffuserMs[d] * (c == 0 ? 1.0f : 1.1f) * 0.001f * rate));

    preDelaySamples.setTargetValue (preDelayMs->get() * 0.001f * rate);
    wet.setTargetValue (mix->get() * 0.01f);
    trimGain.setTargetValue (dsp::decibelsToGain (trimDb->get()));
    widthAmount.setTargetValue (width->get() * 0.01f);
    const auto b = balance->get() * 0.01f;
    earlyGain.setTargetValue (juce::jmin (1.0f, 2.0f * (1.0f - b)));
    lateGain.setTargetValue (juce::jmin (1.0f, 2.0f * b));

    constexpr auto hadamardScale = 0.35355339059f; // 1 / sqrt (8)
    auto* left = ch[0];
    auto* right = ch[numChannels > 1 ? 1 : 0];

    // Locals for the loop's own state: the output stores could otherwise alias the members.
    auto lowPass = lowPassState;
    const auto lengths = lineLength;
    const auto modulation = modulationNow;

    for (int i = 0; i < n; ++i)
    {
        const float in[2] = { left[i], right[i] };
        const auto pd = preDelaySamples.getNextValue();
        float early[2] {}, diffused[2] {};

        for (int c = 0; c < 2; ++c)
        {
            preDelay[c].push (in[c]);
            auto x = preDelay[c].tapFractional (pd + 1.0f);

            for (int k = 0; k < numEarlyTaps; ++k)
                early[c] += voicing.earlyGain[k] * preDelay[c].tap ((int) pd + 1 + earlyTap[(k + c) % numEarlyTaps]);

            for (auto& d : diffusers[c])
                x = d.process (x, diffusionGain);

            diffused[c] = x;
        }

        float y[numLines], taps[numLines];

        for (int l = 0; l < numLines; ++l)
        {
            const auto r = lines[(size_t) l].tapFractional (lengths[(size_t) l] + modulation[(size_t) l]);
            taps[l] = r;
            auto& lp = lowPass[(size_t) l];
            lp = r + dampingCoefficient[(size_t) l] * (lp - r);
            y[l] = loopGain[(size_t) l] * lp;
        }

        for (int h = 1; h < numLines; h <<= 1)
        {
            for (int s = 0; s < numLines; s += h << 1)
            {
                for (int j = s; j < s + h; ++j)
                {
                    const auto a = y[j], c = y[j + h];
                    y[j] = a + c;
                    y[j + h] = a - c;
                }
            }
        }

        for (int l = 0; l < numLines; ++l)
            lines[(size_t) l].push (y[l] * hadamardScale + injectionGain * diffused[l & 1]);

        const auto eg = earlyGain.getNextValue() * 0.5f, lg = lateGain.getNextValue() * 0.5f;
        auto wetL = eg * early[0] + lg * (taps[0] - taps[2] + taps[4] - taps[6]);
        auto wetR = eg * early[1] + lg * (taps[1] - taps[3] + taps[5] - taps[7]);

        const auto mid = 0.5f * (wetL + wetR), side = 0.5f * (wetL - wetR) * widthAmount.getNextValue();
        wetL = mid + side;
        wetR = mid - side;

        const auto m = wet.getNextValue(), trim = trimGain.getNextValue();

        if (numChannels > 1)
        {
            left[i] = trim * (in[0] + m * (wetL - in[0]));
            right[i] = trim * (in[1] + m * (wetR - in[1]));
        }
        else
        {
            left[i] = trim * (in[0] + m * (0.5f * (wetL + wetR) - in[0]));
        }
    }

    lowPassState = lowPass;
}
} // namespace kavrodaw::stock
