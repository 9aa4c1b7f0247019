#include "ui/settings/AISettingsSection.h"

#include "ui/PaintHelpers.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
int AISettingsSection::scaled (int base)
{
    return Theme::scaleMetric (base, getTheme().uiScale);
}

void AISettingsSection::styleFormLabel (juce::Label& label, const juce::String& text)
{
    const auto& t = getTheme();
    label.setText (text, juce::dontSendNotification);
    label.setFont (t.typography.label);
    setThemeColour (label, juce::Label::textColourId, &Theme::textSecondary);
    label.setJustificationType (juce::Justification::centredLeft);
}

void AISettingsSection::styleCaption (juce::Label& label, juce::Colour colour)
{
    label.setFont (getTheme().typography.tiny);
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (juce::Justification::centredLeft);
}

void AISettingsSection::paintHeader (juce::Graphics& g, const juce::String& text) const
{
    const auto bounds = getLocalBounds();
    PaintHelpers::drawSectionHeader (g, bounds.withHeight (juce::jmin (bounds.getHeight(), scaled (24))), text, getTheme());
}
} // namespace kavrodaw::ui
