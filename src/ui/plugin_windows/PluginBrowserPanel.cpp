#include "ui/plugin_windows/PluginBrowserPanel.h"

#include "app/Logger.h"
#include "ui/plugin_windows/PluginWindowSupport.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

#include <algorithm>
#include <set>

namespace kavrodaw::ui
{
namespace
{
    constexpr int thumbnailRowHeight = 80, compactRowHeight = 46, categoryRowHeight = 30;
    constexpr int categoryColumnWidth = 152;
    constexpr int thumbnailsPerTick = 4;

} // namespace

//==============================================================================
class PluginBrowserPanel::CategoryListModel final : public juce::ListBoxModel
{
public:
    explicit CategoryListModel (PluginBrowserPanel* p) : panel (p) {}

    int getNumRows() override { return panel->categories.size(); }

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override
    {
        panel->paintCategoryRow (row, g, width, height, selected);
    }

    void selectedRowsChanged (int row) override
    {
        panel->selectedCategory = row;
        panel->updatePluginList();
    }

private:
    PluginBrowserPanel* panel;
};

class PluginBrowserPanel::PluginListModel final : public juce::ListBoxModel
{
public:
    explicit PluginListModel (PluginBrowserPanel* p) : panel (p) {}

    int getNumRows() override { return (int) panel->filteredPlugins.size(); }

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override
    {
        panel->paintPluginRow (row, g, width, height, selected);
    }

    void listBoxItemClicked (int row, const juce::MouseEvent& e) override
    {
        if (! juce::isPositiveAndBelow (row, (int) panel->filteredPlugins.size()))
            return;

        const int x = e.x;
        const bool inStar = panel->showThumbnails ? (x >= 108 && x <= 132) : (x >= 2 && x <= 26);
        if (! inStar)
            return;

        const auto key = plugins::PluginManager::makePluginKey (panel->filteredPlugins[(size_t) row]);
        PluginMarks::setFavorite (key, ! PluginMarks::isFavorite (key));
        panel->updateCategoryList();
        if (panel->showFavoritesOnly)
            panel->updatePluginList();
        else
            panel->pluginList->repaintRow (row);
    }

    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override
    {
        if (juce::isPositiveAndBelow (row, (int) panel->filteredPlugins.size()))
            panel->loadSelectedPlugin();
    }

    void selectedRowsChanged (int row) override
    {
        panel->selectedPluginIndex = row;
        panel->repaintFooter();
    }

    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override
    {
        if (rows.isEmpty() || ! juce::isPositiveAndBelow (rows[0], (int) panel->filteredPlugins.size()))
            return {};
        return "PLUGIN:" + plugins::PluginManager::makePluginKey (panel->filteredPlugins[(size_t) rows[0]]);
    }

private:
    PluginBrowserPanel* panel;
};

class PluginBrowserPanel::ListHoverTracker final : public juce::MouseListener
{
public:
    ListHoverTracker (PluginBrowserPanel* p, int index) : panel (p), listIndex (index) {}

    void mouseMove (const juce::MouseEvent& e) override
    {
        auto& list = listBox();
        const auto pos = e.getEventRelativeTo (&list).getPosition();
        const int row = list.getRowContainingPosition (pos.x, pos.y);
        auto& rec = record();
        if (row == rec.hoverRow)
            return;
        rec.fadeRow = rec.hoverRow;
        rec.fadeAmount = rec.hoverAmount;
        rec.hoverRow = row;
        rec.hoverAmount = 0.0f;
        panel->startAnimation();
    }

    void mouseExit (const juce::MouseEvent& e) override
    {
        auto& list = listBox();
        if (list.getLocalBounds().contains (e.getEventRelativeTo (&list).getPosition()))
            return;
        auto& rec = record();
        if (rec.hoverRow < 0)
            return;
        rec.fadeRow = rec.hoverRow;
        rec.fadeAmount = rec.hoverAmount;
        rec.hoverRow = -1;
        rec.hoverAmount = 0.0f;
        panel->startAnimation();
    }

private:
    juce::ListBox& listBox() const { return listIndex == 0 ? *panel->categoryList : *panel->pluginList; }
    HoverRecord& record() const    { return listIndex == 0 ? panel->categoryHover : panel->pluginHover; }

