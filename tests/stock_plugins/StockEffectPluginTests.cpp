#include "StockTestSupport.h"
#include "support/AllocationCounter.h"

#include "plugins/internal/InternalStockPlugins.h"
#include "stock_plugins/KavroCompressorPlugin.h"
#include "stock_plugins/KavroDelayPlugin.h"
#include "stock_plugins/KavroEQPlugin.h"
#include "stock_plugins/KavroGatePlugin.h"
#include "stock_plugins/KavroReverbPlugin.h"

#include <random>

namespace kavrodaw::test
{
using namespace kavrodaw::plugins;
using namespace kavrodaw::stock;

namespace
{
struct ParameterRow
{
    juce::String id, name;
    char kind; // 'f' float, 'c' choice, 'b' bool
    float start = 0, end = 0, step = 0, skew = 1, defaultValue = 0;
    juce::String label;
    juce::StringArray choices;
};

ParameterRow f (const char* id, const char* name, float start, float end, float step, float skew, float def, const char* label)
{
    return { id, name, 'f', start, end, step, skew, def, label, {} };
}

ParameterRow c (const char* id, const char* name, juce::StringArray choices, int def)
{
    return { id, name, 'c', 0, (float) choices.size() - 1, 1, 1, (float) def, {}, choices };
}

ParameterRow b (const char* id, const char* name, bool def)
{
    return { id, name, 'b', 0, 1, 1, 1, def ? 1.0f : 0.0f, {}, {} };
}

const juce::StringArray peakRms { "peak", "rms" };

std::vector<ParameterRow> expectedCompressor()
{
    return { f ("threshold_db", "Threshold", -60, 0, 0.1f, 1, -18, "dB"), f ("ratio", "Ratio", 1, 20, 0.01f, 1, 4, ""),
             f ("attack_ms", "Attack", 0.1f, 200, 0.01f, 0.3f, 10, "ms"), f ("release_ms", "Release", 5, 2000, 0.1f, 0.35f, 120, "ms"),
             f ("knee_db", "Knee", 0, 24, 0.1f, 1, 6, "dB"), f ("makeup_db", "Makeup", 0, 24, 0.1f, 1, 0, "dB"),
             c ("detector_mode", "Detector", peakRms, 0), f ("mix_pct", "Mix", 0, 100, 0.1f, 1, 100, "%"), b ("bypass", "Bypass", false) };
}

std::vector<ParameterRow> expectedGate()
{
    return { f ("threshold_db", "Threshold", -80, 0, 0.1f, 1, -40, "dB"), f ("attack_ms", "Attack", 0.05f, 200, 0.01f, 0.3f, 3, "ms"),
             f ("hold_ms", "Hold", 0, 500, 0.1f, 1, 50, "ms"), f ("release_ms", "Release", 5, 2000, 0.1f, 0.35f, 120, "ms"),
             f ("range_db", "Range", 6, 96, 0.1f, 1, 80, "dB"), f ("ratio", "Ratio", 1.01f, 20, 0.01f, 1, 3, ""),
             c ("detector_mode", "Detector", peakRms, 0), f ("mix_pct", "Mix", 0, 100, 0.1f, 1, 100, "%"), b ("bypass", "Bypass", false) };
}

std::vector<ParameterRow> expectedDelay()
{
    return { b ("sync_enabled", "Sync to tempo", false), f ("time_ms", "Delay time", 1, 2000, 0.1f, 0.35f, 250, "ms"),
             c ("sync_division", "Note division", { "1_1", "1_2", "1_2t", "1_4", "1_4d", "1_4t", "1_8", "1_8d", "1_8t", "1_16", "1_16d", "1_16t", "1_32" }, 3),
             f ("feedback_pct", "Feedback", 0, 95, 0.1f, 1, 30, "%"), f ("mix_pct", "Mix", 0, 100, 0.1f, 1, 25, "%"),
             f ("feedback_lp_hz", "Feedback low-pass", 200, 20000, 1, 0.25f, 8000, "Hz"),
             f ("feedback_hp_hz", "Feedback high-pass", 20, 2000, 1, 0.35f, 20, "Hz"),
             f ("input_lp_hz", "Input low-pass", 2000, 20000, 1, 0.25f, 20000, "Hz"),
             f ("output_trim_db", "Trim", -12, 12, 0.1f, 1, 0, "dB"), b ("bypass", "Bypass", false) };
}

std::vector<ParameterRow> expectedReverb()
{
    return { c ("mode", "Mode", { "plate", "hall", "room" }, 0), f ("mix_pct", "Mix", 0, 100, 0.1f, 1, 25, "%"),
             f ("pre_delay_ms", "Pre-delay", 0, 200, 0.1f, 1, 20, "ms"), f ("decay_time_s", "Decay", 0.3f, 20, 0.01f, 0.35f, 2, "s"),
             f ("size", "Size", 0, 100, 0.1f, 1, 50, ""), f ("damping", "Damping", 0, 100, 0.1f, 1, 40, ""),
             f ("diffusion", "Diffusion", 0, 100, 0.1f, 1, 60, ""), f ("early_late_balance", "Early/Late", 0, 100, 0.1f, 1, 50, ""),
             f ("stereo_width_pct", "Width", 0, 100, 0.1f, 1, 100, "%"), f ("output_trim_db", "Trim", -12, 12, 0.1f, 1, 0, "dB"),
             b ("bypass", "Bypass", false) };
}

std::vector<ParameterRow> expectedEq()
{
    std::vector<ParameterRow> rows { f ("hpf_hz", "HPF Hz", 20, 500, 1, 0.5f, 20, "Hz"), c ("hpf_slope", "HPF slope", { "12", "24" }, 0),
                                     f ("lpf_hz", "LPF Hz", 5000, 20000, 1, 0.5f, 20000, "Hz"), c ("lpf_slope", "LPF slope", { "12", "24" }, 0) };
    const float frequencies[] = { 100, 400, 1500, 5000, 10000 };

    for (int band = 1; band <= 5; ++band)
    {
        const auto id = "band_" + juce::String (band) + "_";
        const auto name = "Band " + juce::String (band);
        rows.push_back ({ id + "enabled", name + " on", 'b', 0, 1, 1, 1, 1, {}, {} });
        rows.push_back ({ id + "type", name + " type", 'c', 0, 3, 1, 1, 0, {}, { "peak", "low_shelf", "high_shelf", "notch" } });
        rows.push_back ({ id + "freq_hz", name + " freq", 'f', 20, 20000, 1, 0.25f, frequencies[band - 1], "Hz", {} });
        rows.push_back ({ id + "gain_db", name + " gain", 'f', -15, 15, 0.1f, 1, 0, "dB", {} });
        rows.push_back ({ id + "q", name + " Q", 'f', 0.35f, 18, 0.01f, 0.4f, 1, "", {} });
    }

    rows.push_back (f ("output_trim_db", "Output trim", -12, 12, 0.1f, 1, 0, "dB"));
    rows.push_back (b ("bypass", "Bypass", false));
    return rows;
}

struct EffectCase
{
    const char* identifier;
    const char* stateRoot;
    std::vector<ParameterRow> parameters;
    juce::StringArray programNames;
    bool programsSwitchBypassOff;
};

std::vector<EffectCase> effectCases()
{
    return {
        { InternalStockPlugins::compressorId, "KavroCompressor", expectedCompressor(),
          { "Default", "Vocal leveler", "Drum punch", "Bass control", "Bus glue", "Master gentle", "Parallel punch", "Aggressive pump", "Soft vocal ride", "Pump FX" }, true },
        { InternalStockPlugins::eqId, "KavroEQ", expectedEq(),
          { "Default", "Vocal clarity", "Smile curve", "Low cut mix", "Air boost", "Mud cut", "Presence", "Master gentle", "Radio band", "De-harsh" }, true },
        { InternalStockPlugins::delayId, "KavroDelay", expectedDelay(),
          { "Default", "Slapback", "Ambient 8th", "Dub feedback", "Bright sync", "Wide clean", "Sync triplet", "Long wash", "Micro slap" }, false },
        { InternalStockPlugins::reverbId, "KavroReverb", expectedReverb(),
          { "Default", "Tight plate", "Large hall", "Small room", "Vocal plate", "Dark hall", "Drum room", "Shimmer plate", "Short bright" }, true },
        { InternalStockPlugins::gateId, "KavroGate", expectedGate(),
          { "Default", "Drum snare", "Vocal room", "Fast chop", "Gentle expand", "Parallel mix", "Hi-hat tight", "Bass sustain", "Snap transients" }, true },
    };
}

std::unique_ptr<StockEffectPlugin> makeEffect (const juce::String& id)
{
    auto instance = InternalStockPlugins::createInstance (id);
    auto* effect = dynamic_cast<StockEffectPlugin*> (instance.get());

    if (effect == nullptr)
        return nullptr;

    instance.release();
    return std::unique_ptr<StockEffectPlugin> (effect);
}

std::vector<float> normalisedValues (juce::AudioProcessor& p)
{
    std::vector<float> values;

    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());

