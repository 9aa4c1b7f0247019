#include "ui/editor/slots/ArrangementPlaceholder.h"

#include "engine/AudioEngine.h"
#include "engine/transport/TransportController.h"
#include "model/Project.h"
#include "ui/Theme.h"

namespace kavrodaw::ui
{
ArrangementPlaceholder::ArrangementPlaceholder (model::Project& p, AudioEngine& e, AudioFileManager&)
    : PanelPlaceholder ("Arrangement"), project (p), engine (e)
{
    setWantsKeyboardFocus (true);
    startTimerHz (30); // the playhead
}

ArrangementPlaceholder::~ArrangementPlaceholder()
{
    stopTimer();
}

void ArrangementPlaceholder::setBottomInset (int pixels)
{
    if (pixels == bottomInset)
        return;
    bottomInset = pixels;
    layoutTimelineScrollbars();
    repaint();
}

void ArrangementPlaceholder::layoutTimelineScrollbars()
{
    const int content = project.getNumTracks() * trackRowHeight;
    const int visible = juce::jmax (0, getHeight() - tracksTop() - bottomInset);
    verticalOffset = juce::jlimit (0, juce::jmax (0, content - visible), verticalOffset);
}

void ArrangementPlaceholder::setVerticalOffset (int pixels)
{
    verticalOffset = juce::jmax (0, pixels);
    layoutTimelineScrollbars();
    repaint();
}

std::vector<std::pair<int, model::Clip*>> ArrangementPlaceholder::getSelectedClips() const
{
    return selectedClips;
}

void ArrangementPlaceholder::toggleMarkerLane()
{
    setMarkerLaneVisible (! markerLaneVisible);
}

void ArrangementPlaceholder::setMarkerLaneVisible (bool shouldBeVisible)
{
    markerLaneVisible = shouldBeVisible;
    repaint();
    if (onHeaderLayoutChanged != nullptr)
        onHeaderLayoutChanged();
}

int ArrangementPlaceholder::markerLaneHeight() const
{
    return markerLaneVisible ? juce::roundToInt (26.0f * getTheme().uiScale) : 0;
}

void ArrangementPlaceholder::clearClipTranscriptionOverlay (const juce::String&)
{
    repaint(); // the stand-in draws no transcription overlays
}

juce::Rectangle<int> ArrangementPlaceholder::getClipBounds (int trackIndex, const model::Clip& clip) const
{
    const auto& range = clip.getRange();
    const int x = juce::roundToInt (range.startBeat * pixelsPerBeat);
    const int w = juce::jmax (4, juce::roundToInt (range.getLengthBeats() * pixelsPerBeat));
    const int y = tracksTop() + trackIndex * trackRowHeight - verticalOffset;
    return { x, y + 4, w, trackRowHeight - 8 };
}

ArrangementPlaceholder::Hit ArrangementPlaceholder::hitTestTimeline (juce::Point<int> position) const
{
    Hit hit;
    if (position.y < tracksTop())
        return hit;
    const int index = (position.y - tracksTop() + verticalOffset) / trackRowHeight;
    auto* track = project.getTrackByIndex (index);
    if (track == nullptr)
        return hit;
    hit.trackIndex = index;
    for (const auto& clip : track->getClips())
        if (getClipBounds (index, *clip).contains (position))
            hit.clip = clip.get();
    return hit;
}

void ArrangementPlaceholder::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    g.fillAll (theme.insetBackground);

    const int top = tracksTop();
    const int bottom = getHeight() - bottomInset;
    const double beatsPerBar = 4.0;

    // Bar lines and the ruler.
    g.setColour (theme.surface);
    g.fillRect (0, 0, getWidth(), rulerHeight);
    g.setFont (theme.typography.monoSmall);
    for (int bar = 0;; ++bar)
    {
        const int x = juce::roundToInt (bar * beatsPerBar * pixelsPerBeat);
        if (x > getWidth())
            break;
        g.setColour (theme.gridLineBar);
        g.drawVerticalLine (x, (float) top, (float) bottom);
        g.setColour (theme.textMuted);
        g.drawText (juce::String (bar + 1), x + 4, 0, 40, rulerHeight, juce::Justification::centredLeft, false);
        for (int beat = 1; beat < 4; ++beat)
        {
            g.setColour (theme.gridLine);
            const int bx = x + juce::roundToInt (beat * pixelsPerBeat);
            g.drawVerticalLine (bx, (float) top, (float) bottom);
        }
    }
    // The loop range as a band along the bottom of the ruler.
    const auto& transportState = project.getTransportState();
    if (transportState.getLoopEndBeat() > transportState.getLoopStartBeat())
    {
        const float x1 = (float) (transportState.getLoopStartBeat() * pixelsPerBeat);
        const float x2 = (float) (transportState.getLoopEndBeat() * pixelsPerBeat);
        g.setColour (theme.accent.withAlpha (transportState.isLooping() ? 0.55f : 0.2f));
        g.fillRoundedRectangle (x1, (float) rulerHeight - 8.0f, x2 - x1, 6.0f, 2.0f);
    }
    g.setColour (theme.border);
    g.drawHorizontalLine (rulerHeight - 1, 0.0f, (float) getWidth());

    if (markerLaneVisible)
    {
        g.setColour (theme.surface.darker (0.1f));
        g.fillRect (0, rulerHeight, getWidth(), markerLaneHeight());
    }

