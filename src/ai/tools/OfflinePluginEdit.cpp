#include "ai/tools/OfflinePluginEdit.h"

#include "model/PluginState.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"

namespace kavrodaw::ai
{
std::optional<juce::MemoryBlock> editPluginStateOffline (plugins::PluginManager& manager, model::PluginState& state,
                                                         const std::function<void (plugins::PluginHost& copy)>& edit)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    const auto before = state.getState();
    const auto description = manager.findPluginForState (state);
    if (! description)
        return std::nullopt;

    plugins::PluginHost copy;
    // Named for the crash record as restoring the settings of the plug-in the song plays.
    if (! copy.loadPlugin (manager, *description, sampleRate, blockSize, plugins::PluginCall::Making::toRestoreSettings))
        return std::nullopt;

    if (before.getSize() > 0)
        copy.setState (before);
    if (copy.getInstanceForOwner() == nullptr)
        return std::nullopt; // it threw while taking the record's state

    edit (copy);
    if (copy.getInstanceForOwner() == nullptr)
        return std::nullopt;

    // One silent block: a plug-in that reads its parameters only while it runs (LV2 control
    // ports) holds what the edit set in the state it saves only then.
    {
        const auto played = copy.getPluginDescription();
        juce::AudioBuffer<float> silence (juce::jmax (2, played.numInputChannels, played.numOutputChannels), blockSize);
        silence.clear();
        juce::MidiBuffer midi;
        (void) copy.processBlock (silence, midi);
    }

    state.setState (copy.getState());
    return before;
}
} // namespace kavrodaw::ai
