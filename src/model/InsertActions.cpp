#include "model/InsertActions.h"

#include "model/ActionExecutor.h"
#include "model/Bus.h"
#include "model/InsertChain.h"
#include "model/ModelIds.h"
#include "model/ProjectNotify.h"

#include <algorithm>
#include <array>
#include <map>

namespace kavrodaw::model
{
namespace
{
    Bus* busOf (Project& project, const juce::Uuid& id)
    {
        if (auto* master = project.getMasterBus(); master != nullptr && master->getId() == id)
            return master;
        return project.getBus (id);
    }

    const std::vector<std::unique_ptr<PluginState>>* listOf (Project& project, bool isBus, const juce::Uuid& ownerId)
    {
        if (isBus)
        {
            const auto* bus = busOf (project, ownerId);
            return bus != nullptr ? &bus->getPlugins() : nullptr;
        }
        const auto* track = project.getTrack (ownerId);
        return track != nullptr ? &track->getPlugins() : nullptr;
    }

    std::optional<InsertChain> chainOf (Project& project, bool isBus, const juce::Uuid& ownerId)
    {
        if (isBus)
        {
            if (auto* bus = busOf (project, ownerId))
                return bus->getInsertChain();
            return std::nullopt;
        }
        if (auto* track = project.getTrack (ownerId))
            return track->getInsertChain();
        return std::nullopt;
    }

    std::map<juce::String, PluginState> byId (const juce::ValueTree& inserts)
    {
        std::map<juce::String, PluginState> found;
        for (const auto& child : inserts)
        {
            auto state = PluginState::fromValueTree (child);
            if (! state.getId().isNull())
                found.emplace (state.getId().toString(), std::move (state));
        }
        return found;
    }

    bool samePlugin (const PluginState& a, const PluginState& b)
    {
        return a.getPluginId() == b.getPluginId() && a.getPluginName() == b.getPluginName()
               && a.getPluginFormat() == b.getPluginFormat() && a.getStateData() == b.getStateData();
    }

