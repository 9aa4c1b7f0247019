#include "ai/tools/PluginSemanticParameterApplier.h"

#include <benchmark/benchmark.h>

namespace
{
/** A parameter with a name and no id, converting numbers written as text. */
class NamedParameter final : public juce::HostedAudioProcessorParameter
{
public:
    explicit NamedParameter (juce::String n) : name (std::move (n)) {}
    float getValue() const override { return value; }
    void setValue (float v) override { value = v; }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    juce::String getParameterID() const override { return name; }
    float getValueForText (const juce::String& text) const override { return text.getFloatValue() / 100.0f; }

private:
    juce::String name;
    float value = 0.0f;
};

/** An outside plug-in's stand-in with thousands of name-only parameters. */
class ManyParameters final : public juce::AudioPluginInstance
{
public:
    explicit ManyParameters (int count)
    {
        for (int i = 0; i < count; ++i)
            addHostedParameter (std::make_unique<NamedParameter> ("Osc " + juce::String (i % 4) + " Param " + juce::String (i)));
    }
    const juce::String getName() const override { return "Many"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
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
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Many"; }
};
} // namespace

/** 20 entries (aliases, units, names found late and not at all) over 5,000 name-only parameters. */
static void BM_SemanticApplier5000NamedParameters (benchmark::State& state)
{
    ManyParameters instance (5000);
    auto* object = new juce::DynamicObject(); // owned by the var below
    const juce::var parameters (object);
    for (int i = 0; i < 14; ++i)
        object->setProperty ("Param " + juce::String (4999 - i * 250), 50);
    object->setProperty ("threshold", -12);
    object->setProperty ("attack", "fast");
    object->setProperty ("mix", 0.4);
    object->setProperty ("ratio", "4:1");
    object->setProperty ("eq_low_gain_db", 3);
    object->setProperty ("unknown_thing", 1);

    int applied = 0;
    for (auto _ : state)
        applied = kavrodaw::ai::applySemanticPluginParameters (instance, "Many", parameters);
    state.counters["applied"] = applied;
}
BENCHMARK (BM_SemanticApplier5000NamedParameters)->Unit (benchmark::kMillisecond);
