#pragma once

#include "plugins/PluginManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kavrodaw::ui
{
struct Theme;

/** The chooser for one plug-in of the catalogue: an instrument (instrument mode)
    or an effect. A category column with counts, a search field, a favourites-only
    filter, a thumbnail or compact list (favourites first) and a footer with the
    current choice, "Cancel" and "Load". Choosing hands the description to
    onPluginSelected and closes the panel; rows drag out as "PLUGIN:" + key.

    The panel makes no window of its own: callers show it as the content of an
    asynchronously launched modal juce::DialogWindow, or as an overlay child of a
    drag-and-drop container (only there can rows be dragged). Message thread only.
*/
class PluginBrowserPanel : public juce::Component,
                           public juce::TextEditor::Listener,
                           public plugins::PluginManager::Listener,
                           private juce::Timer,
                           private juce::FocusChangeListener
{
public:
    class CategoryListModel;
    class PluginListModel;
    class ListHoverTracker;

    struct HoverRecord
    {
        int hoverRow = -1;
        int fadeRow = -1;
        float hoverAmount = 0.0f;
        float fadeAmount = 0.0f;
    };

    PluginBrowserPanel (plugins::PluginManager& manager, bool instrumentMode);
    ~PluginBrowserPanel() override;

    /** Shows a new panel as an asynchronous modal dialog; the dialog owns and deletes it. */
    static juce::DialogWindow* launchDialog (plugins::PluginManager& manager, bool instrumentMode,
                                             std::function<void (const plugins::PluginDescription&)> onSelected,
                                             juce::Component* centreAround = nullptr);

    std::function<void (const plugins::PluginDescription&)> onPluginSelected;

    /** Gives the search field the keyboard: called once the panel's dialog is up, so typing
        searches at once. The dialog also hands the keyboard on to the field whenever it takes
        it itself, however late the window system makes it the active window. */
    void focusSearch();

    void setupCategories();
    void updateCategoryList();
    void updatePluginList();
    int getCategoryPluginCount (int row) const;
    plugins::PluginCategory getCategoryEnum (int row) const;
    static juce::File getThumbnailDir();
    void loadSelectedPlugin();
    void closeDialog();
    void startAnimation();

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    void resized() override;

    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

    void pluginScanFinished() override;
    void pluginAdded (const plugins::PluginDescription&) override;

    //==============================================================================
    // State, for the tests and the callers that inspect the panel.
    juce::TextEditor& getSearchBox()                      { return *searchBox; }
    juce::ListBox& getCategoryList()                      { return *categoryList; }
    juce::ListBox& getPluginList()                        { return *pluginList; }
    const std::vector<plugins::PluginDescription>& getFilteredPlugins() const { return filteredPlugins; }
    const juce::StringArray& getCategories() const        { return categories; }
    int getSelectedCategory() const noexcept              { return selectedCategory; }
    int getSelectedPluginIndex() const noexcept           { return selectedPluginIndex; }
    bool isShowingFavoritesOnly() const noexcept          { return showFavoritesOnly; }
    bool isShowingThumbnails() const noexcept             { return showThumbnails; }
    const HoverRecord& getCategoryHover() const noexcept  { return categoryHover; }
    const HoverRecord& getPluginHover() const noexcept    { return pluginHover; }
    const std::unordered_map<std::string, juce::Image>& getThumbnailCache() const { return thumbnailCache; }
    const std::unordered_set<std::string>& getPendingThumbnails() const { return pendingThumbnails; }
    juce::Rectangle<int> getFavoritesToggleBounds() const { return favoritesToggleBounds; }
    juce::Rectangle<int> getThumbnailToggleBounds() const { return thumbnailToggleBounds; }
    juce::Rectangle<int> getLoadButtonBounds() const      { return loadButtonBounds; }
    juce::Rectangle<int> getCancelButtonBounds() const    { return cancelButtonBounds; }
    bool isAnimating() const                              { return isTimerRunning(); }
    juce::MouseListener& getHoverTracker (int listIndex) const;

    /** One tick of the 60 Hz timer: hover animation, then up to four thumbnails. */
    void timerCallback() override;
    void globalFocusChanged (juce::Component* focused) override;

private:
    void paintFooter (juce::Graphics&, const Theme&) const;
    void repaintFooter()                                  { repaint (footerArea); }
    void paintCategoryRow (int row, juce::Graphics&, int width, int height, bool selected);
    void paintPluginRow (int row, juce::Graphics&, int width, int height, bool selected);
    void stepHover (HoverRecord&, juce::ListBox&, bool& animated);
    void loadThumbnail (const std::string& key);

    plugins::PluginManager& pluginManager;
    std::unique_ptr<juce::TextEditor> searchBox;
    std::unique_ptr<juce::ListBox> categoryList;
    std::unique_ptr<juce::ListBox> pluginList;
    std::vector<plugins::PluginDescription> filteredPlugins;
    juce::StringArray categories;
    int selectedCategory = 0;
    int selectedPluginIndex = -1;
    bool instrumentMode;

    // Each painted category row shows its count: counted for all rows in one
    // pass, again only once the catalogue has changed.
    mutable std::array<int, (size_t) plugins::PluginCategory::Other + 1> categoryCounts {};
    mutable int allCategoryCount = 0;
    mutable std::optional<std::uint64_t> countedCatalogueVersion;
    bool showFavoritesOnly = false;
    HoverRecord categoryHover, pluginHover;
    bool loadHovered = false, cancelHovered = false, favoritesToggleHovered = false, thumbnailToggleHovered = false;
    bool showThumbnails = true;
    std::unordered_map<std::string, juce::Image> thumbnailCache;
    std::unordered_set<std::string> pendingThumbnails;
    juce::Rectangle<int> headerArea, pluginColumnArea, footerArea, favoritesToggleBounds, thumbnailToggleBounds,
        loadButtonBounds, cancelButtonBounds;
    std::unique_ptr<CategoryListModel> categoryModel;
    std::unique_ptr<PluginListModel> pluginModel;
    std::unique_ptr<ListHoverTracker> categoryHoverTracker, pluginHoverTracker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginBrowserPanel)
};
} // namespace kavrodaw::ui
