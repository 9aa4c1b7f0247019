#include "ui/tracks/TrackVolumeSlider.h"

#include "app/Logger.h"
#include "model/TrackActions.h"
#include "ui/Theme.h"

namespace kavrodaw::ui
{
TrackVolumeSlider::TrackVolumeSlider (model::Track& t) : track (t)
{
    setRepaintsOnMouseActivity (true);
    setTooltip ("Volume");
    position = dbToNormalized (track.getVolumeDb());
    Logger::info ("TrackVolumeSlider created");
}

float TrackVolumeSlider::dbToNormalized (float db) const
{
    if (db <= -60.0f)
        return 0.0f;

    return (db + 60.0f) / 66.0f;
}

float TrackVolumeSlider::normalizedToDb (float n) const
{
    if (n <= 0.0f)
        return -60.0f;

    return 66.0f * n - 60.0f;
}

float TrackVolumeSlider::xToNormalized (int x) const
{
    const int w = getWidth();
    if (w < 5)
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, (float) (x - 2) / (float) (w - 4));
}

void TrackVolumeSlider::syncFromModel()
{
    const float n = dbToNormalized (track.getVolumeDb());
    if (std::abs (n - position) > 0.001f)
    {
        position = n;
        repaint();
    }
}

void TrackVolumeSlider::setFromNormalized (float n)
{
    track.setVolumeDb (normalizedToDb (n));
    position = n;
    repaint();
}

void TrackVolumeSlider::commitFaderMove (float fromDb)
{
    if (actionExecutor == nullptr || project == nullptr)
        return;

    // The action reads the value to restore when it is performed, so the track
    // goes back to where the gesture began first.
    const float current = track.getVolumeDb();
    track.setVolumeDb (fromDb);
    (void) actionExecutor->perform (std::make_unique<model::FaderMoveAction> (
        *project, track, model::SetTrackPropertyAction::volume, (double) current));
}

void TrackVolumeSlider::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto b = getLocalBounds().toFloat();
    const float r = (float) theme.radiusSm;
    const auto colour = track.getColor();

    g.setColour (theme.insetBackground.withAlpha (0.6f));
    g.fillRoundedRectangle (b, r);

    if (position > 0.001f)
    {
        const float fw = juce::jmax (position * (b.getWidth() - 4.0f) + 2.0f, 0.0f);
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.35f), b.getX(), 0.0f,
                                                 colour.withAlpha (0.65f), b.getX() + fw, 0.0f, false));
        g.fillRoundedRectangle (b.withWidth (fw), r);
    }

    if (hovered || dragging)
    {
        g.setColour (theme.border.withAlpha (0.5f));
        g.drawRoundedRectangle (b.reduced (0.5f), r, 0.6f);
    }

    const float m = (b.getWidth() - 4.0f) * unityPosition + 2.0f;
    g.setColour (theme.textMuted.withAlpha (0.25f));
    g.fillRect (juce::Rectangle<float> (m, b.getY() + 2.0f, 1.0f, b.getHeight() - 4.0f));

    // The level in the primary text colour, ringed with the bar's own empty colour: the number
    // sits at the bar's right end, over the fill or past it, and reads on either.
    const float db = track.getVolumeDb();
    const juce::String text = db <= -60.0f ? juce::String ("-inf") : juce::String (db, 1);
    const auto textArea = b.withTrimmedLeft (4.0f).withTrimmedRight (4.0f);
    g.setFont (theme.typography.small);
    g.setColour (theme.controlBackground.overlaidWith (theme.insetBackground.withAlpha (0.6f)));
    for (const auto offset : { juce::Point<float> (-1.0f, 0.0f), { 1.0f, 0.0f }, { 0.0f, -1.0f }, { 0.0f, 1.0f } })
        g.drawText (text, textArea + offset, juce::Justification::centredRight, true);
    g.setColour (theme.textPrimary);
    g.drawText (text, textArea, juce::Justification::centredRight, true);
}

void TrackVolumeSlider::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;

    dragging = true;
    dragStartDb = track.getVolumeDb();
    setFromNormalized (e.mods.isShiftDown() ? position : xToNormalized (e.x));
}

void TrackVolumeSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        setFromNormalized (xToNormalized (e.x));
}

void TrackVolumeSlider::mouseUp (const juce::MouseEvent&)
{
    if (dragging && std::abs (track.getVolumeDb() - dragStartDb) > 0.01f)
        commitFaderMove (dragStartDb);

    dragging = false;
    repaint();
}

void TrackVolumeSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    // The presses of the double-click have already moved the level (and the
    // first one committed that move); the reset merges with it when it comes
    // within the fader-move window, so one undo returns the level from before.
    const float before = track.getVolumeDb();
    track.setVolumeDb (0.0f);
    position = unityPosition;

    if (before != 0.0f)
        commitFaderMove (before);

    repaint();
}

void TrackVolumeSlider::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void TrackVolumeSlider::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}
} // namespace kavrodaw::ui
