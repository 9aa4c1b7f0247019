#include "model/Project.h"

#include "app/Logger.h"

#include <set>

namespace kavrodaw::model
{
namespace
{
constexpr int maxReportedFolderDepth = 4;
constexpr int nestingLimit = 4;
} // namespace

//==============================================================================
// Ancestry walks go up the parent links, at most one step per track, so even a
// damaged hierarchy ends.

bool Project::isDescendantOf (const juce::Uuid& trackId, const juce::Uuid& ancestorId) const
{
    const auto* current = getTrack (trackId);
    for (int steps = 0; current != nullptr && current->hasParent() && steps < getNumTracks(); ++steps)
    {
        const auto parentId = current->getParentTrackId();
        if (parentId == ancestorId)
            return true;

        current = getTrack (parentId);
    }
    return false;
}

int Project::getFolderDepth (const juce::Uuid& trackId) const
{
    int depth = 0;
    const auto* current = getTrack (trackId);
    while (depth < maxReportedFolderDepth && current != nullptr && current->hasParent())
    {
        ++depth;
        current = getTrack (current->getParentTrackId());
    }
    return depth;
}

bool Project::isTrackVisibleInHierarchy (const juce::Uuid& trackId) const
{
    const auto* track = getTrack (trackId);
    if (track == nullptr)
        return false;

    auto parentId = track->getParentTrackId();
    for (int steps = 0; ! parentId.isNull() && steps < getNumTracks(); ++steps)
    {
        const auto* parent = getTrack (parentId);
        if (parent == nullptr)
            break;

        if (parent->isFolderTrack() && parent->isFolderCollapsed())
            return false;

        parentId = parent->getParentTrackId();
    }
    return true;
}

//==============================================================================
// Subtree walks go down the child lists and visit each id once.

juce::Array<juce::Uuid> Project::collectSubtreeIds (const juce::Uuid& folderId) const
{
    juce::Array<juce::Uuid> recorded;
    std::set<juce::String> seen;
    std::vector<juce::Uuid> stack { folderId };

    while (! stack.empty())
    {
        const auto id = stack.back();
        stack.pop_back();

        if (! seen.insert (id.toString()).second)
            continue;

        recorded.add (id);
        if (const auto* t = getTrack (id))
            for (const auto& childId : t->getChildTrackIds())
                stack.push_back (childId);
    }
    return recorded;
}

std::vector<Track*> Project::getChildTracks (const juce::Uuid& folderId) const
{
    std::vector<Track*> result;
    if (const auto* folder = getTrack (folderId))
        for (const auto& childId : folder->getChildTrackIds())
            if (auto* child = const_cast<Project*> (this)->getTrack (childId))
                result.push_back (child);

    return result;
}

std::vector<Track*> Project::getAllDescendantTracks (const juce::Uuid& folderId) const
{
    std::vector<Track*> result;
    const auto* folder = getTrack (folderId);
    if (folder == nullptr)
        return result;

    std::set<juce::String> seen { folderId.toString() };
    std::vector<juce::Uuid> stack (folder->getChildTrackIds().begin(), folder->getChildTrackIds().end());

    while (! stack.empty())
    {
        const auto id = stack.back();
        stack.pop_back();

        if (! seen.insert (id.toString()).second)
            continue;

        if (auto* t = const_cast<Project*> (this)->getTrack (id))
        {
            if (! t->isFolderTrack())
                result.push_back (t);

            for (const auto& childId : t->getChildTrackIds())
                stack.push_back (childId);
        }
    }
    return result;
}

std::vector<Track*> Project::getTopLevelTracks() const
{
    std::vector<Track*> result;
    for (const auto& t : tracks)
        if (! t->hasParent())
            result.push_back (t.get());

    return result;
}

std::vector<Track*> Project::getFolderTracks() const
{
    return getTracksByType (TrackType::folder);
}

bool Project::canNestInFolder (const juce::Uuid& trackId, const juce::Uuid& folderId) const
{
    const auto* moved = getTrack (trackId);
    const auto* folder = getTrack (folderId);
    if (moved == nullptr || folder == nullptr || ! folder->isFolderTrack())
        return false;

    const int d = getFolderDepth (folderId);
    int s = 0;

    if (moved->isFolderTrack())
    {
        std::set<juce::String> seen;
        std::vector<juce::Uuid> stack { trackId };
        while (! stack.empty())
        {
            const auto id = stack.back();
            stack.pop_back();
            if (! seen.insert (id.toString()).second)
                continue;

            const auto* t = getTrack (id);
            if (t == nullptr)
                continue;

            for (const auto& childId : t->getChildTrackIds())
            {
                const auto* child = getTrack (childId);
                if (child == nullptr)
                    continue;

                int steps = 0;
                const auto* walker = child;
                while (walker != nullptr && walker->hasParent() && steps <= getNumTracks())
                {
                    ++steps;
                    if (walker->getParentTrackId() == trackId)
                        break;
                    walker = getTrack (walker->getParentTrackId());
                }

                s = std::max (s, steps);
                if (child->isFolderTrack())
                    stack.push_back (childId);
            }
        }
    }

    const int f = moved->isFolderTrack() ? 1 : 0;
    return d + 1 + s + f < nestingLimit;
}

bool Project::addTrackToFolder (const juce::Uuid& trackId, const juce::Uuid& folderId)
{
    auto* track = getTrack (trackId);
    auto* folder = getTrack (folderId);
    if (track == nullptr || folder == nullptr || ! folder->isFolderTrack() || trackId == folderId)
        return false;

    if (isDescendantOf (folderId, trackId))
    {
        Logger::warning ("addTrackToFolder: target folder is a descendant of track (would create cycle)");
        return false;
    }

    if (! canNestInFolder (trackId, folderId))
        return false;

    if (track->hasParent())
        if (auto* oldParent = getTrack (track->getParentTrackId()))
            oldParent->removeChildTrackId (trackId);

    track->setParentTrackId (folderId);
    folder->addChildTrackId (trackId);
    reorderTrackAfterFolder (trackId, folderId);
    notifyStructureChanged();
    markDirty();
    return true;
}

bool Project::removeTrackFromFolder (const juce::Uuid& trackId)
{
    auto* track = getTrack (trackId);
    if (track == nullptr || ! track->hasParent())
        return false;

    if (auto* parent = getTrack (track->getParentTrackId()))
        parent->removeChildTrackId (trackId);

    track->setParentTrackId (juce::Uuid::null());
    notifyStructureChanged();
    markDirty();
    return true;
}

bool Project::removeFolderPromoteChildren (const juce::Uuid& folderId)
{
    auto* folder = getTrack (folderId);
    if (folder == nullptr || ! folder->isFolderTrack())
        return false;

    const auto parentId = folder->getParentTrackId();
    auto* parent = parentId.isNull() ? nullptr : getTrack (parentId);
    const auto children = folder->getChildTrackIds();

    for (const auto& childId : children)
    {
        if (auto* child = getTrack (childId))
        {
            child->setParentTrackId (parentId);
            if (parent != nullptr)
                parent->addChildTrackId (childId);
        }
    }

    if (parent != nullptr)
        parent->removeChildTrackId (folderId);

    folder->clearChildTrackIds();
    removeTrack (folderId);
    return true;
}

bool Project::removeFolderAndChildren (const juce::Uuid& folderId)
{
    auto* folder = getTrack (folderId);
    if (folder == nullptr || ! folder->isFolderTrack())
        return false;

    auto recorded = collectSubtreeIds (folderId);
    std::reverse (recorded.begin(), recorded.end());

    if (folder->hasParent())
        if (auto* parent = getTrack (folder->getParentTrackId()))
            parent->removeChildTrackId (folderId);

    beginStructureBatch();
    for (const auto& id : recorded)
        removeTrack (id);
    endStructureBatch();
    return true;
}

//==============================================================================
void Project::reorderTrackAfterFolder (const juce::Uuid& trackId, const juce::Uuid& folderId)
{
    if (tracks.empty())
        return;

    int folderPos = -1, trackPos = -1;
    for (int i = 0; i < (int) tracks.size(); ++i)
    {
        if (tracks[(size_t) i]->getId() == folderId)
            folderPos = i;
        if (tracks[(size_t) i]->getId() == trackId)
            trackPos = i;
    }

    if (folderPos < 0 || trackPos < 0)
        return;

    int blockEnd = folderPos;
    for (int i = folderPos + 1; i < (int) tracks.size(); ++i)
    {
        const auto& id = tracks[(size_t) i]->getId();
        if (id == trackId || isDescendantOf (id, trackId))
            continue;

        if (isDescendantOf (id, folderId))
        {
            blockEnd = i;
            continue;
        }

        break;
    }

    std::vector<int> toMove { trackPos };
    if (tracks[(size_t) trackPos]->isFolderTrack())
        for (int i = 0; i < (int) tracks.size(); ++i)
            if (i != trackPos && isDescendantOf (tracks[(size_t) i]->getId(), trackId))
                toMove.push_back (i);

    std::sort (toMove.begin(), toMove.end());

    if (toMove.size() == 1)
    {
        if (trackPos == blockEnd || trackPos == blockEnd + 1)
            return;

        auto track = std::move (tracks[(size_t) trackPos]);
        tracks.erase (tracks.begin() + trackPos);
        int insertAt = blockEnd + 1;
        if (trackPos < blockEnd)
            --insertAt;

        insertAt = juce::jlimit (0, (int) tracks.size(), insertAt);
        tracks.insert (tracks.begin() + insertAt, std::move (track));
        reindexTracks();
        return;
    }

    std::vector<std::unique_ptr<Track>> taken;
    for (auto it = toMove.rbegin(); it != toMove.rend(); ++it)
    {
        taken.insert (taken.begin(), std::move (tracks[(size_t) *it]));
        tracks.erase (tracks.begin() + *it);
    }

    int newFolderPos = -1;
    for (int i = 0; i < (int) tracks.size(); ++i)
    {
        if (tracks[(size_t) i]->getId() == folderId)
        {
            newFolderPos = i;
            break;
        }
    }

    if (newFolderPos < 0)
        newFolderPos = (int) tracks.size() - 1;

    int insertAt = newFolderPos + 1;
    while (insertAt < (int) tracks.size() && isDescendantOf (tracks[(size_t) insertAt]->getId(), folderId))
        ++insertAt;

    insertAt = juce::jlimit (0, (int) tracks.size(), insertAt);
    for (auto& t : taken)
        tracks.insert (tracks.begin() + insertAt++, std::move (t));

    reindexTracks();
}

void Project::moveTrackWithDescendants (int from, int to)
{
    if (from < 0 || from >= (int) tracks.size())
        return;

    const auto folderId = tracks[(size_t) from]->getId();
    int blockEnd = from + 1;
    if (tracks[(size_t) from]->isFolderTrack())
        while (blockEnd < (int) tracks.size() && isDescendantOf (tracks[(size_t) blockEnd]->getId(), folderId))
            ++blockEnd;

    std::vector<std::unique_ptr<Track>> block;
    for (int i = from; i < blockEnd; ++i)
        block.push_back (std::move (tracks[(size_t) i]));

    tracks.erase (tracks.begin() + from, tracks.begin() + blockEnd);
    to = juce::jlimit (0, (int) tracks.size(), to);

    for (auto& t : block)
        tracks.insert (tracks.begin() + to++, std::move (t));

    reindexTracks();
    notifyStructureChanged();
    markDirty();
}
} // namespace kavrodaw::model
