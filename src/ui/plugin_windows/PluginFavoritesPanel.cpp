#include "ui/plugin_windows/PluginFavoritesPanel.h"

#include "ui/WindowPlacement.h"

#include "app/Logger.h"
#include "ui/plugin_windows/PluginWindowSupport.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

#include <algorithm>

namespace kavrodaw::ui
{
namespace
{
    // The star at the start of each row, and the width a click toggles it in.
    int starColumnWidth() { return scaledLength (28); }
} // namespace

PluginFavoritesPanel::PluginFavoritesPanel (plugins::PluginManager& manager)
    : juce::DocumentWindow ("Plugin favorites & roles", getTheme().border, juce::DocumentWindow::closeButton, true)
{
    // A tool window of the main window: it stays above it, also when the main window is
    // clicked, and Escape closes it.
    ui::windowplacement::makeToolWindow (*this);
    setThemeColour (*this, juce::ResizableWindow::backgroundColourId, &Theme::border);
    setUsingNativeTitleBar (false);
    setThemeColour (*this, juce::DocumentWindow::textColourId, &Theme::textPrimary);
    setResizable (true, true);
    setResizeLimits (640, 440, 1400, 1000);
    auto* content = new ContentComponent (*this, manager);
    content->setSize (900, 620);
    setContentOwned (content, false);
    ui::windowplacement::placeWindow (*this, 900, 620);
    setVisible (true);
    toFront (true);
}

PluginFavoritesPanel::~PluginFavoritesPanel() { clearContentComponent(); }

void PluginFavoritesPanel::closeButtonPressed() { setVisible (false); }
void PluginFavoritesPanel::refreshList()        { getContent().reload(); }

PluginFavoritesPanel::ContentComponent& PluginFavoritesPanel::getContent() const
{
    return *static_cast<ContentComponent*> (getContentComponent());
}

const juce::StringArray& PluginFavoritesPanel::getRoleMenuTags()
{
    static const juce::StringArray tags {
        "compressor", "reverb", "delay", "eq", "limiter", "gate", "de_esser", "chorus", "flanger", "phaser",
        "distortion", "saturation", "pitch_correction", "synth", "sampler", "drum_machine", "utility", "analyzer",
        "master_compressor", "master_eq", "master_limiter", "drum_bus_eq", "drum_bus_compressor",
        "vocal_chain_compressor", "vocal_chain_eq", "vocal_chain_de_esser", "parallel_compressor",
        "parallel_compressor_eq", "bass_compressor", "bass_eq", "guitar_eq", "guitar_compressor",
        "sidechain_compressor", "send_reverb", "send_delay", "glue_compressor", "bus_compressor"
    };
    return tags;
}

juce::String PluginFavoritesPanel::getCategoryTag (plugins::PluginCategory category)
{
    static const juce::StringArray tags { "eq", "compressor", "limiter", "gate", "de_esser", "reverb", "delay",
                                          "chorus", "flanger", "phaser", "distortion", "saturation", "pitch_correction",
                                          "synth", "sampler", "drum_machine", "utility", "analyzer" };
    const auto index = static_cast<int> (category);
    return juce::isPositiveAndBelow (index, tags.size()) ? tags[index] : juce::String();
}

juce::StringArray PluginFavoritesPanel::normaliseTypedRoles (const juce::String& text)
{
    juce::StringArray pieces, result;
    pieces.addTokens (text, ",", {});
    for (auto piece : pieces)
    {
        piece = piece.trim().toLowerCase().replaceCharacter (' ', '_');
        if (piece.isNotEmpty() && ! result.contains (piece))
            result.add (piece);
    }
    return result;
}

//==============================================================================
PluginFavoritesPanel::ContentComponent::ContentComponent (PluginFavoritesPanel& p, plugins::PluginManager& m)
    : panel (p), manager (m)
{
    const auto& theme = getTheme();

    searchField.setFont (theme.typography.body);
    setThemePlaceholder (searchField, "Filter plugins...", &Theme::textMuted);
    searchField.setReturnKeyStartsNewLine (false);
    searchField.addListener (this);

    filterBox.addItem ("All plugins", 1);
    filterBox.addItem ("Favorites only", 2);
    filterBox.setSelectedId (1, juce::dontSendNotification);
    filterBox.onChange = [this] { applyFilter(); };

    hintLabel.setText ("Click the star to toggle favorite. Select a plugin and assign roles below.", juce::dontSendNotification);
    hintLabel.setFont (makeScaledFont ("Space Grotesk", 12.0f));
    setThemeColour (hintLabel, juce::Label::textColourId, &Theme::textSecondary);
    hintLabel.setJustificationType (juce::Justification::topLeft);

    pluginList.setModel (this);
    pluginList.setRowHeight (scaledLength (32));
    pluginList.setMultipleSelectionEnabled (false);

    rolesLabel.setText ("Roles for selected plugin:", juce::dontSendNotification);
    rolesLabel.setFont (makeScaledFont ("Space Grotesk", 13.0f));
    setThemeColour (rolesLabel, juce::Label::textColourId, &Theme::textPrimary);

    rolesField.setFont (theme.typography.body);
    setThemePlaceholder (rolesField, "e.g. master_compressor, vocal_chain_compressor", &Theme::textMuted);
    rolesField.setReturnKeyStartsNewLine (false);
    rolesField.addListener (this);

    addRoleButton.onClick = [this] { showRoleMenu(); };
    seedButton.onClick = [this] { seedRolesFromCategories(); };
    closeButton.onClick = [this] { panel.closeButtonPressed(); };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &searchField, &filterBox, &hintLabel, &pluginList,
                                                                       &rolesLabel, &rolesField, &addRoleButton,
                                                                       &seedButton, &closeButton })
        addAndMakeVisible (c);

    reload();
}