    // Track rows and clips.
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (0, top, getWidth(), juce::jmax (0, bottom - top));
    for (int i = 0; i < project.getNumTracks(); ++i)
    {
        const auto* track = project.getTrackByIndex (i);
        const int y = top + i * trackRowHeight - verticalOffset;
        const bool selected = selectedTrackIds != nullptr && selectedTrackIds->count (track->getId()) > 0;
        if (selected)
        {
            g.setColour (theme.accent.withAlpha (0.08f));
            g.fillRect (0, y, getWidth(), trackRowHeight);
        }
        g.setColour (theme.border.withAlpha (0.6f));
        g.drawHorizontalLine (y + trackRowHeight - 1, 0.0f, (float) getWidth());

        for (const auto& c : track->getClips())
        {
            const auto bounds = getClipBounds (i, *c).toFloat();
            const auto colour = c->getColor().isTransparent() ? track->getColor() : c->getColor();
            const bool clipSelected = std::any_of (selectedClips.begin(), selectedClips.end(),
                                                   [&c] (const auto& s) { return s.second == c.get(); });
            g.setColour (colour.withAlpha (0.75f));
            g.fillRoundedRectangle (bounds, 4.0f);
            g.setColour (clipSelected ? theme.textPrimary : colour.brighter (0.3f));
            g.drawRoundedRectangle (bounds, 4.0f, clipSelected ? 2.0f : 1.0f);

            if (const auto* midi = c->getMidiData())
            {
                // The clip's own note range fills its body.
                int low = 127, high = 0;
                for (const auto& note : midi->notes)
                {
                    low = juce::jmin (low, note.noteNumber);
                    high = juce::jmax (high, note.noteNumber);
                }
                const float span = (float) juce::jmax (12, high - low + 1);
                const auto body = bounds.withTrimmedTop (16.0f).reduced (2.0f, 4.0f);
                g.setColour (juce::Colours::white.withAlpha (0.85f));
                for (const auto& note : midi->notes)
                {
                    const float nx = body.getX() + (float) (note.startBeat * pixelsPerBeat);
                    const float ny = body.getBottom() - (float) (note.noteNumber - low + 1) / span * body.getHeight();
                    g.fillRect (nx, ny, juce::jmax (2.0f, (float) (note.lengthBeats * pixelsPerBeat) - 1.0f), 2.0f);
                }
            }
            else
            {
                g.setColour (juce::Colours::white.withAlpha (0.35f));
                const auto mid = bounds.getCentreY() + 6.0f;
                for (float x = bounds.getX() + 3.0f; x < bounds.getRight() - 3.0f; x += 3.0f)
                {
                    const float h = 3.0f + 9.0f * std::abs (std::sin (x * 0.37f) * std::cos (x * 0.05f));
                    g.drawVerticalLine ((int) x, mid - h, mid + h);
                }
            }
            g.setColour (juce::Colours::white);
            g.setFont (theme.typography.small);
            g.drawText (c->getName(), bounds.reduced (6.0f, 2.0f).toNearestInt(), juce::Justification::topLeft, true);
        }
    }

    // Playhead.
    if (auto* transport = engine.getTransportController())
    {
        const float x = (float) (transport->getPositionBeats() * pixelsPerBeat);
        g.setColour (theme.playhead);
        g.drawLine (x, 0.0f, x, (float) bottom, 1.5f);
    }

    paintNameBadge (g);
}

void ArrangementPlaceholder::timerCallback()
{
    if (auto* transport = engine.getTransportController())
    {
        const double beat = transport->getPositionBeats();
        if (beat != lastPlayheadBeat)
        {
            lastPlayheadBeat = beat;
            repaint();
        }
    }
}

void ArrangementPlaceholder::mouseDown (const juce::MouseEvent& e)
{
    const auto hit = hitTestTimeline (e.getPosition());
    if (hit.clip != nullptr)
    {
        if (! e.mods.isCommandDown())
            selectedClips.clear();
        selectedClips.emplace_back (hit.trackIndex, hit.clip);
    }
    else if (! e.mods.isCommandDown())
    {
        selectedClips.clear();
    }

    if (selectedTrackIds != nullptr)
    {
        selectedTrackIds->clear();
        if (auto* track = project.getTrackByIndex (hit.trackIndex))
            selectedTrackIds->insert (track->getId());
        if (onTrackSelectionChanged != nullptr)
            onTrackSelectionChanged();
    }
    repaint();
}

void ArrangementPlaceholder::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto hit = hitTestTimeline (e.getPosition());
    auto* track = project.getTrackByIndex (hit.trackIndex);
    if (track == nullptr || hit.clip == nullptr)
        return;
    if (hit.clip->isMidi() && onOpenPianoRoll != nullptr)
        onOpenPianoRoll (*track, *hit.clip);
    else if (hit.clip->isAudio() && onOpenAudioInspector != nullptr)
        onOpenAudioInspector (*track, *hit.clip);
}

void ArrangementPlaceholder::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    setVerticalOffset (verticalOffset - juce::roundToInt (wheel.deltaY * 120.0f));
    if (onVerticalScroll != nullptr)
        onVerticalScroll (verticalOffset);
}

bool ArrangementPlaceholder::keyPressed (const juce::KeyPress&)
{
    return false; // the stand-in has no clip edit keys
}
} // namespace kavrodaw::ui
