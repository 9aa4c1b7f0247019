#include "model/Project.h"

#include "model/NameRule.h"

namespace kavrodaw::model
{
std::unique_ptr<Track> Project::takeRetiredTrack (const juce::Uuid& id)
{
    if (id.isNull() || getTrack (id) != nullptr)
        return nullptr;

    for (auto it = retiredTracks.rbegin(); it != retiredTracks.rend(); ++it)
    {
        if (*it != nullptr && (*it)->getId() == id)
        {
            auto track = std::move (*it);
            retiredTracks.erase (std::next (it).base());
            return track;
        }
    }

    return nullptr;
}

Bus* Project::insertBus (std::unique_ptr<Bus> bus, int index)
{
    if (bus == nullptr || getBus (bus->getId()) != nullptr)
        return nullptr;

    // A bus coming back finds its name as it left it; a road that made a bus since may have given it.
    if (const auto name = NameRule::settled (*this, NameRule::Kind::bus, bus->getName(), {}, { bus->getId() }).name; name != bus->getName())
        bus->setName (name);

    auto* raw = bus.get();
    if (index >= 0 && index < (int) buses.size())
        buses.insert (buses.begin() + index, std::move (bus));
    else
        buses.push_back (std::move (bus));

    reindexBuses();
    sendChangeMessage();
    markDirty();
    return raw;
}

std::unique_ptr<Bus> Project::takeRetiredBus (const juce::Uuid& id)
{
    if (id.isNull() || getBus (id) != nullptr)
        return nullptr;

    for (auto it = retiredBuses.rbegin(); it != retiredBuses.rend(); ++it)
    {
        if (*it != nullptr && (*it)->getId() == id)
        {
            auto bus = std::move (*it);
            retiredBuses.erase (std::next (it).base());
            return bus;
        }
    }

    return nullptr;
}

int Project::indexOfBus (const juce::Uuid& id) const
{
    for (size_t i = 0; i < buses.size(); ++i)
        if (buses[i]->getId() == id)
            return (int) i;
    return -1;
}
} // namespace kavrodaw::model