    PluginBrowserPanel* panel;
    int listIndex;
};

//==============================================================================
PluginBrowserPanel::PluginBrowserPanel (plugins::PluginManager& manager, bool instruments)
    : pluginManager (manager), instrumentMode (instruments)
{
    thumbnailCache.max_load_factor (1.0f);
    pendingThumbnails.max_load_factor (1.0f);
    const auto& theme = getTheme();

    searchBox = std::make_unique<juce::TextEditor> ("search");
    searchBox->setMultiLine (false, true);
    searchBox->setReturnKeyStartsNewLine (false);
    setThemePlaceholder (*searchBox, instrumentMode ? "Search instruments..." : "Search effects...", &Theme::textMuted);
    searchBox->setFont (theme.typography.body.withHeight (14.0f));
    setThemeColour (*searchBox, juce::TextEditor::backgroundColourId, &Theme::controlBackground);
    setThemeColour (*searchBox, juce::TextEditor::textColourId, &Theme::textPrimary);
    setThemeColour (*searchBox, juce::TextEditor::highlightColourId, &Theme::accent, 0.28f);
    setThemeColour (*searchBox, juce::TextEditor::highlightedTextColourId, &Theme::textPrimary);
    setThemeColour (*searchBox, juce::TextEditor::outlineColourId, &Theme::border, 0.35f);
    setThemeColour (*searchBox, juce::TextEditor::focusedOutlineColourId, &Theme::focusOutline);
    searchBox->setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    setThemeColour (*searchBox, juce::CaretComponent::caretColourId, &Theme::accent);
    searchBox->setJustification (juce::Justification::centredLeft);
    searchBox->addListener (this);
    addAndMakeVisible (*searchBox);

    categoryModel = std::make_unique<CategoryListModel> (this);
    pluginModel = std::make_unique<PluginListModel> (this);
    categoryList = std::make_unique<juce::ListBox> ("categories", categoryModel.get());
    pluginList = std::make_unique<juce::ListBox> ("plugins", pluginModel.get());
    categoryList->setRowHeight (categoryRowHeight);
    pluginList->setRowHeight (showThumbnails ? thumbnailRowHeight : compactRowHeight);
    for (auto* list : { categoryList.get(), pluginList.get() })
    {
        list->setMultipleSelectionEnabled (false);
        list->setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
        list->setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
        list->setOutlineThickness (0);
        addAndMakeVisible (*list);
    }

    categoryHoverTracker = std::make_unique<ListHoverTracker> (this, 0);
    pluginHoverTracker = std::make_unique<ListHoverTracker> (this, 1);
    categoryList->addMouseListener (categoryHoverTracker.get(), true);
    pluginList->addMouseListener (pluginHoverTracker.get(), true);

    setupCategories();
    categoryList->updateContent();
    categoryList->selectRow (selectedCategory);
    updatePluginList();
    categoryList->selectRow (0);

    pluginManager.addListener (this);

    Logger::info (juce::String ("PluginBrowser opened (") + (instrumentMode ? "instruments" : "effects") + "): "
                  + "allPlugins=" + juce::String (pluginManager.getAllPlugins().size())
                  + " instruments=" + juce::String (pluginManager.getInstruments().size())
                  + " effects=" + juce::String (pluginManager.getEffects().size())
                  + " filteredForDisplay=" + juce::String ((int) filteredPlugins.size()));

    setSize (680, 500);
    setWantsKeyboardFocus (false);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

PluginBrowserPanel::~PluginBrowserPanel()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    stopTimer();
    pluginManager.removeListener (this);
    categoryList->removeMouseListener (categoryHoverTracker.get());
    pluginList->removeMouseListener (pluginHoverTracker.get());
    categoryHoverTracker.reset();
    pluginHoverTracker.reset();
    // The lists go before their models.
    categoryList.reset();
    pluginList.reset();
    categoryModel.reset();
    pluginModel.reset();
}

juce::DialogWindow* PluginBrowserPanel::launchDialog (plugins::PluginManager& manager, bool instruments,
                                                      std::function<void (const plugins::PluginDescription&)> onSelected,
                                                      juce::Component* centreAround)
{
    auto* panel = new PluginBrowserPanel (manager, instruments);
    panel->onPluginSelected = std::move (onSelected);

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (panel);
    options.dialogTitle = instruments ? "Choose instrument" : "Choose effect";
    options.dialogBackgroundColour = getTheme().controlBackground;
    options.escapeKeyTriggersCloseButton = true;
    options.resizable = true;
    options.useNativeTitleBar = true;
    options.componentToCentreAround = centreAround;
    auto* dialog = options.launchAsync();
    panel->focusSearch();
    return dialog;
}

void PluginBrowserPanel::focusSearch()
{
    if (searchBox != nullptr && searchBox->isShowing())
        searchBox->grabKeyboardFocus();
}

void PluginBrowserPanel::globalFocusChanged (juce::Component* focused)
{
    // The dialog window takes the keyboard itself when it becomes active: typing belongs to the search.
    if (focused != nullptr && focused == findParentComponentOfClass<juce::DialogWindow>())
        focusSearch();
}

//==============================================================================
void PluginBrowserPanel::setupCategories()
{
    categories.clear();
    categories.addArray ({ "All", "EQ", "Compressor", "Limiter", "Gate", "De-Esser", "Reverb", "Delay", "Chorus",
                           "Flanger", "Phaser", "Distortion", "Saturation", "Pitch Shift", "Synth", "Sampler",
                           "Drums", "Utility", "Analyzer", "Other" });
}

plugins::PluginCategory PluginBrowserPanel::getCategoryEnum (int row) const
{
    if (row >= 1 && row <= 18)
        return static_cast<plugins::PluginCategory> (row - 1);
    return plugins::PluginCategory::Other;
}

int PluginBrowserPanel::getCategoryPluginCount (int row) const
{
    // Read the version first: a change made while counting makes the next call count again.
    const auto version = pluginManager.getCatalogueVersion();
    if (countedCatalogueVersion != version)
    {
        categoryCounts = pluginManager.countVisibleByCategory (instrumentMode);
        allCategoryCount = 0;
        for (const auto count : categoryCounts)
            allCategoryCount += count;
        countedCatalogueVersion = version;
    }

    if (row == 0)
        return allCategoryCount;
    return categoryCounts[(size_t) getCategoryEnum (row)];
}

juce::MouseListener& PluginBrowserPanel::getHoverTracker (int listIndex) const
{
    return listIndex == 0 ? *categoryHoverTracker : *pluginHoverTracker;
}

juce::File PluginBrowserPanel::getThumbnailDir() { return PluginThumbnails::getThumbnailDir(); }

void PluginBrowserPanel::updateCategoryList()
{
    if (categoryList == nullptr)
        return;
    categoryList->updateContent();
    categoryList->selectRow (selectedCategory, false, true);
    categoryList->repaint();
}

void PluginBrowserPanel::updatePluginList()
{
    filteredPlugins.clear();
    const auto text = searchBox != nullptr ? searchBox->getText().trim() : juce::String();

    const auto accept = [this] (const plugins::PluginDescription& d)
    {
        return d.isInstrument == instrumentMode
               && (selectedCategory == 0 || d.categoryEnum == getCategoryEnum (selectedCategory));
    };

    juce::Array<plugins::PluginDescription> source;
    if (text.isNotEmpty())
        source = pluginManager.searchPlugins (text);
    else if (selectedCategory == 0)
        source = instrumentMode ? pluginManager.getInstruments() : pluginManager.getEffects();
    else
        source = pluginManager.getPluginsByCategory (getCategoryEnum (selectedCategory));

    for (const auto& d : source)
        if (accept (d))
            filteredPlugins.push_back (d);

    if (showFavoritesOnly)
    {
        const auto& favouriteSet = PluginMarks::getFavoriteSet();
        filteredPlugins.erase (std::remove_if (filteredPlugins.begin(), filteredPlugins.end(), [&] (const auto& d)
                               { return favouriteSet.count (plugins::PluginManager::makePluginKey (d)) == 0; }),
                               filteredPlugins.end());
    }

    sortFavouritesFirst (filteredPlugins, PluginMarks::getFavoriteSet());

    if (pluginList != nullptr)
    {
        pluginList->updateContent();
        selectedPluginIndex = filteredPlugins.empty() ? -1 : 0;
        if (filteredPlugins.empty())
            pluginList->deselectAllRows();
        else
            pluginList->selectRow (0);
    }

    repaintFooter();
    repaint (pluginColumnArea.withWidth (153));
}

void PluginBrowserPanel::loadSelectedPlugin()
{
    if (! juce::isPositiveAndBelow (selectedPluginIndex, (int) filteredPlugins.size()))
        return;

    const auto chosen = filteredPlugins[(size_t) selectedPluginIndex];
    if (onPluginSelected)
        onPluginSelected (chosen);
    closeDialog();
}

void PluginBrowserPanel::closeDialog()
{
    juce::Component::SafePointer<PluginBrowserPanel> safe (this);
    juce::MessageManager::callAsync ([safe]
    {
        auto* panel = safe.getComponent();
        if (panel == nullptr)
            return;
        if (auto* dialog = panel->findParentComponentOfClass<juce::DialogWindow>())
        {
            dialog->exitModalState (0);
            dialog->setVisible (false);
        }
        else
        {
            panel->setVisible (false);
        }
    });
}

void PluginBrowserPanel::startAnimation()
{
    if (! isTimerRunning())
        startTimerHz (60);
}

//==============================================================================
void PluginBrowserPanel::textEditorTextChanged (juce::TextEditor&)       { updatePluginList(); }
void PluginBrowserPanel::textEditorReturnKeyPressed (juce::TextEditor&)  { updatePluginList(); }

void PluginBrowserPanel::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    // Escape clears a search first; from an empty field it closes the dialog, as it does
    // from the rest of it.
    if (editor.getText().isEmpty())
    {
        closeDialog();
        return;
    }
    editor.setText ({}, false);
    updatePluginList();
}

