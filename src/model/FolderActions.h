#pragma once

#include "model/DAWAction.h"
#include "model/Project.h"

#include <vector>

namespace kavrodaw::model
{
/** Puts a track into a folder, or takes it out for a null folder ("Move track to folder"). */
class MoveTrackToFolderAction final : public DAWAction
{
public:
    MoveTrackToFolderAction (Project& project, juce::Uuid trackId, juce::Uuid folderId);
    bool perform() override;
    bool undo() override;
    /** The track's, the folder's and its present parent's settings (parent and child lists),
        and the track order (a track put in a folder moves below it). */
    EditTargets getTargets() const override;

private:
    Project& project;
    juce::Uuid trackId, folderId, formerParentId;
    int formerIndex = -1;
    bool captured = false;
};

/** Removes a folder and makes its children children of the enclosing folder
    ("Remove folder (promote children)"). Undo brings the same folder track back
    whole (same id, clips, plug-in states, mixer state) at its former place.
*/
class RemoveFolderPromoteAction final : public DAWAction
{
public:
    RemoveFolderPromoteAction (Project& project, juce::Uuid folderId);
    bool perform() override;
    bool undo() override;
    /** The track list: the folder goes out of it whenever the removal changes anything. */
    EditTargets getTargets() const override { return EditTargets::parts().trackList(); }

private:
    Project& project;
    juce::Uuid folderId, formerParentId;
    juce::ValueTree folderTree;
    std::vector<juce::Uuid> formerChildIds, formerParentChildIds;
    int formerIndex = -1;
};

/** Removes a folder with every track below it ("Remove folder and children").
    Undo rebuilds each track whole from the tree captured before the removal,
    with its id, at its former position, and restores the enclosing folder's
    child order. A take still recording into one of the tracks ends into it before
    the tree is captured: it leaves and comes back with its track.
*/
class RemoveFolderAndChildrenAction final : public DAWAction
{
public:
    RemoveFolderAndChildrenAction (Project& project, juce::Uuid folderId);
    bool perform() override;
    bool undo() override;
    /** The track list: the folder and the tracks below it go out of it. */
    EditTargets getTargets() const override { return EditTargets::parts().trackList(); }

private:
    struct CapturedTrack
    {
        juce::Uuid id;
        int index = -1;
        juce::ValueTree tree;
    };

    Project& project;
    juce::Uuid folderId, formerParentId;
    std::vector<CapturedTrack> captured;
    std::vector<juce::Uuid> formerParentChildIds;
};

/** Collapses or expands a folder ("Toggle folder collapse"). */
class SetFolderCollapsedAction final : public DAWAction
{
public:
    SetFolderCollapsedAction (Project& project, juce::Uuid folderId, bool collapsed);
    bool perform() override;
    bool undo() override;
    /** The folder's settings. */
    EditTargets getTargets() const override { return EditTargets::parts().trackSettings (folderId); }

private:
    Project& project;
    juce::Uuid folderId;
    bool newCollapsed, oldCollapsed = false;
};

/** Sets a folder's summing mode ("Set folder summing mode"). The track is held
    by reference; removed tracks stay alive in the project's retired list.
*/
class SetFolderSummingAction final : public DAWAction
{
public:
    SetFolderSummingAction (Project& project, Track& track, FolderSummingMode mode);
    bool perform() override;
    bool undo() override;
    /** The folder's settings. */
    EditTargets getTargets() const override { return EditTargets::parts().trackSettings (track.getId()); }

private:
    Project& project;
    Track& track;
    FolderSummingMode newMode, oldMode = FolderSummingMode::none;
};

/** Moves a folder block (the folder and the run of its descendants below it) ("Move folder").
    The destination is an index of the list without the block.
*/
class MoveFolderAction final : public DAWAction
{
public:
    MoveFolderAction (Project& project, int fromIndex, int toIndex);
    bool perform() override;
    bool undo() override;
    /** The track order. */
    EditTargets getTargets() const override { return EditTargets::parts().trackList(); }

private:
    Project& project;
    int fromIndex, toIndex, blockSize = 1;
    bool captured = false;
};
} // namespace kavrodaw::model