    return values;
}

void randomise (juce::AudioProcessor& p, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (unit (random));
}

juce::MemoryBlock stateOf (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::MemoryBlock binaryXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}
} // namespace

TEST (StockEffects, TheRegistryMakesEachEffectWithExactlyItsParametersInOrder)
{
    for (const auto& effect : effectCases())
    {
        SCOPED_TRACE (effect.identifier);
        auto plugin = makeEffect (effect.identifier);
        ASSERT_NE (plugin, nullptr);
        EXPECT_TRUE (plugin->hasEditor());

        juce::PluginDescription expected, actual;
        InternalStockPlugins::fillDescriptionFor (effect.identifier, expected);
        plugin->fillInPluginDescription (actual);
        EXPECT_TRUE (actual.isDuplicateOf (expected));

        const auto& params = plugin->getParameters();
        ASSERT_EQ ((size_t) params.size(), effect.parameters.size());

        for (size_t i = 0; i < effect.parameters.size(); ++i)
        {
            const auto& row = effect.parameters[i];
            SCOPED_TRACE (row.id);
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
            ASSERT_NE (ranged, nullptr);
            EXPECT_EQ (ranged->getParameterID(), row.id);
            EXPECT_EQ (ranged->getName (100), row.name);
            EXPECT_EQ (ranged->getLabel(), row.label);

            if (row.kind == 'f')
            {
                auto* p = dynamic_cast<juce::AudioParameterFloat*> (ranged);
                ASSERT_NE (p, nullptr);
                EXPECT_FLOAT_EQ (p->range.start, row.start);
                EXPECT_FLOAT_EQ (p->range.end, row.end);
                EXPECT_FLOAT_EQ (p->range.interval, row.step);
                EXPECT_FLOAT_EQ (p->range.skew, row.skew);
                EXPECT_FLOAT_EQ (p->get(), row.defaultValue);
            }
            else if (row.kind == 'c')
            {
                auto* p = dynamic_cast<juce::AudioParameterChoice*> (ranged);
                ASSERT_NE (p, nullptr);
                EXPECT_EQ (p->choices, row.choices);
                EXPECT_EQ (p->getIndex(), (int) row.defaultValue);
            }
            else
            {
                auto* p = dynamic_cast<juce::AudioParameterBool*> (ranged);
                ASSERT_NE (p, nullptr);
                EXPECT_EQ (p->get(), row.defaultValue > 0.5f);
            }
        }
    }

    EXPECT_EQ (dynamic_cast<StockEffectPlugin*> (InternalStockPlugins::createInstance (InternalStockPlugins::synthId).get()), nullptr);
}

