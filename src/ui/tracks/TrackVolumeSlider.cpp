#include "ui/tracks/TrackVolumeSlider.h"

#include "model/TrackActions.h"
#include "ui/Theme.h"

#include <cmath>
#include <memory>

namespace kavrodaw::ui
{
TrackVolumeSlider::TrackVolumeSlider (model::Track& t) : track (t)
{
    setRepaintsOnMouseActivity (true);
    setTooltip ("Volume");
    position = dbToNormalized (track.getVolumeDb());
}

TrackVolumeSlider::~TrackVolumeSlider()
{
    if (dragging)
        endDrag();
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

void TrackVolumeSlider::setLevel (float db, float n)
{
    position = n;
    if (actionExecutor != nullptr && project != nullptr && dragGesture != 0)
        (void) actionExecutor->perform (std::make_unique<model::FaderMoveAction> (
            *project, track, model::SetTrackPropertyAction::volume, (double) db, dragGesture));
    else
        track.setVolumeDb (db);
    repaint();
}

void TrackVolumeSlider::endDrag()
{
    if (actionExecutor != nullptr && dragGesture != 0)
        actionExecutor->endGesture (dragGesture);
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

    // The second press of a double-click goes on in the first one's step, as does the reset.
    endDrag();
    if (e.getNumberOfClicks() < 2 || dragGesture == 0)
        dragGesture = model::FaderMoveAction::newGesture();
    dragging = true;
    dragStartDb = track.getVolumeDb();
    pressX = e.x;
    // A press on the pixel the level sits on keeps it; elsewhere it takes the pixel's level.
    const auto pressed = xToNormalized (e.x);
    if (! e.mods.isShiftDown() && std::abs (pressed - dbToNormalized (dragStartDb)) * (float) juce::jmax (1, getWidth() - 4) > 0.5f)
        setLevel (normalizedToDb (pressed), pressed);
}

void TrackVolumeSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    // A pixel's own level is rounded: back where it was pressed, the exact level it had.
    if (e.x == pressX)
        setLevel (dragStartDb, dbToNormalized (dragStartDb));
    else
        setLevel (normalizedToDb (xToNormalized (e.x)), xToNormalized (e.x));
}

void TrackVolumeSlider::mouseUp (const juce::MouseEvent&)
{
    if (dragging)
        endDrag();
    dragging = false;
    repaint();
}

void TrackVolumeSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    // The presses of the double-click have already moved the level, in one step: the reset
    // joins it, so one undo returns the level from before.
    setLevel (0.0f, unityPosition);
    endDrag();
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
