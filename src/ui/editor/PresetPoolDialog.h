#pragma once

#include "ui/WrappedTextBox.h"
#include "ui/editor/MainEditorMediaOps.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** The preset pool dialog's form: scope, mapping id, the track to capture from and
    the mapping's fields, a label left of each control. Each control carries a
    component ID ("scope", "mappingId", "track", "pluginName", "pluginId",
    "pluginFormat", "presetName", "roles", "genres", "moods", "weight").
*/
class PresetPoolForm final : public juce::Component
{
public:
    /** Filled from the kept form state; trackNames are the project's tracks in order. */
    PresetPoolForm (const kavrodaw::ui::detail::PresetPoolFormState& state, const juce::StringArray& trackNames);

    /** The controls' contents. */
    kavrodaw::ui::detail::PresetPoolFormState read() const;

    void resized() override;

private:
    juce::OwnedArray<juce::Label> labels;
    juce::ComboBox scope, track;
    juce::TextEditor mappingId, pluginName, pluginId, pluginFormat, presetName, roles, genres, moods, weight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPoolForm)
};

/** The list window's content: one read-only, scrolling text. */
class MappingViewer final : public juce::Component
{
public:
    explicit MappingViewer (const juce::String& text);
    void resized() override;
    const juce::String getText() const { return editor.getText(); }

private:
    WrappedTextBox editor;
};
} // namespace kavrodaw::ui
