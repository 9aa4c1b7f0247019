#include "model/BusActions.h"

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
} // namespace kavrodaw::model
