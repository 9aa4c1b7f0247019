#include "ui/OpenTextBox.h"

namespace kavrodaw::ui
{
juce::TextEditor* OpenTextBox::openLabelEditor()
{
    // Label::showEditor makes the label modal until its editor closes; a label under
    // another modal box (a question asked about the edit) is still being edited.
    for (int i = 0; i < juce::Component::getNumCurrentlyModalComponents(); ++i)
        if (auto* label = dynamic_cast<juce::Label*> (juce::Component::getCurrentlyModalComponent (i)))
            if (auto* editor = label->getCurrentTextEditor(); editor != nullptr && editor->isShowing())
                return editor;
    return nullptr;
}

juce::TextEditor* OpenTextBox::find()
{
    if (auto* focused = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
        focused != nullptr && ! focused->isReadOnly())
        return focused;
    return openLabelEditor();
}

bool OpenTextBox::takeStrayKey (const juce::KeyPress& key)
{
    auto* editor = openLabelEditor();
    if (editor == nullptr || editor->hasKeyboardFocus (false))
        return false; // with the keyboard, the box has seen the key already

    const juce::Component::SafePointer<juce::TextEditor> safe (editor);
    editor->grabKeyboardFocus();
    return safe != nullptr && safe->keyPressed (key);
}
} // namespace kavrodaw::ui
