#include "ai/tools/OfflinePluginEdit.h"

#include "model/PluginState.h"
#include "plugins/PluginManager.h"

namespace kavrodaw::ai
{
std::optional<juce::MemoryBlock> editPluginStateOffline (plugins::PluginManager& manager, model::PluginState& state,
                                                         const std::function<void (juce::AudioPluginInstance&)>& edit)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    const auto before = state.getState();
    const auto description = manager.findPluginForState (state);
    if (! description)
        return std::nullopt;

    juce::String error;
    auto instance = manager.createPluginInstance (*description, sampleRate, blockSize, error);
    if (instance == nullptr)
        return std::nullopt;

    instance->prepareToPlay (sampleRate, blockSize);
    if (before.getSize() > 0)
        instance->setStateInformation (before.getData(), (int) before.getSize());

    edit (*instance);

    // One silent block: a plug-in that reads its parameters only while it runs (LV2 control
    // ports) holds what the edit set in the state it saves only then.
    {
        const int channels = juce::jmax (1, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        juce::AudioBuffer<float> silence (channels, blockSize);
        silence.clear();
        juce::MidiBuffer midi;
        instance->processBlock (silence, midi);
    }

    juce::MemoryBlock after;
    instance->getStateInformation (after);
    state.setState (after);
    instance->releaseResources();
    return before;
}
} // namespace kavrodaw::ai
