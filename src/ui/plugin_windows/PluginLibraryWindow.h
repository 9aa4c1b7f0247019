#pragma once

#include "plugins/PluginManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kavrodaw::ui
{
/** Lists every catalogued plug-in that is not blacklisted, marked "[on]" or
    "[off]"; a click flips the user-disabled flag, which the manager saves at once
    and which hides the plug-in from every browser query. A text filter and a
    category choice narrow the list; favourites come first. Closing hides it.
    Message thread only.
*/
class PluginLibraryWindow : public juce::DocumentWindow,
                            public plugins::PluginManager::Listener
{
public:
    class ContentComponent;

    explicit PluginLibraryWindow (plugins::PluginManager& manager);
    ~PluginLibraryWindow() override;

    void closeButtonPressed() override;
    void pluginScanFinished() override;
    void refreshList();
    ContentComponent* getContent() const;

private:
    plugins::PluginManager& pluginManager;
};

class PluginLibraryWindow::ContentComponent : public juce::Component,
                                              public juce::TextEditor::Listener,
                                              public juce::ComboBox::Listener,
                                              public juce::ListBoxModel
{
public:
    ContentComponent (PluginLibraryWindow& window, plugins::PluginManager& manager);
    ~ContentComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void comboBoxChanged (juce::ComboBox*) override;
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    void refreshFromManager();
    void applyFilter();
    /** The name column's text of a row: "[on]  " or "[off] ", "★ " for a favourite, the name. */
    juce::String getRowTitle (int row) const;
    /** Widths of the name, maker and category boxes of a row of width w. */
    static std::array<int, 3> getColumnWidths (int w);

    static inline const juce::String hintText { "Click a row to enable/disable the plugin for the insert browser. "
                                                "Disabled plugins stay in this list." };
    static inline const juce::String scanningText { "Plugin scan in progress -- the list is disabled until scanning finishes." };

    PluginLibraryWindow& window;
    plugins::PluginManager& pluginManager;
    juce::TextEditor filterEditor;
    juce::ComboBox categoryCombo;
    juce::Label infoLabel;
    juce::ListBox pluginList { "plugins" };
    juce::TextButton refreshButton { "Refresh" };
    juce::TextButton closeButton { "Close" };
    std::vector<plugins::PluginDescription> allPlugins;
    std::vector<plugins::PluginDescription> filteredPlugins;
};
} // namespace kavrodaw::ui