void PluginBrowserPanel::pluginScanFinished()
{
    updatePluginList();
    updateCategoryList();
}

void PluginBrowserPanel::pluginAdded (const plugins::PluginDescription&)
{
    updatePluginList();
    updateCategoryList();
}

//==============================================================================
void PluginBrowserPanel::resized()
{
    auto area = getLocalBounds();
    const int x = area.getX(), y = area.getY(), w = area.getWidth();

    headerArea = area.removeFromTop (juce::jmin (area.getHeight(), 52));
    footerArea = area.removeFromBottom (juce::jmin (area.getHeight(), 46));
    auto body = area;

    const int hh = headerArea.getHeight();
    favoritesToggleBounds = { headerArea.getRight() - 34 + 2, headerArea.getY() + 11, 30, hh - 22 };
    thumbnailToggleBounds = { headerArea.getRight() - 68 + 2, headerArea.getY() + 11, 30, hh - 22 };
    searchBox->setBounds (x + 44, y + 11, juce::jmax (0, w - 116), juce::jmax (0, hh - 22));
    searchBox->setIndents (4, 0);
    searchBox->setBorder ({ 0, 4, 0, 4 });

    auto categoryColumn = body.removeFromLeft (juce::jmin (categoryColumnWidth, body.getWidth()));
    categoryList->setBounds (categoryColumn.withTrimmedTop (18));
    pluginColumnArea = body;
    pluginList->setBounds (body.withTrimmedTop (18));

    const int buttonY = footerArea.getY() + footerArea.getHeight() / 2 - 14;
    loadButtonBounds = { footerArea.getRight() - 88, buttonY, 76, 28 };
    cancelButtonBounds = { footerArea.getRight() - 172, buttonY, 76, 28 };
}

