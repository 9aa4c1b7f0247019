#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace
{
class TestGainProcessor final : public juce::AudioProcessor
{
public:
    TestGainProcessor()
        : juce::AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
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

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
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
        juce::MemoryOutputStream (data, false).writeFloat (gain->get());
    }

    void setStateInformation (const void* data, int size) override
    {
        if (size >= (int) sizeof (float))
            *gain = juce::MemoryInputStream (data, (size_t) size, false).readFloat();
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
