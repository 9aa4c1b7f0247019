#include "engine/processors/InsertChainSync.h"

#include "app/Logger.h"
#include "plugins/PluginManager.h"

namespace kavrodaw::insertsync
{
int slotFor (const model::PluginState& state, int index) noexcept
{
    const int stored = state.getSlotIndex();
    return stored >= 0 && stored < plugins::PluginSlotChain::numSlots ? stored : index;
}

void restoreHost (plugins::PluginHost& host, const model::PluginState& state)
{
    if (state.getState().getSize() > 0)
        host.setState (state.getState());
    host.setBypass (state.isBypassed());
}

void loadIntoSlot (plugins::PluginSlotChain& chain, plugins::PluginManager& manager, int slot,
                   const model::PluginState& state, const FailureCallback& onFailure)
{
    const auto description = manager.findPluginForState (state);
    if (! description.has_value())
    {
        Logger::warning ("syncPluginsFromModel: plugin not installed: " + state.getPluginName());
        if (onFailure)
            onFailure (state.getPluginName(), "Plugin not found (not installed or not scanned)");
        return;
    }

    if (chain.loadPlugin (slot, *description))
    {
        if (auto* host = chain.getPluginHost (slot))
            restoreHost (*host, state);
    }
    else if (onFailure)
    {
        onFailure (state.getPluginName(), "Failed to load plugin instance");
    }
}

void copyHostStatesToModel (plugins::PluginSlotChain& chain, const States& states)
{
    for (int i = 0; i < (int) states.size(); ++i)
    {
        auto* state = states[(size_t) i].get();
        if (state == nullptr)
            continue;

        const int slot = slotFor (*state, i);
        if (slot >= plugins::PluginSlotChain::numSlots)
            continue;

        if (auto* host = chain.getPluginHost (slot); host != nullptr && host->isLoaded() && ! host->hasCrashed())
        {
            state->setState (host->getState());
            state->setBypassed (host->isBypassed());
        }
    }
}
} // namespace kavrodaw::insertsync
