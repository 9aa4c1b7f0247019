#include "stock_plugins/KavroDelayPlugin.h"

#include "plugins/internal/InternalStockPlugins.h"

namespace kavrodaw::stock
{
namespace
{
using Shape = dsp::BiquadCoefficients::Shape;

constexpr double defaultTempo = 120.0;
} // namespace

KavroDelayPlugin::KavroDelayPlugin() : StockEffectPlugin (plugins::InternalStockPlugins::fillDelayDescription, "KavroDelay")
{
    // The order is the one saved automation addresses by index.
    syncEnabled = addBool ("sync_enabled", "Sync to tempo", false);
    timeMs = addFloat ("time_ms", "Delay time", 1.0f, 2000.0f, 0.1f, 0.35f, 250.0f, "ms");
    division = addChoice ("sync_division", "Note division",
                          { "1_1", "1_2", "1_2t", "1_4", "1_4d", "1_4t", "1_8", "1_8d", "1_8t", "1_16", "1_16d", "1_16t", "1_32" }, 3);
    feedback = addFloat ("feedback_pct", "Feedback", 0.0f, 95.0f, 0.1f, 1.0f, 30.0f, "%");
    mix = addFloat ("mix_pct", "Mix", 0.0f, 100.0f, 0.1f, 1.0f, 25.0f, "%");
    feedbackLowPassHz = addFloat ("feedback_lp_hz", "Feedback low-pass", 200.0f, 20000.0f, 1.0f, 0.25f, 8000.0f, "Hz");
    feedbackHighPassHz = addFloat ("feedback_hp_hz", "Feedback high-pass", 20.0f, 2000.0f, 1.0f, 0.35f, 20.0f, "Hz");
    inputLowPassHz = addFloat ("input_lp_hz", "Input low-pass", 2000.0f, 20000.0f, 1.0f, 0.25f, 20000.0f, "Hz");
    trimDb = addFloat ("output_trim_db", "Trim", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB");
    addBool ("bypass", "Bypass", false);
}

juce::StringArray KavroDelayPlugin::getProgramNames() const
{
    return { "Default", "Slapback", "Ambient 8th", "Dub feedback", "Bright sync",
             "Wide clean", "Sync triplet", "Long wash", "Micro slap" };
}

void KavroDelayPlugin::applyProgram (int index)
{
    struct Program { bool sync; int division; float time, feedback, mix, fbLp, fbHp, inLp, trim; };
    static constexpr Program programs[] = {
        { false, 3, 250.0f, 30.0f, 25.0f, 8000.0f, 20.0f, 20000.0f, 0.0f },   // Default
        { false, 3, 95.0f, 8.0f, 30.0f, 6000.0f, 120.0f, 12000.0f, 0.0f },    // Slapback
        { true, 6, 250.0f, 45.0f, 30.0f, 5000.0f, 150.0f, 14000.0f, 0.0f },   // Ambient 8th
        { true, 4, 375.0f, 72.0f, 35.0f, 2200.0f, 180.0f, 8000.0f, -1.0f },   // Dub feedback
        { true, 3, 500.0f, 35.0f, 25.0f, 20000.0f, 60.0f, 20000.0f, 0.0f },   // Bright sync
        { false, 3, 320.0f, 25.0f, 20.0f, 12000.0f, 40.0f, 20000.0f, 0.0f },  // Wide clean
        { true, 8, 167.0f, 40.0f, 28.0f, 7000.0f, 100.0f, 16000.0f, 0.0f },   // Sync triplet
        { false, 3, 900.0f, 80.0f, 40.0f, 3500.0f, 120.0f, 9000.0f, -2.0f },  // Long wash
        { false, 3, 28.0f, 0.0f, 35.0f, 20000.0f, 20.0f, 20000.0f, 0.0f },    // Micro slap
    };
    const auto& p = programs[juce::jlimit (0, 8, index)];
    applyValues ({ { "sync_enabled", p.sync ? 1.0f : 0.0f }, { "sync_division", (float) p.division },
                   { "time_ms", p.time }, { "feedback_pct", p.feedback }, { "mix_pct", p.mix },
                   { "feedback_lp_hz", p.fbLp }, { "feedback_hp_hz", p.fbHp }, { "input_lp_hz", p.inLp },
                   { "output_trim_db", p.trim } });
}

double KavroDelayPlugin::getTailLengthSeconds() const
{
    const auto seconds = syncEnabled->get() ? dsp::divisionQuarterNotes[division->getIndex()] * 60.0 / defaultTempo
                                            : timeMs->get() * 0.001;
    const auto fb = feedback->get() * 0.01;
    // Repeats until the echoes are 60 dB down.
    const auto repeats = fb > 0.001 ? std::ceil (-3.0 / std::log10 (fb)) : 1.0;
    return juce::jmin (maxDelaySeconds * 60.0, seconds * (repeats + 1.0));
}

double KavroDelayPlugin::computeDelaySamples (double bpm, double rate) const noexcept
{
    const auto tempo = std::isfinite (bpm) && bpm > 0.0 ? bpm : defaultTempo;
    const auto seconds = syncEnabled->get() ? dsp::divisionQuarterNotes[juce::jlimit (0, 12, division->getIndex())] * 60.0 / tempo
                                            : timeMs->get() * 0.001;
    // Kept on a thousandth of a sample, so whole-sample times stay whole.
    const auto samples = std::round (seconds * rate * 1000.0) / 1000.0;
    return juce::jlimit (1.0, std::floor (maxDelaySeconds * rate), samples);
}

double KavroDelayPlugin::readTempo() const noexcept
{
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                return *bpm;

    return defaultTempo;
}

void KavroDelayPlugin::prepareEffect (double rate)
{
    sampleRate = rate;
    const auto needed = (int) std::ceil (maxDelaySeconds * rate) + 4 + dsp::chunkSize;
    const auto size = juce::nextPowerOfTwo (needed);

    // Lines of the size this rate needs are kept (the reset that follows clears them);
    // new ones are zeroed here, which also touches their memory before any block runs.
    if (lines[0].size() != (size_t) size || lines[1].size() != (size_t) size)
    {
        for (auto& line : lines)
            line.assign ((size_t) size, 0.0f);
        linesSilent = true;
    }

    lineMask = size - 1;

    for (auto* s : { &delaySamples, &feedbackGain, &wet, &trimGain })
        s->reset (rate, dsp::glideSeconds);
}

void KavroDelayPlugin::resetEffect() noexcept
{
    if (! linesSilent)
        for (auto& line : lines)
            std::fill (line.begin(), line.end(), 0.0f);
    linesSilent = true;

    writePosition = 0;
    delaySamples.setCurrentAndTargetValue ((float) computeDelaySamples (lastTempo.load (std::memory_order_relaxed), sampleRate));
    feedbackGain.setCurrentAndTargetValue (feedback->get() * 0.01f);
    wet.setCurrentAndTargetValue (mix->get() * 0.01f);
    trimGain.setCurrentAndTargetValue (dsp::decibelsToGain (trimDb->get()));
    inputLowPass.reset();
    feedbackLowPass.reset();
    feedbackHighPass.reset();
    appliedInputLp = appliedFeedbackLp = appliedFeedbackHp = -1.0f;
    updateFilters();
}

void KavroDelayPlugin::updateFilters() noexcept
{
    const auto inLp = inputLowPassHz->get(), fbLp = feedbackLowPassHz->get(), fbHp = feedbackHighPassHz->get();
    const auto switchTo = [] (bool on, bool& state, dsp::Biquad& filter)
    {
        if (on && ! state)
            filter.reset();

        state = on;
    };

    switchTo (inLp < 20000.0f, inputLowPassOn, inputLowPass);
    switchTo (fbLp < 20000.0f, feedbackLowPassOn, feedbackLowPass);
    switchTo (fbHp > 20.0f, feedbackHighPassOn, feedbackHighPass);

    if (inLp != appliedInputLp)
        inputLowPass.setCoefficients (dsp::BiquadCoefficients::make (Shape::lowPass, appliedInputLp = inLp, 0.70710678, 0.0, sampleRate));

    if (fbLp != appliedFeedbackLp)
        feedbackLowPass.setCoefficients (dsp::BiquadCoefficients::make (Shape::lowPass, appliedFeedbackLp = fbLp, 0.70710678, 0.0, sampleRate));

    if (fbHp != appliedFeedbackHp)
        feedbackHighPass.setCoefficients (dsp::BiquadCoefficients::make (Shape::highPass, appliedFeedbackHp = fbHp, 0.70710678, 0.0, sampleRate));
}

void KavroDelayPlugin::processChunk (float* const* ch, int numChannels, int n) noexcept
{
    if (lines[0].empty())
        return;

    linesSilent = false;

    updateFilters();
    const auto tempo = readTempo();
    lastTempo.store (tempo, std::memory_order_relaxed);
    delaySamples.setTargetValue ((float) computeDelaySamples (tempo, sampleRate));
    feedbackGain.setTargetValue (feedback->get() * 0.01f);
    wet.setTargetValue (mix->get() * 0.01f);
    trimGain.setTargetValue (dsp::decibelsToGain (trimDb->get()));

    for (int i = 0; i < n; ++i)
    {
        const auto d = delaySamples.getNextValue();
        const auto fb = feedbackGain.getNextValue();
        const auto m = wet.getNextValue();
        const auto trim = trimGain.getNextValue();

        const auto whole = (int) d;
        const auto frac = d - (float) whole;
        const auto read0 = (writePosition - whole) & lineMask;
        const auto read1 = (read0 - 1) & lineMask;

        for (int c = 0; c < numChannels; ++c)
        {
            auto* line = lines[c].data();
            const auto echo = line[read0] + frac * (line[read1] - line[read0]);
            auto back = echo;

            if (feedbackLowPassOn)
                back = feedbackLowPass.process (back, c);

            if (feedbackHighPassOn)
                back = feedbackHighPass.process (back, c);

            const auto x = ch[c][i];
            line[writePosition] = (inputLowPassOn ? inputLowPass.process (x, c) : x) + fb * back;
            ch[c][i] = trim * (x + m * (echo - x));
        }

        writePosition = (writePosition + 1) & lineMask;
    }
}
} // namespace kavrodaw::stock
