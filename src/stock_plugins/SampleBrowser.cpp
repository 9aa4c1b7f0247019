#include "stock_plugins/SampleBrowser.h"

namespace kavrodaw::ui
{
namespace
{
constexpr float slideStep = 0.08f;
constexpr int panelInset = 24;
constexpr int toolbarHeight = 34;

const juce::Colour backdrop (0xa0000000), panelFace (0xff14141f), panelOutline (0xff2e2e4a), rowText (0xffececf4),
    secondaryText (0xffaeaec8), selectedRow (0xff303058);

/** The distinct non-empty texts, sorted, after an "All" item (id 1). */
void refill (juce::ComboBox& box, const juce::StringArray& texts)
{
    const auto previous = box.getText();
    box.clear (juce::dontSendNotification);
    box.addItem ("All", 1);
    box.addItemList (texts, 2);
    const auto index = texts.indexOf (previous);
    box.setSelectedId (index >= 0 ? index + 2 : 1, juce::dontSendNotification);
}
} // namespace

SampleBrowser::SampleBrowser()
{
    setVisible (false);
    setWantsKeyboardFocus (false);

    search.setTextToShowWhenEmpty ("Search", secondaryText);
    search.onTextChange = [this] { applyFilters(); };
    search.setTitle ("Search");

    typeLabel.setText ("Type", juce::dontSendNotification);
    folderLabel.setText ("Cat", juce::dontSendNotification);
    typeFilter.setTitle ("Type");
    folderFilter.setTitle ("Cat");
    refill (typeFilter, {});
    refill (folderFilter, {});
    typeFilter.onChange = [this] { applyFilters(); };
    folderFilter.onChange = [this] { applyFilters(); };

    closeButton.onClick = [this] { dismiss(); };

    list.setModel (this);
    list.setRowHeight (26);
    list.setColour (juce::ListBox::backgroundColourId, panelFace);
    list.setTitle ("Rows");

    for (auto* c : std::initializer_list<juce::Component*> { &search, &typeLabel, &typeFilter, &folderLabel, &folderFilter, &closeButton, &list })
        addAndMakeVisible (c);
}

SampleBrowser::~SampleBrowser()
{
    list.setModel (nullptr);
}

void SampleBrowser::setEntries (std::vector<Entry> newEntries)
{
    entries = std::move (newEntries);
    juce::StringArray categories, folders;

    for (const auto& e : entries)
    {
        if (e.category.isNotEmpty())
            categories.addIfNotAlreadyThere (e.category);

        if (e.folder.isNotEmpty())
            folders.addIfNotAlreadyThere (e.folder);
    }

    categories.sort (true);
    folders.sort (true);
    refill (typeFilter, categories);
    refill (folderFilter, folders);
    applyFilters();
}

void SampleBrowser::applyFilters()
{
    const auto words = juce::StringArray::fromTokens (search.getText(), true);
    const auto type = typeFilter.getSelectedId() > 1 ? typeFilter.getText() : juce::String();
    const auto folder = folderFilter.getSelectedId() > 1 ? folderFilter.getText() : juce::String();
    visible.clear();

    for (const auto& e : entries)
    {
        if ((type.isNotEmpty() && e.category != type) || (folder.isNotEmpty() && e.folder != folder))
            continue;

        auto matches = true;

        for (const auto& word : words)
            matches = matches && (e.name.containsIgnoreCase (word) || e.folder.containsIgnoreCase (word)
                                  || e.category.containsIgnoreCase (word) || e.detail.containsIgnoreCase (word));

        if (matches)
            visible.push_back (e);
    }

    list.updateContent();
    list.deselectAllRows();
    list.repaint();
}

void SampleBrowser::show()
{
    setVisible (true);
    toFront (true);
    closing = false;
    startTimerHz (60);
    resized();
}

void SampleBrowser::hide()
{
    closing = true;
    startTimerHz (60);
}

void SampleBrowser::timerCallback()
{
    progress = juce::jlimit (0.0f, 1.0f, progress + (closing ? -slideStep : slideStep));

    if ((closing && progress <= 0.0f) || (! closing && progress >= 1.0f))
    {
        stopTimer();

        if (closing)
            setVisible (false);
    }

    resized();
    repaint();
}

juce::Rectangle<int> SampleBrowser::getPanelBounds() const
{
    const auto panel = getLocalBounds().reduced (panelInset);
    return panel.translated (juce::roundToInt ((1.0f - progress) * (float) getWidth()), 0);
}

void SampleBrowser::resized()
{
    auto panel = getPanelBounds().reduced (8);
    auto bar = panel.removeFromTop (toolbarHeight).reduced (0, 4);
    closeButton.setBounds (bar.removeFromRight (64));
    bar.removeFromRight (8);
    folderFilter.setBounds (bar.removeFromRight (120));
    folderLabel.setBounds (bar.removeFromRight (32));
    typeFilter.setBounds (bar.removeFromRight (120));
    typeLabel.setBounds (bar.removeFromRight (40));
    search.setBounds (bar.withTrimmedRight (8));
    panel.removeFromTop (6);
    list.setBounds (panel);
}

void SampleBrowser::paint (juce::Graphics& g)
{
    g.setColour (backdrop.withMultipliedAlpha (progress));
    g.fillAll();
    const auto panel = getPanelBounds().toFloat();
    g.setColour (panelFace);
    g.fillRoundedRectangle (panel, 8.0f);
    g.setColour (panelOutline);
    g.drawRoundedRectangle (panel.reduced (0.5f), 8.0f, 1.0f);
}

void SampleBrowser::mouseDown (const juce::MouseEvent& e)
{
    if (! getPanelBounds().contains (e.getPosition()))
        dismiss();
}

void SampleBrowser::dismiss()
{
    if (onOutsideClick)
        onOutsideClick();
    else
        hide();
}

int SampleBrowser::getNumRows()
{
    return (int) visible.size();
}

void SampleBrowser::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, (int) visible.size()))
        return;

    const auto& e = visible[(size_t) row];

    if (selected)
        g.fillAll (selectedRow);

    const auto column = width / 4;
    g.setFont (juce::Font ("Space Grotesk", 13.0f, juce::Font::plain));
    g.setColour (rowText);
    g.drawFittedText (e.name, 8, 0, column - 12, height, juce::Justification::centredLeft, 1);
    g.setColour (secondaryText);
    g.drawFittedText (e.folder, column, 0, column - 8, height, juce::Justification::centredLeft, 1);
    g.drawFittedText (e.category, 2 * column, 0, column - 8, height, juce::Justification::centredLeft, 1);
    g.drawFittedText (e.detail, 3 * column, 0, column - 8, height, juce::Justification::centredLeft, 1);
}

void SampleBrowser::choose (int row, bool load)
{
    if (! juce::isPositiveAndBelow (row, (int) visible.size()))
        return;

    // The callback may replace the rows; it gets its own copy of the chosen one.
    const auto entry = visible[(size_t) row];

    if (onEntryChosen)
        onEntryChosen (entry, load);

    if (load)
        hide();
}

void SampleBrowser::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (juce::isPositiveAndBelow (row, (int) visible.size()) && visible[(size_t) row].filePath.isNotEmpty())
        choose (row, false);
}

void SampleBrowser::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    choose (row, true);
}

void SampleBrowser::returnKeyPressed (int lastRowSelected)
{
    choose (lastRowSelected, true);
}
} // namespace kavrodaw::ui
