#include "model/VCAActions.h"

#include "model/NameRule.h"

namespace kavrodaw::model
{
namespace
{
/** Removes the group, keeping its whole element and its place for a later re-insert. */
bool takeGroupOut (Project& project, const juce::Uuid& id, juce::ValueTree& saved, int& index)
{
    auto* group = project.getVCAGroup (id);
    if (group == nullptr)
        return false;

    saved = group->toValueTree();
    index = project.indexOfVCAGroup (id);
    return project.removeVCAGroup (id);
}

bool putGroupBack (Project& project, const juce::ValueTree& saved, int index)
{
    if (! saved.isValid())
        return false;

    auto group = VCAGroup::fromValueTree (saved);
    if (project.insertVCAGroup (std::move (group), index) == nullptr)
        return false;

    project.sendChangeMessage();
    return true;
}
} // namespace

//==============================================================================
CreateVCAGroupUndoAction::CreateVCAGroupUndoAction (Project& p, juce::String name, std::vector<juce::Uuid> ids)
    : DAWAction ("Create VCA Group: " + name), project (p), groupName (std::move (name)), trackIds (std::move (ids))
{
}

bool CreateVCAGroupUndoAction::perform()
{
    // A redo brings back the group the undo took out, under its first id.
    if (removedGroup.isValid())
    {
        const auto ok = putGroupBack (project, removedGroup, removedIndex);
        if (ok)
            removedGroup = {};
        return ok;
    }

    // A group takes a name no other group has (NameRule); a blank one is "VCA".
    auto chosen = NameRule::choose (project, NameRule::Kind::vcaGroup, groupName, NameRule::WhenTaken::number);
    if (chosen.isRefused())
        chosen = NameRule::choose (project, NameRule::Kind::vcaGroup, "VCA", NameRule::WhenTaken::number);
    groupName = chosen.name;

    auto* group = project.addVCAGroup (groupName);
    if (group == nullptr)
        return false;

    createdGroupId = group->getId();
    for (const auto& id : trackIds)
    {
        group->addLinkedTrack (id);
        if (auto* t = project.getTrack (id))
            t->addVCAGroupId (createdGroupId);
    }

    project.sendChangeMessage();
    return true;
}

bool CreateVCAGroupUndoAction::undo()
{
    if (! takeGroupOut (project, createdGroupId, removedGroup, removedIndex))
        removedGroup = {};
    return true;
}

//==============================================================================
VCALinkUndoAction::VCALinkUndoAction (const juce::String& d, Project& p, juce::Uuid g, std::vector<juce::Uuid> ids,
                                      bool link)
    : DAWAction (d), project (p), groupId (g), trackIds (std::move (ids)), linkOnPerform (link)
{
}

EditTargets VCALinkUndoAction::getTargets() const
{
    auto targets = EditTargets::parts().projectSettings();
    for (const auto& id : trackIds)
        targets.trackSettings (id);
    return targets;
}

bool VCALinkUndoAction::perform() { return apply (linkOnPerform); }
bool VCALinkUndoAction::undo() { return revert (linkOnPerform); }

bool VCALinkUndoAction::apply (bool link)
{
    auto* group = project.getVCAGroup (groupId);
    if (group == nullptr)
        return false;

    changes.clear();
    for (const auto& id : trackIds)
    {
        Change c;
        c.trackId = id;
        auto* track = project.getTrack (id);
        if (link)
        {
            c.groupSide = group->addLinkedTrack (id);
            c.trackSide = track != nullptr && track->addVCAGroupId (groupId);
        }
        else
        {
            c.groupSide = group->removeLinkedTrack (id);
            c.trackSide = track != nullptr && track->removeVCAGroupId (groupId);
        }
        changes.push_back (c);
    }

    project.sendChangeMessage();
    return true;
}

bool VCALinkUndoAction::revert (bool linkedOnPerform)
{
    auto* group = project.getVCAGroup (groupId);
    if (group == nullptr)
        return false;

    for (const auto& c : changes)
    {
        auto* track = project.getTrack (c.trackId);
        if (linkedOnPerform)
        {
            if (c.groupSide)
                group->removeLinkedTrack (c.trackId);
            if (c.trackSide && track != nullptr)
                track->removeVCAGroupId (groupId);
        }
        else
        {
            if (c.groupSide)
                group->addLinkedTrack (c.trackId);
            if (c.trackSide && track != nullptr)
                track->addVCAGroupId (groupId);
        }
    }

    project.sendChangeMessage();
    return true;
}

AddTracksToVCAUndoAction::AddTracksToVCAUndoAction (Project& p, juce::Uuid g, std::vector<juce::Uuid> ids)
    : VCALinkUndoAction ("Add Tracks to VCA", p, g, std::move (ids), true)
{
}

RemoveTracksFromVCAUndoAction::RemoveTracksFromVCAUndoAction (Project& p, juce::Uuid g, std::vector<juce::Uuid> ids)
    : VCALinkUndoAction ("Remove Tracks from VCA", p, g, std::move (ids), false)
{
}

//==============================================================================
SetVCAFaderUndoAction::SetVCAFaderUndoAction (Project& p, juce::Uuid g, float newDb, float previousDb)
    : DAWAction ("Set VCA Fader"), project (p), groupId (g), newLevelDb (newDb), previousLevelDb (previousDb)
{
}

bool SetVCAFaderUndoAction::perform() { return setLevel (newLevelDb); }
bool SetVCAFaderUndoAction::undo() { return setLevel (previousLevelDb); }

bool SetVCAFaderUndoAction::setLevel (float db)
{
    auto* group = project.getVCAGroup (groupId);
    if (group == nullptr)
        return false;

    group->setFaderDb (db);
    project.markDirty();
    project.sendChangeMessage();
    return true;
}

//==============================================================================
DeleteVCAGroupUndoAction::DeleteVCAGroupUndoAction (Project& p, juce::Uuid g)
    : DAWAction ("Delete VCA Group"), project (p), groupId (g)
{
}

bool DeleteVCAGroupUndoAction::perform()
{
    return takeGroupOut (project, groupId, savedGroup, savedIndex);
}

bool DeleteVCAGroupUndoAction::undo()
{
    return putGroupBack (project, savedGroup, savedIndex);
}
} // namespace kavrodaw::model