TEST (StockEffects, ProgramsHaveTheirNamesClampTheirIndexAndProgramZeroRestoresTheDefaults)
{
    for (const auto& effect : effectCases())
    {
        SCOPED_TRACE (effect.identifier);
        auto plugin = makeEffect (effect.identifier);
        const auto defaults = normalisedValues (*plugin);

        ASSERT_EQ (plugin->getNumPrograms(), effect.programNames.size());
        EXPECT_EQ (plugin->getCurrentProgram(), 0);

        for (int i = 0; i < effect.programNames.size(); ++i)
            EXPECT_EQ (plugin->getProgramName (i), effect.programNames[i]);

        EXPECT_EQ (plugin->getProgramName (-1), "");
        EXPECT_EQ (plugin->getProgramName (effect.programNames.size()), "");

        plugin->setCurrentProgram (42);
        EXPECT_EQ (plugin->getCurrentProgram(), effect.programNames.size() - 1);
        plugin->setCurrentProgram (-3);
        EXPECT_EQ (plugin->getCurrentProgram(), 0);

        // Every program leaves the parameters inside their ranges and moves something; bypass as the effect does.
        for (int i = 1; i < effect.programNames.size(); ++i)
        {
            SCOPED_TRACE (effect.programNames[i]);
            randomise (*plugin, (unsigned) i);
            setParameter (*plugin, "bypass", 1.0f);
            plugin->setCurrentProgram (i);
            EXPECT_EQ (valueOf (*plugin, "bypass") > 0.5f, ! effect.programsSwitchBypassOff);
            EXPECT_NE (normalisedValues (*plugin), defaults);
        }

        randomise (*plugin, 99);
        setParameter (*plugin, "bypass", 0.0f);
        plugin->setCurrentProgram (0);
        auto afterDefault = normalisedValues (*plugin);

        for (size_t i = 0; i < defaults.size(); ++i)
            EXPECT_NEAR (afterDefault[i], defaults[i], 1.0e-6f) << effect.parameters[i].id;
    }
}