void PluginBrowserPanel::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const bool l = loadButtonBounds.contains (p), c = cancelButtonBounds.contains (p),
               f = favoritesToggleBounds.contains (p), t = thumbnailToggleBounds.contains (p);
    if (l != loadHovered || c != cancelHovered || f != favoritesToggleHovered || t != thumbnailToggleHovered)
    {
        loadHovered = l;
        cancelHovered = c;
        favoritesToggleHovered = f;
        thumbnailToggleHovered = t;
        repaint (footerArea);
        repaint (headerArea);
    }
}

void PluginBrowserPanel::mouseExit (const juce::MouseEvent&)
{
    if (loadHovered || cancelHovered || favoritesToggleHovered || thumbnailToggleHovered)
    {
        loadHovered = cancelHovered = favoritesToggleHovered = thumbnailToggleHovered = false;
        repaint (footerArea);
        repaint (headerArea);
    }
}

void PluginBrowserPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (favoritesToggleBounds.contains (p))
    {
        showFavoritesOnly = ! showFavoritesOnly;
        updatePluginList();
        repaint (headerArea);
    }
    else if (thumbnailToggleBounds.contains (p))
    {
        showThumbnails = ! showThumbnails;
        thumbnailCache.clear();
        pendingThumbnails.clear();
        pluginList->setRowHeight (showThumbnails ? thumbnailRowHeight : compactRowHeight);
        pluginList->updateContent();
        repaint (headerArea);
    }
    else if (loadButtonBounds.contains (p))
    {
        loadSelectedPlugin();
    }
    else if (cancelButtonBounds.contains (p))
    {
        closeDialog();
    }
}

