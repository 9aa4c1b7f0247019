#include "ui/ShortcutText.h"

#include "app/HotkeyManager.h"

namespace kavrodaw::ui
{
namespace
{
    bool isWordCharacter (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c);
    }

    /** Replaces each whole-word occurrence of from by to. */
    juce::String replaceWord (const juce::String& text, const juce::String& from, const juce::String& to)
    {
        juce::String result;
        int start = 0;
        for (int found = text.indexOf (from); found >= 0; found = text.indexOf (found + from.length(), from))
        {
            const int end = found + from.length();
            const bool wordStart = found == 0 || ! isWordCharacter (text[found - 1]);
            const bool wordEnd = end >= text.length() || ! isWordCharacter (text[end]);
            if (wordStart && wordEnd)
            {
                result << text.substring (start, found) << to;
                start = end;
            }
        }
        return result + text.substring (start);
    }
} // namespace

juce::String shortcutText (const juce::String& text, bool mac)
{
    if (mac)
        return text;
    return replaceWord (replaceWord (text, "Cmd", "Ctrl"), "Opt", "Alt");
}

juce::String shortcutText (const juce::String& text)
{
#if JUCE_MAC
    return shortcutText (text, true);
#else
    return shortcutText (text, false);
#endif
}

juce::String commandShortcutText (int command, const juce::String& before, const juce::String& after, const juce::String& defaultKeyText)
{
    const auto& keys = HotkeyManager::getInstance();
    const auto key = defaultKeyText.isNotEmpty() && keys.keepsDefaultKey (command) ? shortcutText (defaultKeyText)
                                                                                   : keys.getDisplayTextForCommand (command);
    return before + (key.isNotEmpty() ? " (" + key + ")" : juce::String()) + after;
}
} // namespace kavrodaw::ui
