#pragma once

#include "ui/editor/MainEditor.h"

namespace kavrodaw::ui
{
/** The 10-pixel strip laid across the top of a panel that rises from the bottom
    of the arrangement. Dragging it up makes the panel taller; during the drag
    only the grip moves, and on release the editor lays itself out from the
    stored height. The drag state lives in the editor (the remix panel's in its feature).
*/
class MainEditor::GripBase : public juce::Component
{
public:
    explicit GripBase (MainEditor& ownerEditor) : editor (ownerEditor)
    {
        setWantsKeyboardFocus (false);
        setMouseClickGrabsKeyboardFocus (false);
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
        setRepaintsOnMouseActivity (true);
    }

    void paint (juce::Graphics&) override;

    class MixerSlide;
    class PianoRoll;
    class RemixPanel;

protected:
    MainEditor& editor;
    bool dragging = false;
    int startScreenY = 0, startHeight = 0;
};

class MainEditor::GripBase::MixerSlide final : public GripBase
{
public:
    using GripBase::GripBase;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
};

class MainEditor::GripBase::PianoRoll final : public GripBase
{
public:
    using GripBase::GripBase;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
};

class MainEditor::GripBase::RemixPanel final : public GripBase
{
public:
    using GripBase::GripBase;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
};
} // namespace kavrodaw::ui