//==============================================================================
void PluginBrowserPanel::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto r = (float) theme.radiusLg;
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (theme.insetBackground);
    g.fillRoundedRectangle (bounds, r);

    {
        juce::Path header;
        const auto h = headerArea.toFloat().withHeight ((float) headerArea.getHeight() + r);
        header.addRoundedRectangle (h.getX(), h.getY(), h.getWidth(), h.getHeight(), r, r, true, true, false, false);
        g.setColour (theme.windowBackground.withAlpha (0.45f));
        g.fillPath (header);
    }

    // Magnifier.
    {
        const juce::Point<float> c ((float) headerArea.getX() + 20.0f, (float) headerArea.getCentreY() - 1.0f);
        g.setColour (theme.textMuted.withAlpha (0.45f));
        g.drawEllipse (juce::Rectangle<float> (11.0f, 11.0f).withCentre (c), 1.4f);
        g.drawLine (c.x + 3.575f, c.y + 3.575f, c.x + 8.8f, c.y + 8.8f, 1.8f);
    }

    const auto toggleBackground = [&] (juce::Rectangle<int> area, bool on, bool hovered)
    {
        if (! on && ! hovered)
            return;
        g.setColour (on ? theme.accent.withAlpha (0.18f) : theme.controlBackground.withAlpha (0.14f));
        g.fillRoundedRectangle (area.toFloat(), 5.0f);
        if (on)
        {
            g.setColour (theme.accent.withAlpha (0.4f));
            g.drawRoundedRectangle (area.toFloat().reduced (0.5f), 5.0f, 0.8f);
        }
    };

    toggleBackground (favoritesToggleBounds, showFavoritesOnly, favoritesToggleHovered);
    g.setColour (showFavoritesOnly ? theme.warning : theme.textMuted.withAlpha (favoritesToggleHovered ? 0.65f : 0.32f));
    g.fillPath (makeStarPath (favoritesToggleBounds.toFloat().getCentre(), 8.0f, 3.5f));

    toggleBackground (thumbnailToggleBounds, showThumbnails, thumbnailToggleHovered);
    {
        const auto c = thumbnailToggleBounds.toFloat().getCentre();
        g.setColour (showThumbnails ? theme.accent.brighter (0.1f)
                                    : theme.textMuted.withAlpha (thumbnailToggleHovered ? 0.65f : 0.32f));
        g.drawRoundedRectangle (juce::Rectangle<float> (14.0f, 11.0f).withCentre (c), 1.5f, 1.0f);
        juce::Path mountain;
        mountain.startNewSubPath (c.x - 5.0f, c.y + 3.0f);
        mountain.lineTo (c.x - 2.0f, c.y - 1.0f);
        mountain.lineTo (c.x + 1.0f, c.y + 1.5f);
        mountain.lineTo (c.x + 3.5f, c.y - 2.0f);
        mountain.lineTo (c.x + 5.5f, c.y + 3.0f);
        g.strokePath (mountain, juce::PathStrokeType (1.0f));
        g.fillEllipse (juce::Rectangle<float> (2.5f, 2.5f).withCentre ({ c.x - 4.5f, c.y - 4.0f }));
    }

    g.setColour (theme.border.withAlpha (0.2f));
    g.fillRect (headerArea.getX(), headerArea.getBottom() - 1, headerArea.getWidth(), 1);

    const int bodyTop = headerArea.getBottom();
    const int bodyHeight = footerArea.getY() - bodyTop;
    g.setColour (theme.windowBackground.withAlpha (0.28f));
    g.fillRect (0, bodyTop, categoryColumnWidth, bodyHeight);
    g.setColour (theme.border.withAlpha (0.18f));
    g.fillRect (categoryColumnWidth, bodyTop, 1, bodyHeight);

    g.setFont (makeFont ("Space Grotesk", 8.5f, true));
    g.setColour (theme.textMuted.withAlpha (0.38f));
    g.drawText ("CATEGORY", 12, bodyTop + 3, 140, 14, juce::Justification::centredLeft, true);
    g.drawText (juce::String (instrumentMode ? "INSTRUMENTS" : "EFFECTS") + "  " + juce::String ((int) filteredPlugins.size()),
                164, bodyTop + 3, juce::jmax (0, getWidth() - 176), 14, juce::Justification::centredLeft, true);

    paintFooter (g, theme);

    g.setColour (theme.borderStrong.withAlpha (0.22f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), r, 0.8f);
}

