#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace kavrodaw::ui
{
/** Reads a key as a user or an agent writes it, for the keys that come as text.

    A description is any number of modifiers, each followed by "+" or "-", then one key;
    case and blanks around the joins do not matter ("ctrl+shift+z", "Cmd-S", "ctrl + Z").
    Modifiers: ctrl, control, ctl, cmd, command (the same key here), shift, shft, alt, option,
    opt. Keys: one printable character ("a", "1", ",", "+" or "-" alone or after a join);
    space (spacebar), enter (return), tab, escape (esc), backspace, delete (del), insert (ins),
    home, end, page up and page down (pageup, pgup, page-up, ...), up, down, left and right
    (also "left arrow", "arrow left", "cursor left"), plus, minus, f1 to f35, the number pad's
    keys ("numpad 5", "numpad +", "numpad enter", "numpad delete") and the media keys play,
    stop, fast forward and rewind.

    The key press is the one the window gets from the keyboard for that key: a character key
    carries the character it types unless Ctrl is held (Space types a blank), a letter is
    upper case only with Shift, and a number pad key is the key it types ("numpad 5" is 5,
    "numpad enter" is Enter), as the window gets them from the keyboard on this platform.

    Anything else names no key and reads as none: an unknown word, two keys ("ctrl+zz",
    "a+b"), modifiers with no key ("ctrl", "ctrl+"), or nothing at all.
*/
class KeyDescription final
{
public:
    /** The key the text names, or nothing when it names none. */
    [[nodiscard]] static std::optional<juce::KeyPress> parse (const juce::String& text);

    /** What is said of a text that names no key. */
    [[nodiscard]] static juce::String describeRefusal (const juce::String& text);

private:
    KeyDescription() = delete;
};
} // namespace kavrodaw::ui
