#include "ui/library/SampleBrowser.h"

#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/library/FreesoundPanel.h"
#include "ui/library/SampleDetailPane.h"
#include "ui/library/SimilarityMapView.h"

namespace kavrodaw::ui
{
namespace
{
void styleCombo (juce::ComboBox& box)
{
    setThemeColour (box, juce::ComboBox::backgroundColourId, &Theme::controlBackground);
    setThemeColour (box, juce::ComboBox::textColourId, &Theme::textSecondary);
    setThemeColour (box, juce::ComboBox::outlineColourId, &Theme::border);
    setThemeColour (box, juce::ComboBox::arrowColourId, &Theme::accent);
}

void styleLabel (juce::Label& label, const juce::String& text, float size, juce::Colour Theme::* colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (browserFont (size, true));
    setThemeColour (label, juce::Label::textColourId, colour);
}

void styleToggle (juce::ToggleButton& toggle, juce::Colour Theme::* tick)
{
    setThemeColour (toggle, juce::ToggleButton::textColourId, &Theme::textSecondary);
    setThemeColour (toggle, juce::ToggleButton::tickColourId, tick);
}

void styleRangeSlider (juce::Slider& slider, juce::Colour Theme::* colour, double low, double high, double step)
{
    slider.setSliderStyle (juce::Slider::TwoValueHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setRange (low, high, step);
    slider.setMinAndMaxValues (low, high, juce::dontSendNotification);
    setThemeColour (slider, juce::Slider::backgroundColourId, &Theme::controlBackground);
    setThemeColour (slider, juce::Slider::trackColourId, colour, 0.4f);
    setThemeColour (slider, juce::Slider::thumbColourId, colour);
}
} // namespace

void SampleBrowser::setupSearchField()
{
    searchField.setMultiLine (false);
    searchField.setReturnKeyStartsNewLine (false);
    searchField.setScrollbarsShown (false);
    searchField.setPopupMenuEnabled (false);
    searchField.setFont (browserFont (14.0f, false));
    searchField.setJustification (juce::Justification::centredLeft);
    setThemePlaceholder (searchField, "Search samples...", &Theme::textMuted);
    setThemeColour (searchField, juce::TextEditor::backgroundColourId, &Theme::controlBackground);
    setThemeColour (searchField, juce::TextEditor::textColourId, &Theme::textPrimary);
    setThemeColour (searchField, juce::TextEditor::outlineColourId, &Theme::border);
    setThemeColour (searchField, juce::TextEditor::focusedOutlineColourId, &Theme::accent);
    setThemeColour (searchField, juce::TextEditor::highlightColourId, &Theme::accent, 0.3f);
    setThemeColour (searchField, juce::CaretComponent::caretColourId, &Theme::accent);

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
    aiToggleButton.setClickingTogglesState (true);
    aiToggleButton.setTooltip ("Toggle AI semantic search (Enter to search)");
    setThemeColour (aiToggleButton, juce::TextButton::buttonColourId, &Theme::controlBackground);
    setThemeColour (aiToggleButton, juce::TextButton::buttonOnColourId, &Theme::error, 0.3f);
    setThemeColour (aiToggleButton, juce::TextButton::textColourOffId, &Theme::textMuted);
    setThemeColour (aiToggleButton, juce::TextButton::textColourOnId, &Theme::error);
    aiToggleButton.onClick = [this]
    {
        aiSearchEnabled = aiToggleButton.getToggleState();
        setThemePlaceholder (searchField, aiSearchEnabled ? "AI search... (Enter to query)" : "Search samples...", &Theme::textMuted);
        searchField.repaint();
    };
    addAndMakeVisible (aiToggleButton);
}

void SampleBrowser::setupActionButtons()
{
    shuffleButton.setTooltip ("Shuffle");
    popOutButton.setTooltip ("Pop out to separate window");
    closeButton.setTooltip ("Close");
    loadButton.setTooltip ("Load selected sample");
    favoritesButton.setTooltip ("Show favorites only");

    shuffleButton.setIconColour (themeColour (&Theme::accent));
    loadButton.setIconColour (themeColour (&Theme::accent));
    popOutButton.setIconColour (themeColour (&Theme::textSecondary));
    closeButton.setIconColour (themeColour (&Theme::textSecondary));
    favoritesButton.setIconColour (themeColour (&Theme::textMuted));
    favoritesButton.setActiveColour (themeColour (&Theme::warning));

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

    for (auto* box : { &categoryCombo, &typeCombo })
    {
        styleCombo (*box);
        box->addItem ("All", 1);
        box->setSelectedId (1, juce::dontSendNotification);
        addAndMakeVisible (box);
    }

    styleLabel (categoryLabel, "Cat", 9.0f, &Theme::textMuted);
    styleLabel (typeLabel, "Type", 9.0f, &Theme::textMuted);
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
    styleRangeSlider (bpmSlider, &Theme::accent, 40.0, 220.0, 1.0);
    bpmSlider.onValueChange = [this]
    {
        bpmMin = bpmSlider.getMinValue();
        bpmMax = bpmSlider.getMaxValue();
        bpmLabel.setText ("BPM " + juce::String ((int) bpmMin) + "-" + juce::String ((int) bpmMax), juce::dontSendNotification);
        applyDatabaseFilters();
    };
    addChildComponent (bpmSlider);

    styleCombo (keyCombo);
    setThemeColour (keyCombo, juce::ComboBox::backgroundColourId, &Theme::controlBackground, 1.0f);
    buildKeyFilterOptions();
    keyCombo.onChange = [this]
    {
        keyFilter = keyCombo.getSelectedId() > 1 ? keyCombo.getText() : juce::String();
        applyDatabaseFilters();
    };
    addChildComponent (keyCombo);

    styleLabel (bpmLabel, "BPM 40-220", 9.0f, &Theme::textMuted);
    styleLabel (keyLabel, "Key", 10.0f, &Theme::textMuted);
    styleLabel (scanningLabel, "Scanning...", 10.0f, &Theme::accent);
    setThemeColour (scanningLabel, juce::Label::backgroundColourId, &Theme::accent, 0.1f);
    scanningLabel.setJustificationType (juce::Justification::centred);

    for (auto* c : std::initializer_list<juce::Component*> { &bpmLabel, &keyLabel, &scanningLabel })
        addChildComponent (c);
}

void SampleBrowser::setupLufsFilters()
{
    styleRangeSlider (lufsSlider, &Theme::success, -60.0, 0.0, 0.5);
    lufsSlider.onValueChange = [this]
    {
        lufsMin = lufsSlider.getMinValue();
        lufsMax = lufsSlider.getMaxValue();
        applyDatabaseFilters();
    };
    styleLabel (lufsLabel, "LUFS", 10.0f, &Theme::textMuted);

    styleToggle (loopToggle, &Theme::accent);
    styleToggle (oneShotToggle, &Theme::accent);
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

    setThemeColour (filtersButton, juce::TextButton::buttonColourId, &Theme::controlBackground);
    setThemeColour (filtersButton, juce::TextButton::textColourOffId, &Theme::textSecondary);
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
    const std::pair<juce::TextButton*, BrowserTab> tabs[] = { { &libraryTabButton, BrowserTab::Library },
                                                              { &mapTabButton, BrowserTab::Map },
                                                              { &onlineTabButton, BrowserTab::Online } };

    for (const auto& [button, tab] : tabs)
    {
        const auto selected = tab == currentTab;
        setThemeColour (*button, juce::TextButton::buttonColourId,
                        selected ? themeColour (&Theme::accent, 0.2f) : themeColour (&Theme::controlBackground, 1.0f));
        setThemeColour (*button, juce::TextButton::textColourOffId, selected ? &Theme::accent : &Theme::textSecondary);
        setThemeColour (*button, juce::TextButton::textColourOnId, &Theme::accent);
    }
}

void SampleBrowser::setupBackButton()
{
    setThemeColour (backButton, juce::TextButton::buttonColourId, &Theme::error, 0.15f);
    setThemeColour (backButton, juce::TextButton::textColourOffId, &Theme::error);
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