void PluginBrowserPanel::paintFooter (juce::Graphics& g, const Theme& theme) const
{
    g.setColour (theme.border.withAlpha (0.22f));
    g.fillRect (footerArea.getX(), footerArea.getY(), footerArea.getWidth(), 1);

    const bool hasSelection = juce::isPositiveAndBelow (selectedPluginIndex, (int) filteredPlugins.size());
    if (! hasSelection)
    {
        g.setFont (theme.typography.small);
        g.setColour (theme.textMuted.withAlpha (0.38f));
        g.drawText ("Double-click a plugin or press Load", footerArea.getX() + 14, footerArea.getCentreY() - 8, 240, 16,
                    juce::Justification::centredLeft, true);
    }
    else
    {
        const auto& d = filteredPlugins[(size_t) selectedPluginIndex];
        const int nameX = footerArea.getX() + 14;
        const int nameWidth = juce::jmax (0, cancelButtonBounds.getX() - 10 - nameX);
        g.setFont (theme.typography.body);
        g.setColour (theme.textPrimary);
        g.drawText (d.name, nameX, footerArea.getY() + 5, nameWidth, 17, juce::Justification::centredLeft, true);

        g.setFont (theme.typography.small);
        g.setColour (theme.textMuted.withAlpha (0.65f));
        const int makerWidth = nameWidth / 2;
        g.drawText (d.manufacturerName, nameX, footerArea.getY() + 23, makerWidth, 14, juce::Justification::centredLeft, true);

        const int textWidth = juce::jmax (20, theme.typography.small.getStringWidth (d.pluginFormatName));
        const juce::Rectangle<int> badge (nameX + makerWidth + 4, footerArea.getY() + 23, textWidth + 12, 14);
        g.setColour (theme.buttonBase.withAlpha (0.4f));
        g.fillRoundedRectangle (badge.toFloat(), 3.0f);
        g.setColour (theme.textMuted.withAlpha (0.55f));
        g.drawText (d.pluginFormatName, badge, juce::Justification::centred, true);
    }

    // Cancel.
    g.setColour (cancelHovered ? theme.buttonBase.brighter (0.08f) : theme.buttonBase.withAlpha (0.45f));
    g.fillRoundedRectangle (cancelButtonBounds.toFloat(), 5.0f);
    g.setColour (theme.border.withAlpha (cancelHovered ? 0.5f : 0.28f));
    g.drawRoundedRectangle (cancelButtonBounds.toFloat().reduced (0.5f), 5.0f, 0.7f);
    g.setFont (theme.typography.body);
    g.setColour (cancelHovered ? theme.textPrimary : theme.textSecondary);
    g.drawText ("Cancel", cancelButtonBounds, juce::Justification::centred, false);

    // Load.
    if (selectedPluginIndex >= 0)
    {
        g.setColour (loadHovered ? theme.accentHover : theme.accent);
        g.fillRoundedRectangle (loadButtonBounds.toFloat(), 5.0f);
        g.setColour (juce::Colours::white.withAlpha (0.07f));
        g.fillRoundedRectangle (loadButtonBounds.toFloat().withHeight ((float) loadButtonBounds.getHeight() / 2.0f), 5.0f);
        g.setColour (juce::Colours::white.withAlpha (0.92f));
    }
    else
    {
        g.setColour (theme.buttonBase.withAlpha (0.25f));
        g.fillRoundedRectangle (loadButtonBounds.toFloat(), 5.0f);
        g.setColour (theme.textMuted.withAlpha (0.35f));
    }
    g.drawText ("Load", loadButtonBounds, juce::Justification::centred, false);
}

