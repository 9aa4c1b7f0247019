#pragma once

#include "engine/graph/GraphSnapshot.h"

namespace kavrodaw::model
{
class Project;
} // namespace kavrodaw::model

namespace kavrodaw
{
/** Orders the buses so that every bus runs before the bus it feeds.

    The output of each bus is resolved against the graph's bus ids; an output that
    names no bus, or the bus itself, goes to the master mix. Routing that would form
    a cycle is refused where it is set (wouldCreateCycle); a cycle found in a loaded
    project is broken by sending the bus that closes it to the master mix.
*/
struct BusRoutingOrder
{
    static BusRouting compute (const model::Project& project, const std::vector<juce::Uuid>& busIds);

    /** Whether routing the bus to newOutput would make a bus feed itself, directly
        or through other buses.
    */
    static bool wouldCreateCycle (const model::Project& project, const juce::Uuid& busId, const juce::Uuid& newOutput);
};
} // namespace kavrodaw
