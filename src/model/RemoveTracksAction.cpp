#include "model/RemoveTracksAction.h"

namespace kavrodaw::model
{
RemoveTracksAction::RemoveTracksAction (Project& p, std::vector<juce::Uuid> trackIds)
    : DAWAction (trackIds.size() > 1 ? "Delete tracks" : "Delete track"), project (p), ids (std::move (trackIds))
{
}

bool RemoveTracksAction::perform()
{
    removed.clear();
    project.beginStructureBatch();

    for (const auto& id : ids)
    {
        const auto* track = project.getTrack (id);
        if (track == nullptr)
            continue;

        Removed r;
        r.id = id;
        r.index = track->getIndex();
        r.parentId = track->getParentTrackId();

        if (const auto* parent = r.parentId.isNull() ? nullptr : project.getTrack (r.parentId))
            r.parentChildOrder = parent->getChildTrackIds();

        if (project.removeTrack (id))
            removed.push_back (std::move (r));
    }

    project.endStructureBatch();
    return ! removed.empty();
}

bool RemoveTracksAction::undo()
{
    if (removed.empty())
        return false;

    project.beginStructureBatch();
    bool allBack = true;

    // Last removed first: each track goes back into the list exactly as it was
    // just before its own removal.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
    {
        auto retired = project.takeRetiredTrack (it->id);
        if (retired == nullptr)
        {
            allBack = false;
            continue;
        }

        auto* track = project.insertTrack (std::move (retired), it->index);

        if (auto* parent = it->parentId.isNull() ? nullptr : project.getTrack (it->parentId))
        {
            parent->clearChildTrackIds();
            for (const auto& childId : it->parentChildOrder)
                parent->addChildTrackId (childId);

            track->setParentTrackId (it->parentId);
        }
        else
        {
            track->setParentTrackId (juce::Uuid::null());
        }

        for (const auto& childId : track->getChildTrackIds())
            if (auto* child = project.getTrack (childId); child != nullptr && ! child->hasParent())
                child->setParentTrackId (track->getId());
    }

    project.endStructureBatch();
    removed.clear();
    return allBack;
}

std::vector<juce::Uuid> RemoveTracksAction::getRemovedTrackIds() const
{
    std::vector<juce::Uuid> result;
    for (const auto& r : removed)
        result.push_back (r.id);
    return result;
}
} // namespace kavrodaw::model