//==============================================================================
void PluginBrowserPanel::paintCategoryRow (int row, juce::Graphics& g, int w, int h, bool selected)
{
    if (! juce::isPositiveAndBelow (row, categories.size()))
        return;

    const auto& theme = getTheme();
    const int count = getCategoryPluginCount (row);
    const bool enabled = count > 0 || row == 0;
    float amount = 0.0f;
    if (row == categoryHover.fadeRow)
        amount = categoryHover.fadeAmount;
    else if (row == categoryHover.hoverRow)
        amount = categoryHover.hoverAmount;

    int textX = 12;
    if (selected)
    {
        g.setColour (theme.accent.withAlpha (0.1f));
        g.fillRect (0, 0, w, h);
        g.setColour (theme.accent.withAlpha (0.85f));
        g.fillRoundedRectangle (0.0f, (float) h * 0.25f, 3.0f, (float) h * 0.5f, 1.5f);
        g.setColour (enabled ? theme.accent.brighter (0.25f) : theme.textMuted.withAlpha (0.28f));
        textX = 14;
    }
    else
    {
        if (amount > 0.001f)
        {
            g.setColour (theme.controlBackground.withAlpha (0.48f * amount));
            g.fillRect (0, 0, w, h);
        }
        if (enabled)
            g.setColour (amount > 0.05f ? theme.textPrimary : theme.textSecondary.withAlpha (0.75f));
        else
            g.setColour (theme.textMuted.withAlpha (0.28f));
    }

    g.setFont (theme.typography.label);
    g.drawText (categories[row], textX, 0, juce::jmax (0, w - textX - 34), h, juce::Justification::centredLeft, true);

    if (enabled)
    {
        const auto text = juce::String (count);
        const auto& font = theme.typography.small;
        const int textWidth = juce::jmax (font.getStringWidth (text), 10);
        const juce::Rectangle<float> badge ((float) (w - textWidth - 16), (float) h / 2.0f - 9.0f, (float) textWidth + 10.0f, 18.0f);
        g.setColour (selected ? theme.accent.withAlpha (0.18f) : theme.border.withAlpha (0.15f));
        g.fillRoundedRectangle (badge, 4.0f);
        g.setFont (font);
        g.setColour (selected ? theme.accent.withAlpha (0.85f) : theme.textMuted.withAlpha (0.5f));
        g.drawText (text, badge, juce::Justification::centred, false);
    }

    g.setColour (theme.border.withAlpha (0.07f));
    g.fillRect (6, h - 1, w - 12, 1);
}

