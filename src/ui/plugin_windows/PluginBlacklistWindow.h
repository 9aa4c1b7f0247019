#pragma once

#include "plugins/PluginManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** Edits the blacklist and the list of exact bundle names a scan skips (with its
    switch). Every change goes straight through the manager, which writes its file
    at once. Shows the state of its last refresh; it does not listen. A tool window of the
    main window: it stays above it until closed, and Escape closes it. Message thread only.
*/
class PluginBlacklistWindow : public juce::DocumentWindow
{
public:
    class ContentComponent;

    explicit PluginBlacklistWindow (plugins::PluginManager& manager);
    ~PluginBlacklistWindow() override;

    void closeButtonPressed() override;
    void refresh();
    ContentComponent& getContent() const;
};

class PluginBlacklistWindow::ContentComponent : public juce::Component
{
public:
    explicit ContentComponent (plugins::PluginManager& manager);
    ~ContentComponent() override;

    void resized() override;
    void refreshLists();

    void toggleClicked();
    void removeSelectedBlacklisted();
    void addPattern();
    void removeSelectedPatterns();

    plugins::PluginManager& manager;
    juce::ToggleButton autoSkipToggle { "Auto-skip exact bundle filenames during scan" };
    juce::Label blacklistLabel { {}, "Blacklisted plugins (plugin_blacklist.xml)" };
    juce::StringArray blacklistRows;

    class StringListModel final : public juce::ListBoxModel
    {
    public:
        explicit StringListModel (juce::StringArray* rowsToShow) : rows (rowsToShow) {}
        int getNumRows() override { return rows->size(); }
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;

    private:
        juce::StringArray* rows;
    };

    StringListModel blacklistModel { &blacklistRows };
    juce::ListBox blacklistList { "blacklist", &blacklistModel };
    juce::TextButton removeBlacklistedButton { "Remove Selected" };
    juce::Label skipLabel { {}, "Skip only these exact bundle names (not substrings)" };
    juce::StringArray skipRows;
    StringListModel skipModel { &skipRows };
    juce::ListBox skipList { "problematic", &skipModel };
    juce::TextEditor patternEditor;
    juce::TextButton addButton { "Add" };
    juce::TextButton removePatternButton { "Remove Selected" };
};
} // namespace kavrodaw::ui
