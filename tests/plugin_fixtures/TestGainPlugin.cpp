#include "support/PlainTestProcessor.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace
{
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
