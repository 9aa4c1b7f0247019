#include "model/FolderActions.h"

#include "app/Logger.h"

namespace kavrodaw::model
{
namespace
{
void setChildList (Track& folder, const std::vector<juce::Uuid>& ids)
{
    folder.clearChildTrackIds();
    for (const auto& id : ids)
        folder.addChildTrackId (id);
}

/** The child list of the track with this id; empty when there is none. */
std::vector<juce::Uuid> childIdsOf (Project& project, const juce::Uuid& trackId)
{
    if (auto* track = project.getTrack (trackId))
        return track->getChildTrackIds();
    return {};
}

/** The end of a folder removal's undo: gives the former parent its child list back
    and closes the structure batch the undo opened. */
void finishFolderRestore (Project& project, const juce::Uuid& parentId, const std::vector<juce::Uuid>& parentChildIds)
{
    if (auto* parent = project.getTrack (parentId))
        setChildList (*parent, parentChildIds);

    project.notifyStructureChanged();
    project.endStructureBatch();
    project.markDirty();
}

/** Sets a track's collapsed flag and tells the listeners; the former flag goes to previous. */
bool setCollapsed (Project& project, const juce::Uuid& trackId, bool collapsed, bool* previous)
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return false;

    if (previous != nullptr)
        *previous = track->isFolderCollapsed();

    track->setFolderCollapsed (collapsed);
    project.markDirty();
    project.sendChangeMessage();
    return true;
}
} // namespace

//==============================================================================
MoveTrackToFolderAction::MoveTrackToFolderAction (Project& p, juce::Uuid track, juce::Uuid folder)
    : DAWAction ("Move track to folder"), project (p), trackId (track), folderId (folder)
{
}

EditTargets MoveTrackToFolderAction::getTargets() const
{
    auto targets = EditTargets::parts().trackList().trackSettings (trackId);
    if (! folderId.isNull())
        targets.trackSettings (folderId);
    if (const auto* track = project.getTrack (trackId); track != nullptr && track->hasParent())
        targets.trackSettings (track->getParentTrackId());
    if (! formerParentId.isNull())
        targets.trackSettings (formerParentId);
    return targets;
}

bool MoveTrackToFolderAction::perform()
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return false;

    if (! captured)
    {
        formerParentId = track->getParentTrackId();
        formerIndex = track->getIndex();
        captured = true;
    }

    if (! folderId.isNull())
        return project.addTrackToFolder (trackId, folderId);

    Logger::info ("MoveTrackToFolderAction::perform -- removing from folder");
    const bool result = project.removeTrackFromFolder (trackId);
    Logger::info (juce::String ("MoveTrackToFolderAction::perform -- result=") + (result ? "true" : "false"));
    return result;
}

bool MoveTrackToFolderAction::undo()
{
    const bool ok = formerParentId.isNull() ? project.removeTrackFromFolder (trackId)
                                            : project.addTrackToFolder (trackId, formerParentId);
    if (! ok)
        return false;

    if (auto* track = project.getTrack (trackId); track != nullptr && formerIndex >= 0 && track->getIndex() != formerIndex)
        project.moveTrack (track->getIndex(), formerIndex);

    return true;
}

//==============================================================================
RemoveFolderPromoteAction::RemoveFolderPromoteAction (Project& p, juce::Uuid folder)
    : DAWAction ("Remove folder (promote children)"), project (p), folderId (folder)
{
}

bool RemoveFolderPromoteAction::perform()
{
    auto* folder = project.getTrack (folderId);
    if (folder == nullptr || ! folder->isFolderTrack())
        return false;

    folderTree = folder->toValueTree().createCopy();
    formerParentId = folder->getParentTrackId();
    formerChildIds = folder->getChildTrackIds();
    formerIndex = folder->getIndex();
    formerParentChildIds = childIdsOf (project, formerParentId);

    return project.removeFolderPromoteChildren (folderId);
}

bool RemoveFolderPromoteAction::undo()
{
    if (! folderTree.isValid() || project.getTrack (folderId) != nullptr)
        return false;

    auto restored = Track::fromValueTree (folderTree);
    if (restored == nullptr)
        return false;

    restored->setParentTrackId (formerParentId);
    setChildList (*restored, formerChildIds);

    project.beginStructureBatch();
    auto* folder = project.insertTrack (std::move (restored), formerIndex);

    for (const auto& childId : formerChildIds)
    {
        if (auto* child = project.getTrack (childId))
        {
            if (auto* current = project.getTrack (child->getParentTrackId()); current != nullptr && current != folder)
                current->removeChildTrackId (childId);

            child->setParentTrackId (folderId);
        }
    }

    finishFolderRestore (project, formerParentId, formerParentChildIds);
    return true;
}

