#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** An alert window asking for text whose field takes the typing meant for it, whether
    or not the window system ever makes the window active.

    While the box is modal, keys that reach another window of the program go to the box
    itself, not to its field (the field has the keyboard only once the box's window is
    active). Such a key, when no button answers it, goes to the first field, which takes
    the keyboard where it can: typing into a rename box then works on a display that
    activates the box late or never.

    Message thread only.
*/
class TypingAlertWindow final : public juce::AlertWindow
{
public:
    using juce::AlertWindow::AlertWindow;

    bool keyPressed (const juce::KeyPress& key) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TypingAlertWindow)
};
} // namespace kavrodaw::ui
