#include "stock_plugins/StockPlaceholderPlugin.h"

#include "stock_plugins/InternalStockPlugins.h"

namespace kavrodaw::model
{
namespace
{
enum class Kind { number, choice, toggle };

struct ParameterSpec
{
    juce::String id, label;
    Kind kind = Kind::number;
    float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;
    juce::StringArray choices;
};

ParameterSpec number (const char* id, const char* label, float lo, float hi, float def)
{
    return { id, label, Kind::number, lo, hi, def, {} };
}

ParameterSpec choice (const char* id, const char* label, juce::StringArray choices, int def)
{
    return { id, label, Kind::choice, 0.0f, (float) (choices.size() - 1), (float) def, std::move (choices) };
}

ParameterSpec toggle (const char* id, const char* label, bool def)
{
    return { id, label, Kind::toggle, 0.0f, 1.0f, def ? 1.0f : 0.0f, {} };
}

std::vector<ParameterSpec> parametersFor (const juce::String& id)
{
    if (id == InternalStockPlugins::compressorId)
        return { number ("threshold_db", "Threshold", -60.0f, 0.0f, -18.0f),
                 number ("ratio", "Ratio", 1.0f, 20.0f, 4.0f),
                 number ("attack_ms", "Attack", 0.1f, 200.0f, 10.0f),
                 number ("release_ms", "Release", 5.0f, 2000.0f, 120.0f),
                 number ("knee_db", "Knee", 0.0f, 24.0f, 6.0f),
                 number ("makeup_db", "Makeup", 0.0f, 24.0f, 0.0f),
                 choice ("detector_mode", "Detector", { "peak", "rms" }, 0),
                 number ("mix_pct", "Mix", 0.0f, 100.0f, 100.0f),
                 toggle ("bypass", "Bypass", false) };

    if (id == InternalStockPlugins::eqId)
    {
        std::vector<ParameterSpec> specs { number ("hpf_hz", "HPF Hz", 20.0f, 500.0f, 20.0f),
                                           choice ("hpf_slope", "HPF slope", { "12", "24" }, 0),
                                           number ("lpf_hz", "LPF Hz", 5000.0f, 20000.0f, 20000.0f),
                                           choice ("lpf_slope", "LPF slope", { "12", "24" }, 0) };
        const float bandFrequencies[] = { 100.0f, 400.0f, 1500.0f, 5000.0f, 10000.0f };

        for (int band = 1; band <= 5; ++band)
        {
            const auto prefix = "band_" + juce::String (band) + "_";
            const auto label = "Band " + juce::String (band);
            specs.push_back ({ prefix + "enabled", label + " on", Kind::toggle, 0.0f, 1.0f, 1.0f, {} });
            specs.push_back ({ prefix + "type", label + " type", Kind::choice, 0.0f, 3.0f, 0.0f,
                               { "peak", "low_shelf", "high_shelf", "notch" } });
            specs.push_back ({ prefix + "freq_hz", label + " freq", Kind::number, 20.0f, 20000.0f, bandFrequencies[band - 1], {} });
            specs.push_back ({ prefix + "gain_db", label + " gain", Kind::number, -15.0f, 15.0f, 0.0f, {} });
            specs.push_back ({ prefix + "q", label + " Q", Kind::number, 0.35f, 18.0f, 1.0f, {} });
        }

        specs.push_back (number ("output_trim_db", "Output trim", -12.0f, 12.0f, 0.0f));
        specs.push_back (toggle ("bypass", "Bypass", false));
        return specs;
    }

    if (id == InternalStockPlugins::delayId)
        return { toggle ("sync_enabled", "Sync to tempo", false),
                 number ("time_ms", "Delay time", 1.0f, 2000.0f, 250.0f),
                 choice ("sync_division", "Note division",
                         { "1_1", "1_2", "1_2t", "1_4", "1_4d", "1_4t", "1_8", "1_8d", "1_8t", "1_16", "1_16d", "1_16t", "1_32" }, 3),
                 number ("feedback_pct", "Feedback", 0.0f, 95.0f, 30.0f),
                 number ("mix_pct", "Mix", 0.0f, 100.0f, 25.0f),
                 number ("feedback_lp_hz", "Feedback low-pass", 200.0f, 20000.0f, 8000.0f),
                 number ("feedback_hp_hz", "Feedback high-pass", 20.0f, 2000.0f, 20.0f),
                 number ("input_lp_hz", "Input low-pass", 2000.0f, 20000.0f, 20000.0f),
                 number ("output_trim_db", "Trim", -12.0f, 12.0f, 0.0f),
                 toggle ("bypass", "Bypass", false) };

    if (id == InternalStockPlugins::reverbId)
        return { choice ("mode", "Mode", { "plate", "hall", "room" }, 0),
                 number ("mix_pct", "Mix", 0.0f, 100.0f, 25.0f),
                 number ("pre_delay_ms", "Pre-delay", 0.0f, 200.0f, 20.0f),
                 number ("decay_time_s", "Decay", 0.3f, 20.0f, 2.0f),
                 number ("size", "Size", 0.0f, 100.0f, 50.0f),
                 number ("damping", "Damping", 0.0f, 100.0f, 40.0f),
                 number ("diffusion", "Diffusion", 0.0f, 100.0f, 60.0f),
                 number ("early_late_balance", "Early/Late", 0.0f, 100.0f, 50.0f),
                 number ("stereo_width_pct", "Width", 0.0f, 100.0f, 100.0f),
                 number ("output_trim_db", "Trim", -12.0f, 12.0f, 0.0f),
                 toggle ("bypass", "Bypass", false) };

    if (id == InternalStockPlugins::gateId)
        return { number ("threshold_db", "Threshold", -80.0f, 0.0f, -40.0f),
                 number ("attack_ms", "Attack", 0.05f, 200.0f, 3.0f),
                 number ("hold_ms", "Hold", 0.0f, 500.0f, 50.0f),
                 number ("release_ms", "Release", 5.0f, 2000.0f, 120.0f),
                 number ("range_db", "Range", 6.0f, 96.0f, 80.0f),
                 number ("ratio", "Ratio", 1.01f, 20.0f, 3.0f),
                 choice ("detector_mode", "Detector", { "peak", "rms" }, 0),
                 number ("mix_pct", "Mix", 0.0f, 100.0f, 100.0f),
                 toggle ("bypass", "Bypass", false) };

    return {};
}

const juce::Identifier stateTag ("KavroStockState");

juce::RangedAudioParameter* asRanged (juce::AudioProcessorParameter* p)
{
    return dynamic_cast<juce::RangedAudioParameter*> (p);
}
} // namespace

StockPlaceholderPlugin::StockPlaceholderPlugin (const juce::PluginDescription& d)
    : juce::AudioPluginInstance (d.isInstrument
                                     ? BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                     : BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                                        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      description (d)
{
    addParametersFor (d.fileOrIdentifier);
}

void StockPlaceholderPlugin::addParametersFor (const juce::String& identifier)
{
    for (const auto& spec : parametersFor (identifier))
    {
        const juce::ParameterID pid { spec.id, 1 };

        switch (spec.kind)
        {
            case Kind::number:
                addHostedParameter (std::make_unique<juce::AudioParameterFloat> (pid, spec.label,
                                                                                 juce::NormalisableRange<float> (spec.minimum, spec.maximum),
                                                                                 spec.defaultValue));
                break;
            case Kind::choice:
                addHostedParameter (std::make_unique<juce::AudioParameterChoice> (pid, spec.label, spec.choices, (int) spec.defaultValue));
                break;
            case Kind::toggle:
                addHostedParameter (std::make_unique<juce::AudioParameterBool> (pid, spec.label, spec.defaultValue > 0.5f));
                break;
        }
    }
}

bool StockPlaceholderPlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::stereo() && out != juce::AudioChannelSet::mono())
        return false;

    return description.isInstrument || layouts.getMainInputChannelSet() == out;
}

void StockPlaceholderPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // An effect leaves the block as it came; an instrument has nothing to play yet.
    if (description.isInstrument)
        buffer.clear();
}

void StockPlaceholderPlugin::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement xml (stateTag);
    xml.setAttribute ("plugin", description.fileOrIdentifier);

    for (auto* p : getParameters())
        if (auto* ranged = asRanged (p))
            xml.setAttribute (ranged->getParameterID(), (double) ranged->convertFrom0to1 (ranged->getValue()));

    copyXmlToBinary (xml, destData);
}

void StockPlaceholderPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (stateTag))
        return;

    for (auto* p : getParameters())
    {
        auto* ranged = asRanged (p);

        if (ranged == nullptr || ! xml->hasAttribute (ranged->getParameterID()))
            continue;

        const auto value = (float) xml->getDoubleAttribute (ranged->getParameterID());

        if (std::isfinite (value))
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (ranged->getNormalisableRange().getRange().clipValue (value)));
    }
}
} // namespace kavrodaw::model