PluginFavoritesPanel::ContentComponent::~ContentComponent()
{
    searchField.removeListener (this);
    rolesField.removeListener (this);
    pluginList.setModel (nullptr);
}

void PluginFavoritesPanel::ContentComponent::reload()
{
    allPlugins.clear();
    std::set<juce::String> keys;
    for (const auto& d : manager.getAllPlugins())
    {
        allPlugins.push_back (d);
        keys.insert (plugins::PluginManager::makePluginKey (d));
    }
    for (const auto& d : manager.getInstruments())
        if (keys.insert (plugins::PluginManager::makePluginKey (d)).second)
            allPlugins.push_back (d);
    applyFilter();
}

void PluginFavoritesPanel::ContentComponent::applyFilter()
{
    filteredPlugins.clear();
    const auto query = searchField.getText().trim().toLowerCase();
    const bool favouritesOnly = filterBox.getSelectedId() == 2;
    const auto& favourites = PluginMarks::getFavoriteSet();

    for (const auto& d : allPlugins)
    {
        const auto key = plugins::PluginManager::makePluginKey (d);
        if (favouritesOnly && favourites.count (key) == 0)
            continue;
        if (! pluginMatchesQuery (d, query))
            continue;
        filteredPlugins.push_back (d);
    }

    sortFavouritesFirst (filteredPlugins, favourites);

    pluginList.updateContent();
    pluginList.repaint();
    updateRolesField();
}

void PluginFavoritesPanel::ContentComponent::updateRolesField()
{
    if (juce::isPositiveAndBelow (selectedIndex, (int) filteredPlugins.size()))
    {
        const auto key = plugins::PluginManager::makePluginKey (filteredPlugins[(size_t) selectedIndex]);
        rolesField.setText (PluginMarks::getRoles (key).joinIntoString (", "), false);
        rolesField.setEnabled (true);
    }
    else
    {
        rolesField.setText ({}, false);
        rolesField.setEnabled (false);
    }
}

void PluginFavoritesPanel::ContentComponent::saveTypedRoles()
{
    if (! juce::isPositiveAndBelow (selectedIndex, (int) filteredPlugins.size()))
        return;
    const auto key = plugins::PluginManager::makePluginKey (filteredPlugins[(size_t) selectedIndex]);
    PluginMarks::setRoles (key, normaliseTypedRoles (rolesField.getText()));
    pluginList.repaint();
}

