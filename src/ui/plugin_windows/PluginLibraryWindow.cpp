#include "ui/plugin_windows/PluginLibraryWindow.h"

#include "ui/WindowPlacement.h"

#include "ui/plugin_windows/PluginWindowSupport.h"
#include "ui/OpenGLContextManager.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

#include <algorithm>

namespace kavrodaw::ui
{
namespace
{
    /** The category a choice of the combo box asks for; none for "All categories". */
    std::optional<plugins::PluginCategory> categoryForChoice (int id)
    {
        switch (id)
        {
            case 2: return plugins::PluginCategory::EQ;
            case 3: return plugins::PluginCategory::Compressor;
            case 4: return plugins::PluginCategory::Reverb;
            case 5: return plugins::PluginCategory::Delay;
            case 6: return plugins::PluginCategory::Synth;
            case 7: return plugins::PluginCategory::Sampler;
            case 8: return plugins::PluginCategory::Other;
            default: return std::nullopt;
        }
    }
} // namespace

PluginLibraryWindow::PluginLibraryWindow (plugins::PluginManager& manager)
    : juce::DocumentWindow ("Plugin library", getTheme().border, juce::DocumentWindow::closeButton, true),
      pluginManager (manager)
{
    // A tool window of the main window: it stays above it, also when the main window is
    // clicked, and Escape closes it.
    ui::windowplacement::makeToolWindow (*this);
    setUsingNativeTitleBar (false);
    setThemeColour (*this, juce::ResizableWindow::backgroundColourId, &Theme::border);
    setThemeColour (*this, juce::DocumentWindow::textColourId, &Theme::textPrimary);
    auto* content = new ContentComponent (*this, manager);
    content->setSize (700, 560);
    setContentOwned (content, true);
    setResizable (true, true);
    setResizeLimits (520, 400, 1200, 900);
    ui::windowplacement::placeWindow (*this, 700, 560);
    pluginManager.addListener (this);
    setVisible (true);
    toFront (true);

    juce::Component::SafePointer<PluginLibraryWindow> safe (this);
    juce::MessageManager::callAsync ([safe]
    {
        if (auto* w = safe.getComponent())
            w->toFront (true);
    });
    OpenGLContextManager::instance().attachToWindow (this);
}

PluginLibraryWindow::~PluginLibraryWindow()
{
    OpenGLContextManager::instance().detachFromWindow (this);
    pluginManager.removeListener (this);
    clearContentComponent();
}

void PluginLibraryWindow::closeButtonPressed() { setVisible (false); }

PluginLibraryWindow::ContentComponent* PluginLibraryWindow::getContent() const
{
    return dynamic_cast<ContentComponent*> (getContentComponent());
}

void PluginLibraryWindow::refreshList()
{
    if (auto* content = getContent())
        content->refreshFromManager();
}

void PluginLibraryWindow::pluginScanFinished() { refreshList(); }

//==============================================================================
PluginLibraryWindow::ContentComponent::ContentComponent (PluginLibraryWindow& w, plugins::PluginManager& manager)
    : window (w), pluginManager (manager)
{
    const auto& theme = getTheme();
    filterEditor.setMultiLine (false, true);
    filterEditor.setReturnKeyStartsNewLine (false);
    filterEditor.setFont (theme.typography.body);
    setThemePlaceholder (filterEditor, "Filter by name, vendor, or tag...", &Theme::textMuted);
    filterEditor.addListener (this);

    categoryCombo.addItemList ({ "All categories", "EQ", "Compressor", "Reverb", "Delay", "Synth", "Sampler", "Other" }, 1);
    categoryCombo.setSelectedId (1, juce::dontSendNotification);
    categoryCombo.addListener (this);

    infoLabel.setText (hintText, juce::dontSendNotification);
    infoLabel.setFont (makeScaledFont ("Space Grotesk", 12.0f));
    setThemeColour (infoLabel, juce::Label::textColourId, &Theme::textSecondary);
    infoLabel.setJustificationType (juce::Justification::topLeft);

    pluginList.setRowHeight (scaledLength (28));
    pluginList.setMultipleSelectionEnabled (false);
    pluginList.setModel (this);

    refreshButton.onClick = [this] { refreshFromManager(); };
    closeButton.onClick = [this] { window.closeButtonPressed(); };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &filterEditor, &categoryCombo, &infoLabel,
                                                                       &pluginList, &refreshButton, &closeButton })
        addAndMakeVisible (c);

    refreshFromManager();
}

PluginLibraryWindow::ContentComponent::~ContentComponent()
{
    filterEditor.removeListener (this);
    categoryCombo.removeListener (this);
    pluginList.setModel (nullptr);
}

void PluginLibraryWindow::ContentComponent::refreshFromManager()
{
    if (pluginManager.isScanning())
    {
        allPlugins.clear();
        filteredPlugins.clear();
        pluginList.updateContent();
        pluginList.repaint();
        infoLabel.setText (scanningText, juce::dontSendNotification);
        return;
    }

    infoLabel.setText (hintText, juce::dontSendNotification);
    allPlugins.clear();
    for (const auto& d : pluginManager.getAllPluginsForManagement())
        allPlugins.push_back (d);
    applyFilter();
}

