#include "model/InsertActions.h"

#include "model/ActionExecutor.h"
#include "model/Bus.h"
#include "model/ModelIds.h"
#include "model/ProjectNotify.h"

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
} // namespace

SetInsertsAction::SetInsertsAction (Project& p, bool isBus, const juce::Uuid& id, juce::ValueTree b, juce::ValueTree a,
                                    const juce::String& name)
    : DAWAction (name), project (p), bus (isBus), ownerId (id), before (std::move (b)), after (std::move (a))
{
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

bool SetInsertsAction::apply (const juce::ValueTree& inserts)
{
    auto* owningBus = bus ? busOf (project, ownerId) : nullptr;
    auto* owningTrack = bus ? nullptr : project.getTrack (ownerId);
    if (owningBus == nullptr && owningTrack == nullptr)
    {
        ActionExecutor::noteThatAStepsObjectIsGone (juce::String (bus ? "the bus" : "the track") + " whose inserts it changes is no longer in the project");
        return false;
    }
    if (! inserts.isValid())
        return false;
    InsertChain::List states;
    for (const auto& child : inserts)
        states.push_back (std::make_unique<PluginState> (PluginState::fromValueTree (child)));
    (owningBus != nullptr ? owningBus->getInsertChain() : owningTrack->getInsertChain()).assign (std::move (states));
    markDirtyAndNotify (project);
    return true;
}

bool SetInsertsAction::perform()
{
    return apply (after);
}

bool SetInsertsAction::undo()
{
    return apply (before);
}
} // namespace kavrodaw::model
