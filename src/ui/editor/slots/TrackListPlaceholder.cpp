#include "ui/editor/slots/TrackListPlaceholder.h"

#include "model/Project.h"
#include "ui/Theme.h"

namespace kavrodaw::ui
{
namespace
{
    constexpr int rowHeightPixels = 64;

    juce::String typeName (model::TrackType type)
    {
        switch (type)
        {
            case model::TrackType::audio:      return "Audio";
            case model::TrackType::midi:       return "MIDI";
            case model::TrackType::instrument: return "Instrument";
            case model::TrackType::folder:     return "Folder";
        }
        return {};
    }
} // namespace

TrackListPlaceholder::TrackListPlaceholder (model::Project& p)
    : PanelPlaceholder ("Track list"), project (p)
{
}

int TrackListPlaceholder::headersTop() const
{
    // The tab bar above this panel is as deep as the arrangement's ruler, so the
    // headers start at the top to line up with the track rows.
    return topMargin;
}

int TrackListPlaceholder::maxOffset() const
{
    const int content = project.getNumTracks() * rowHeightPixels;
    return juce::jmax (0, content - juce::jmax (0, getHeight() - headersTop()));
}

void TrackListPlaceholder::setVerticalOffset (int pixels)
{
    const int taken = juce::jlimit (0, maxOffset(), pixels);
    verticalOffset = taken;
    repaint();
    if (taken != pixels && onVerticalScroll != nullptr)
        onVerticalScroll (taken);
}

void TrackListPlaceholder::setTopMargin (int pixels)
{
    topMargin = juce::jmax (0, pixels);
    repaint();
}

void TrackListPlaceholder::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    g.fillAll (theme.windowBackground);

    if (project.getNumTracks() == 0)
    {
        g.setColour (theme.textMuted);
        g.setFont (theme.typography.small);
        g.drawFittedText ("No tracks yet.\nCtrl+T adds an audio track,\nCtrl+Shift+T an instrument track.",
                          getLocalBounds().reduced (12).removeFromTop (60), juce::Justification::centredLeft, 3);
    }

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (0, headersTop(), getWidth(), juce::jmax (0, getHeight() - headersTop()));
    const int rowHeight = rowHeightPixels;
    for (int i = 0; i < project.getNumTracks(); ++i)
    {
        const auto* track = project.getTrackByIndex (i);
        auto row = juce::Rectangle<int> (0, headersTop() + i * rowHeight - verticalOffset, getWidth(), rowHeight).reduced (4, 2);
        const bool selected = selectedTrackIds != nullptr && selectedTrackIds->count (track->getId()) > 0;
        g.setColour (selected ? theme.hoverBackground : theme.surface);
        g.fillRoundedRectangle (row.toFloat(), 5.0f);
        g.setColour (selected ? theme.accent : theme.border);
        g.drawRoundedRectangle (row.toFloat(), 5.0f, 1.0f);
        g.setColour (track->getColor());
        g.fillRoundedRectangle (row.removeFromLeft (5).toFloat(), 2.0f);

        auto text = row.reduced (8, 6);
        g.setColour (theme.textPrimary);
        g.setFont (theme.typography.body);
        g.drawText (track->getName(), text.removeFromTop (18), juce::Justification::centredLeft, true);
        g.setColour (theme.textMuted);
        g.setFont (theme.typography.small);
        g.drawText (typeName (track->getType()) + "  " + juce::String (track->getVolumeDb(), 1) + " dB",
                    text.removeFromTop (16), juce::Justification::centredLeft, true);

        auto flags = text.removeFromBottom (16);
        for (auto [label, on, colour] : { std::tuple { "M", track->isMuted(), theme.muteActive },
                                          std::tuple { "S", track->isSoloed(), theme.soloActive } })
        {
            auto box = flags.removeFromLeft (20).reduced (1);
            g.setColour (on ? colour : theme.controlBackground);
            g.fillRoundedRectangle (box.toFloat(), 3.0f);
            g.setColour (on ? juce::Colours::black : theme.textSecondary);
            g.drawText (label, box, juce::Justification::centred, false);
            flags.removeFromLeft (4);
        }
    }
}

void TrackListPlaceholder::mouseDown (const juce::MouseEvent& e)
{
    if (selectedTrackIds == nullptr || e.y < headersTop())
        return;
    const int index = (e.y - headersTop() + verticalOffset) / rowHeightPixels;
    selectedTrackIds->clear();
    if (auto* track = project.getTrackByIndex (index))
        selectedTrackIds->insert (track->getId());
    repaint();
    if (onTrackSelectionChanged != nullptr)
        onTrackSelectionChanged();
}

void TrackListPlaceholder::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    verticalOffset = juce::jlimit (0, maxOffset(), verticalOffset - juce::roundToInt (wheel.deltaY * 120.0f));
    repaint();
    if (onVerticalScroll != nullptr)
        onVerticalScroll (verticalOffset);
}
} // namespace kavrodaw::ui
