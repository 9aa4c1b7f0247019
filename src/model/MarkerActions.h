#pragma once

#include "model/DAWAction.h"
#include "model/Project.h"

#include <utility>
#include <vector>

namespace kavrodaw::model
{
/** Adds a marker from a Marker element ("Add marker"), keeping the element's id; an element
    without one gets a fresh id when the action is made. Fails, adding nothing, when a marker
    of that id is already there. */
class AddMarkerAction final : public DAWAction
{
public:
    AddMarkerAction (Project& project, const juce::ValueTree& markerElement);
    bool perform() override;
    bool undo() override;
    /** The project's own settings, where its markers are. */
    EditTargets getTargets() const override { return EditTargets::parts().projectSettings(); }

private:
    Project& project;
    juce::ValueTree element;
    juce::Uuid markerId;
};

/** Removes a marker ("Remove marker"); undo restores it with the same id. */
class RemoveMarkerAction final : public DAWAction
{
public:
    RemoveMarkerAction (Project& project, juce::Uuid markerId);
    bool perform() override;
    bool undo() override;
    /** The project's own settings, where its markers are. */
    EditTargets getTargets() const override { return EditTargets::parts().projectSettings(); }

private:
    Project& project;
    juce::Uuid markerId;
    juce::ValueTree saved;
};

/** Moves a marker ("Move marker"). */
class MoveMarkerAction final : public DAWAction
{
public:
    MoveMarkerAction (Project& project, juce::Uuid markerId, double oldPosition, double newPosition);
    bool perform() override;
    bool undo() override;
    /** The project's own settings, where its markers are. */
    EditTargets getTargets() const override { return EditTargets::parts().projectSettings(); }

private:
    Project& project;
    juce::Uuid markerId;
    double oldPosition, newPosition;
};

/** Changes a section's length ("Resize marker"); 0 turns it into a plain marker. */
class ResizeMarkerAction final : public DAWAction
{
public:
    ResizeMarkerAction (Project& project, juce::Uuid markerId, double oldLength, double newLength);
    bool perform() override;
    bool undo() override;
    /** The project's own settings, where its markers are. */
    EditTargets getTargets() const override { return EditTargets::parts().projectSettings(); }

private:
    Project& project;
    juce::Uuid markerId;
    double oldLength, newLength;
};

/** Renames a marker ("Rename marker"). Every perform holds the new name to NameRule (a
    marker's name another marker has is numbered; a blank one renames nothing and the
    perform fails) and reads the old name from the marker; the undo gives the old name
    back as NameRule::settled allows (numbered when a marker took it meanwhile). */
class RenameMarkerAction final : public DAWAction
{
public:
    RenameMarkerAction (Project& project, juce::Uuid markerId, const juce::String& oldName, const juce::String& newName);
    bool perform() override;
    bool undo() override;
    /** The project's own settings, where its markers are. */
    EditTargets getTargets() const override { return EditTargets::parts().projectSettings(); }

private:
    Project& project;
    juce::Uuid markerId;
    juce::String oldName, newName;
};

/** Adds a duplicated section and the clips copied with it ("Duplicate section");
    undo removes exactly the clips this perform added, and the section.
*/
class DuplicateSectionAction final : public DAWAction
{
public:
    DuplicateSectionAction (Project& project, const juce::ValueTree& section,
                            const std::vector<std::pair<juce::Uuid, juce::ValueTree>>& clips);
    bool perform() override;
    bool undo() override;
    /** The markers (the project's own settings) and the clips of each track it copies clips to. */
    EditTargets getTargets() const override;

private:
    Project& project;
    juce::ValueTree sectionElement;
    juce::Uuid sectionId;
    std::vector<std::pair<juce::Uuid, juce::ValueTree>> clipElements;
    std::vector<juce::Uuid> addedClipIds;
};

/** What the automation point actions share: the lane they edit, named by its track and target. */
class AutomationPointAction : public DAWAction
{
public:
    /** The track's automation lanes. */
    EditTargets getTargets() const override { return EditTargets::parts().trackLanes (trackId); }

protected:
    AutomationPointAction (const juce::String& description, Project& project, juce::Uuid trackId, const AutomationTarget& target);

    /** The lane; null when the track is gone, or when the lane is and create is false. */
    AutomationLane* findLane (bool create) const;

    Project& project;
    juce::Uuid trackId;
    AutomationTarget target;
};

/** Adds an automation point ("Add automation point"), creating the lane when needed; the
    undo of a point that created its lane removes the lane again. */
class AddAutomationPointAction final : public AutomationPointAction
{
public:
    AddAutomationPointAction (Project& project, juce::Uuid trackId, const AutomationTarget& target, double time, float value);
    bool perform() override;
    bool undo() override;

private:
    double time;
    float value;
    int addedIndex = -1;
    bool createdLane = false;
};

/** Moves an automation point ("Move automation point") and finds it again after the lane re-sorts. */
class MoveAutomationPointAction final : public AutomationPointAction
{
public:
    MoveAutomationPointAction (Project& project, juce::Uuid trackId, const AutomationTarget& target, int index,
                               double oldTime, float oldValue, double newTime, float newValue);
    bool perform() override;
    bool undo() override;

private:
    int index;
    double oldTime;
    float oldValue;
    double newTime;
    float newValue;
    int movedIndex = -1;
};

/** Deletes an automation point ("Delete automation point"); undo restores its curve and tension. */
class DeleteAutomationPointAction final : public AutomationPointAction
{
public:
    DeleteAutomationPointAction (Project& project, juce::Uuid trackId, const AutomationTarget& target, int index);
    bool perform() override;
    bool undo() override;

private:
    int index;
    AutomationPoint removed;
    bool hasRemoved = false;
};
} // namespace kavrodaw::model