TEST (StockEffects, EqProgramsWriteEveryParameter)
{
    KavroEQPlugin eq;

    for (int program = 0; program < eq.getNumPrograms(); ++program)
    {
        SCOPED_TRACE (eq.getProgramName (program));
        randomise (eq, 7);
        eq.setCurrentProgram (program);
        const auto first = normalisedValues (eq);
        randomise (eq, 8);
        eq.setCurrentProgram (program);
        EXPECT_EQ (normalisedValues (eq), first);
    }
}

TEST (StockEffects, StateRoundTripsExactlyUnderItsOwnRootWithoutTheProgramIndex)
{
    for (const auto& effect : effectCases())
    {
        SCOPED_TRACE (effect.identifier);
        auto source = makeEffect (effect.identifier);
        source->setCurrentProgram (2);
        randomise (*source, 1234);
        const auto state = stateOf (*source);

        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), effect.stateRoot);
        EXPECT_EQ (xml->getNumChildElements(), (int) effect.parameters.size());
        EXPECT_EQ (xml->getChildElement (0)->getTagName(), "p");
        EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("id"), effect.parameters[0].id);

        auto copy = makeEffect (effect.identifier);
        copy->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_TRUE (copy->getLastStateError().isEmpty());
        EXPECT_EQ (normalisedValues (*copy), normalisedValues (*source));
        EXPECT_EQ (copy->getCurrentProgram(), 0);
    }
}

TEST (StockEffects, TheOlderPassThroughStateStillLoads)
{
    KavroDelayPlugin delay;
    juce::XmlElement older ("KavroStockState");
    older.setAttribute ("plugin", "kavro.stock.delay");
    older.setAttribute ("time_ms", 480.0);
    older.setAttribute ("sync_enabled", 1.0);
    older.setAttribute ("sync_division", 7.0);
    older.setAttribute ("feedback_pct", 400.0); // clamped into range
    older.setAttribute ("bypass", 1.0);
    const auto block = binaryXml (older);
    delay.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_TRUE (delay.getLastStateError().isEmpty());
    EXPECT_NEAR (valueOf (delay, "time_ms"), 480.0f, 0.05f);
    EXPECT_EQ (valueOf (delay, "sync_enabled"), 1.0f);
    EXPECT_EQ (valueOf (delay, "sync_division"), 7.0f);
    EXPECT_EQ (valueOf (delay, "feedback_pct"), 95.0f);
    EXPECT_EQ (valueOf (delay, "bypass"), 1.0f);
    EXPECT_EQ (valueOf (delay, "mix_pct"), 25.0f);

    // A pass-through state of another stock plug-in is refused.
    KavroGatePlugin gate;
    gate.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_TRUE (gate.getLastStateError().contains ("kavro.stock.delay"));
    EXPECT_EQ (valueOf (gate, "threshold_db"), -40.0f);
}

