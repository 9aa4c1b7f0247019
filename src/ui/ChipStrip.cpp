#include "ui/ChipStrip.h"

#include "ui/Theme.h"
#include "ui/ThemeColours.h"

#include <cmath>

namespace kavrodaw::ui
{
ChipStrip::ChipButton::~ChipButton() = default;

int ChipStrip::chipWidthFor (const juce::String& text)
{
    const auto characters = std::max (3, text.length());
    return std::max (40, (int) std::lround (7.8 * characters + 18.0));
}

ChipStrip::ChipStrip()
    : addButton (std::make_unique<juce::TextButton> ("[+]"))
{
    addButton->setTooltip ("Add from available tags");
    addButton->onClick = [this]
    {
        if (onAddClicked)
            onAddClicked();
    };
    addChildComponent (*addButton);
}

ChipStrip::~ChipStrip() = default;

void ChipStrip::setTags (const juce::StringArray& newTags)
{
    tags = newTags;
    rebuildButtons();
}

void ChipStrip::rebuildButtons()
{
    for (auto& chip : chips)
        removeChildComponent (chip.get());

    chips.clear();

    for (const auto& tag : tags)
    {
        auto chip = std::make_unique<ChipButton> (tag);
        chip->setTitle (tag);
        auto* raw = chip.get();
        chip->onClick = [this, raw] { chipClicked (*raw); };
        addAndMakeVisible (*chip);
        chips.push_back (std::move (chip));
    }

    updateChipColours();

    if (getWidth() > 0)
        layoutChips (getWidth());
}

void ChipStrip::chipClicked (ChipButton& chip)
{
    const auto selectedCount = (int) std::count_if (chips.begin(), chips.end(),
                                                    [] (const auto& c) { return c->selected; });

    if (chip.selected)
        chip.selected = false;
    else if (selectedCount < maxSelected)
        chip.selected = true;

    updateChipColours();

    if (onSelectionChanged)
        onSelectionChanged();
}

void ChipStrip::clickChip (int index)
{
    if (auto* chip = getChip (index))
        chipClicked (*chip);
}

void ChipStrip::setSelectedTags (const juce::StringArray& selection)
{
    int count = 0;

    for (auto& chip : chips)
    {
        chip->selected = selection.contains (chip->getButtonText()) && count < maxSelected;

        if (chip->selected)
            ++count;
    }

    updateChipColours();
}

juce::StringArray ChipStrip::getSelectedTags() const
{
    juce::StringArray result;

    for (const auto& chip : chips)
        if (chip->selected)
            result.add (chip->getButtonText());

    return result;
}

void ChipStrip::updateChipColours()
{

    for (auto& chip : chips)
    {
        setThemeColour (*chip, juce::TextButton::buttonColourId, chip->selected ? &Theme::accent : &Theme::controlBackground);
        setThemeColour (*chip, juce::TextButton::textColourOffId, chip->selected ? &Theme::textPrimary : &Theme::textSecondary);
    }
}

void ChipStrip::setShowAddButton (bool shouldShow)
{
    showAddButton = shouldShow;
    addButton->setVisible (shouldShow);

    if (getWidth() > 0)
        layoutChips (getWidth());
}

int ChipStrip::flow (int width, bool place)
{
    int x = 0, y = 0;

    for (auto& chip : chips)
    {
        const auto cw = chipWidthFor (chip->getButtonText());

        // The first chip of a row never wraps, so a chip wider than the strip overflows.
        if (x > 0 && x + cw > width)
        {
            x = 0;
            y += rowStep;
        }

        if (place)
            chip->setBounds (x, y, cw, chipHeight);

        x += cw + chipGap;
    }

    if (showAddButton)
    {
        if (x > 0 && x + addButtonWidth > width)
        {
            if (place)
                addButton->setBounds (0, y + rowStep, addButtonWidth, chipHeight);
            y += rowStep;
        }
        else if (place)
        {
            addButton->setBounds (x, y, addButtonWidth, chipHeight);
        }
    }

    return y + chipHeight;
}

void ChipStrip::layoutChips (int width)
{
    if (width <= 0)
        return;

    contentHeight = flow (width, true);
}

int ChipStrip::measuredHeightForWidth (int width)
{
    contentHeight = width <= 0 ? chipHeight : flow (width, false);
    return contentHeight;
}

void ChipStrip::resized()
{
    layoutChips (getWidth());
}
} // namespace kavrodaw::ui
