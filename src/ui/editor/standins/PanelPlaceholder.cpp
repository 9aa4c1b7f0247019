#include "ui/editor/standins/PanelPlaceholder.h"

#include "ui/Theme.h"

namespace kavrodaw::ui
{
PanelPlaceholder::PanelPlaceholder (const juce::String& name)
    : panelName (name)
{
    setComponentID (name);
    setTitle (name);
}

void PanelPlaceholder::paint (juce::Graphics& g)
{
    paintBackground (g);
    paintCentredName (g, getLocalBounds(), "This panel is not part of this build yet");
}

void PanelPlaceholder::paintBackground (juce::Graphics& g) const
{
    const auto& theme = getTheme();
    g.fillAll (theme.insetBackground);
    g.setColour (theme.border);
    g.drawRect (getLocalBounds(), 1);
}

void PanelPlaceholder::paintCentredName (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& detail) const
{
    const auto& theme = getTheme();
    auto centre = area.withSizeKeepingCentre (juce::jmin (area.getWidth(), 420), 44);
    g.setColour (theme.textSecondary);
    g.setFont (theme.typography.heading);
    g.drawFittedText (panelName, centre.removeFromTop (24), juce::Justification::centred, 1);
    g.setColour (theme.textMuted);
    g.setFont (theme.typography.small);
    g.drawFittedText (detail, centre, juce::Justification::centred, 1);
}

void PanelPlaceholder::paintNameBadge (juce::Graphics& g) const
{
    const auto& theme = getTheme();
    const auto font = theme.typography.tiny;
    const int width = juce::roundToInt (font.getStringWidthFloat (panelName)) + 14;
    auto badge = juce::Rectangle<int> (getWidth() - width - 6, 6, width, 16);
    if (badge.getX() < 0)
        return;
    g.setColour (theme.surface.withAlpha (0.85f));
    g.fillRoundedRectangle (badge.toFloat(), 4.0f);
    g.setColour (theme.textMuted);
    g.setFont (font);
    g.drawText (panelName, badge, juce::Justification::centred, true);
}
} // namespace kavrodaw::ui