TEST (StockEffects, BadStateChangesNothingAndSaysWhy)
{
    KavroCompressorPlugin compressor;
    setParameter (compressor, "ratio", 7.0f);
    const auto before = normalisedValues (compressor);

    juce::XmlElement otherRoot ("KavroGate");
    otherRoot.createNewChildElement ("p")->setAttribute ("id", "ratio");
    const auto other = binaryXml (otherRoot);
    const juce::String plainText ("<KavroCompressor><p id=\"ratio\" v=\"1\"/></KavroCompressor>");
    const char noise[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 };

    struct Case { const char* label; const void* data; int size; const char* fragment; };
    const Case cases[] = {
        { "null", nullptr, 20, "empty" },
        { "empty", noise, 0, "empty" },
        { "random bytes", noise, (int) sizeof (noise), "binary XML" },
        { "plain XML text", plainText.toRawUTF8(), (int) plainText.getNumBytesAsUTF8(), "binary XML" },
        { "another root", other.getData(), (int) other.getSize(), "KavroGate" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        compressor.setStateInformation (c.data, c.size);
        EXPECT_TRUE (compressor.getLastStateError().contains (c.fragment)) << compressor.getLastStateError();
        EXPECT_EQ (normalisedValues (compressor), before);
    }

    // Unknown ids are skipped, a non-finite value reads 0 and values clamp to 0..1.
    juce::XmlElement mixed ("KavroCompressor");
    auto add = [&mixed] (const char* id, const char* v)
    {
        auto* p = mixed.createNewChildElement ("p");
        p->setAttribute ("id", id);
        p->setAttribute ("v", v);
    };
    add ("no_such_parameter", "0.5");
    add ("knee_db", "nan");
    add ("makeup_db", "7.5");
    add ("threshold_db", "-3");
    const auto block = binaryXml (mixed);
    compressor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_TRUE (compressor.getLastStateError().isEmpty());
    EXPECT_EQ (valueOf (compressor, "knee_db"), 0.0f);
    EXPECT_EQ (valueOf (compressor, "makeup_db"), 24.0f);
    EXPECT_EQ (valueOf (compressor, "threshold_db"), -60.0f);
    EXPECT_NEAR (valueOf (compressor, "ratio"), 7.0f, 0.01f);
}

TEST (StockEffects, ProcessingAllocatesNothingAcrossParameterAndProgramChanges)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";

    for (const auto& effect : effectCases())
    {
        SCOPED_TRACE (effect.identifier);
        auto plugin = makeEffect (effect.identifier);
        plugin->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        std::mt19937 random (5);
        std::uniform_real_distribution<float> unit (-0.5f, 0.5f);
        const auto numParameters = plugin->getParameters().size();
        std::uint64_t allocations = 0;

        for (int block = 0; block < 1000; ++block)
        {
            const auto size = 1 + (block * 37) % 512;
            buffer.setSize (2, size, false, false, true);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < size; ++i)
                    buffer.setSample (ch, i, unit (random));

            if (block % 7 == 0)
                plugin->getParameters()[block % numParameters]->setValueNotifyingHost (unit (random) + 0.5f);

            if (block % 97 == 0)
                plugin->setCurrentProgram (block % plugin->getNumPrograms());

            ScopedAllocationCount count;
            plugin->processBlock (buffer, midi);
            allocations += count.get();
        }

        EXPECT_EQ (allocations, 0u);
    }
}

TEST (StockEffects, NonFiniteInputSilencesItsBlockAndLeavesNoPoisonedState)
{
    for (const auto& effect : effectCases())
    {
        SCOPED_TRACE (effect.identifier);
        auto plugin = makeEffect (effect.identifier);

        if (plugin->findParameter ("mix_pct") != nullptr)
            setParameter (*plugin, "mix_pct", 100.0f);

        plugin->prepareToPlay (48000.0, 256);

        auto input = sine (440.0, 0.5f, 256 * 120, 48000.0);
        input.left[256 * 10 + 17] = std::numeric_limits<float>::quiet_NaN();
        input.right[256 * 20 + 3] = std::numeric_limits<float>::infinity();
        const auto out = render (*plugin, input, 256);

        for (int i = 256 * 10; i < 256 * 11; ++i)
            ASSERT_EQ (out.left[(size_t) i], 0.0f) << i;

        for (int i = 0; i < out.size(); ++i)
            ASSERT_TRUE (std::isfinite (out.left[(size_t) i]) && std::isfinite (out.right[(size_t) i])) << i;

        EXPECT_GT (rms (out.left, 256 * 110, 256 * 120), 0.01);
    }
}

