#pragma once

#include "model/PluginState.h"
#include "plugins/PluginSlotChain.h"

#include <functional>
#include <memory>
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

/** The chain slot of the state at position index of its list: its stored slot when
    that is valid, otherwise its position (which may be past the chain's end). */
[[nodiscard]] int slotFor (const model::PluginState& state, int index) noexcept;

/** Gives a loaded host the stored state's data (when there is any) and bypass flag. */
void restoreHost (plugins::PluginHost& host, const model::PluginState& state);

/** Loads the state's plug-in into the slot and restores it; reports to the callback
    a plug-in that is not known or does not load. */
void loadIntoSlot (plugins::PluginSlotChain& chain, plugins::PluginManager& manager, int slot,
                   const model::PluginState& state, const FailureCallback& onFailure);

/** Copies each loaded, not crashed host's data and bypass flag into its state. */
void copyHostStatesToModel (plugins::PluginSlotChain& chain, const States& states);
} // namespace kavrodaw::insertsync