void PluginFavoritesPanel::ContentComponent::textEditorTextChanged (juce::TextEditor& editor)
{
    if (&editor == &searchField)
        applyFilter();
}

void PluginFavoritesPanel::ContentComponent::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor == &rolesField)
        saveTypedRoles();
}

void PluginFavoritesPanel::ContentComponent::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    // Escape closes the window from its fields too, as it does from the rest of it.
    panel.closeButtonPressed();
}

void PluginFavoritesPanel::ContentComponent::textEditorFocusLost (juce::TextEditor& editor)
{
    if (&editor == &rolesField)
        saveTypedRoles();
}

int PluginFavoritesPanel::ContentComponent::getNumRows() { return (int) filteredPlugins.size(); }

void PluginFavoritesPanel::ContentComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, (int) filteredPlugins.size()))
        return;

    fillPluginRowBackground (g, row, selected);
    const auto& theme = getTheme();

    const auto& d = filteredPlugins[(size_t) row];
    const auto key = plugins::PluginManager::makePluginKey (d);
    const bool fav = PluginMarks::isFavorite (key);
    const auto s = theme.uiScale;
    auto area = juce::Rectangle<int> (0, 0, width, height).reduced (4, 2);
    const auto take = [&area] (int w) { return area.removeFromLeft (juce::jmax (0, juce::jmin (w, area.getWidth()))); };

    // The star is drawn as a shape: the embedded fonts have no star glyphs.
    const auto starArea = take (starColumnWidth()).toFloat();
    const auto star = makeStarPath (starArea.getCentre(), 7.0f * s, 3.0f * s);
    g.setColour (fav ? theme.warning : theme.textMuted);
    if (fav)
        g.fillPath (star);
    else
        g.strokePath (star, juce::PathStrokeType (1.0f));

    g.setFont (makeScaledFont ("Orbitron", 14.0f, true));
    g.setColour (theme.textPrimary);
    g.drawText (d.name, take (juce::jmin (width / 2, scaledLength (280))), juce::Justification::centredLeft, true);

    g.setFont (makeScaledFont ("Space Grotesk", 12.0f));
    g.setColour (theme.textSecondary);
    g.drawText (d.manufacturerName, take (scaledLength (140)), juce::Justification::centredLeft, true);

    g.setColour (theme.textMuted);
    g.drawText (plugins::PluginManager::categoryToString (d.categoryEnum), take (scaledLength (100)), juce::Justification::centredLeft, true);

    const auto roles = PluginMarks::getRoles (key);
    if (! roles.isEmpty())
    {
        g.setFont (makeScaledFont ("Space Grotesk", 11.0f));
        g.setColour (theme.accent);
        g.drawText (roles.joinIntoString (", "), area, juce::Justification::centredRight, true);
    }
}

void PluginFavoritesPanel::ContentComponent::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (! juce::isPositiveAndBelow (row, (int) filteredPlugins.size()))
        return;
    if (e.x < 4 + starColumnWidth())
    {
        const auto key = plugins::PluginManager::makePluginKey (filteredPlugins[(size_t) row]);
        PluginMarks::setFavorite (key, ! PluginMarks::isFavorite (key));
        pluginList.repaint();
    }
    selectedIndex = row;
    updateRolesField();
}

void PluginFavoritesPanel::ContentComponent::selectedRowsChanged (int lastRowSelected)
{
    selectedIndex = lastRowSelected;
    updateRolesField();
}

juce::PopupMenu PluginFavoritesPanel::ContentComponent::makeRoleMenu() const
{
    juce::PopupMenu menu;
    if (! juce::isPositiveAndBelow (selectedIndex, (int) filteredPlugins.size()))
        return menu;
    const auto roles = PluginMarks::getRoles (plugins::PluginManager::makePluginKey (filteredPlugins[(size_t) selectedIndex]));
    const auto& tags = getRoleMenuTags();
    for (int i = 0; i < tags.size(); ++i)
        menu.addItem (i + 1, tags[i], true, roles.contains (tags[i]));
    return menu;
}

