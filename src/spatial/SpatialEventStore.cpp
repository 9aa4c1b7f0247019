#include "spatial/SpatialEventStore.h"

#include <algorithm>

namespace kavrodaw::spatial
{
void SpatialEventStore::addEvent (const SpatialEvent& event)
{
    JUCE_ASSERT_MESSAGE_THREAD
    events.push_back (event);
    if ((int) events.size() > capacity)
        events.erase (events.begin(), events.end() - capacity);
    for (const auto& entry : callbacks)
        if (entry.second)
            entry.second (event);
}

int SpatialEventStore::addUICallback (Callback callback)
{
    const int id = nextCallbackId++;
    callbacks.emplace_back (id, std::move (callback));
    return id;
}

void SpatialEventStore::removeUICallback (int id)
{
    callbacks.erase (std::remove_if (callbacks.begin(), callbacks.end(), [id] (const auto& entry) { return entry.first == id; }),
                     callbacks.end());
}

void SpatialEventStore::clear()
{
    events.clear();
}
} // namespace kavrodaw::spatial
