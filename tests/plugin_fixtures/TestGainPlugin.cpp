#include "support/PlainTestProcessor.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace
{
/** A small fixed-size editor, for the editor-window smoke test. */
class TestGainEditor final : public juce::AudioProcessorEditor
{
public:
    explicit TestGainEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)
    {
        setResizable (false, false);
        setSize (240, 140);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff2a3a4a));
        g.setColour (juce::Colours::white);
        g.drawText ("KavroTestGain", getLocalBounds(), juce::Justification::centred);
    }
};

class TestGainProcessor final : public kavrodaw::test::PlainTestProcessor<juce::AudioProcessor>
{
public:
    TestGainProcessor()
        : PlainTestProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        gain = new juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain",
                                              juce::NormalisableRange<float> (0.0f, 2.0f), 1.0f);
        addParameter (gain); // the processor owns its parameters
    }

    const juce::String getName() const override { return "KavroTestGain"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        buffer.applyGain (gain->get());
    }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainInputChannelSet() == layouts.getMainOutputChannelSet()
            && ! layouts.getMainOutputChannelSet().isDisabled();
    }

    bool acceptsMidi() const override { return false; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new TestGainEditor (*this); }

    void getStateInformation (juce::MemoryBlock& data) override
    {
        writeFloatState (data, gain->get());
    }

    void setStateInformation (const void* data, int size) override
    {
        if (const auto value = readFloatState (data, size))
            *gain = *value;
    }

private:
    juce::AudioParameterFloat* gain = nullptr;
};

bool loadedFromACrashingCopy()
{
    Dl_info info {};

    if (dladdr (reinterpret_cast<void*> (&loadedFromACrashingCopy), &info) == 0 || info.dli_fname == nullptr)
        return false;

    const char* slash = std::strrchr (info.dli_fname, '/');
    return std::strstr (slash != nullptr ? slash + 1 : info.dli_fname, "Crash") != nullptr;
}
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    if (loadedFromACrashingCopy())
        std::abort();

    return new TestGainProcessor();
}
