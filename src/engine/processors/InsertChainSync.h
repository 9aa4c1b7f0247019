#pragma once

#include "model/InsertChain.h"
#include "model/PluginState.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSlotChain.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

/** The steps by which track and bus processors bring their insert chains in line
    with the model's plug-in states, and copy the live plug-ins' states back.
*/
namespace kavrodaw::insertsync
{
using States = std::vector<std::unique_ptr<model::PluginState>>;
using FailureCallback = std::function<void (const juce::String& pluginName, const juce::String& reason)>;

/** What a processor remembers between two syncs of its chain with the model.

    What each live plug-in holds is the host's own memory (PluginHost::restoreStoredState,
    getStateForStore): the state it was last given from its record or read for it. A record
    still equal to it is older than what the plug-in has (its editor may have moved since),
    and is not written again; a record that differs from it was changed by an edit (a tool,
    an undo) and is written.

    For each slot, the plug-in whose load failed there and the catalogue's version
    at the time: it is tried again only when the slot asks for another plug-in or
    the catalogue changed (a rescan), so a missing plug-in is not reloaded and
    reported at every change of the project.
*/
struct Memory
{
    struct Failure
    {
        juce::String pluginId, pluginName;
        std::uint64_t catalogueVersion = 0;
    };

    std::array<std::optional<Failure>, plugins::PluginSlotChain::numSlots> failures;
};

/** The chain slot of a stored insert: its stored slot when that is within the chain,
    otherwise numSlots (it runs nowhere). Never its position in the list, which means
    nothing: the slot the mixer shows is the only slot there is. */
[[nodiscard]] int slotFor (const model::PluginState& state) noexcept;

/** True when the host runs the plug-in the stored insert names: the same stored
    identifier, or (for a record written under an older identifier) the catalogue
    entry the record resolves to. Never by the display name alone, which two makers'
    plug-ins may share. */
[[nodiscard]] bool runsPluginOf (const plugins::PluginHost& host, const model::PluginState& state,
                                 const plugins::PluginManager* manager);

/** Brings the chain in line with the states: slots without a state are emptied,
    a slot whose plug-in differs from its state's is reloaded, a missing plug-in is
    loaded, each slot of a state takes its monitor-only flag, and a loaded one gets
    its state's bypass flag and, when the model's data changed since they last
    agreed, that data. A state whose data was emptied since (an undo back to a new
    insert) gets a fresh instance: its plug-in's own settings, which it played then.
    Message thread. True when a plug-in was loaded or unloaded. */
bool syncChain (plugins::PluginSlotChain& chain, plugins::PluginManager& manager, const States& states, Memory& memory,
                const FailureCallback& onFailure);

/** True when syncChain would change something: a slot to load or empty, a state,
    a bypass or monitor-only flag to hand on. Cheap enough for every change of the project. */
[[nodiscard]] bool needsSync (const plugins::PluginSlotChain& chain, const plugins::PluginManager& manager, const States& states,
                              const Memory& memory);

/** True when every slot plays the plug-in its state names (none where there is none): what
    differs, if anything, is what they are given (a state, a bypass, a flag), no load. */
[[nodiscard]] bool samePlugInsPlay (const plugins::PluginSlotChain& chain, const plugins::PluginManager& manager, const States& states);

/** Loads every state whose slot holds no plug-in (one missing at load, or one that came
    back since); slots that hold one are left as they are. Returns how many loaded. */
int loadEmptySlots (plugins::PluginSlotChain& chain, plugins::PluginManager& manager, const States& states,
                    const FailureCallback& onFailure);

/** Pairs each stored insert with the plug-in that plays it in its slot (the one its record
    names, loaded and not crashed), so that a read of the record takes the plug-in's live state
    (model::PluginState::setPlayedBy); an insert no plug-in plays is unpaired. Message thread. */
void pairRecords (const plugins::PluginSlotChain& chain, const plugins::PluginManager& manager, const States& states);

/** Takes each loaded, not crashed host's live state into its record (through
    model::PluginState::takeLiveState, so a record holding an edit not yet written keeps it),
    and its bypass flag and its slot's monitor-only flag. */
void copyHostStatesToModel (plugins::PluginSlotChain& chain, const plugins::PluginManager& manager, const States& states);

/** For each plug-in of the chain that reported a change of its own since last asked (or, with
    Untold::reportedOrInEditor, whose editor is open: PluginHost::takeUntoldChange), takes its
    live state into its record. True when a record's data changed, or a read for the store took
    such a change into it first (PluginHost::takeChangeReadForStore). Message thread. */
bool takeReportedChanges (plugins::PluginSlotChain& chain, const plugins::PluginManager& manager, const States& states,
                          plugins::PluginHost::Untold what = plugins::PluginHost::Untold::reported);
} // namespace kavrodaw::insertsync
