#include "ui/library/SampleBrowser.h"

#include "ui/Theme.h"
#include "ui/library/FreesoundPanel.h"
#include "ui/library/SampleDetailPane.h"
#include "ui/library/SimilarityMapView.h"

namespace kavrodaw::ui
{
namespace
{
void styleCombo (juce::ComboBox& box, const Theme& theme)
{
    box.setColour (juce::ComboBox::backgroundColourId, theme.controlBackground);
    box.setColour (juce::ComboBox::textColourId, theme.textSecondary);
    box.setColour (juce::ComboBox::outlineColourId, theme.border);
    box.setColour (juce::ComboBox::arrowColourId, theme.accent);
}

void styleLabel (juce::Label& label, const juce::String& text, float size, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (browserFont (size, true));
    label.setColour (juce::Label::textColourId, colour);
}

void styleToggle (juce::ToggleButton& toggle, const Theme& theme, juce::Colour tick)
{
    toggle.setColour (juce::ToggleButton::textColourId, theme.textSecondary);
    toggle.setColour (juce::ToggleButton::tickColourId, tick);
}

void styleRangeSlider (juce::Slider& slider, const Theme& theme, juce::Colour colour, double low, double high, double step)
{
    slider.setSliderStyle (juce::Slider::TwoValueHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setRange (low, high, step);
    slider.setMinAndMaxValues (low, high, juce::dontSendNotification);
    slider.setColour (juce::Slider::backgroundColourId, theme.controlBackground);
    slider.setColour (juce::Slider::trackColourId, colour.withAlpha (0.4f));
    slider.setColour (juce::Slider::thumbColourId, colour);
}
} // namespace

void SampleBrowser::setupSearchField()
{
    const auto& theme = getTheme();
    searchField.setMultiLine (false);
    searchField.setReturnKeyStartsNewLine (false);
    searchField.setScrollbarsShown (false);
    searchField.setPopupMenuEnabled (false);
    searchField.setFont (browserFont (14.0f, false));
    searchField.setJustification (juce::Justification::centredLeft);
    searchField.setTextToShowWhenEmpty ("Search samples...", theme.textMuted);
    searchField.setColour (juce::TextEditor::backgroundColourId, theme.controlBackground);
    searchField.setColour (juce::TextEditor::textColourId, theme.textPrimary);
    searchField.setColour (juce::TextEditor::outlineColourId, theme.border);
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, theme.accent);
    searchField.setColour (juce::TextEditor::highlightColourId, theme.accent.withAlpha (0.3f));
    searchField.setColour (juce::CaretComponent::caretColourId, theme.accent);

