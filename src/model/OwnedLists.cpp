#include "model/OwnedLists.h"

#include "app/Logger.h"
#include "model/InsertChain.h"
#include "model/ModelIds.h"

#include <algorithm>

namespace kavrodaw::model::owned
{
namespace
{
/** The slot of the insert with this id, as the engine plays it; -1 when it runs nowhere. */
int insertSlotOf (const std::vector<std::unique_ptr<PluginState>>& chain, const juce::Uuid& insertId)
{
    for (const auto& state : chain)
        if (state != nullptr && state->getId() == insertId)
            return InsertChain::slotOf (*state);
    return -1;
}

void renumber (std::vector<std::unique_ptr<PluginState>>& chain)
{
    for (size_t i = 0; i < chain.size(); ++i)
        chain[i]->setSlotIndex ((int) i);
}
} // namespace

PluginState* addPlugin (std::vector<std::unique_ptr<PluginState>>& chain, std::unique_ptr<PluginState> state)
{
    return InsertChain (chain).add (std::move (state));
}

bool removePlugin (std::vector<std::unique_ptr<PluginState>>& chain, int index)
{
    if (index < 0 || index >= (int) chain.size())
        return false;
    chain.erase (chain.begin() + index);
    return true;
}

bool movePlugin (std::vector<std::unique_ptr<PluginState>>& chain, int from, int to)
{
    const auto n = (int) chain.size();
    if (from < 0 || from >= n || to < 0 || to >= n)
        return false;
    auto moving = std::move (chain[(size_t) from]);
    chain.erase (chain.begin() + from);
    chain.insert (chain.begin() + to, std::move (moving));
    renumber (chain);
    return true;
}

PluginState* getPlugin (const std::vector<std::unique_ptr<PluginState>>& chain, int index)
{
    return index >= 0 && index < (int) chain.size() ? chain[(size_t) index].get() : nullptr;
}

AutomationLane* findLane (const std::vector<std::unique_ptr<AutomationLane>>& lanes, const AutomationTarget& target)
{
    for (const auto& lane : lanes)
        if (lane->getTarget().isSameTarget (target))
            return lane.get();
    return nullptr;
}

AutomationLane* getOrCreateLane (std::vector<std::unique_ptr<AutomationLane>>& lanes, const AutomationTarget& target)
{
    if (auto* lane = findLane (lanes, target))
        return lane;
    lanes.push_back (std::make_unique<AutomationLane> (target));
    return lanes.back().get();
}

bool removeLane (std::vector<std::unique_ptr<AutomationLane>>& lanes, const AutomationTarget& target)
{
    const auto found = std::find_if (lanes.begin(), lanes.end(), [&target] (const auto& lane) { return lane->getTarget().isSameTarget (target); });
    if (found == lanes.end())
        return false;
    lanes.erase (found);
    return true;
}

std::vector<AutomationLane*> allLanes (const std::vector<std::unique_ptr<AutomationLane>>& lanes)
{
    std::vector<AutomationLane*> out;
    for (const auto& lane : lanes)
        out.push_back (lane.get());
    return out;
}

std::vector<AutomationLane*> visibleLanes (const std::vector<std::unique_ptr<AutomationLane>>& lanes)
{
    std::vector<AutomationLane*> out;
    for (const auto& lane : lanes)
        if (lane->isVisible())
            out.push_back (lane.get());
    return out;
}

std::vector<AutomationTarget> mixerTargets (const juce::Uuid& ownerId)
{
    const auto make = [&] (AutomationTargetType type, const char* name, float lo, float hi, float def, const char* units,
                           bool discrete, int steps)
    {
        AutomationTarget t;
        t.targetType = type;
        t.trackOrBusId = ownerId;
        t.parameterName = name;
        t.minValue = lo;
        t.maxValue = hi;
        t.defaultValue = def;
        t.units = units;
        t.isDiscrete = discrete;
        t.stepCount = steps;
        return t;
    };

    return { make (AutomationTargetType::volume, "Volume", -60.0f, 12.0f, 0.0f, "dB", false, 0),
             make (AutomationTargetType::pan, "Pan", -1.0f, 1.0f, 0.0f, "", false, 0),
             make (AutomationTargetType::mute, "Mute", 0.0f, 1.0f, 0.0f, "", true, 2) };
}
void appendChainLanesAndRouting (juce::ValueTree& parent, const std::vector<std::unique_ptr<PluginState>>& chain,
                                 const std::vector<std::unique_ptr<AutomationLane>>& lanes, const RoutingConfig& routing)
{
    juce::ValueTree pluginList (ids::Plugins);
    for (const auto& p : chain)
        pluginList.appendChild (p->toValueTree(), nullptr);
    parent.appendChild (pluginList, nullptr);

    juce::ValueTree laneList (ids::AutomationLanes);
    for (const auto& lane : lanes)
    {
        auto laneTree = lane->toValueTree();
        // A reader that knows only slots finds the insert where it is now (or, once it
        // is gone, no slot at all rather than whatever took its place).
        if (const auto& target = lane->getTarget(); target.drivesInsert())
            laneTree.getChildWithName (ids::AutomationTarget)
                .setProperty (ids::pluginSlotIndex, insertSlotOf (chain, target.pluginInsertId), nullptr);
        laneList.appendChild (laneTree, nullptr);
    }
    parent.appendChild (laneList, nullptr);

    parent.appendChild (routing.toValueTree(), nullptr);
}

void readChainLanesAndRouting (const juce::ValueTree& parent, std::vector<std::unique_ptr<PluginState>>& chain,
                               std::vector<std::unique_ptr<AutomationLane>>& lanes, RoutingConfig& routing)
{
    for (const auto& p : parent.getChildWithName (ids::Plugins))
        chain.push_back (std::make_unique<PluginState> (PluginState::fromValueTree (p)));
    // Every insert is kept: one stored for a slot another holds (or for none) takes a free slot.
    for (const auto& line : InsertChain (chain).repair())
        Logger::warning ("Inserts of \"" + parent.getProperty (ids::name).toString() + "\": " + line + ".");

    for (const auto& l : parent.getChildWithName (ids::AutomationLanes))
    {
        auto lane = std::make_unique<AutomationLane> (AutomationLane::fromValueTree (l));
        // A file that named the insert only by its slot: the lane belongs to the insert
        // that slot holds, and follows it from now on.
        if (auto target = lane->getTarget();
            target.targetType == AutomationTargetType::pluginParameter && target.pluginInsertId.isNull())
        {
            if (const auto* state = InsertChain (chain).atSlot (target.pluginSlotIndex))
            {
                target.pluginInsertId = state->getId();
                lane->setTarget (target);
            }
        }
        lanes.push_back (std::move (lane));
    }

    if (const auto routingTree = parent.getChildWithName (ids::RoutingConfig); routingTree.isValid())
        routing = RoutingConfig::fromValueTree (routingTree);
}
} // namespace kavrodaw::model::owned
