#include "engine/processors/InsertChainSync.h"

#include "app/Logger.h"
#include "plugins/PluginManager.h"

namespace kavrodaw::insertsync
{
namespace
{
using Table = std::array<model::PluginState*, plugins::PluginSlotChain::numSlots>;

Table tableOf (const States& states)
{
    Table table {};
    for (const auto& entry : states)
    {
        auto* state = entry.get();
        if (state == nullptr)
            continue;
        // A second insert stored for a slot (a file repaired on load never has one) runs nowhere.
        const int slot = slotFor (*state);
        if (slot < plugins::PluginSlotChain::numSlots && table[(size_t) slot] == nullptr)
            table[(size_t) slot] = state;
    }
    return table;
}

bool isFailure (const Memory& memory, int slot, const model::PluginState& state, std::uint64_t catalogueVersion)
{
    const auto& failure = memory.failures[(size_t) slot];
    return failure.has_value() && failure->pluginId == state.getPluginId() && failure->pluginName == state.getPluginName()
           && failure->catalogueVersion == catalogueVersion;
}

/** A host that crashed stays as it is until the user removes or replaces it: loading
    it again from the model would run the same fault again. */
bool holdsState (const plugins::PluginHost& host, const model::PluginState& state, const plugins::PluginManager& manager)
{
    return host.hasCrashed() || runsPluginOf (host, state, &manager);
}

/** A record emptied after its host was given data: an undo back to a new insert's record, whose
    plug-in played its own settings then. Only a fresh instance holds those again. */
bool backToOwnSettings (const Memory& memory, const plugins::PluginHost& host, const model::PluginState& state)
{
    if (! state.getStateData().isEmpty() || host.hasCrashed())
        return false;
    const auto it = memory.agreed.find (&host);
    return it != memory.agreed.end() && ! it->second.isEmpty();
}

bool dataDiffers (const Memory& memory, const plugins::PluginHost& host, const model::PluginState& state)
{
    const auto& data = state.getStateData();
    if (data.isEmpty())
        return false; // a record that never held data (a new insert) keeps the plug-in's own
    const auto it = memory.agreed.find (&host);
    return it == memory.agreed.end() || it->second != data;
}

/** Gives the slot the state's monitor-only flag, which the chain keeps per slot. */
void applyMonitorOnly (plugins::PluginSlotChain& chain, int slot, const model::PluginState& state)
{
    if (chain.isMonitorOnly (slot) != state.isMonitorOnly())
        chain.setMonitorOnly (slot, state.isMonitorOnly());
}

/** Hands a loaded host the state's data when it changed since they last agreed. */
void applyState (plugins::PluginHost& host, const model::PluginState& state, Memory& memory)
{
    if (! host.hasCrashed() && dataDiffers (memory, host, state))
    {
        const auto& data = state.getStateData();
        // Written even when the host reads back the same bytes: a plug-in may hand a value to
        // its port only in its next block (an LV2 preset, a parameter just set), so what it
        // reads back now is no proof of what it will play.
        host.setState (data);
        memory.agreed[&host] = data;
    }
    if (host.isBypassed() != state.isBypassed())
        host.setBypass (state.isBypassed());
}
} // namespace

static_assert (model::InsertChain::numSlots == plugins::PluginSlotChain::numSlots);

int slotFor (const model::PluginState& state) noexcept
{
    const int slot = model::InsertChain::slotOf (state);
    return slot >= 0 ? slot : plugins::PluginSlotChain::numSlots;
}

bool runsPluginOf (const plugins::PluginHost& host, const model::PluginState& state, const plugins::PluginManager* manager)
{
    const auto description = host.getPluginDescription();
    const auto hostId = plugins::PluginManager::makeStablePluginStateId (description);
    if (state.getPluginId().isNotEmpty() && hostId == state.getPluginId())
        return true;
    if (manager != nullptr)
        if (const auto found = manager->findPluginForState (state))
            return plugins::PluginManager::makeStablePluginStateId (*found) == hostId;
    return state.getPluginId().isEmpty() && host.getPluginName() == state.getPluginName();
}

bool syncChain (plugins::PluginSlotChain& chain, plugins::PluginManager& manager, const States& states, Memory& memory,
                const FailureCallback& onFailure)
{
    const auto table = tableOf (states);
    const auto catalogueVersion = manager.getCatalogueVersion();
    bool changed = false;

    // A running plug-in that the model now wants in another slot (a move, which renumbers
    // the slots, or its undo) moves there with its host: it keeps its state and plays on,
    // where unloading it and loading a fresh instance would cut it and lose what it held.
    for (int slot = 0; slot < plugins::PluginSlotChain::numSlots; ++slot)
    {
        const auto* state = table[(size_t) slot];
        const auto* host = chain.getPluginHost (slot);
        if (state == nullptr || (host != nullptr && holdsState (*host, *state, manager)))
            continue;

        for (int other = 0; other < plugins::PluginSlotChain::numSlots; ++other)
        {
            const auto* candidate = chain.getPluginHost (other);
            if (other == slot || candidate == nullptr || candidate->hasCrashed())
                continue;
            // One that belongs where it is stays there.
            if (const auto* otherState = table[(size_t) other]; otherState != nullptr && holdsState (*candidate, *otherState, manager))
                continue;
            if (! runsPluginOf (*candidate, *state, &manager))
                continue;

            (void) chain.movePlugin (slot, other);
            break;
        }
    }

    for (int slot = 0; slot < plugins::PluginSlotChain::numSlots; ++slot)
    {
        const auto* state = table[(size_t) slot];
        if (state == nullptr || ! isFailure (memory, slot, *state, catalogueVersion))
            memory.failures[(size_t) slot].reset();

        auto* host = chain.getPluginHost (slot);
        if (host == nullptr || (state != nullptr && holdsState (*host, *state, manager) && ! backToOwnSettings (memory, *host, *state)))
            continue;

        memory.agreed.erase (host);
        chain.unloadPlugin (slot);
        changed = true;
    }

    for (int slot = 0; slot < plugins::PluginSlotChain::numSlots; ++slot)
    {
        const auto* state = table[(size_t) slot];
        if (state == nullptr)
            continue;

        if (auto* host = chain.getPluginHost (slot))
        {
            applyState (*host, *state, memory);
            applyMonitorOnly (chain, slot, *state);
            continue;
        }

        if (memory.failures[(size_t) slot].has_value())
            continue;

        const auto description = manager.findPluginForState (*state);
        const auto fail = [&] (const juce::String& reason)
        {
            memory.failures[(size_t) slot] = Memory::Failure { state->getPluginId(), state->getPluginName(), catalogueVersion };
            if (onFailure)
                onFailure (state->getPluginName(), reason);
        };

        if (! description.has_value())
        {
            Logger::warning ("syncPluginsFromModel: plugin not installed: " + state->getPluginName());
            fail ("Plugin not found (not installed or not scanned)");
            continue;
        }

        // The slot's flag and the plug-in's state and bypass are in place before the
        // plug-in's first block: it is never heard as it is before its state arrives.
        applyMonitorOnly (chain, slot, *state);
        if (! chain.loadPlugin (slot, *description, state->getStateData(), state->isBypassed()))
        {
            fail ("Failed to load plugin instance");
            continue;
        }

        changed = true;
        if (auto* host = chain.getPluginHost (slot))
            memory.agreed[host] = state->getStateData();
    }

    // Hosts that went (unloaded, replaced or moved away by the mixer) are forgotten.
    for (auto it = memory.agreed.begin(); it != memory.agreed.end();)
    {
        bool present = false;
        for (int slot = 0; slot < plugins::PluginSlotChain::numSlots && ! present; ++slot)
            present = chain.getPluginHost (slot) == it->first;
        it = present ? std::next (it) : memory.agreed.erase (it);
    }

    return changed;
}

int loadEmptySlots (plugins::PluginSlotChain& chain, plugins::PluginManager& manager, const States& states,
                    const FailureCallback& onFailure)
{
    int loaded = 0;
    const auto table = tableOf (states);
    for (int slot = 0; slot < plugins::PluginSlotChain::numSlots; ++slot)
    {
        const auto* state = table[(size_t) slot];
        if (state == nullptr || chain.getPluginHost (slot) != nullptr)
            continue;

        const auto description = manager.findPluginForState (*state);
        if (description.has_value())
            applyMonitorOnly (chain, slot, *state);
        if (! description.has_value() || ! chain.loadPlugin (slot, *description, state->getStateData(), state->isBypassed()))
        {
            if (onFailure)
                onFailure (state->getPluginName(), description.has_value() ? "Failed to load plugin instance"
                                                                           : "Plugin not found (not installed or not scanned)");
            continue;
        }
        if (chain.getPluginHost (slot) != nullptr)
            ++loaded;
    }
    return loaded;
}

bool needsSync (const plugins::PluginSlotChain& chain, const plugins::PluginManager& manager, const States& states,
                const Memory& memory)
{
    const auto table = tableOf (states);
    const auto catalogueVersion = manager.getCatalogueVersion();

    for (int slot = 0; slot < plugins::PluginSlotChain::numSlots; ++slot)
    {
        const auto* state = table[(size_t) slot];
        const auto* host = chain.getPluginHost (slot);

        if (state == nullptr)
        {
            if (host != nullptr)
                return true;
            continue;
        }

        if (host == nullptr)
        {
            if (! isFailure (memory, slot, *state, catalogueVersion))
                return true;
            continue;
        }

        if (! holdsState (*host, *state, manager) || backToOwnSettings (memory, *host, *state))
            return true;
        if (chain.isMonitorOnly (slot) != state->isMonitorOnly())
            return true;
        if (! host->hasCrashed() && (host->isBypassed() != state->isBypassed() || dataDiffers (memory, *host, *state)))
            return true;
    }
    return false;
}

void copyHostStatesToModel (plugins::PluginSlotChain& chain, const States& states, Memory& memory)
{
    const auto table = tableOf (states);
    for (int slot = 0; slot < plugins::PluginSlotChain::numSlots; ++slot)
    {
        auto* state = table[(size_t) slot];
        if (state == nullptr)
            continue;

        if (auto* host = chain.getPluginHost (slot); host != nullptr && host->isLoaded() && ! host->hasCrashed())
        {
            auto data = host->getState();
            state->setState (data);
            state->setBypassed (host->isBypassed());
            state->setMonitorOnly (chain.isMonitorOnly (slot));
            memory.agreed[host] = std::move (data);
        }
    }
}
} // namespace kavrodaw::insertsync
