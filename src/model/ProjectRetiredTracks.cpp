#include "model/Project.h"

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
} // namespace kavrodaw::model
