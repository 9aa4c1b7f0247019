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
    // Only a stored state the plug-in does not already hold is written (see restoreStoredState).
    (void) host.restoreStoredState (state.getState());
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

int loadEmptySlots (plugins::PluginSlotChain& chain, plugins::PluginManager& manager, const States& states,
                    const FailureCallback& onFailure)
{
    int loaded = 0;
    for (int i = 0; i < (int) states.size(); ++i)
    {
        const auto* state = states[(size_t) i].get();
        if (state == nullptr)
            continue;

        const int slot = slotFor (*state, i);
        if (slot >= plugins::PluginSlotChain::numSlots || chain.getPluginHost (slot) != nullptr)
            continue;

        loadIntoSlot (chain, manager, slot, *state, onFailure);
        loaded += chain.getPluginHost (slot) != nullptr ? 1 : 0;
    }
    return loaded;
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
            state->setState (host->getStateForStore());
            state->setBypassed (host->isBypassed());
        }
    }
}
} // namespace kavrodaw::insertsync
