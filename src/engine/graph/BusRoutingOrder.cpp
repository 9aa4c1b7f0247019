#include "engine/graph/BusRoutingOrder.h"

#include "model/Bus.h"
#include "model/Project.h"

namespace kavrodaw
{
namespace
{
    const model::Bus* findBus (const model::Project& project, const juce::Uuid& id)
    {
        for (const auto& b : project.getBuses())
            if (b != nullptr && b->getId() == id)
                return b.get();
        return nullptr;
    }
} // namespace

BusRouting BusRoutingOrder::compute (const model::Project& project, const std::vector<juce::Uuid>& busIds)
{
    const int n = (int) busIds.size();
    BusRouting routing;
    routing.outputIndex.assign ((size_t) n, -1);

    for (int b = 0; b < n; ++b)
    {
        const auto* bus = findBus (project, busIds[(size_t) b]);
        if (bus == nullptr)
            continue;

        const auto out = bus->getRouting().getOutputBusId();
        for (int j = 0; j < n; ++j)
            if (j != b && busIds[(size_t) j] == out)
            {
                routing.outputIndex[(size_t) b] = j;
                break;
            }
    }

    // Each bus feeds at most one other, so a cycle shows up as a walk that returns
    // to a bus it has already passed; the bus that closes it goes to the master.
    for (int b = 0; b < n; ++b)
    {
        std::vector<bool> onPath ((size_t) n, false);
        int current = b;
        while (current >= 0)
        {
            onPath[(size_t) current] = true;
            const int next = routing.outputIndex[(size_t) current];
            if (next >= 0 && onPath[(size_t) next])
            {
                routing.outputIndex[(size_t) current] = -1;
                break;
            }
            current = next;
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

bool BusRoutingOrder::wouldCreateCycle (const model::Project& project, const juce::Uuid& busId, const juce::Uuid& newOutput)
{
    if (newOutput.isNull())
        return false;
    if (newOutput == busId)
        return true;

    auto current = newOutput;
    for (size_t hops = 0; hops <= project.getBuses().size() && ! current.isNull(); ++hops)
    {
        if (current == busId)
            return true;

        const auto* bus = findBus (project, current);
        if (bus == nullptr)
            return false;

        current = bus->getRouting().getOutputBusId();
    }

    return false;
}
} // namespace kavrodaw
