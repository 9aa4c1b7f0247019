#pragma once

#include "ui/EditableLabel.h"
#include "ui/mixer/StripSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::model
{
class ActionExecutor;
class Project;
class VCAGroup;
} // namespace kavrodaw::model

namespace kavrodaw::ui
{
/** The mixer strip of one VCA group: coloured header, editable name, a fader for
    the group's level, the level as text and the number of linked tracks.

    The strip refers to its group by id and looks it up on every use, so a group
    deleted elsewhere (undo, a tool) is never read; its timer runs only while the
    strip is showing. Fader steps change the group live and tell the engine; a
    drag ends in one "Set VCA Fader" action. Message thread only.
*/
class VCAStripComponent : public juce::Component,
                          public juce::Timer,
                          public juce::Label::Listener
{
public:
    VCAStripComponent (model::VCAGroup& group, model::Project& project);
    ~VCAStripComponent() override;

    /** The group shown, or null once it is gone. */
    model::VCAGroup* findGroup() const;
    juce::Uuid getGroupId() const { return groupId; }

    void refresh();
    juce::PopupMenu buildContextMenu (std::vector<juce::Uuid>& addable, std::vector<juce::Uuid>& removable) const;
    void handleContextMenuResult (int result, const std::vector<juce::Uuid>& addable, const std::vector<juce::Uuid>& removable);
    void showContextMenu (juce::Point<int>);
    static juce::String formatLevel (float db);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void labelTextChanged (juce::Label*) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    model::Project& project;
    model::ActionExecutor* actionExecutor = nullptr;
    EditableLabel nameLabel;
    StripSlider fader;
    juce::Label valueLabel;
    bool updating = false;
    float dragStartLevelDb = 0.0f;

    /** The group's linked tracks that are in the project: a removed track keeps its link in
        the group, so that an undo of the removal brings it back linked, and is not counted. */
    int countLinkedTracks (const model::VCAGroup& group) const;

private:
    void updateTimer();

    juce::Uuid groupId;
    int paintedLinkCount = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VCAStripComponent)
};
} // namespace kavrodaw::ui
