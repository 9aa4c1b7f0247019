#pragma once

#include "spatial/SpatialEvent.h"

#include <functional>
#include <utility>
#include <vector>

namespace kavrodaw::spatial
{
/** The newest 500 spatial debug events, oldest first, with callbacks called on every add.

    Message thread only, without locks. Callbacks run synchronously inside addEvent,
    in registration order, after the event is stored; a callback must not register or
    unregister callbacks on the same store. Ids increase from 0 and are never reused.
*/
class SpatialEventStore final
{
public:
    static constexpr int capacity = 500;
    using Callback = std::function<void (const SpatialEvent&)>;

    SpatialEventStore() = default;

    void addEvent (const SpatialEvent& event);
    int addUICallback (Callback callback);
    void removeUICallback (int id);
    /** Removes every event; callbacks stay registered and the ids keep counting. */
    void clear();
    const std::vector<SpatialEvent>& getEvents() const noexcept { return events; }

private:
    std::vector<SpatialEvent> events;
    std::vector<std::pair<int, Callback>> callbacks;
    int nextCallbackId = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpatialEventStore)
};
} // namespace kavrodaw::spatial
