#include "ui/tracks/AutomationLaneName.h"

#include "model/InsertChain.h"

#include <algorithm>

namespace kavrodaw::ui
{
juce::String automationLaneInsertNote (const model::Track& track, const model::AutomationTarget& target)
{
    if (target.targetType != model::AutomationTargetType::pluginParameter)
        return {};

    const auto& inserts = track.getPlugins();
    const auto found = std::find_if (inserts.begin(), inserts.end(), [&target] (const auto& state)
                                     { return target.drivesInsert() && state != nullptr && state->getId() == target.pluginInsertId; });
    if (found == inserts.end())
        return " (insert removed)";

    const auto& insert = **found;
    const bool nameShared = std::any_of (inserts.begin(), inserts.end(), [&insert] (const auto& state)
                                         { return state != nullptr && state.get() != &insert && state->getPluginName() == insert.getPluginName(); });
    if (! nameShared)
        return {};
    const int slot = model::InsertChain::slotOf (insert);
    return " (" + insert.getPluginName() + (slot >= 0 ? ", slot " + juce::String (slot + 1) : juce::String (", in no slot")) + ")";
}
} // namespace kavrodaw::ui
