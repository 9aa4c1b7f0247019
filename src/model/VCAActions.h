#pragma once

#include "model/DAWAction.h"
#include "model/Project.h"

#include <vector>

namespace kavrodaw::model
{
/** Creates a VCA group linking the given tracks ("Create VCA Group: " + name).
    Undo removes the group; a redo brings back the very group that was removed,
    under the same id, so that later actions that name it still find it.
*/
class CreateVCAGroupUndoAction final : public DAWAction
{
public:
    CreateVCAGroupUndoAction (Project& project, juce::String name, std::vector<juce::Uuid> trackIds);

    bool perform() override;
    bool undo() override;
    /** The project's own settings, where the groups are: the group comes into them. */
    EditTargets getTargets() const override { return EditTargets::parts().projectSettings(); }

    juce::Uuid getCreatedGroupId() const { return createdGroupId; }

private:
    Project& project;
    juce::String groupName;
    std::vector<juce::Uuid> trackIds;
    juce::Uuid createdGroupId { juce::Uuid::null() };
    juce::ValueTree removedGroup;
    int removedIndex = -1;
};

/** Links tracks to a group ("Add Tracks to VCA") or unlinks them ("Remove Tracks
    from VCA"). Each perform records which links it actually made (or broke), on
    the group's side and on each track's side, and undo reverses exactly those:
    a track that was already linked stays linked after an undo of its addition.
*/
class VCALinkUndoAction : public DAWAction
{
public:
    bool perform() override;
    bool undo() override;
    /** The groups (the project's own settings) and each named track's settings (its group list). */
    EditTargets getTargets() const override;

protected:
    VCALinkUndoAction (const juce::String& description, Project& project, juce::Uuid groupId,
                       std::vector<juce::Uuid> trackIds, bool linkOnPerform);

private:
    struct Change
    {
        juce::Uuid trackId;
        bool groupSide = false, trackSide = false;
    };

    bool apply (bool link);
    bool revert (bool link);

    Project& project;
    juce::Uuid groupId;
    std::vector<juce::Uuid> trackIds;
    bool linkOnPerform;
    std::vector<Change> changes;
};

class AddTracksToVCAUndoAction final : public VCALinkUndoAction
{
public:
    AddTracksToVCAUndoAction (Project& project, juce::Uuid groupId, std::vector<juce::Uuid> trackIds);
};

class RemoveTracksFromVCAUndoAction final : public VCALinkUndoAction
{
public:
    RemoveTracksFromVCAUndoAction (Project& project, juce::Uuid groupId, std::vector<juce::Uuid> trackIds);
};

/** Sets a group's fader level ("Set VCA Fader"); the previous level is the one
    at the start of the gesture, as its creator knows it. Marks the project dirty
    and sends its change message, so the engine copies the new level.
*/
class SetVCAFaderUndoAction final : public DAWAction
{
public:
    SetVCAFaderUndoAction (Project& project, juce::Uuid groupId, float newLevelDb, float previousLevelDb);

    bool perform() override;
    bool undo() override;
    /** The project's own settings, where the group's level is. */
    EditTargets getTargets() const override { return EditTargets::parts().projectSettings(); }

private:
    bool setLevel (float db);

    Project& project;
    juce::Uuid groupId;
    float newLevelDb, previousLevelDb;
};

/** Deletes a group ("Delete VCA Group"). Undo puts the whole group back (id,
    name, colour, parent, lanes, level and links) at its former place in the list.
*/
class DeleteVCAGroupUndoAction final : public DAWAction
{
public:
    DeleteVCAGroupUndoAction (Project& project, juce::Uuid groupId);

    bool perform() override;
    bool undo() override;
    /** The project's own settings: the group goes out of them. */
    EditTargets getTargets() const override { return EditTargets::parts().projectSettings(); }

private:
    Project& project;
    juce::Uuid groupId;
    juce::ValueTree savedGroup;
    int savedIndex = -1;
};
} // namespace kavrodaw::model
