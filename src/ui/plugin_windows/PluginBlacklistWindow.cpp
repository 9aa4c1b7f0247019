#include "ui/plugin_windows/PluginBlacklistWindow.h"

#include "ui/WindowPlacement.h"

#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
PluginBlacklistWindow::PluginBlacklistWindow (plugins::PluginManager& manager)
    : juce::DocumentWindow ("Plugin Blacklist Manager", getTheme().windowBackground, juce::DocumentWindow::closeButton, false)
{
    // A tool window of the main window: it stays above it, also when the main window is
    // clicked, and Escape closes it.
    ui::windowplacement::makeToolWindow (*this);
    // The native window is made once, with its title bar, limits and size already set:
    // made at a default size first and then made again for the native title bar, it
    // could come up at its smallest size in the screen's corner.
    setThemeColour (*this, juce::ResizableWindow::backgroundColourId, &Theme::windowBackground);
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    setResizeLimits (640, 520, 1200, 900);
    auto* content = new ContentComponent (manager);
    content->setSize (760, 620);
    setContentOwned (content, false);
    ui::windowplacement::placeWindow (*this, 760, 620);
    addToDesktop();
}

PluginBlacklistWindow::~PluginBlacklistWindow() { clearContentComponent(); }

void PluginBlacklistWindow::closeButtonPressed() { setVisible (false); }
void PluginBlacklistWindow::refresh()            { getContent().refreshLists(); }

PluginBlacklistWindow::ContentComponent& PluginBlacklistWindow::getContent() const
{
    return *static_cast<ContentComponent*> (getContentComponent());
}

//==============================================================================
void PluginBlacklistWindow::ContentComponent::StringListModel::paintListBoxItem (int row, juce::Graphics& g, int width,
                                                                                int height, bool selected)
{
    const auto& theme = getTheme();
    if (selected)
        g.fillAll (theme.accent.withAlpha (0.25f));
    if (! juce::isPositiveAndBelow (row, rows->size()))
        return;
    g.setColour (theme.textPrimary);
    g.drawText ((*rows)[row], 6, 0, width - 8, height, juce::Justification::centredLeft, true);
}

PluginBlacklistWindow::ContentComponent::ContentComponent (plugins::PluginManager& m) : manager (m)
{
    blacklistLabel.setJustificationType (juce::Justification::centredLeft);
    skipLabel.setJustificationType (juce::Justification::centredLeft);
    blacklistList.setMultipleSelectionEnabled (true);
    skipList.setMultipleSelectionEnabled (true);
    setThemePlaceholder (patternEditor, "Exact filename e.g. BadPlugin.vst3", &Theme::textMuted);
    // Escape goes on to the window, which it closes.
    patternEditor.setEscapeAndReturnKeysConsumed (false);

    autoSkipToggle.onClick = [this] { toggleClicked(); };
    removeBlacklistedButton.onClick = [this] { removeSelectedBlacklisted(); };
    addButton.onClick = [this] { addPattern(); };
    removePatternButton.onClick = [this] { removeSelectedPatterns(); };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &autoSkipToggle, &blacklistLabel, &blacklistList,
                                                                       &removeBlacklistedButton, &skipLabel, &skipList,
                                                                       &patternEditor, &addButton, &removePatternButton })
        addAndMakeVisible (c);

    refreshLists();
}

PluginBlacklistWindow::ContentComponent::~ContentComponent()
{
    blacklistList.setModel (nullptr);
    skipList.setModel (nullptr);
}

void PluginBlacklistWindow::ContentComponent::refreshLists()
{
    autoSkipToggle.setToggleState (manager.isAutoSkipProblematicEnabled(), juce::dontSendNotification);

    blacklistRows.clear();
    for (const auto& entry : manager.getBlacklistedPlugins())
    {
        const auto name = entry.name.isNotEmpty() ? entry.name : juce::File (entry.fileOrIdentifier).getFileName();
        blacklistRows.add (name + "    [" + entry.fileOrIdentifier + "]");
    }
    blacklistList.updateContent();
    blacklistList.repaint();

    skipRows = manager.getProblematicSkipPatterns();
    skipList.updateContent();
    skipList.repaint();
}

void PluginBlacklistWindow::ContentComponent::toggleClicked()
{
    manager.setAutoSkipProblematicEnabled (autoSkipToggle.getToggleState());
    refreshLists();
}

void PluginBlacklistWindow::ContentComponent::removeSelectedBlacklisted()
{
    const auto entries = manager.getBlacklistedPlugins();
    juce::Array<plugins::PluginDescription> picked;
    const auto selected = blacklistList.getSelectedRows();
    for (int i = 0; i < selected.size(); ++i)
        if (juce::isPositiveAndBelow (selected[i], entries.size()))
            picked.add (entries[selected[i]]);

    for (const auto& entry : picked)
        manager.removeFromBlacklist (entry);
    refreshLists();
}

void PluginBlacklistWindow::ContentComponent::addPattern()
{
    const auto text = patternEditor.getText().trim();
    if (text.isNotEmpty())
    {
        manager.addProblematicSkipPattern (text);
        patternEditor.clear();
    }
    refreshLists();
}

void PluginBlacklistWindow::ContentComponent::removeSelectedPatterns()
{
    const auto selected = skipList.getSelectedRows();
    const auto rows = skipRows;
    for (int i = selected.size(); --i >= 0;)
        if (juce::isPositiveAndBelow (selected[i], rows.size()))
            manager.removeProblematicSkipPattern (rows[selected[i]]);
    refreshLists();
}

void PluginBlacklistWindow::ContentComponent::resized()
{
    auto area = getLocalBounds().reduced (10);
    const auto take = [&area] (int h) { return area.removeFromTop (juce::jmin (h, area.getHeight())); };

    autoSkipToggle.setBounds (take (26));
    take (6);
    blacklistLabel.setBounds (take (22));
    {
        auto block = take (200);
        blacklistList.setBounds (block.removeFromTop (juce::jmin (168, block.getHeight())));
        removeBlacklistedButton.setBounds (block.removeFromTop (juce::jmin (28, block.getHeight())).withWidth (150));
    }
    take (8);
    skipLabel.setBounds (take (22));
    {
        auto block = take (220);
        const auto cut = [&block] (int h) { return block.removeFromTop (juce::jmin (h, block.getHeight())); };
        skipList.setBounds (cut (164));
        cut (6);
        auto row = cut (26);
        addButton.setBounds (row.removeFromRight (juce::jmin (70, row.getWidth())));
        row.removeFromRight (juce::jmin (6, row.getWidth()));
        patternEditor.setBounds (row);
        cut (6);
        removePatternButton.setBounds (cut (28).withWidth (juce::jmin (150, block.getWidth())));
    }
}
} // namespace kavrodaw::ui