void PluginLibraryWindow::ContentComponent::applyFilter()
{
    filteredPlugins.clear();
    const auto query = filterEditor.getText().trim().toLowerCase();
    const auto category = categoryForChoice (categoryCombo.getSelectedId());

    for (const auto& d : allPlugins)
    {
        if (category.has_value() && d.categoryEnum != *category)
            continue;
        if (! pluginMatchesQuery (d, query))
            continue;
        filteredPlugins.push_back (d);
    }

    const auto& favourites = PluginMarks::getFavoriteSet();
    sortFavouritesFirst (filteredPlugins, favourites);

    pluginList.updateContent();
    pluginList.repaint();
}

void PluginLibraryWindow::ContentComponent::textEditorTextChanged (juce::TextEditor&) { applyFilter(); }
// Escape closes the window from its filter field too, as it does from the rest of it.
void PluginLibraryWindow::ContentComponent::textEditorEscapeKeyPressed (juce::TextEditor&) { window.closeButtonPressed(); }
void PluginLibraryWindow::ContentComponent::comboBoxChanged (juce::ComboBox*)          { applyFilter(); }
int PluginLibraryWindow::ContentComponent::getNumRows()                                { return (int) filteredPlugins.size(); }

juce::String PluginLibraryWindow::ContentComponent::getRowTitle (int row) const
{
    if (! juce::isPositiveAndBelow (row, (int) filteredPlugins.size()))
        return {};
    const auto& d = filteredPlugins[(size_t) row];
    juce::String text (pluginManager.isPluginUserDisabled (d) ? "[off] " : "[on]  ");
    if (PluginMarks::isFavorite (plugins::PluginManager::makePluginKey (d)))
        text << juce::String (juce::CharPointer_UTF8 ("\xe2\x98\x85 "));
    return text + d.name;
}

std::array<int, 3> PluginLibraryWindow::ContentComponent::getColumnWidths (int w)
{
    const int a = juce::jmax (w - 8, 0);
    const int n = juce::jmin (w / 2, a, 320);
    const int m = juce::jmin (a - n, 140);
    return { n, m, a - n - m };
}

void PluginLibraryWindow::ContentComponent::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    if (! juce::isPositiveAndBelow (row, (int) filteredPlugins.size()))
        return;

    fillPluginRowBackground (g, row, selected);
    const auto& theme = getTheme();

    const auto& d = filteredPlugins[(size_t) row];
    const auto [n, m, rest] = getColumnWidths (w);

    // "[on]  ★ Name": the star is drawn as a shape, since the embedded fonts have no star glyph.
    const auto font = makeScaledFont ("Orbitron", 14.0f, true);
    const auto key = plugins::PluginManager::makePluginKey (d);
    const auto mark = juce::String (pluginManager.isPluginUserDisabled (d) ? "[off] " : "[on]  ");
    g.setFont (font);
    g.setColour (theme.textPrimary);
    int x = 4, left = n;
    const int markWidth = juce::jmin (left, font.getStringWidth (mark));
    g.drawText (mark, x, 2, markWidth, h - 4, juce::Justification::centredLeft, true);
    x += markWidth;
    left -= markWidth;
    if (PluginMarks::isFavorite (key) && left > 0)
    {
        const int starWidth = juce::jmin (left, scaledLength (18));
        const auto s = theme.uiScale;
        g.setColour (theme.warning);
        g.fillPath (makeStarPath ({ (float) x + 7.0f * s, (float) h / 2.0f }, 6.0f * s, 2.5f * s));
        g.setColour (theme.textPrimary);
        x += starWidth;
        left -= starWidth;
    }
    g.drawText (d.name, x, 2, juce::jmax (0, left), h - 4, juce::Justification::centredLeft, true);

    g.setFont (makeScaledFont ("Space Grotesk", 12.0f));
    g.setColour (theme.textSecondary);
    g.drawText (d.manufacturerName, n + 4, 2, m, h - 4, juce::Justification::centredLeft, true);

    g.setColour (theme.textMuted);
    g.drawText (plugins::PluginManager::categoryToString (d.categoryEnum), n + 4 + m, 2, rest, h - 4,
                juce::Justification::centredRight, true);
}

void PluginLibraryWindow::ContentComponent::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (pluginManager.isScanning() || ! juce::isPositiveAndBelow (row, (int) filteredPlugins.size()))
        return;
    const auto& d = filteredPlugins[(size_t) row];
    pluginManager.setPluginUserDisabled (d, ! pluginManager.isPluginUserDisabled (d));
    pluginList.repaint();
}

void PluginLibraryWindow::ContentComponent::paint (juce::Graphics& g) { g.fillAll (getTheme().windowBackground); }

void PluginLibraryWindow::ContentComponent::resized()
{
    auto area = getLocalBounds().reduced (10);
    const auto take = [&area] (int h) { return area.removeFromTop (juce::jmin (h, area.getHeight())); };

    // Heights and widths are given for 100 % and grow with the UI scale, as the text does.
    const auto px = scaledLength;
    filterEditor.setBounds (take (px (28)));
    take (px (6));
    auto row = take (px (28));
    categoryCombo.setBounds (row.removeFromLeft (juce::jmin (px (200), row.getWidth())));
    refreshButton.setBounds (row.removeFromRight (juce::jmin (px (90), row.getWidth())));
    row.removeFromRight (juce::jmin (px (8), row.getWidth()));
    closeButton.setBounds (row.removeFromRight (juce::jmin (px (90), row.getWidth())));
    take (px (8));
    infoLabel.setBounds (take (px (36)));
    take (px (6));
    pluginList.setBounds (area);
}
} // namespace kavrodaw::ui
