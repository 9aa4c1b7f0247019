#include "ui/EditableLabel.h"

namespace kavrodaw::ui
{
void EditableLabel::textEditorFocusLost (juce::TextEditor& editor)
{
    // The keyboard went to no component of the program: the window lost it to the
    // window system. The box stays open while it shows; it gets the keyboard back with
    // the window (the window returns it to the component that had it last).
    if (juce::Component::getCurrentlyFocusedComponent() == nullptr && isShowing() && editor.isShowing())
        return;
    juce::Label::textEditorFocusLost (editor);
}
} // namespace kavrodaw::ui
