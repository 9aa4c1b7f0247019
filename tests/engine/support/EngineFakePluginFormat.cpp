#include "engine/support/EngineFakePluginFormat.h"

namespace kavrodaw::test
{
namespace
{
    class FakeInstance final : public juce::AudioPluginInstance
    {
    public:
        explicit FakeInstance (const juce::PluginDescription& d)
            : juce::AudioPluginInstance (BusesProperties()
                                             .withInput ("In", juce::AudioChannelSet::stereo(), ! d.isInstrument)
                                             .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
              description (d)
        {
            const auto id = d.fileOrIdentifier;
            if (id.startsWith ("delay:"))
                delay = id.fromFirstOccurrenceOf (":", false, false).getIntValue();
            if (id.startsWith ("gain:"))
                gain = id.fromFirstOccurrenceOf (":", false, false).getFloatValue();
            synth = d.isInstrument;
            setLatencySamples (delay);
        }

        void fillInPluginDescription (juce::PluginDescription& d) const override { d = description; }
        const juce::String getName() const override { return description.name; }
        void prepareToPlay (double, int) override
        {
            ring.setSize (2, juce::jmax (1, delay));
            ring.clear();
            position = 0;
        }
        void releaseResources() override {}

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            if (synth)
            {
                int next = 0;
                for (const auto m : midi)
                {
                    const auto msg = m.getMessage();
                    fill (buffer, next, m.samplePosition);
                    next = m.samplePosition;
                    if (msg.isNoteOn())
                        ++held;
                    else if (msg.isNoteOff() && held > 0)
                        --held;
                    else if (msg.isAllNotesOff() || msg.isAllSoundOff())
                        held = 0;
                }
                fill (buffer, next, buffer.getNumSamples());
                return;
            }

            if (delay > 0)
            {
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
                    {
                        auto* io = buffer.getWritePointer (c);
                        auto* r = ring.getWritePointer (c);
                        const float in = io[i];
                        io[i] = r[position];
                        r[position] = in;
                    }
                    position = (position + 1) % ring.getNumSamples();
                }
            }

            if (gain != 1.0f)
                buffer.applyGain (gain);
        }

        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return synth; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

    private:
        void fill (juce::AudioBuffer<float>& buffer, int from, int to) const
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = from; i < to; ++i)
                    buffer.setSample (c, i, held > 0 ? 0.25f : 0.0f);
        }

        juce::PluginDescription description;
        int delay = 0;
        float gain = 1.0f;
        bool synth = false;
        int held = 0;
        juce::AudioBuffer<float> ring;
        int position = 0;
    };
} // namespace

juce::PluginDescription EngineFakePluginFormat::describe (const juce::String& identifier)
{
    juce::PluginDescription d;
    d.name = identifier;
    d.descriptiveName = identifier;
    d.pluginFormatName = name;
    d.fileOrIdentifier = identifier;
    d.manufacturerName = "Kavro Tests";
    d.category = identifier == "thru-synth" ? "Synth" : "Effect";
    d.isInstrument = identifier == "thru-synth";
    d.numInputChannels = d.isInstrument ? 0 : 2;
    d.numOutputChannels = 2;
    d.uniqueId = identifier.hashCode();
    d.deprecatedUid = d.uniqueId;
    d.version = "1.0";
    return d;
}

void EngineFakePluginFormat::createPluginInstance (const juce::PluginDescription& d, double, int, PluginCreationCallback callback)
{
    callback (std::make_unique<FakeInstance> (d), {});
}
} // namespace kavrodaw::test
