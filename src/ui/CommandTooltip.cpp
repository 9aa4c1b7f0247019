#include "ui/CommandTooltip.h"

#include "ui/ShortcutText.h"

namespace kavrodaw::ui
{
CommandTooltip::CommandTooltip (juce::SettableTooltipClient& c, int commandToName, juce::String textBefore, juce::String textAfter,
                                juce::String defaultKey)
    : client (c), command (commandToName), before (std::move (textBefore)), after (std::move (textAfter)), defaultKeyText (std::move (defaultKey))
{
    hotkeysChanged();
    HotkeyManager::getInstance().addListener (this);
}

CommandTooltip::~CommandTooltip()
{
    HotkeyManager::getInstance().removeListener (this);
}

void CommandTooltip::hotkeysChanged()
{
    client.setTooltip (commandShortcutText (command, before, after, defaultKeyText));
}
} // namespace kavrodaw::ui
