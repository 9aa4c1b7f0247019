#include "engine/graph/BusRoutingOrder.h"

#include "model/Bus.h"
#include "model/Project.h"

namespace kavrodaw
{
BusRouting BusRoutingOrder::compute (const model::Project& project, const std::vector<juce::Uuid>& busIds)
{
    const int n = (int) busIds.size();
    BusRouting routing;
    routing.outputIndex.assign ((size_t) n, -1);

    // The project resolves each bus's output, with any cycle already broken; an
    // output outside this graph's buses goes to the master mix.
    const auto& buses = project.getBuses();
    const auto outputs = project.getBusOutputsWithoutCycles();

    for (int b = 0; b < n; ++b)
    {
        auto out = juce::Uuid::null();
        for (size_t k = 0; k < buses.size() && k < outputs.size(); ++k)
            if (buses[k] != nullptr && buses[k]->getId() == busIds[(size_t) b])
            {
                out = outputs[k];
                break;
            }

        if (out.isNull())
            continue;

        for (int j = 0; j < n; ++j)
            if (j != b && busIds[(size_t) j] == out)
            {
                routing.outputIndex[(size_t) b] = j;
                break;
            }
    }

    std::vector<int> pending ((size_t) n, 0);
    for (int b = 0; b < n; ++b)
        if (routing.outputIndex[(size_t) b] >= 0)
            ++pending[(size_t) routing.outputIndex[(size_t) b]];

    std::vector<bool> done ((size_t) n, false);
    routing.order.reserve ((size_t) n);

    // Project order among the buses that are ready.
    while ((int) routing.order.size() < n)
    {
        int chosen = -1;
        for (int b = 0; b < n && chosen < 0; ++b)
            if (! done[(size_t) b] && pending[(size_t) b] == 0)
                chosen = b;

        if (chosen < 0)
            break;

        done[(size_t) chosen] = true;
        routing.order.push_back (chosen);
        if (const int out = routing.outputIndex[(size_t) chosen]; out >= 0)
            --pending[(size_t) out];
    }

    return routing;
}
} // namespace kavrodaw
