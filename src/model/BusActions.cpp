#include "model/BusActions.h"
#include "model/ActionExecutor.h"
#include "model/NameRule.h"

#include "app/NameText.h"
#include "model/ProjectNotify.h"

namespace kavrodaw::model
{
SetBusOutputAction::SetBusOutputAction (Project& p, const juce::Uuid& bus, const juce::Uuid& output)
    : DAWAction ("Set bus output"), project (p), busId (bus), newOutputId (output)
{
}

bool SetBusOutputAction::perform()
{
    const auto* bus = project.getBus (busId);
    if (bus == nullptr)
        return false;

    const auto previous = bus->getRouting().getOutputBusId();
    if (! project.setBusOutput (busId, newOutputId))
        return false;

    oldOutputId = previous;
    return true;
}

bool SetBusOutputAction::undo()
{
    return project.setBusOutput (busId, oldOutputId);
}

//==============================================================================
RemoveBusAction::RemoveBusAction (Project& p, const juce::Uuid& bus) : DAWAction ("Delete bus"), project (p), busId (bus)
{
    if (const auto* b = project.getBus (busId))
        busName = b->getName();
}

bool RemoveBusAction::perform()
{
    const auto* bus = project.getBus (busId);
    if (bus == nullptr)
    {
        ActionExecutor::noteThatAStepsObjectIsGone ("the bus \"" + busName + "\" is no longer in the project");
        return false;
    }
    busName = bus->getName();
    index = project.indexOfBus (busId);
    return project.removeBus (busId);
}

bool RemoveBusAction::undo()
{
    auto retired = project.takeRetiredBus (busId);
    if (retired == nullptr)
    {
        ActionExecutor::noteThatAStepsObjectIsGone ("the bus \"" + busName + "\" cannot be brought back: it is no longer kept");
        return false;
    }
    return project.insertBus (std::move (retired), index) != nullptr;
}

//==============================================================================
RenameBusAction::RenameBusAction (Project& p, const juce::Uuid& bus, const juce::String& name)
    : DAWAction ("Rename bus"), project (p), busId (bus), newName (name)
{
}

juce::String RenameBusAction::availableName (const Project& project, const juce::Uuid& busId, const juce::String& wanted)
{
    // The one name rule: a blank name or "Master" is refused (empty), another bus's name
    // (any case) is numbered.
    const auto chosen = NameRule::choose (project, NameRule::Kind::bus, wanted, NameRule::WhenTaken::number, { busId });
    return chosen.isRefused() ? juce::String() : chosen.name;
}

bool RenameBusAction::apply (const juce::String& name)
{
    auto* bus = project.getBus (busId);
    if (bus == nullptr || name.isEmpty())
        return false;
    bus->setName (name);
    markDirtyAndNotify (project);
    return true;
}

bool RenameBusAction::perform()
{
    const auto* bus = project.getBus (busId);
    if (bus == nullptr)
        return false;
    const auto previous = bus->getName();
    if (! apply (availableName (project, busId, newName)))
        return false;
    oldName = previous;
    return true;
}

bool RenameBusAction::undo()
{
    // A bus given the old name meanwhile keeps it: the rule holds on every road.
    return apply (availableName (project, busId, oldName));
}
} // namespace kavrodaw::model
