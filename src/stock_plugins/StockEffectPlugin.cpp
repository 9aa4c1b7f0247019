#include "stock_plugins/StockEffectPlugin.h"

#include "stock_plugins/StockDsp.h"
#include "stock_plugins/StockStateReader.h"

#include <charconv>

namespace kavrodaw::stock
{
namespace
{
const juce::Identifier parameterTag ("p");
const juce::Identifier idAttribute ("id");
const juce::Identifier valueAttribute ("v");
const juce::Identifier olderStateTag ("KavroStockState");
const juce::Identifier olderPluginAttribute ("plugin");
} // namespace

namespace
{
juce::PluginDescription describedBy (void (*fill) (juce::PluginDescription&))
{
    juce::PluginDescription d;
    fill (d);
    return d;
}
} // namespace

StockEffectPlugin::StockEffectPlugin (void (*fillDescription) (juce::PluginDescription&), const juce::String& rootTag)
    : juce::AudioPluginInstance (BusesProperties()
                                     .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                     .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      description (describedBy (fillDescription)),
      stateRoot (rootTag)
{
    bypassMix.reset (44100.0, dsp::glideSeconds);
}

StockEffectPlugin::~StockEffectPlugin() = default;

juce::AudioParameterFloat* StockEffectPlugin::addFloat (const char* id, const char* name, float start, float end,
                                                        float step, float skew, float defaultValue, const char* label)
{
    auto p = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                          juce::NormalisableRange<float> (start, end, step, skew),
                                                          defaultValue,
                                                          juce::AudioParameterFloatAttributes().withLabel (label));
    auto* raw = p.get();
    addHostedParameter (std::move (p));
    return raw;
}

juce::AudioParameterChoice* StockEffectPlugin::addChoice (const char* id, const char* name,
                                                          const juce::StringArray& choices, int defaultIndex)
{
    auto p = std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, defaultIndex);
    auto* raw = p.get();
    addHostedParameter (std::move (p));
    return raw;
}

juce::AudioParameterBool* StockEffectPlugin::addBool (const char* id, const char* name, bool defaultValue)
{
    auto p = std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue);
    auto* raw = p.get();
    addHostedParameter (std::move (p));

    if (juce::String (id) == "bypass")
        bypassParameter = raw;

    return raw;
}

StockEffectPlugin::DetectorAndMix StockEffectPlugin::addDetectorMixAndBypass()
{
    DetectorAndMix added;
    added.detector = addChoice ("detector_mode", "Detector", { "peak", "rms" }, 0);
    added.mix      = addFloat ("mix_pct", "Mix", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%");
    addBool ("bypass", "Bypass", false);
    return added;
}

juce::RangedAudioParameter* StockEffectPlugin::findParameter (const juce::String& id) const
{
    for (auto* p : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p); withId != nullptr && withId->getParameterID() == id)
            return dynamic_cast<juce::RangedAudioParameter*> (p);

    return nullptr;
}

void StockEffectPlugin::applyValues (std::initializer_list<ProgramValue> values)
{
    for (const auto& [id, value] : values)
        if (auto* p = findParameter (id))
            p->setValueNotifyingHost (p->convertTo0to1 (p->getNormalisableRange().getRange().clipValue (value)));
}

void StockEffectPlugin::setCurrentProgram (int index)
{
    currentProgram = juce::jlimit (0, juce::jmax (0, getNumPrograms() - 1), index);
    applyProgram (currentProgram);
}

const juce::String StockEffectPlugin::getProgramName (int index)
{
    return getProgramNames()[index];
}

bool StockEffectPlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return (out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono())
           && layouts.getMainInputChannelSet() == out;
}

void StockEffectPlugin::prepareToPlay (double sampleRate, int)
{
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    preparedSampleRate.store (rate, std::memory_order_relaxed);
    bypassMix.reset (rate, dsp::glideSeconds);
    const auto bypassed = bypassParameter != nullptr && bypassParameter->get();
    bypassMix.setCurrentAndTargetValue (bypassed ? 1.0f : 0.0f);
    fullyBypassed = bypassed;
    prepareEffect (rate);
    resetEffect();
}

void StockEffectPlugin::reset()
{
    resetEffect();
}

void StockEffectPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const auto numChannels = juce::jmin (2, buffer.getNumChannels());
    const auto numSamples = buffer.getNumSamples();

    for (int ch = numChannels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    if (numChannels == 0 || numSamples == 0)
        return;

    bypassMix.setTargetValue (bypassParameter != nullptr && bypassParameter->get() ? 1.0f : 0.0f);

    if (! bypassMix.isSmoothing() && bypassMix.getTargetValue() >= 1.0f)
    {
        // A fully bypassed effect leaves the audio alone; it starts from silence when switched back on.
        if (! fullyBypassed)
            resetEffect();

        fullyBypassed = true;
        processBypassed();
        return;
    }

    fullyBypassed = false;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (dsp::containsNonFinite (buffer.getReadPointer (ch), numSamples))
        {
            resetEffect();
            buffer.clear();
            endOfBlock();
            return;
        }
    }

    beginBlock();

    float dry[2][dsp::chunkSize];
    float* channels[2] = { buffer.getWritePointer (0), buffer.getWritePointer (numChannels > 1 ? 1 : 0) };

    for (int start = 0; start < numSamples;)
    {
        const auto crossfading = bypassMix.isSmoothing();
        const auto n = juce::jmin (crossfading ? dsp::chunkSize : juce::jmax (dsp::chunkSize, longestChunk()), numSamples - start);
        float* chunk[2] = { channels[0] + start, channels[1] + start };
        start += n;

        if (crossfading)
            for (int ch = 0; ch < numChannels; ++ch)
                std::memcpy (dry[ch], chunk[ch], sizeof (float) * (size_t) n);

        processChunk (chunk, numChannels, n);

        if (crossfading)
        {
            for (int i = 0; i < n; ++i)
            {
                const auto b = bypassMix.getNextValue();

                for (int ch = 0; ch < numChannels; ++ch)
                    chunk[ch][i] += b * (dry[ch][i] - chunk[ch][i]);
            }
        }
    }

    endOfBlock();
}

int StockEffectPlugin::longestChunk() const noexcept
{
    return dsp::chunkSize;
}

void StockEffectPlugin::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement xml (stateRoot);

    for (auto* p : getParameters())
    {
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
        {
            auto* child = xml.createNewChildElement (parameterTag);
            child->setAttribute (idAttribute, withId->getParameterID());
            // The shortest text that reads back as the same float, so every value returns bit for bit.
            char text[32] {};
            const auto written = std::to_chars (text, text + sizeof (text) - 1, p->getValue());
            child->setAttribute (valueAttribute, juce::String (text, (size_t) (written.ptr - text)));
        }
    }

    copyXmlToBinary (xml, destData);
}

void StockEffectPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    const auto result = restoreState (data, sizeInBytes);
    lastStateError = result.wasOk() ? juce::String() : result.getErrorMessage();
}

juce::Result StockEffectPlugin::restoreState (const void* data, int sizeInBytes)
{
    std::unique_ptr<juce::XmlElement> xml;

    if (const auto read = StockStateReader::readBinaryXml (data, sizeInBytes, xml); read.failed())
        return juce::Result::fail (description.name + ": " + read.getErrorMessage());

    if (xml->hasTagName (stateRoot))
        return restoreParameterList (*xml);

    if (xml->hasTagName (olderStateTag))
        return restoreOlderState (*xml);

    return juce::Result::fail (description.name + ": the saved state belongs to \"" + xml->getTagName() + "\", not \""
                               + stateRoot.toString() + "\"");
}

juce::Result StockEffectPlugin::restoreParameterList (const juce::XmlElement& xml)
{
    std::vector<std::pair<juce::RangedAudioParameter*, float>> values;

    for (auto* child : xml.getChildWithTagNameIterator (parameterTag))
    {
        auto* p = findParameter (child->getStringAttribute (idAttribute));

        if (p == nullptr)
            continue; // a parameter this version does not know

        auto v = (float) child->getDoubleAttribute (valueAttribute);
        values.emplace_back (p, std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f);
    }

    for (const auto& [p, v] : values)
        p->setValueNotifyingHost (v);

    return juce::Result::ok();
}

juce::Result StockEffectPlugin::restoreOlderState (const juce::XmlElement& xml)
{
    const auto owner = xml.getStringAttribute (olderPluginAttribute);

    if (owner.isNotEmpty() && owner != description.fileOrIdentifier)
        return juce::Result::fail (description.name + ": the saved state belongs to \"" + owner + "\"");

    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (ranged == nullptr || ! xml.hasAttribute (ranged->getParameterID()))
            continue;

        auto value = (float) xml.getDoubleAttribute (ranged->getParameterID());
        const auto range = ranged->getNormalisableRange().getRange();
        value = std::isfinite (value) ? range.clipValue (value) : range.getStart();
        ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
    }

    return juce::Result::ok();
}
} // namespace kavrodaw::stock
