#pragma once

#include "app/HotkeyManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** Keeps a tooltip naming the key a command of the shortcut table answers now
    ("Close (Ctrl+Shift+G)"), as the user changes keys; without a key the tooltip
    is the text alone. The client must outlive it. Message thread only.
*/
class CommandTooltip final : private HotkeyManager::Listener
{
public:
    /** The tooltip reads before + " (" + key + ")" + after; defaultKeyText, when given, names the
        default key while the command keeps it (see commandShortcutText). */
    CommandTooltip (juce::SettableTooltipClient& client, int command, juce::String before, juce::String after = {},
                    juce::String defaultKeyText = {});
    ~CommandTooltip() override;

private:
    void hotkeysChanged() override;

    juce::SettableTooltipClient& client;
    const int command;
    const juce::String before, after, defaultKeyText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandTooltip)
};
} // namespace kavrodaw::ui
