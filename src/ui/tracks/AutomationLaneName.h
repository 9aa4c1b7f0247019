#pragma once

#include "model/AutomationTarget.h"
#include "model/Track.h"

namespace kavrodaw::ui
{
/** What a lane's label says after its parameter's name about the insert the lane drives, so
    that the track list's header and the arrangement's lane read alike: " (insert removed)"
    when the track no longer holds that insert (or the lane names none), " (<plug-in>, slot N)"
    (N as the automation menu counts slots) when another insert of the track has a plug-in of
    that name, nothing otherwise and for a lane on anything but an insert's parameter. */
[[nodiscard]] juce::String automationLaneInsertNote (const model::Track& track, const model::AutomationTarget& target);
} // namespace kavrodaw::ui
