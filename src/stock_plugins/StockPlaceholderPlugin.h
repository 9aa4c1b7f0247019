#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kavrodaw::model
{
/** Stands in for a stock instrument (the samplers, the synthesizer) until its own
    processor exists.

    An instrument has no input, a stereo output, accepts MIDI and renders silence; given
    an effect's description it is a pass-through with that effect's parameter set. The state is the parameter values as XML,
    restored by parameter id, so projects saved now keep their settings when the
    real processors take over the same identifiers.
*/
class StockPlaceholderPlugin final : public juce::AudioPluginInstance
{
public:
    explicit StockPlaceholderPlugin (const juce::PluginDescription& description);

    void fillInPluginDescription (juce::PluginDescription& d) const override { d = description; }
    const juce::String getName() const override { return description.name; }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioPluginInstance::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override  { return description.isInstrument; }
    bool producesMidi() const override { return false; }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    void addParametersFor (const juce::String& identifier);

    juce::PluginDescription description;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StockPlaceholderPlugin)
};
} // namespace kavrodaw::model
