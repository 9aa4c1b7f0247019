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
    if (! copy.loadPlugin (manager, *description, sampleRate, blockSize))
        return std::nullopt;

    if (before.getSize() > 0)
        copy.setState (before);
    if (copy.getInstanceForOwner() == nullptr)
        return std::nullopt; // it threw while taking the record's state

    edit (copy);
    if (copy.getInstanceForOwner() == nullptr)
        return std::nullopt;

    state.setState (copy.getState());
    return before;
}
} // namespace kavrodaw::ai