    juce::String ownerText (bool isBus) { return isBus ? "bus" : "track"; }
} // namespace

SetInsertsAction::SetInsertsAction (Project& p, bool isBus, const juce::Uuid& id, const juce::ValueTree& before,
                                    const juce::ValueTree& after, const juce::String& name, const std::vector<juce::Uuid>& renewed)
    : DAWAction (name), project (p), bus (isBus), ownerId (id)
{
    if (! before.isValid() || ! after.isValid())
        return;

    const auto was = byId (before);
    const auto now = byId (after);
    const auto isRenewed = [&renewed] (const juce::Uuid& insert)
    { return std::find (renewed.begin(), renewed.end(), insert) != renewed.end(); };

    for (const auto& [key, state] : was)
    {
        const auto other = now.find (key);
        if (other == now.end())
        {
            changes.push_back ({ state.getId(), state, std::nullopt });
            continue;
        }
        Change change { state.getId(), state, other->second };
        const auto& b = state;
        const auto& a = other->second;
        change.slot = b.getSlotIndex() != a.getSlotIndex();
        change.placement = b.isUnplaced() != a.isUnplaced();
        change.bypass = b.isBypassed() != a.isBypassed();
        change.monitorOnly = b.isMonitorOnly() != a.isMonitorOnly();
        // An instance the gesture kept has settings of its own, which it did not change: two
        // reads of them a moment apart (a meter's, say) may differ, and are no part of the step.
        change.plugin = isRenewed (b.getId()) && ! samePlugin (b, a);
        if (change.slot || change.placement || change.bypass || change.monitorOnly || change.plugin)
            changes.push_back (std::move (change));
    }
    for (const auto& [key, state] : now)
        if (was.count (key) == 0)
            changes.push_back ({ state.getId(), std::nullopt, state });
}

juce::ValueTree SetInsertsAction::capture (Project& project, bool isBus, const juce::Uuid& ownerId)
{
    const auto* list = listOf (project, isBus, ownerId);
    if (list == nullptr)
        return {};
    juce::ValueTree inserts (ids::Plugins);
    for (const auto& state : *list)
        if (state != nullptr)
            inserts.appendChild (state->toValueTree(), nullptr);
    return inserts;
}

bool SetInsertsAction::apply (bool toAfter)
{
    const auto* list = listOf (project, bus, ownerId);
    auto chain = chainOf (project, bus, ownerId);
    if (list == nullptr || ! chain.has_value())
    {
        ActionExecutor::noteThatAStepsObjectIsGone ("the " + ownerText (bus) + " whose inserts it changes is no longer in the project");
        return false;
    }

    // Worked out on a copy, so that a step that cannot be done as a whole changes nothing.
    InsertChain::List copy;
    for (const auto& state : *list)
        if (state != nullptr)
            copy.push_back (std::make_unique<PluginState> (*state));
    const auto find = [&copy] (const juce::Uuid& id) -> PluginState*
    {
        for (auto& state : copy)
            if (state->getId() == id)
                return state.get();
        return nullptr;
    };

    bool changed = false;
    juce::StringArray gone;
    std::vector<PluginState*> moved;
    std::vector<const PluginState*> comingBack;
    // What an insert this step takes out, or gives another plug-in, holds now: what a later
    // redo or undo brings back, so that its settings are those it had when it went.
    std::vector<std::pair<std::optional<PluginState>*, PluginState>> leaving;
    for (auto& change : changes)
    {
        const auto& target = toAfter ? change.after : change.before;
        auto& left = toAfter ? change.before : change.after;
        auto* current = find (change.id);
        if (! target.has_value())
        {
            if (current != nullptr)
            {
                leaving.emplace_back (&left, *current);
                copy.erase (std::find_if (copy.begin(), copy.end(), [current] (const auto& s) { return s.get() == current; }));
                changed = true;
            }
            continue;
        }
        const auto& other = toAfter ? change.before : change.after;
        if (! other.has_value())
        {
            if (current == nullptr)
                comingBack.push_back (&*target);
            continue;
        }
        if (current == nullptr)
        {
            gone.add ("\"" + target->getPluginName() + "\"");
            continue;
        }
        if (change.slot)
            current->setSlotIndex (target->getSlotIndex());
        if (change.placement)
            current->setUnplaced (target->isUnplaced());
        if (change.bypass)
            current->setBypassed (target->isBypassed());
        if (change.monitorOnly)
            current->setMonitorOnly (target->isMonitorOnly());
        if (change.plugin)
        {
            auto kept = *left;
            kept.setPluginInfo (current->getPluginId(), current->getPluginName(), current->getPluginFormat());
            kept.setPluginMaker (current->getPluginMaker());
            kept.setState (current->getState());
            leaving.emplace_back (&left, std::move (kept));
            current->setPluginInfo (target->getPluginId(), target->getPluginName(), target->getPluginFormat());
            current->setPluginMaker (target->getPluginMaker());
            current->setState (target->getState());
        }
        if (change.slot || change.placement)
            moved.push_back (current);
        changed = true;
    }

    // The slots the inserts this step leaves alone hold now are theirs: an insert it moves
    // back, or puts back, into one of them takes a free slot instead.
    std::array<bool, (size_t) InsertChain::numSlots> taken {};
    for (const auto& state : copy)
        if (const int slot = InsertChain::slotOf (*state);
            slot >= 0 && std::find (moved.begin(), moved.end(), state.get()) == moved.end())
            taken[(size_t) slot] = true;
    const auto freeSlot = [&taken] (int preferred)
    {
        if (preferred >= 0 && preferred < InsertChain::numSlots && ! taken[(size_t) preferred])
            return preferred;
        for (int slot = 0; slot < InsertChain::numSlots; ++slot)
            if (! taken[(size_t) slot])
                return slot;
        return -1;
    };
    const auto noRoom = [this] (const PluginState& state)
    {
        const int was = state.getSlotIndex();
        ActionExecutor::noteWhyAStepCannotBeDone ("Cannot put \"" + state.getPluginName() + "\" back into its " + ownerText (bus)
                                                  + ": slot " + juce::String (was) + " and every other of its "
                                                  + juce::String (InsertChain::numSlots) + " insert slots are taken");
        return false;
    };

    for (auto* state : moved)
    {
        if (InsertChain::slotOf (*state) < 0)
            continue;
        const int slot = freeSlot (state->getSlotIndex());
        if (slot < 0)
            return noRoom (*state);
        state->setSlotIndex (slot);
        taken[(size_t) slot] = true;
    }
    for (const auto* record : comingBack)
    {
        auto state = std::make_unique<PluginState> (*record);
        if (! state->isUnplaced())
        {
            const int slot = freeSlot (state->getSlotIndex());
            if (slot < 0)
                return noRoom (*state);
            state->setSlotIndex (slot);
            taken[(size_t) slot] = true;
        }
        copy.push_back (std::move (state));
        changed = true;
    }

    if (! changed && ! gone.isEmpty())
    {
        ActionExecutor::noteThatAStepsObjectIsGone ("Nothing to " + juce::String (toAfter ? "redo" : "undo") + ": the insert"
                                                    + (gone.size() > 1 ? "s " : " ") + gone.joinIntoString (", ")
                                                    + " this step changed " + (gone.size() > 1 ? "are" : "is")
                                                    + " no longer on the " + ownerText (bus));
        return false;
    }

    for (auto& [side, record] : leaving)
        *side = std::move (record);
    chain->assign (std::move (copy));
    markDirtyAndNotifyInserts (project);
    return true;
}

bool SetInsertsAction::perform()
{
    return apply (true);
}

bool SetInsertsAction::undo()
{
    return apply (false);
}
} // namespace kavrodaw::model
