#include "ui/ChipPickerPopup.h"

#include "ui/ChipStrip.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
ChipPickerPopup::ChipPickerPopup (const juce::StringArray& allTags, const juce::StringArray& presentTags,
                                  std::function<void (const juce::String&)> pickCallback)
    : onPick (std::move (pickCallback))
{

    for (const auto& tag : allTags)
    {
        auto button = std::make_unique<juce::TextButton> (tag);
        const auto present = presentTags.contains (tag);

        setThemeColour (*button, juce::TextButton::buttonColourId, present ? &Theme::accent : &Theme::controlBackground);
        setThemeColour (*button, juce::TextButton::textColourOffId, present ? &Theme::textPrimary : &Theme::textSecondary);
        button->setEnabled (! present);
        button->onClick = [this, tag]
        {
            if (onPick)
                onPick (tag);
        };

        addAndMakeVisible (*button);
        buttons.push_back (std::move (button));
    }

    setSize (popupWidth, heightFor (allTags));
}

ChipPickerPopup::~ChipPickerPopup() = default;

int ChipPickerPopup::heightFor (const juce::StringArray& allTags)
{
    constexpr int rowWidth = popupWidth - 16;
    int x = 0, breaks = 0;

    for (const auto& tag : allTags)
    {
        const auto cw = ChipStrip::chipWidthFor (tag);

        if (x > 0 && x + cw > rowWidth)
        {
            x = 0;
            ++breaks;
        }

        x += cw + ChipStrip::chipGap;
    }

    return std::min (maxHeight, 38 + breaks * ChipStrip::rowStep);
}

void ChipPickerPopup::show (juce::Component& anchor, const juce::StringArray& allTags,
                            const juce::StringArray& presentTags, std::function<void (const juce::String&)> onPick)
{
    auto popup = std::make_unique<ChipPickerPopup> (allTags, presentTags, std::move (onPick));
    juce::CallOutBox::launchAsynchronously (std::move (popup), anchor.getScreenBounds(), nullptr);
}

void ChipPickerPopup::resized()
{
    int x = 8, y = 8;

    for (auto& button : buttons)
    {
        const auto cw = ChipStrip::chipWidthFor (button->getButtonText());

        if (x > 8 && x + cw > getWidth() - 8)
        {
            x = 8;
            y += ChipStrip::rowStep;
        }

        button->setBounds (x, y, cw, ChipStrip::chipHeight);
        x += cw + ChipStrip::chipGap;
    }
}
} // namespace kavrodaw::ui
