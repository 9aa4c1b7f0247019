#pragma once

#include "model/AutomationLane.h"
#include "model/PluginState.h"
#include "model/RoutingConfig.h"

#include <memory>
#include <vector>

/** The insert-chain and automation-lane rules that tracks and buses share. */
namespace kavrodaw::model::owned
{
/** Adds a state by the chain's rules (InsertChain::add): its own slot when free, else a free
    one; null when the chain is full. */
PluginState* addPlugin (std::vector<std::unique_ptr<PluginState>>& chain, std::unique_ptr<PluginState> state);

/** Removes the state at the list index; the others keep their slots. False outside the list. */
bool removePlugin (std::vector<std::unique_ptr<PluginState>>& chain, int index);

/** Moves a state so that it ends at position to and renumbers 0..n-1; false when either index is outside. */
bool movePlugin (std::vector<std::unique_ptr<PluginState>>& chain, int from, int to);

[[nodiscard]] PluginState* getPlugin (const std::vector<std::unique_ptr<PluginState>>& chain, int index);

[[nodiscard]] AutomationLane* findLane (const std::vector<std::unique_ptr<AutomationLane>>& lanes, const AutomationTarget& target);
AutomationLane* getOrCreateLane (std::vector<std::unique_ptr<AutomationLane>>& lanes, const AutomationTarget& target);
/** Removes the target's lane; false when there is none. */
bool removeLane (std::vector<std::unique_ptr<AutomationLane>>& lanes, const AutomationTarget& target);
[[nodiscard]] std::vector<AutomationLane*> allLanes (const std::vector<std::unique_ptr<AutomationLane>>& lanes);
[[nodiscard]] std::vector<AutomationLane*> visibleLanes (const std::vector<std::unique_ptr<AutomationLane>>& lanes);

/** The volume, pan and mute targets that every track and bus offers. */
[[nodiscard]] std::vector<AutomationTarget> mixerTargets (const juce::Uuid& ownerId);

/** Appends the "Plugins", "AutomationLanes" and routing elements, in that order. */
void appendChainLanesAndRouting (juce::ValueTree& parent, const std::vector<std::unique_ptr<PluginState>>& chain,
                                 const std::vector<std::unique_ptr<AutomationLane>>& lanes, const RoutingConfig& routing);

/** Reads what appendChainLanesAndRouting wrote; slot indices are repaired and a missing
    routing element leaves the routing as it was. */
void readChainLanesAndRouting (const juce::ValueTree& parent, std::vector<std::unique_ptr<PluginState>>& chain,
                               std::vector<std::unique_ptr<AutomationLane>>& lanes, RoutingConfig& routing);
} // namespace kavrodaw::model::owned
