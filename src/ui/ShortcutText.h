#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::ui
{
/** A shortcut as this platform names its keys. The tables write shortcuts with
    the command key as "Cmd" and the option key as "Opt"; off the Mac the command
    modifier is Ctrl and the option key is Alt, so "Cmd+Shift+S" reads
    "Ctrl+Shift+S" there. Whole words only: "Cmd" inside another word stays.
*/
juce::String shortcutText (const juce::String& text, bool mac);
juce::String shortcutText (const juce::String& text);

/** A text that names the key a command of the shortcut table answers now, as the key
    bindings editor shows it: before + " (" + key + ")" + after, or before + after while
    the command has no key. While the command keeps its default key, a given defaultKeyText
    ("Esc") names it instead, in this platform's words. */
juce::String commandShortcutText (int command, const juce::String& before, const juce::String& after = {},
                                  const juce::String& defaultKeyText = {});
} // namespace kavrodaw::ui
