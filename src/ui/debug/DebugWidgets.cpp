#include "ui/debug/DebugWidgets.h"

#include "ui/ShortcutText.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui::DebugWidgets
{
void makeFilterField (juce::TextEditor& field, std::function<void (const juce::String&)> changed)
{
    field.setMultiLine (false);
    setThemePlaceholder (field, ui::shortcutText ("Filter...  (Cmd+F)"), &Theme::borderStrong);
    setThemeColour (field, juce::TextEditor::backgroundColourId, &Theme::windowBackground);
    setThemeColour (field, juce::TextEditor::textColourId, &Theme::textPrimary);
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
