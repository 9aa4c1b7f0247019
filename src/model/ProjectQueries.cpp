#include "model/Project.h"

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
} // namespace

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
    const auto q = query.trim().toLowerCase();
    if (q.isEmpty())
        return nullptr;

    for (const auto& t : tracks)
        if (t->getName().toLowerCase() == q)
            return t.get();

    for (const auto& t : tracks)
        if (t->getName().toLowerCase().contains (q))
            return t.get();

    return nullptr;
}
} // namespace kavrodaw::model
