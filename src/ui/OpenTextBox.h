#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** The text box being typed into, wherever it is in the program, and the keys that
    belong to it.

    A text box is being edited while a text editor that takes typing has the keyboard,
    and while a label's editor is open: a label holds the modal state while it is edited, so
    its editor stays open even when the keyboard went elsewhere (the window took
    the keyboard back from a menu after the editor had asked for it, and handed it
    to whatever had it before). Keys pressed then travel from the label up through
    its parents to the window: they are the box's, not the window's commands.

    Message thread only.
*/
class OpenTextBox final
{
public:
    /** The text editor being typed into (one that has the keyboard and takes typing), or the
        open editor of the label being edited; null when none. */
    [[nodiscard]] static juce::TextEditor* find();

    /** True while a text box is being edited: plain letters are its text, never commands. */
    [[nodiscard]] static bool isTyping() { return find() != nullptr; }

    /** A key that reached a window's command handling while a label's editor is open
        without the keyboard: the editor takes the keyboard and the key. True when the
        editor used the key; false when no such editor is open or it had no use for
        the key (a command key such as Ctrl+S then acts as it would from the box). */
    [[nodiscard]] static bool takeStrayKey (const juce::KeyPress& key);

private:
    static juce::TextEditor* openLabelEditor();

    OpenTextBox() = delete;
};
} // namespace kavrodaw::ui
