#include "ui/debug/DebugWidgets.h"

#include "ui/ShortcutText.h"
#include "ui/Theme.h"

namespace kavrodaw::ui::DebugWidgets
{
void makeFilterField (juce::TextEditor& field, std::function<void (const juce::String&)> changed)
{
    const auto& theme = getTheme();
    field.setMultiLine (false);
    field.setTextToShowWhenEmpty (ui::shortcutText ("Filter...  (Cmd+F)"), theme.borderStrong);
    field.setColour (juce::TextEditor::backgroundColourId, theme.windowBackground);
    field.setColour (juce::TextEditor::textColourId, theme.textPrimary);
    field.onTextChange = [&field, changed = std::move (changed)] { changed (field.getText()); };
}

void followWhileShowing (VisibilityGatedListener& gate, DebugEventStore& store, int& callbackId,
                         std::function<void (const ai::AITraceEvent&)> onEvent, std::function<void()> rebuild)
{
    gate.setCallbacks ([&store, &callbackId, onEvent = std::move (onEvent)] { callbackId = store.addUICallback (onEvent); },
                       [&store, &callbackId]
                       {
                           if (callbackId != -1)
                               store.removeUICallback (std::exchange (callbackId, -1));
                       },
                       std::move (rebuild));
}
} // namespace kavrodaw::ui::DebugWidgets
