#pragma once

#include "engine/graph/GraphSnapshot.h"

namespace kavrodaw::model
{
class Project;
} // namespace kavrodaw::model

namespace kavrodaw
{
/** Orders the buses so that every bus runs before the bus it feeds.

    Each bus's output comes from the project (model::Project::getBusOutputsWithoutCycles),
    which sends an output that names no bus, the bus itself or the bus that closes
    a cycle to the master mix; routing that would form a cycle is refused where it
    is set (model::Project::setBusOutput). An output outside the given bus ids also
    goes to the master mix.
*/
struct BusRoutingOrder
{
    static BusRouting compute (const model::Project& project, const std::vector<juce::Uuid>& busIds);
};
} // namespace kavrodaw
