#include "ui/editor/PresetPoolDialog.h"

#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
namespace
{
    const char* const rowLabels[] = { "Scope", "Mapping ID", "Capture Instrument State From Track", "Plugin Name", "Plugin ID",
                                      "Plugin Format", "Preset Name", "Roles (comma-separated)", "Genres (comma-separated)",
                                      "Moods (comma-separated)", "Weight" };
} // namespace

PresetPoolForm::PresetPoolForm (const kavrodaw::ui::detail::PresetPoolFormState& state, const juce::StringArray& trackNames)
{
    const auto& theme = getTheme();
    for (auto* text : rowLabels)
    {
        auto* label = labels.add (new juce::Label ({}, text));
        label->setFont (theme.typography.body);
        addAndMakeVisible (label);
    }

    scope.addItem ("Global", 1);
    scope.addItem ("Project", 2);
    scope.setSelectedItemIndex (state.scopeIndex == 1 ? 1 : 0, juce::dontSendNotification);
    scope.setComponentID ("scope");

    track.addItem ("(none)", 1);
    for (int i = 0; i < trackNames.size(); ++i)
        track.addItem (trackNames[i].isNotEmpty() ? trackNames[i] : juce::String ("(unnamed)"), i + 2);
    track.setSelectedItemIndex (juce::jlimit (0, trackNames.size(), state.trackIndex), juce::dontSendNotification);
    track.setComponentID ("track");

    const struct
    {
        juce::TextEditor& editor;
        const char* id;
        const juce::String& text;
    } fields[] = { { mappingId, "mappingId", state.mappingId },   { pluginName, "pluginName", state.pluginName },
                   { pluginId, "pluginId", state.pluginId },      { pluginFormat, "pluginFormat", state.pluginFormat },
                   { presetName, "presetName", state.presetName }, { roles, "roles", state.roles },
                   { genres, "genres", state.genres },            { moods, "moods", state.moods },
                   { weight, "weight", state.weight } };
    for (const auto& f : fields)
    {
        f.editor.setComponentID (f.id);
        f.editor.setFont (theme.typography.body);
        f.editor.setText (f.text, false);
        addAndMakeVisible (f.editor);
    }
    setThemePlaceholder (mappingId, "Optional for save, required for remove", &Theme::textMuted);

    addAndMakeVisible (scope);
    addAndMakeVisible (track);
    setSize (Theme::scaleMetric (680, theme.uiScale), Theme::scaleMetric (432, theme.uiScale));
}

kavrodaw::ui::detail::PresetPoolFormState PresetPoolForm::read() const
{
    kavrodaw::ui::detail::PresetPoolFormState s;
    s.scopeIndex = scope.getSelectedItemIndex() == 1 ? 1 : 0;
    s.mappingId = mappingId.getText().trim();
    s.trackIndex = juce::jmax (0, track.getSelectedItemIndex());
    s.pluginName = pluginName.getText();
    s.pluginId = pluginId.getText();
    s.pluginFormat = pluginFormat.getText();
    s.presetName = presetName.getText();
    s.roles = roles.getText();
    s.genres = genres.getText();
    s.moods = moods.getText();
    s.weight = weight.getText();
    return s;
}

void PresetPoolForm::resized()
{
    juce::Component* controls[] = { &scope, &mappingId, &track, &pluginName, &pluginId, &pluginFormat,
                                    &presetName, &roles, &genres, &moods, &weight };
    // Lengths are given for 100 % and grow with the UI scale, as the text does.
    const auto px = [s = getTheme().uiScale] (int length) { return Theme::scaleMetric (length, s); };
    const int controlWidth = juce::jmax (0, getWidth() - px (274));
    for (int row = 0; row < 11; ++row)
    {
        const int labelY = px (12 + 34 * row);
        labels[row]->setBounds (px (8), labelY, px (250), px (22));
        controls[row]->setBounds (px (266), labelY - px (2), controlWidth, px (24));
    }
}

MappingViewer::MappingViewer (const juce::String& text)
{
    editor.setReturnKeyStartsNewLine (true);
    editor.setReadOnly (true);
    editor.setScrollbarsShown (true);
    addAndMakeVisible (editor);
    // Sized before the text comes: a box of no width lays a long word out a letter to a line.
    setSize (980, 680);
    editor.setText (text, false);
}

void MappingViewer::resized()
{
    editor.setBounds (getLocalBounds().reduced (10));
}
} // namespace kavrodaw::ui