//==============================================================================
RemoveFolderAndChildrenAction::RemoveFolderAndChildrenAction (Project& p, juce::Uuid folder)
    : DAWAction ("Remove folder and children"), project (p), folderId (folder)
{
}

bool RemoveFolderAndChildrenAction::perform()
{
    auto* folder = project.getTrack (folderId);
    if (folder == nullptr || ! folder->isFolderTrack())
        return false;

    // Captured on every perform: a redo after an undo removes the same tracks,
    // which by then are the restored objects. A take still recording into one of them
    // ends into it before its copy is taken, so that the undo brings the take back too.
    captured.clear();
    const auto subtree = project.collectSubtreeIds (folderId);
    for (const auto& id : subtree)
        if (auto* t = project.getTrack (id))
            project.tellTrackAboutToBeRemoved (*t);
    for (const auto& id : subtree)
        if (const auto* t = project.getTrack (id))
            captured.push_back ({ id, t->getIndex(), t->toValueTree().createCopy() });

    formerParentId = folder->getParentTrackId();
    formerParentChildIds = childIdsOf (project, formerParentId);

    return project.removeFolderAndChildren (folderId);
}

bool RemoveFolderAndChildrenAction::undo()
{
    if (captured.empty())
        return false;

    for (const auto& c : captured)
        if (project.getTrack (c.id) != nullptr)
            return false;

    // Inserting in ascending former index puts every track back where it stood.
    auto ordered = captured;
    std::sort (ordered.begin(), ordered.end(), [] (const auto& a, const auto& b) { return a.index < b.index; });

    project.beginStructureBatch();
    for (const auto& c : ordered)
        if (auto track = Track::fromValueTree (c.tree))
            project.insertTrack (std::move (track), c.index);

    finishFolderRestore (project, formerParentId, formerParentChildIds);
    return true;
}

//==============================================================================
SetFolderCollapsedAction::SetFolderCollapsedAction (Project& p, juce::Uuid folder, bool collapsed)
    : DAWAction ("Toggle folder collapse"), project (p), folderId (folder), newCollapsed (collapsed)
{
}

bool SetFolderCollapsedAction::perform()
{
    return setCollapsed (project, folderId, newCollapsed, &oldCollapsed);
}

bool SetFolderCollapsedAction::undo()
{
    return setCollapsed (project, folderId, oldCollapsed, nullptr);
}

//==============================================================================
SetFolderSummingAction::SetFolderSummingAction (Project& p, Track& t, FolderSummingMode mode)
    : DAWAction ("Set folder summing mode"), project (p), track (t), newMode (mode)
{
}

bool SetFolderSummingAction::perform()
{
    oldMode = track.getFolderSummingMode();
    track.setFolderSummingMode (newMode);
    project.markDirty();
    project.sendChangeMessage();
    return true;
}

bool SetFolderSummingAction::undo()
{
    track.setFolderSummingMode (oldMode);
    project.markDirty();
    project.sendChangeMessage();
    return true;
}

//==============================================================================
MoveFolderAction::MoveFolderAction (Project& p, int from, int to) : DAWAction ("Move folder"), project (p), fromIndex (from), toIndex (to) {}

bool MoveFolderAction::perform()
{
    if (! captured)
    {
        if (const auto* folder = project.getTrackByIndex (fromIndex); folder != nullptr && folder->isFolderTrack())
        {
            blockSize = 1;
            while (const auto* next = project.getTrackByIndex (fromIndex + blockSize))
            {
                if (! project.isDescendantOf (next->getId(), folder->getId()))
                    break;
                ++blockSize;
            }
        }
        captured = true;
    }

    project.moveTrackWithDescendants (fromIndex, toIndex);
    return true;
}

bool MoveFolderAction::undo()
{
    const int start = juce::jlimit (0, juce::jmax (0, project.getNumTracks() - blockSize), toIndex);
    project.moveTrackWithDescendants (start, fromIndex);
    return true;
}
} // namespace kavrodaw::model
