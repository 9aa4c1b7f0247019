#include "ui/editor/slots/MixerPlaceholder.h"

#include "model/Project.h"
#include "ui/Theme.h"

namespace kavrodaw::ui
{
MixerPlaceholder::MixerPlaceholder (model::Project& p, AudioEngine&)
    : PanelPlaceholder ("Mixer"), project (p)
{
}

void MixerPlaceholder::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    g.fillAll (theme.windowBackground.darker (0.15f));
    g.setColour (theme.border);
    g.drawHorizontalLine (0, 0.0f, (float) getWidth());

    auto area = getLocalBounds().reduced (10, 12);
    const int stripWidth = 92;
    auto master = area.removeFromRight (stripWidth + 8).withTrimmedLeft (8);
    paintStrip (g, master, "Master", theme.accent, 0.0f, true);

    for (int i = 0; i < project.getNumTracks() && area.getWidth() >= stripWidth; ++i)
    {
        const auto* track = project.getTrackByIndex (i);
        paintStrip (g, area.removeFromLeft (stripWidth), track->getName(), track->getColor(), track->getVolumeDb(), false);
        area.removeFromLeft (6);
    }
    paintNameBadge (g);
}

void MixerPlaceholder::paintStrip (juce::Graphics& g, juce::Rectangle<int> strip, const juce::String& name,
                                   juce::Colour colour, float volumeDb, bool master) const
{
    const auto& theme = getTheme();
    g.setColour (master ? theme.surface.brighter (0.05f) : theme.surface);
    g.fillRoundedRectangle (strip.toFloat(), 6.0f);
    g.setColour (theme.border);
    g.drawRoundedRectangle (strip.toFloat(), 6.0f, 1.0f);

    auto inner = strip.reduced (8);
    g.setColour (colour);
    g.fillRoundedRectangle (inner.removeFromTop (4).toFloat(), 2.0f);
    inner.removeFromTop (6);
    g.setColour (theme.textPrimary);
    g.setFont (theme.typography.small);
    g.drawText (name, inner.removeFromTop (18), juce::Justification::centred, true);

    g.setColour (theme.textMuted);
    g.drawText (juce::String (volumeDb, 1) + " dB", inner.removeFromBottom (18), juce::Justification::centred, false);

    auto faderArea = inner.reduced (0, 10);
    auto track = faderArea.withSizeKeepingCentre (6, faderArea.getHeight());
    g.setColour (theme.insetBackground);
    g.fillRoundedRectangle (track.toFloat(), 3.0f);
    const float proportion = juce::jlimit (0.0f, 1.0f, (volumeDb + 60.0f) / 72.0f);
    const int capY = track.getBottom() - juce::roundToInt (proportion * (float) track.getHeight());
    auto cap = juce::Rectangle<int> (faderArea.getCentreX() - 16, capY - 6, 32, 12);
    g.setColour (theme.buttonBase);
    g.fillRoundedRectangle (cap.toFloat(), 3.0f);
    g.setColour (theme.textSecondary);
    g.drawHorizontalLine (cap.getCentreY(), (float) cap.getX() + 4.0f, (float) cap.getRight() - 4.0f);
}
} // namespace kavrodaw::ui
