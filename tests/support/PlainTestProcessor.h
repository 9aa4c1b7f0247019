#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace kavrodaw::test
{
/** What every test processor answers alike: no editor, no tail, no MIDI out and
    one unnamed program; plus a state that is one float.
*/
template <typename Base>
class PlainTestProcessor : public Base
{
public:
    using Base::Base;

    double getTailLengthSeconds() const override { return 0.0; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

protected:
    static void writeFloatState (juce::MemoryBlock& data, float value)
    {
        juce::MemoryOutputStream (data, false).writeFloat (value);
    }

    static std::optional<float> readFloatState (const void* data, int size)
    {
        if (size < (int) sizeof (float))
            return std::nullopt;

        return juce::MemoryInputStream (data, (size_t) size, false).readFloat();
    }
};
} // namespace kavrodaw::test
