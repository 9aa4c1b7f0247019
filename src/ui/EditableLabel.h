#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** A label whose text box (a rename, a typed tempo) stays open while its window is not
    the active one.

    The stock label ends its edit as soon as its text box loses the keyboard. A window
    loses the keyboard whenever the window system says so: another program's window
    comes up, a closing menu hands the keyboard back late, a bare display activates no
    window at all. Such a loss ended a rename the moment it opened, so Rename seemed to
    do nothing. Here the box stays open then, and has the keyboard again when the window
    gets it back; keys that reach the window meanwhile find it through OpenTextBox. The
    edit still ends on Return, Escape, a press elsewhere in the program and the keyboard
    going to another part of the program.

    Message thread only.
*/
class EditableLabel final : public juce::Label
{
public:
    using juce::Label::Label;

protected:
    void textEditorFocusLost (juce::TextEditor& editor) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditableLabel)
};
} // namespace kavrodaw::ui