TEST (StockEffects, BypassCrossfadesAndAFullyBypassedEffectLeavesTheAudioAlone)
{
    for (const auto& effect : effectCases())
    {
        SCOPED_TRACE (effect.identifier);
        auto plugin = makeEffect (effect.identifier);

        if (effect.identifier == juce::String (InternalStockPlugins::eqId))
            setParameter (*plugin, "band_3_gain_db", 12.0f);
        else
            setParameter (*plugin, "mix_pct", 100.0f);

        plugin->prepareToPlay (48000.0, 64);
        const auto input = sine (220.0, 0.3f, 48000, 48000.0);
        const auto out = render (*plugin, input, 64, [&] (int start)
        {
            if (start == 24000)
                setParameter (*plugin, "bypass", 1.0f);
        });

        // Past the 20 ms crossfade the output is the input, bit for bit.
        for (int i = 24000 + 1024; i < 48000; ++i)
            ASSERT_EQ (out.left[(size_t) i], input.left[(size_t) i]) << i;

        // During the fade no step larger than the signal's own slope plus a margin.
        double largestStep = 0.0;

        for (int i = 23990; i < 24000 + 1024; ++i)
            largestStep = juce::jmax (largestStep, (double) std::abs (out.left[(size_t) i] - out.left[(size_t) i - 1]));

        EXPECT_LT (largestStep, 0.06);
    }
}

TEST (StockEffects, GainStepsGlideWithoutZipper)
{
    struct Case { const char* identifier; const char* parameter; float from, to; double hz; };
    const Case cases[] = {
        { InternalStockPlugins::compressorId, "makeup_db", 0.0f, 12.0f, 200.0 },
        { InternalStockPlugins::eqId, "output_trim_db", -12.0f, 12.0f, 200.0 },
        { InternalStockPlugins::eqId, "band_3_gain_db", -15.0f, 15.0f, 1500.0 },
        { InternalStockPlugins::delayId, "output_trim_db", -12.0f, 12.0f, 200.0 },
        { InternalStockPlugins::reverbId, "output_trim_db", -12.0f, 12.0f, 200.0 },
        { InternalStockPlugins::gateId, "mix_pct", 100.0f, 0.0f, 200.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.identifier) + " " + c.parameter);
        auto plugin = makeEffect (c.identifier);
        setParameter (*plugin, c.parameter, c.from);

        if (juce::String (c.identifier) == InternalStockPlugins::gateId)
            setParameter (*plugin, "threshold_db", 0.0f);
        if (juce::String (c.identifier) == InternalStockPlugins::compressorId)
            setParameter (*plugin, "threshold_db", 0.0f);

        plugin->prepareToPlay (48000.0, 512);
        const auto input = sine (c.hz, 0.1f, 48000, 48000.0);
        const auto out = render (*plugin, input, 512, [&] (int start)
        {
            if (start == 24064)
                setParameter (*plugin, c.parameter, c.to);
        });

        // The largest sample-to-sample step of the louder steady state bounds the step during the change.
        double steadyStep = 0.0, changeStep = 0.0;

        for (int i = 40000; i < 48000; ++i)
            steadyStep = juce::jmax (steadyStep, (double) std::abs (out.left[(size_t) i] - out.left[(size_t) i - 1]));

        for (int i = 24064; i < 24064 + 4800; ++i)
            changeStep = juce::jmax (changeStep, (double) std::abs (out.left[(size_t) i] - out.left[(size_t) i - 1]));

        EXPECT_GT (steadyStep, 0.0);
        EXPECT_LT (changeStep, steadyStep * 1.1);
    }
}

TEST (StockEffects, DefaultRolesAreAppendedOnlyToAnEmptyListOfAStockKey)
{
    juce::StringArray roles;
    InternalStockPlugins::appendDefaultRolesIfNeeded (InternalStockPlugins::pluginKeyForFileOrId ("kavro.stock.compressor"), roles);
    EXPECT_EQ (roles, juce::StringArray ({ "dynamics", "compressor" }));

    InternalStockPlugins::appendDefaultRolesIfNeeded (InternalStockPlugins::pluginKeyForFileOrId ("kavro.stock.reverb"), roles);
    EXPECT_EQ (roles, juce::StringArray ({ "dynamics", "compressor" }));

    juce::StringArray none;
    InternalStockPlugins::appendDefaultRolesIfNeeded ("VST3-Other-1234", none);
    InternalStockPlugins::appendDefaultRolesIfNeeded ("kavro.stock.eq", none); // an identifier, not a key
    EXPECT_TRUE (none.isEmpty());

    for (const auto& id : InternalStockPlugins::getAllIdentifiers())
    {
        juce::StringArray tags;
        InternalStockPlugins::appendDefaultRolesIfNeeded (InternalStockPlugins::pluginKeyForFileOrId (id), tags);
        EXPECT_FALSE (tags.isEmpty()) << id;
    }
}
} // namespace kavrodaw::test