void PluginFavoritesPanel::ContentComponent::chooseRole (const juce::String& key, int id)
{
    if (id <= 0 || id > getRoleMenuTags().size())
        return;
    const auto& tag = getRoleMenuTags()[id - 1];
    auto roles = PluginMarks::getRoles (key);
    if (roles.contains (tag))
        roles.removeString (tag);
    else
        roles.add (tag);
    PluginMarks::setRoles (key, roles);
    updateRolesField();
    pluginList.repaint();
}

void PluginFavoritesPanel::ContentComponent::showRoleMenu()
{
    if (! juce::isPositiveAndBelow (selectedIndex, (int) filteredPlugins.size()))
        return;
    const auto key = plugins::PluginManager::makePluginKey (filteredPlugins[(size_t) selectedIndex]);
    juce::Component::SafePointer<ContentComponent> safe (this);
    makeRoleMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addRoleButton), [safe, key] (int id)
    {
        if (auto* content = safe.getComponent())
            content->chooseRole (key, id);
    });
}

int PluginFavoritesPanel::ContentComponent::seedRolesFromCategories()
{
    // All new tags go into one write: a large catalogue would otherwise rewrite the settings once per plug-in.
    std::vector<std::pair<juce::String, juce::String>> additions;
    std::set<juce::String> seen;
    for (const auto& d : allPlugins)
    {
        const auto tag = getCategoryTag (d.categoryEnum);
        if (tag.isEmpty())
            continue;
        const auto key = plugins::PluginManager::makePluginKey (d);
        if (! seen.insert (key).second || PluginMarks::getRoles (key).contains (tag))
            continue;
        additions.emplace_back (key, tag);
    }
    const int seeded = (int) additions.size();
    if (! additions.empty())
        PluginMarks::addRolesInOneWrite (additions);
    updateRolesField();
    pluginList.repaint();
    Logger::info ("Seeded roles for " + juce::String (seeded) + " plugins");
    return seeded;
}

void PluginFavoritesPanel::ContentComponent::resized()
{
    auto area = getLocalBounds().reduced (10);
    const auto takeTop = [&area] (int h) { return area.removeFromTop (juce::jmin (h, area.getHeight())); };

    // Heights are given for 100 % and grow with the UI scale, as the text does.
    const auto px = scaledLength;
    auto top = takeTop (px (28));
    filterBox.setBounds (top.removeFromRight (juce::jmin (px (152), top.getWidth())));
    top.removeFromRight (juce::jmin (8, top.getWidth()));
    searchField.setBounds (top);
    takeTop (6);
    hintLabel.setBounds (takeTop (px (24)));
    takeTop (4);

    auto bottom = area.removeFromBottom (juce::jmin (px (80), area.getHeight()));
    area.removeFromBottom (juce::jmin (6, area.getHeight()));
    pluginList.setBounds (area);

    auto buttons = bottom.removeFromBottom (juce::jmin (px (30), bottom.getHeight()));
    const auto takeRight = [&buttons] (int w) { return buttons.removeFromRight (juce::jmin (w, buttons.getWidth())); };
    // The labels grow with the UI scale: a button is at least as wide as its label needs.
    const auto widthFor = [&buttons] (juce::TextButton& b, int least) { return juce::jmax (least, b.getBestWidthForHeight (buttons.getHeight())); };
    closeButton.setBounds (takeRight (widthFor (closeButton, 80)));
    takeRight (8);
    seedButton.setBounds (takeRight (widthFor (seedButton, 200)));
    takeRight (8);
    addRoleButton.setBounds (takeRight (widthFor (addRoleButton, 100)));
    bottom.removeFromBottom (juce::jmin (6, bottom.getHeight()));
    rolesLabel.setBounds (bottom.removeFromTop (juce::jmin (px (20), bottom.getHeight())));
    bottom.removeFromTop (juce::jmin (4, bottom.getHeight()));
    rolesField.setBounds (bottom);
}
} // namespace kavrodaw::ui
