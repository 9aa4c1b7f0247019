#pragma once

#include "plugins/PluginManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** The window in which plug-ins get favourites and role tags (such as
    "master_compressor"), stored per plug-in key in the settings store. It keeps
    nothing itself; closing hides it. Message thread only.
*/
class PluginFavoritesPanel : public juce::DocumentWindow
{
public:
    class ContentComponent;

    explicit PluginFavoritesPanel (plugins::PluginManager& manager);
    ~PluginFavoritesPanel() override;

    void closeButtonPressed() override;
    void refreshList();
    ContentComponent& getContent() const;

    /** The 37 tags of the "Add role" menu, ids 1 to 37 in order. */
    static const juce::StringArray& getRoleMenuTags();
    /** The tag a category seeds, or empty for "Other". */
    static juce::String getCategoryTag (plugins::PluginCategory category);
    /** Typed roles: split at ",", trimmed, lower-cased, spaces to "_", blanks and repeats dropped. */
    static juce::StringArray normaliseTypedRoles (const juce::String& text);
};

class PluginFavoritesPanel::ContentComponent : public juce::Component,
                                               public juce::TextEditor::Listener,
                                               public juce::ListBoxModel
{
public:
    ContentComponent (PluginFavoritesPanel& panel, plugins::PluginManager& manager);
    ~ContentComponent() override;

    void resized() override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;

    void reload();
    void applyFilter();
    void updateRolesField();
    void saveTypedRoles();
    /** Builds the role menu for the selected row; the choice goes to chooseRole. */
    juce::PopupMenu makeRoleMenu() const;
    void chooseRole (const juce::String& key, int id);
    void showRoleMenu();
    /** Returns how many plug-ins gained a tag. */
    int seedRolesFromCategories();

    PluginFavoritesPanel& panel;
    plugins::PluginManager& manager;
    juce::TextEditor searchField;
    juce::ComboBox filterBox;
    juce::Label hintLabel;
    juce::ListBox pluginList { "plugins" };
    juce::Label rolesLabel;
    juce::TextEditor rolesField;
    juce::TextButton addRoleButton { "Add role" };
    juce::TextButton seedButton { "Auto-seed roles from category" };
    juce::TextButton closeButton { "Close" };
    std::vector<plugins::PluginDescription> allPlugins;
    std::vector<plugins::PluginDescription> filteredPlugins;
    int selectedIndex = -1;
};
} // namespace kavrodaw::ui
