#include "model/Project.h"

#include "app/NameText.h"

namespace kavrodaw::model
{
namespace
{
template <typename Predicate>
std::vector<Track*> collectTracks (const std::vector<std::unique_ptr<Track>>& tracks, Predicate&& predicate)
{
    std::vector<Track*> result;
    for (const auto& t : tracks)
        if (predicate (*t))
            result.push_back (t.get());

    return result;
}

/** Follows bus outputs (list indices, -1 for the master mix) from start and tells
    whether the walk arrives at target. Bounded by the bus count, so routing that
    already loops ends the walk.
*/
template <typename NextOf>
bool busWalkReaches (int start, int target, size_t numBuses, NextOf&& nextOf)
{
    int current = start;
    for (size_t hops = 0; hops <= numBuses && current >= 0; ++hops)
    {
        if (current == target)
            return true;
        current = nextOf (current);
    }
    return false;
}

int busIndexOf (const std::vector<std::unique_ptr<Bus>>& buses, const juce::Uuid& id)
{
    if (id.isNull())
        return -1;

    for (size_t i = 0; i < buses.size(); ++i)
        if (buses[i]->getId() == id)
            return (int) i;

    return -1;
}
} // namespace

bool Project::wouldCreateBusCycle (const juce::Uuid& busId, const juce::Uuid& newOutputId) const
{
    if (newOutputId.isNull())
        return false;
    if (newOutputId == busId)
        return true;

    const int bus = busIndexOf (buses, busId);
    const int output = busIndexOf (buses, newOutputId);
    if (bus < 0 || output < 0)
        return false;

    return busWalkReaches (output, bus, buses.size(), [this] (int i)
    {
        return busIndexOf (buses, buses[(size_t) i]->getRouting().getOutputBusId());
    });
}

std::vector<juce::Uuid> Project::getBusOutputsWithoutCycles() const
{
    // Outputs are taken in list order; one that would lead back to its own bus
    // through those already taken closes a cycle and goes to the master mix.
    std::vector<int> next (buses.size(), -1);
    for (size_t i = 0; i < buses.size(); ++i)
    {
        const int output = busIndexOf (buses, buses[i]->getRouting().getOutputBusId());
        if (output < 0 || output == (int) i)
            continue;

        if (! busWalkReaches (output, (int) i, buses.size(), [&next] (int b) { return next[(size_t) b]; }))
            next[i] = output;
    }

    std::vector<juce::Uuid> outputs;
    outputs.reserve (buses.size());
    for (const int n : next)
        outputs.push_back (n >= 0 ? buses[(size_t) n]->getId() : juce::Uuid::null());
    return outputs;
}

std::vector<Track*> Project::getTracksByType (TrackType type) const
{
    return collectTracks (tracks, [type] (const Track& t) { return t.getType() == type; });
}

std::vector<Track*> Project::getInstrumentTracks() const
{
    return getTracksByType (TrackType::instrument);
}

std::vector<Track*> Project::getMidiTracks() const
{
    return getTracksByType (TrackType::midi);
}

std::vector<Track*> Project::getDrumTracks() const
{
    return collectTracks (tracks, [] (const Track& t) { return t.isInstrumentTrack() && t.getDrumMap().has_value(); });
}

std::vector<Track*> Project::getMutedTracks() const
{
    return collectTracks (tracks, [] (const Track& t) { return t.isMuted(); });
}

std::vector<Track*> Project::getArmedTracks() const
{
    return collectTracks (tracks, [] (const Track& t) { return t.isArmed(); });
}

std::vector<Track*> Project::getSoloedTracks() const
{
    return collectTracks (tracks, [] (const Track& t) { return t.isSoloed(); });
}

std::vector<Track*> Project::getTracksRoutedToBus (const juce::Uuid& busId) const
{
    return collectTracks (tracks, [&] (const Track& t) { return t.getRouting().getOutputBusId() == busId; });
}

bool Project::hasAnySoloedTracks() const
{
    return std::any_of (tracks.begin(), tracks.end(), [] (const auto& t) { return t->isSoloed(); });
}

bool Project::shouldTrackBeAudible (const juce::Uuid& trackId) const
{
    const auto* track = getTrack (trackId);
    if (track == nullptr || track->isMuted())
        return false;

    // Bounded by the track count, so a damaged hierarchy cannot loop forever.
    auto parentId = track->getParentTrackId();
    for (int steps = 0; steps < getNumTracks() && ! parentId.isNull(); ++steps)
    {
        const auto* folder = getTrack (parentId);
        if (folder == nullptr)
            break;

        if (folder->isMuted())
            return false;

        parentId = folder->getParentTrackId();
    }

    if (! hasAnySoloedTracks())
        return true;

    return track->isSoloed();
}

double Project::getProjectLengthInBeats() const
{
    double length = 0.0;
    for (const auto& t : tracks)
        for (const auto& c : t->getClips())
            length = std::max (length, c->getRange().endBeat);

    if (markerTrack != nullptr)
        for (const auto& m : markerTrack->getMarkers())
            length = std::max (length, m->getPositionInBeats());

    return length;
}

Track* Project::findTrackByFuzzyName (const juce::String& query) const
{
    // A blank query names no track (an assistant request with an empty name
    // must never edit the first track).
    const auto q = NameText::key (query);
    if (q.isEmpty())
        return nullptr;

    for (const auto& t : tracks)
        if (NameText::key (t->getName()) == q)
            return t.get();

    for (const auto& t : tracks)
        if (t->getName().toLowerCase().contains (q))
            return t.get();

    return nullptr;
}
} // namespace kavrodaw::model
