#include "model/MarkerTrack.h"

#include "model/ModelIds.h"
#include "model/ModelValues.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kavrodaw::model
{
MarkerTrack::MarkerTrack() = default;

MarkerTrack::MarkerTrack (const juce::String& trackName) : name (NameText::clean (trackName)) {}

void MarkerTrack::sortMarkers()
{
    std::sort (markers.begin(), markers.end(),
               [] (const auto& a, const auto& b) { return a->getPositionInBeats() < b->getPositionInBeats(); });
}

Marker* MarkerTrack::addMarker (const juce::String& markerName, double position, juce::Colour colour)
{
    return addSection (markerName, position, 0.0, colour);
}

Marker* MarkerTrack::addSection (const juce::String& markerName, double start, double length, juce::Colour colour)
{
    auto marker = std::make_unique<Marker> (markerName, start, std::max (length, 0.0), colour);
    marker->setId (juce::Uuid());
    auto* raw = marker.get();
    markers.push_back (std::move (marker));
    sortMarkers();
    return raw;
}

Marker* MarkerTrack::addMarkerFromTree (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return nullptr;
    auto marker = std::make_unique<Marker> (Marker::fromValueTree (tree));
    // Lookups, moves and removals go by id: a marker without one, or with one the lane
    // already holds, would reach the wrong marker (or none), so it gets a fresh one.
    if (marker->getId().isNull() || findMarkerIndex (marker->getId()) >= 0)
        marker->setId (juce::Uuid());
    auto* raw = marker.get();
    markers.push_back (std::move (marker));
    sortMarkers();
    return raw;
}

bool MarkerTrack::removeMarker (juce::Uuid markerId)
{
    const auto index = findMarkerIndex (markerId);
    return index >= 0 && removeMarker (index);
}

bool MarkerTrack::removeMarker (int index)
{
    if (index < 0 || index >= getNumMarkers())
        return false;
    markers.erase (markers.begin() + index);
    return true;
}

int MarkerTrack::findMarkerIndex (juce::Uuid markerId) const
{
    for (size_t i = 0; i < markers.size(); ++i)
        if (markers[i]->getId() == markerId)
            return (int) i;
    return -1;
}

Marker* MarkerTrack::getMarker (juce::Uuid markerId) const
{
    return getMarker (findMarkerIndex (markerId));
}

Marker* MarkerTrack::getMarker (int index) const
{
    return index >= 0 && index < getNumMarkers() ? markers[(size_t) index].get() : nullptr;
}

int MarkerTrack::findMarkerIndexAt (double position, double tolerance) const
{
    for (size_t i = 0; i < markers.size(); ++i)
        if (std::abs (markers[i]->getPositionInBeats() - position) <= tolerance)
            return (int) i;
    return -1;
}

Marker* MarkerTrack::getMarkerAt (double position, double tolerance) const
{
    return getMarker (findMarkerIndexAt (position, tolerance));
}

Marker* MarkerTrack::getSectionAt (double beat) const
{
    for (const auto& m : markers)
        if (m->isSection() && m->getPositionInBeats() <= beat && beat < m->getEndInBeats())
            return m.get();
    return nullptr;
}

std::vector<Marker*> MarkerTrack::getMarkersInRange (const TimeRange& range) const
{
    std::vector<Marker*> out;
    for (const auto& m : markers)
        if (range.startBeat <= m->getPositionInBeats() && m->getPositionInBeats() <= range.endBeat)
            out.push_back (m.get());
    return out;
}

std::vector<Marker*> MarkerTrack::getSectionsInRange (double start, double end) const
{
    std::vector<Marker*> out;
    for (const auto& m : markers)
        if (m->isSection() && m->getPositionInBeats() < end && start < m->getEndInBeats())
            out.push_back (m.get());
    return out;
}

std::vector<Marker*> MarkerTrack::getSections() const
{
    std::vector<Marker*> out;
    for (const auto& m : markers)
        if (m->isSection())
            out.push_back (m.get());
    return out;
}

bool MarkerTrack::moveMarker (juce::Uuid markerId, double newPosition)
{
    return moveMarker (findMarkerIndex (markerId), newPosition);
}

bool MarkerTrack::moveMarker (int index, double newPosition)
{
    auto* m = getMarker (index);
    if (m == nullptr)
        return false;
    m->setPositionInBeats (newPosition);
    sortMarkers();
    return true;
}

bool MarkerTrack::resizeMarker (juce::Uuid markerId, double newLength)
{
    auto* m = getMarker (markerId);
    if (m == nullptr)
        return false;
    m->setLengthInBeats (std::max (newLength, 0.0));
    return true;
}

bool MarkerTrack::renameMarker (juce::Uuid markerId, const juce::String& newName)
{
    return renameMarker (findMarkerIndex (markerId), newName);
}

bool MarkerTrack::renameMarker (int index, const juce::String& newName)
{
    auto* m = getMarker (index);
    if (m == nullptr)
        return false;
    m->setName (newName);
    return true;
}

bool MarkerTrack::setMarkerColor (juce::Uuid markerId, juce::Colour colour)
{
    return setMarkerColor (findMarkerIndex (markerId), colour);
}

bool MarkerTrack::setMarkerColor (int index, juce::Colour colour)
{
    auto* m = getMarker (index);
    if (m == nullptr)
        return false;
    m->setColour (colour);
    return true;
}

bool MarkerTrack::reorderMarkers (const std::vector<juce::Uuid>& order)
{
    if (order.size() != markers.size())
        return false;

    std::vector<bool> placed (markers.size(), false);
    std::vector<size_t> sequence;
    sequence.reserve (order.size());
    for (const auto& wanted : order)
    {
        size_t found = markers.size();
        for (size_t i = 0; i < markers.size(); ++i)
        {
            if (! placed[i] && markers[i]->getId() == wanted)
            {
                found = i;
                break;
            }
        }
        if (found == markers.size())
            return false;
        placed[found] = true;
        sequence.push_back (found);
    }

    std::vector<std::unique_ptr<Marker>> rearranged;
    rearranged.reserve (markers.size());
    for (auto i : sequence)
        rearranged.push_back (std::move (markers[i]));
    markers = std::move (rearranged);
    return true;
}

juce::ValueTree MarkerTrack::toValueTree() const
{
    juce::ValueTree t (ids::MarkerTrack);
    t.setProperty (ids::id, id.toString(), nullptr);
    t.setProperty (ids::name, name, nullptr);
    t.setProperty (ids::visible, visible, nullptr);
    juce::ValueTree list (ids::Markers);
    for (const auto& m : markers)
        list.appendChild (m->toValueTree(), nullptr);
    t.appendChild (list, nullptr);
    return t;
}

std::unique_ptr<MarkerTrack> MarkerTrack::fromValueTree (const juce::ValueTree& t)
{
    IdRegistry registry;
    return fromValueTree (t, registry);
}

std::unique_ptr<MarkerTrack> MarkerTrack::fromValueTree (const juce::ValueTree& t, IdRegistry& registry)
{
    auto lane = std::make_unique<MarkerTrack> (values::readString (t, ids::name, "Markers"));
    lane->id = values::readUuid (t, ids::id);
    lane->visible = values::readBool (t, ids::visible, true);

    for (const auto& child : t.getChildWithName (ids::Markers))
    {
        auto marker = std::make_unique<Marker> (Marker::fromValueTree (child));
        // Lookups and removals go by id: a missing or repeated id would reach the wrong marker.
        marker->setId (registry.claim (marker->getId()));
        lane->markers.push_back (std::move (marker));
    }
    return lane;
}
} // namespace kavrodaw::model