    searchField.onTextChange = [this]
    {
        searchText = searchField.getText();

        if (! aiSearchEnabled)
            applyFilters();
    };
    searchField.onReturnKey = [this]
    {
        searchText = searchField.getText();

        if (aiSearchEnabled && searchText.isNotEmpty())
            performAISearch();
        else
            applyDatabaseFilters();
    };
    addAndMakeVisible (searchField);
}

void SampleBrowser::setupAIToggle()
{
    const auto& theme = getTheme();
    aiToggleButton.setClickingTogglesState (true);
    aiToggleButton.setTooltip ("Toggle AI semantic search (Enter to search)");
    aiToggleButton.setColour (juce::TextButton::buttonColourId, theme.controlBackground);
    aiToggleButton.setColour (juce::TextButton::buttonOnColourId, theme.error.withAlpha (0.3f));
    aiToggleButton.setColour (juce::TextButton::textColourOffId, theme.textMuted);
    aiToggleButton.setColour (juce::TextButton::textColourOnId, theme.error);
    aiToggleButton.onClick = [this]
    {
        aiSearchEnabled = aiToggleButton.getToggleState();
        searchField.setTextToShowWhenEmpty (aiSearchEnabled ? "AI search... (Enter to query)" : "Search samples...",
                                            getTheme().textMuted);
        searchField.repaint();
    };
    addAndMakeVisible (aiToggleButton);
}

void SampleBrowser::setupActionButtons()
{
    const auto& theme = getTheme();
    shuffleButton.setTooltip ("Shuffle");
    popOutButton.setTooltip ("Pop out to separate window");
    closeButton.setTooltip ("Close");
    loadButton.setTooltip ("Load selected sample");
    favoritesButton.setTooltip ("Show favorites only");

    shuffleButton.setIconColour (theme.accent);
    loadButton.setIconColour (theme.accent);
    popOutButton.setIconColour (theme.textSecondary);
    closeButton.setIconColour (theme.textSecondary);
    favoritesButton.setIconColour (theme.textMuted);
    favoritesButton.setActiveColour (theme.warning);

    shuffleButton.onClick = [this] { doShuffle(); };
    popOutButton.onClick = [this]
    {
        if (onPopOutRequested)
            onPopOutRequested();
    };
    closeButton.onClick = [this]
    {
        if (onCloseRequested)
            onCloseRequested();
        else
            hide();
    };
    loadButton.onClick = [this]
    {
        if (const auto row = list.getSelectedRow(); entryForRow (row) != nullptr)
            firePreview (row, true);
    };
    favoritesButton.onClick = [this]
    {
        favoritesOnly = favoritesButton.isToggled();
        applyFilters();
    };

    for (auto* b : { &shuffleButton, &popOutButton, &closeButton, &loadButton, &favoritesButton })
        addAndMakeVisible (b);
}

void SampleBrowser::setupFilterCombos()
{
    const auto& theme = getTheme();

    for (auto* box : { &categoryCombo, &typeCombo })
    {
        styleCombo (*box, theme);
        box->addItem ("All", 1);
        box->setSelectedId (1, juce::dontSendNotification);
        addAndMakeVisible (box);
    }

    styleLabel (categoryLabel, "Cat", 9.0f, theme.textMuted);
    styleLabel (typeLabel, "Type", 9.0f, theme.textMuted);
    addAndMakeVisible (categoryLabel);
    addAndMakeVisible (typeLabel);

    categoryCombo.onChange = [this]
    {
        categoryFilter = categoryCombo.getSelectedId() > 1 ? categoryCombo.getText() : juce::String();
        applyFilters();
    };
    typeCombo.onChange = [this]
    {
        typeFilter = typeCombo.getSelectedId() > 1 ? typeCombo.getText() : juce::String();
        applyFilters();
    };
}

void SampleBrowser::setupBpmAndKeyFilters()
{
    const auto& theme = getTheme();
    styleRangeSlider (bpmSlider, theme, theme.accent, 40.0, 220.0, 1.0);
    bpmSlider.onValueChange = [this]
    {
        bpmMin = bpmSlider.getMinValue();
        bpmMax = bpmSlider.getMaxValue();
        bpmLabel.setText ("BPM " + juce::String ((int) bpmMin) + "-" + juce::String ((int) bpmMax), juce::dontSendNotification);
        applyDatabaseFilters();
    };
    addChildComponent (bpmSlider);

    styleCombo (keyCombo, theme);
    keyCombo.setColour (juce::ComboBox::backgroundColourId, theme.controlBackground.withAlpha (1.0f));
    buildKeyFilterOptions();
    keyCombo.onChange = [this]
    {
        keyFilter = keyCombo.getSelectedId() > 1 ? keyCombo.getText() : juce::String();
        applyDatabaseFilters();
    };
    addChildComponent (keyCombo);

    styleLabel (bpmLabel, "BPM 40-220", 9.0f, theme.textMuted);
    styleLabel (keyLabel, "Key", 10.0f, theme.textMuted);
    styleLabel (scanningLabel, "Scanning...", 10.0f, theme.accent);
    scanningLabel.setColour (juce::Label::backgroundColourId, theme.accent.withAlpha (0.1f));
    scanningLabel.setJustificationType (juce::Justification::centred);

    for (auto* c : std::initializer_list<juce::Component*> { &bpmLabel, &keyLabel, &scanningLabel })
        addChildComponent (c);
}

void SampleBrowser::setupLufsFilters()
{
    const auto& theme = getTheme();
    styleRangeSlider (lufsSlider, theme, theme.success, -60.0, 0.0, 0.5);
    lufsSlider.onValueChange = [this]
    {
        lufsMin = lufsSlider.getMinValue();
        lufsMax = lufsSlider.getMaxValue();
        applyDatabaseFilters();
    };
    styleLabel (lufsLabel, "LUFS", 10.0f, theme.textMuted);

    styleToggle (loopToggle, theme, theme.accent);
    styleToggle (oneShotToggle, theme, theme.accent);
    loopToggle.onClick = [this]
    {
        loopsOnly = loopToggle.getToggleState();
        applyDatabaseFilters();
    };
    oneShotToggle.onClick = [this]
    {
        oneShotsOnly = oneShotToggle.getToggleState();
        applyDatabaseFilters();
    };

    filtersButton.setColour (juce::TextButton::buttonColourId, theme.controlBackground);
    filtersButton.setColour (juce::TextButton::textColourOffId, theme.textSecondary);
    filtersButton.onClick = [this]
    {
        filtersExpanded = ! filtersExpanded;
        filtersButton.setButtonText (filtersExpanded ? "Filters [-]" : "Filters [+]");
        resized();
    };

    for (auto* c : std::initializer_list<juce::Component*> { &lufsSlider, &lufsLabel, &loopToggle, &oneShotToggle, &filtersButton })
        addChildComponent (c);
}

void SampleBrowser::setupTabs()
{
    libraryTabButton.onClick = [this] { switchTab (BrowserTab::Library); };
    mapTabButton.onClick = [this] { switchTab (BrowserTab::Map); };
    onlineTabButton.onClick = [this] { switchTab (BrowserTab::Online); };
    styleTabButtons();

    for (auto* b : { &libraryTabButton, &mapTabButton, &onlineTabButton })
        addAndMakeVisible (b);
}

void SampleBrowser::styleTabButtons()
{
    const auto& theme = getTheme();
    const std::pair<juce::TextButton*, BrowserTab> tabs[] = { { &libraryTabButton, BrowserTab::Library },
                                                              { &mapTabButton, BrowserTab::Map },
                                                              { &onlineTabButton, BrowserTab::Online } };

    for (const auto& [button, tab] : tabs)
    {
        const auto selected = tab == currentTab;
        button->setColour (juce::TextButton::buttonColourId,
                           selected ? theme.accent.withAlpha (0.2f) : theme.controlBackground.withAlpha (1.0f));
        button->setColour (juce::TextButton::textColourOffId, selected ? theme.accent : theme.textSecondary);
        button->setColour (juce::TextButton::textColourOnId, theme.accent);
    }
}

void SampleBrowser::setupBackButton()
{
    const auto& theme = getTheme();
    backButton.setColour (juce::TextButton::buttonColourId, theme.error.withAlpha (0.15f));
    backButton.setColour (juce::TextButton::textColourOffId, theme.error);
    backButton.onClick = [this]
    {
        listMode = 0;
        statusText.clear();
        refreshFromDatabase();
        backButton.setVisible (false);
        resized();
        repaint();
    };
    addChildComponent (backButton);
}

void SampleBrowser::switchTab (BrowserTab tab)
{
    currentTab = tab;
    styleTabButtons();
    list.setVisible (tab == BrowserTab::Library);

    if (similarityMapView != nullptr)
        similarityMapView->setVisible (tab == BrowserTab::Map);

    if (freesoundPanel != nullptr)
        freesoundPanel->setVisible (tab == BrowserTab::Online);

    if (detailPane != nullptr)
        detailPane->setVisible (tab == BrowserTab::Library && detailPaneVisible);

    resized();
    repaint();
}
} // namespace kavrodaw::ui