void PluginBrowserPanel::paintPluginRow (int row, juce::Graphics& g, int w, int h, bool selected)
{
    if (! juce::isPositiveAndBelow (row, (int) filteredPlugins.size()))
        return;

    const auto& theme = getTheme();
    const auto& d = filteredPlugins[(size_t) row];
    const auto key = plugins::PluginManager::makePluginKey (d);
    const bool fav = PluginMarks::isFavorite (key);
    float amount = 0.0f;
    if (row == pluginHover.fadeRow)
        amount = pluginHover.fadeAmount;
    else if (row == pluginHover.hoverRow)
        amount = pluginHover.hoverAmount;
    const int x0 = showThumbnails ? 106 : 0;

    if (selected)
    {
        g.setColour (theme.accent.withAlpha (0.16f));
        g.fillRect (0, 0, w, h);
        g.setColour (theme.accent.withAlpha (0.8f));
        g.fillRoundedRectangle (0.0f, (float) h * 0.2f, 2.0f, (float) h * 0.6f, 1.0f);
    }
    else if (amount > 0.001f)
    {
        g.setColour (theme.controlBackground.withAlpha (0.6f * amount));
        g.fillRect (0, 0, w, h);
    }

    g.setColour (theme.border.withAlpha (0.1f));
    g.fillRect (14, h - 1, w - 14, 1);

    if (showThumbnails)
    {
        const juce::Rectangle<int> box (6, 6, 96, h - 12);
        const auto cacheKey = key.toStdString();
        auto found = thumbnailCache.find (cacheKey);
        if (found == thumbnailCache.end())
        {
            found = thumbnailCache.emplace (cacheKey, juce::Image()).first;
            pendingThumbnails.insert (cacheKey);
            startAnimation();
        }

        if (found->second.isValid())
        {
            const auto& image = found->second;
            juce::Graphics::ScopedSaveState save (g);
            juce::Path clip;
            clip.addRoundedRectangle (box.toFloat(), 4.0f);
            g.reduceClipRegion (clip);
            g.setOpacity (1.0f);
            g.drawImageAt (image, 6 + (96 - image.getWidth()) / 2, 6 + (h - 12 - image.getHeight()) / 2);
        }
        if (found->second.isValid())
        {
            g.setColour (juce::Colours::white.withAlpha (0.12f));
            g.drawRoundedRectangle (box.toFloat(), 4.0f, 0.8f);
        }
        else
        {
            g.setColour (theme.controlBackground.withAlpha (0.55f));
            g.fillRoundedRectangle (box.toFloat(), 4.0f);
            g.setFont (theme.typography.small);
            g.setColour (theme.textMuted.withAlpha (0.45f));
            g.drawText ("no preview", box, juce::Justification::centred, false);
        }

        g.setColour (theme.border.withAlpha (0.12f));
        g.fillRect (105, 4, 1, h - 8);
    }

    const auto star = makeStarPath ({ (float) x0 + 14.0f, (float) h / 2.0f }, 6.0f, 2.5f);
    if (fav)
    {
        g.setColour (theme.warning.withAlpha (0.9f));
        g.fillPath (star);
    }
    else
    {
        g.setColour (theme.textMuted.withAlpha (amount > 0.1f ? 0.4f : 0.2f));
        g.strokePath (star, juce::PathStrokeType (0.85f));
    }

    const int textX = x0 + 28, textWidth = juce::jmax (0, w - x0 - 74);
    g.setFont (theme.typography.body.withHeight (17.0f));
    g.setColour (selected ? theme.textPrimary : theme.textPrimary.withAlpha (0.88f));
    g.drawText (d.name, textX, showThumbnails ? 12 : 5, textWidth, 17, juce::Justification::centredLeft, true);
    g.setFont (theme.typography.small.withHeight (13.0f));
    g.setColour (theme.textMuted.withAlpha (selected ? 0.85f : 0.7f));
    g.drawText (d.manufacturerName, textX, showThumbnails ? 32 : 25, textWidth, 13, juce::Justification::centredLeft, true);

    const float badgeY = showThumbnails ? 12.0f : (float) h / 2.0f - 9.0f;
    g.setColour (theme.buttonBase.withAlpha (selected ? 0.65f : 0.5f));
    g.fillRoundedRectangle ((float) w - 44.0f, badgeY, 36.0f, 18.0f, 3.0f);
    g.setColour (theme.border.withAlpha (0.45f));
    g.drawRoundedRectangle ((float) w - 43.5f, badgeY + 0.5f, 35.0f, 17.0f, 3.0f, 0.5f);
    g.setFont (makeFont ("Space Grotesk", 8.0f, true));
    g.setColour (theme.textSecondary);
    g.drawText (d.pluginFormatName.substring (0, 4), juce::Rectangle<float> ((float) w - 44.0f, badgeY, 36.0f, 18.0f),
                juce::Justification::centred, false);
}

//==============================================================================
void PluginBrowserPanel::stepHover (HoverRecord& rec, juce::ListBox& list, bool& animated)
{
    if (rec.hoverRow >= 0 && rec.hoverAmount < 1.0f)
    {
        rec.hoverAmount = juce::jmin (1.0f, rec.hoverAmount + 0.1f);
        list.repaintRow (rec.hoverRow);
        animated = true;
    }
    if (rec.fadeRow >= 0 && rec.fadeAmount > 0.0f)
    {
        rec.fadeAmount = juce::jmax (0.0f, rec.fadeAmount - 0.1f);
        list.repaintRow (rec.fadeRow);
        animated = true;
        if (rec.fadeAmount <= 0.0f)
            rec.fadeRow = -1;
    }
}

void PluginBrowserPanel::loadThumbnail (const std::string& key)
{
    juce::Image image;
    const auto file = PluginThumbnails::getThumbnailFile (juce::String::fromUTF8 (key.c_str()));
    if (PluginThumbnails::loadBrowserThumbnail (file, image) != PluginThumbnails::LoadResult::loaded)
        image = {};
    thumbnailCache[key] = image;
}

void PluginBrowserPanel::timerCallback()
{
    bool animated = false;
    stepHover (categoryHover, *categoryList, animated);
    stepHover (pluginHover, *pluginList, animated);

    if (! pendingThumbnails.empty())
    {
        for (int i = 0; i < thumbnailsPerTick && ! pendingThumbnails.empty(); ++i)
        {
            const auto key = *pendingThumbnails.begin();
            pendingThumbnails.erase (pendingThumbnails.begin());
            loadThumbnail (key);
        }
        pluginList->repaint();
        return;
    }

    if (! animated)
        stopTimer();
}
} // namespace kavrodaw::ui
