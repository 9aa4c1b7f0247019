#include "ui/youtube/YoutubeLegalOverlay.h"

#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
const char* const YoutubeLegalOverlay::noticeText =
    "Kavro can search and download audio from YouTube for your projects. You alone are responsible for complying with "
    "YouTube's Terms of Service and applicable copyright law. This feature is a convenience only and does not grant you "
    "any rights to third-party content.\n\nSee the full Terms of Use on our website for details.";

YoutubeLegalOverlay::YoutubeLegalOverlay()
{
    addAndMakeVisible (acceptToggle);
    acceptToggle.onClick = [this]
    {
        // Unticking does nothing; only a tick accepts.
        if (acceptToggle.getToggleState() && onAccepted)
            onAccepted();
    };

    setThemeColour (termsButton, juce::TextButton::buttonColourId, &Theme::controlBackground);
    setThemeColour (termsButton, juce::TextButton::textColourOffId, &Theme::textSecondary);
    termsButton.onClick = [] { juce::URL (termsAddress()).launchInDefaultBrowser(); };
    addAndMakeVisible (termsButton);
}

juce::String YoutubeLegalOverlay::termsAddress()
{
    return "https://kavro.app/terms";
}

void YoutubeLegalOverlay::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    g.fillAll (juce::Colours::black.withAlpha (0.82f));

    const auto card = getLocalBounds().reduced (20);
    g.setColour (theme.controlBackground);
    g.fillRoundedRectangle (card.toFloat(), 8.0f);

    auto inner = card.reduced (16);
    g.setColour (theme.textPrimary);
    g.setFont (theme.typography.title);
    g.drawText ("YouTube import", inner.removeFromTop (juce::jmin (26, inner.getHeight())), juce::Justification::centredLeft, true);

    g.setColour (theme.textSecondary);
    g.setFont (theme.typography.small);
    g.drawFittedText (noticeText, inner.withHeight (juce::jmin (108, inner.getHeight())), juce::Justification::topLeft, 8);
}

void YoutubeLegalOverlay::resized()
{
    auto area = getLocalBounds().reduced (36);
    area.removeFromTop (juce::jmin (168, area.getHeight()));
    const auto toggleRow = area.removeFromBottom (juce::jmin (28, area.getHeight()));
    acceptToggle.setBounds (toggleRow.withWidth (juce::jmin (240, toggleRow.getWidth())));
    area.removeFromBottom (juce::jmin (8, area.getHeight()));
    const auto termsRow = area.removeFromBottom (juce::jmin (28, area.getHeight()));
    termsButton.setBounds (termsRow.withWidth (juce::jmin (260, termsRow.getWidth())));
}
} // namespace kavrodaw::ui
