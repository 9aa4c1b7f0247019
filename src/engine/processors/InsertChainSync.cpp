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
bool backToOwnSettings (const plugins::PluginHost& host, const model::PluginState& state)
{
    return state.getStoredStateData().isEmpty() && ! host.hasCrashed() && host.holdsStateFromStore();
}

/** The record differs from what the plug-in was last given from it or read for it: an edit to
    write. A record equal to it is older than what the plug-in plays, and is never written back. */
bool dataDiffers (const plugins::PluginHost& host, const model::PluginState& state)
{
    const auto& data = state.getStoredStateData();
    if (data.isEmpty())
        return false; // a record that never held data (a new insert) keeps the plug-in's own
    return host.wouldRestoreStoredState (data);
}

/** The slot's host when it plays the record (its plug-in, loaded, not crashed), else null. */
plugins::PluginHost* playerOf (const plugins::PluginSlotChain& chain, int slot, const model::PluginState& state,
                               const plugins::PluginManager& manager)
{
    auto* host = chain.getPluginHost (slot);
    return host != nullptr && host->isLoaded() && ! host->hasCrashed() && runsPluginOf (*host, state, &manager) ? host : nullptr;
}

/** Gives the slot the state's monitor-only flag, which the chain keeps per slot. */
void applyMonitorOnly (plugins::PluginSlotChain& chain, int slot, const model::PluginState& state)
{
    if (chain.isMonitorOnly (slot) != state.isMonitorOnly())
        chain.setMonitorOnly (slot, state.isMonitorOnly());
}

/** Hands a loaded host the state's data when it changed since they last agreed. */
void applyState (plugins::PluginHost& host, const model::PluginState& state)
{
    if (! host.hasCrashed() && dataDiffers (host, state))
    {
        const auto& data = state.getStoredStateData();
        // Written even when the host reads back the same bytes: a plug-in may hand a value to
        // its port only in its next block (an LV2 preset, a parameter just set), so what it
        // reads back now is no proof of what it will play.
        host.setState (data);
        host.rememberStateInStore (data);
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
        if (host == nullptr || (state != nullptr && holdsState (*host, *state, manager) && ! backToOwnSettings (*host, *state)))
            continue;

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
            applyState (*host, *state);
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
        if (! chain.loadPlugin (slot, *description, state->getStoredStateData(), state->isBypassed()))
        {
            fail ("Failed to load plugin instance");
            continue;
        }

        changed = true;
    }

    pairRecords (chain, manager, states);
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
        if (! description.has_value() || ! chain.loadPlugin (slot, *description, state->getStoredStateData(), state->isBypassed()))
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

        if (! holdsState (*host, *state, manager) || backToOwnSettings (*host, *state))
            return true;
        if (chain.isMonitorOnly (slot) != state->isMonitorOnly())
            return true;
        if (! host->hasCrashed() && (host->isBypassed() != state->isBypassed() || dataDiffers (*host, *state)))
            return true;
    }
    return false;
}

bool samePlugInsPlay (const plugins::PluginSlotChain& chain, const plugins::PluginManager& manager, const States& states)
{
    const auto table = tableOf (states);
    for (int slot = 0; slot < plugins::PluginSlotChain::numSlots; ++slot)
    {
        const auto* state = table[(size_t) slot];
        const auto* host = chain.getPluginHost (slot);
        if ((state == nullptr) != (host == nullptr))
            return false;
        if (state != nullptr && (! holdsState (*host, *state, manager) || backToOwnSettings (*host, *state)))
            return false;
    }
    return true;
}

void pairRecords (const plugins::PluginSlotChain& chain, const plugins::PluginManager& manager, const States& states)
{
    const auto table = tableOf (states);
    for (const auto& entry : states)
    {
        auto* state = entry.get();
        if (state == nullptr)
            continue;
        const int slot = slotFor (*state);
        auto* host = slot < plugins::PluginSlotChain::numSlots && table[(size_t) slot] == state ? playerOf (chain, slot, *state, manager)
                                                                                                  : nullptr;
        state->setPlayedBy (host != nullptr ? host->getLiveSource() : nullptr);
    }
}

void copyHostStatesToModel (plugins::PluginSlotChain& chain, const plugins::PluginManager& manager, const States& states)
{
    const auto table = tableOf (states);
    for (int slot = 0; slot < plugins::PluginSlotChain::numSlots; ++slot)
    {
        auto* state = table[(size_t) slot];
        if (state == nullptr)
            continue;

        if (auto* host = playerOf (chain, slot, *state, manager))
        {
            state->setPlayedBy (host->getLiveSource());
            (void) state->takeLiveState();
            state->setBypassed (host->isBypassed());
            state->setMonitorOnly (chain.isMonitorOnly (slot));
        }
    }
}

bool takeReportedChanges (plugins::PluginSlotChain& chain, const plugins::PluginManager& manager, const States& states,
                          plugins::PluginHost::Untold what)
{
    const auto table = tableOf (states);
    bool changed = false;
    for (int slot = 0; slot < plugins::PluginSlotChain::numSlots; ++slot)
    {
        auto* host = chain.getPluginHost (slot);
        if (host == nullptr)
            continue;
        if (host->takeUntoldChange (what))
            if (auto* state = table[(size_t) slot]; state != nullptr && playerOf (chain, slot, *state, manager) == host)
            {
                state->setPlayedBy (host->getLiveSource());
                changed = state->takeLiveState() || changed;
            }
        // What a snapshot, a save or an agent's read took in before this take is a change too.
        changed = host->takeChangeReadForStore() || changed;
    }
    return changed;
}
} // namespace kavrodaw::insertsync
