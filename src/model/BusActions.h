#pragma once

#include "model/DAWAction.h"
#include "model/Project.h"

namespace kavrodaw::model
{
/** Sends a bus's output to another bus, or to the master mix with the null id
    ("Set bus output"). The previous output is read on every perform. Fails, and
    changes nothing, for an unknown bus and for a route that would make a bus
    feed itself (the project refuses it with a warning).
*/
class SetBusOutputAction final : public DAWAction
{
public:
    SetBusOutputAction (Project& project, const juce::Uuid& busId, const juce::Uuid& outputBusId);

    bool perform() override;
    bool undo() override;

private:
    Project& project;
    juce::Uuid busId, newOutputId, oldOutputId;
};
} // namespace kavrodaw::model
