#include "FakePluginFormat.h"

#include <stdexcept>

namespace kavrodaw::test
{
namespace
{
std::map<juce::String, FakeBehaviour>& registry()
{
    static std::map<juce::String, FakeBehaviour> behaviours;
    return behaviours;
}

class FakeInstance final : public juce::AudioPluginInstance
{
public:
    FakeInstance (const juce::PluginDescription& d, const FakeBehaviour& b)
        : juce::AudioPluginInstance (BusesProperties()
                                         .withInput ("In", juce::AudioChannelSet::canonicalChannelSet (b.numChannels), true)
                                         .withOutput ("Out", juce::AudioChannelSet::canonicalChannelSet (b.numChannels), true)),
          description (d), behaviour (b)
    {
        setLatencySamples (b.latencySamples);
        addHostedParameter (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                                          juce::NormalisableRange<float> (0.0f, 4.0f), b.gain));
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override { d = description; }
    const juce::String getName() const override { return description.name; }

    void prepareToPlay (double, int) override
    {
        if (behaviour.throwOnPrepare)
            throw std::runtime_error ("prepare failed");
    }

    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        behaviour.processCalls->fetch_add (1);

        if (auto* seen = behaviour.seenMidi.get())
            for (const auto m : midi)
                if (seen->size() < seen->capacity() && m.numBytes >= 2)
                    seen->push_back (m.samplePosition * 1000000 + (m.data[0] & 0xf0) * 1000 + m.data[1]);

        if (behaviour.stallProcess != nullptr)
        {
            behaviour.insideCall->store (true);
            behaviour.stallProcess->wait (-1);
            behaviour.insideCall->store (false);
        }

        if (behaviour.throwOnProcess)
            throw std::runtime_error ("process failed");

        const auto g = getParameters()[0]->getValue() * 4.0f;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* samples = buffer.getWritePointer (ch);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
                samples[i] = samples[i] * g + behaviour.offset;
        }
    }

    using juce::AudioPluginInstance::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& data) override
    {
        if (behaviour.stallGetState != nullptr)
        {
            behaviour.insideCall->store (true);
            behaviour.stallGetState->wait (-1);
            behaviour.insideCall->store (false);
        }

        if (behaviour.throwOnGetState)
            throw std::runtime_error ("state failed");

        juce::MemoryOutputStream (data, false).writeFloat (getParameters()[0]->getValue());
    }

    void setStateInformation (const void* data, int size) override
    {
        if (behaviour.throwOnSetState)
            throw std::runtime_error ("restore failed");

        if (size >= 4)
            getParameters()[0]->setValue (juce::MemoryInputStream (data, (size_t) size, false).readFloat());
    }

private:
    juce::PluginDescription description;
    FakeBehaviour behaviour;
};
} // namespace

void FakePluginFormat::setBehaviour (const juce::String& id, FakeBehaviour behaviour) { registry()[id] = std::move (behaviour); }
FakeBehaviour& FakePluginFormat::behaviourFor (const juce::String& id)                 { return registry()[id]; }
void FakePluginFormat::clearBehaviours()                                               { registry().clear(); }

juce::PluginDescription FakePluginFormat::describe (const juce::String& id, const juce::String& pluginName)
{
    juce::PluginDescription d;
    d.name = pluginName.isNotEmpty() ? pluginName : id;
    d.fileOrIdentifier = id;
    d.pluginFormatName = name;
    d.manufacturerName = "Fake Maker";
    d.numInputChannels = d.numOutputChannels = behaviourFor (id).numChannels;
    return d;
}

void FakePluginFormat::createPluginInstance (const juce::PluginDescription& d, double, int, PluginCreationCallback callback)
{
    const auto behaviour = behaviourFor (d.fileOrIdentifier);

    if (behaviour.throwOnCreate)
        throw std::runtime_error ("factory failed");

    if (behaviour.refuseToLoad)
    {
        callback (nullptr, "fake refused");
        return;
    }

    callback (std::make_unique<FakeInstance> (d, behaviour), {});
}
} // namespace kavrodaw::test
