#include "ui/TypingAlertWindow.h"

namespace kavrodaw::ui
{
bool TypingAlertWindow::keyPressed (const juce::KeyPress& key)
{
    if (juce::AlertWindow::keyPressed (key))
        return true;

    for (auto* child : getChildren())
    {
        auto* field = dynamic_cast<juce::TextEditor*> (child);
        if (field == nullptr || ! field->isVisible() || field->isReadOnly())
            continue;
        // A key the field had and did not use comes up here as well: it is not taken twice.
        if (field->hasKeyboardFocus (false))
            return false;
        const juce::Component::SafePointer<juce::TextEditor> safe (field);
        field->grabKeyboardFocus();
        return safe != nullptr && safe->keyPressed (key);
    }
    return false;
}
} // namespace kavrodaw::ui
