#include "ui/arrangement/ArrangementView.h"

#include "model/ModelIds.h"
#include "model/BarGrid.h"
#include "ui/Icons.h"
#include "ui/tracks/MarkerLaneView.h"
#include "ui/Theme.h"

#include <algorithm>

namespace kavrodaw::ui
{
namespace
{
const juce::Colour promptPlaceholder { 0xff7b8cde };

juce::Font overlayFont (float height, int style = juce::Font::plain)
{
    return juce::Font ("Space Grotesk", height, style);
}
} // namespace

void ArrangementView::paintOverChildren (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto clip = g.getClipBounds();
    const auto hh = headerHeight();
    const auto numTracks = project.getNumTracks();
    const auto starts = computeTrackStarts();
    const auto rowTop = [this, hh, &starts] (int index) { return hh + starts[(size_t) index] - verticalOffset; };

    // Playhead
    const auto px = playheadX;
    if (px >= -6.0f && px <= (float) viewportWidth + 6.0f)
    {
        g.setColour (theme.playhead);
        const juce::Rectangle<float> line (px - 1.0f, (float) hh, 2.0f, (float) viewportHeight);
        if (line.intersects (clip.toFloat()))
            g.fillRect (line);
        if (juce::Rectangle<float> (px - 6.0f, (float) hh - 1.0f, 12.0f, 10.0f).intersects (clip.toFloat()))
        {
            juce::Path triangle;
            triangle.addTriangle (px - 5.0f, (float) hh, px + 5.0f, (float) hh, px, (float) hh + 8.0f);
            g.fillPath (triangle);
        }
    }

    // Tool icons
    const std::pair<juce::TextButton*, juce::Path> tools[] { { &selectToolButton, Icons::pointer() },
                                                            { &cutToolButton, Icons::scissors() } };
    for (const auto& [button, icon] : tools)
    {
        const auto bounds = button->getBounds();
        if (bounds.isEmpty() || ! bounds.intersects (clip))
            continue;
        const auto inner = bounds.reduced (6);
        Icons::drawIcon (g, icon, juce::Rectangle<int> (inner.getX(), inner.getY(), juce::jmax (0, inner.getWidth()),
                                                        juce::jmax (0, inner.getHeight()))
                                      .toFloat(),
                         button->getToggleState() ? theme.accent : theme.textSecondary, true, 1.0f);
    }

    // Alt-copy ghosts
    if (altCopyDrag && draggedClip != nullptr && altGhostTrack >= 0)
    {
        const auto baseIt = dragOrigins.find (draggedClipId);
        const auto base = baseIt != dragOrigins.end() ? baseIt->second.second : dragOriginStartBeat;
        for (const auto& [id, origin] : dragOrigins)
        {
            const auto target = origin.first - draggedClipTrack + altGhostTrack;
            const auto* track = project.getTrackByIndex (target);
            const auto* c = findClipById (id).second;
            if (track == nullptr || c == nullptr || target >= numTracks)
                continue;
            const auto ghostStart = juce::jmax (0.0, origin.second - base + altGhostBeat);
            const auto x1 = xAtBeat (ghostStart);
            const auto width = juce::jmax (2, xAtBeat (ghostStart + c->getRange().getLengthBeats()) - x1);
            const juce::Rectangle<float> ghost ((float) x1, (float) (rowTop (target) + 2), (float) width,
                                                (float) (scaledRowHeight (track->getHeight()) - 4));
            g.setColour (theme.accent.withAlpha (0.35f));
            g.fillRoundedRectangle (ghost, 3.0f);
            g.setColour (theme.accent.withAlpha (0.8f));
            g.drawRoundedRectangle (ghost, 3.0f, 1.5f);
        }
    }

    paintSectionDuplicateGhosts (g);

    // Ghosts of a move to other rows
    if (clipDragStarted && dragDeltaTracks != 0 && ! dragOrigins.empty())
    {
        for (const auto& [id, origin] : dragOrigins)
        {
            const auto target = origin.first + dragDeltaTracks;
            const auto* track = project.getTrackByIndex (target);
            const auto* c = findClipById (id).second;
            if (track == nullptr || c == nullptr)
                continue;
            const auto ghostStart = origin.second + dragDeltaBeats;
            const auto x1 = xAtBeat (ghostStart);
            const auto width = juce::jmax (2, xAtBeat (ghostStart + c->getRange().getLengthBeats()) - x1);
            const juce::Rectangle<float> ghost ((float) x1, (float) (rowTop (target) + 2), (float) width,
                                                (float) (scaledRowHeight (track->getHeight()) - 4));
            g.setColour (c->getColor().withAlpha (0.5f));
            g.fillRoundedRectangle (ghost, (float) theme.radiusMd);
            g.setColour (c->getColor().withAlpha (0.9f));
            g.drawRoundedRectangle (ghost, (float) theme.radiusMd, 1.5f);
        }
    }

    // AI prompt placeholder
    if (promptBarVisible && juce::isPositiveAndBelow (promptTrack, numTracks))
        if (const auto* track = project.getTrackByIndex (promptTrack))
        {
            const auto x1 = xAtBeat (promptBeat);
            // The bars the prompt asks for, as the meter map counts them from its beat.
            const auto w = juce::jmax (4, xAtBeat (model::beatBarsLater (project.getTempoMap(), promptBeat, promptBars)) - x1);
            const auto x2 = x1 + w;
            const auto y = rowTop (promptTrack) + 2;
            const auto h = scaledRowHeight (track->getHeight()) - 4;

            g.setColour (promptPlaceholder.withAlpha (0.18f));
            g.fillRoundedRectangle ((float) x1, (float) y, (float) w, (float) h, 4.0f);
            g.setColour (promptPlaceholder.withAlpha (0.75f));
            for (auto dx = x1; dx < x2; dx += 10)
            {
                g.drawLine ((float) dx, (float) y, (float) juce::jmin (dx + 6, x2), (float) y, 1.5f);
                g.drawLine ((float) dx, (float) (y + h), (float) juce::jmin (dx + 6, x2), (float) (y + h), 1.5f);
            }
            g.drawLine ((float) x1, (float) y, (float) x1, (float) (y + h), 1.5f);
            g.drawLine ((float) x2, (float) y, (float) x2, (float) (y + h), 1.5f);

            g.setColour (promptPlaceholder.withAlpha (0.9f));
            g.setFont (overlayFont (11.0f));
            g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\xa6 AI")), x1 + 6, y, juce::jmax (0, x2 - x1 - 6), h,
                        juce::Justification::centredLeft, false);
        }

    // Card following a plain audio clip drag
    if (fileDragPending && draggedClip != nullptr)
        if (const auto* c = findClipById (draggedClipId).second; c != nullptr && c->isAudio())
        {
            juce::Graphics::ScopedSaveState state (g);
            const auto p = dragMousePosition.toFloat();
            const auto colour = c->getColor();
            g.setColour (juce::Colour (0xe8111118));
            g.fillRoundedRectangle (p.x - 100.0f, p.y - 26.0f, 200.0f, 52.0f, 7.0f);
            g.setColour (colour.withAlpha (0.9f));
            g.fillRoundedRectangle (p.x - 100.0f, p.y - 26.0f, 200.0f, 3.0f, 2.0f);

            const auto it = clipThumbnails.find (c->getId().toString());
            if (it != clipThumbnails.end() && it->second.ready && it->second.thumbnail != nullptr
                && it->second.thumbnail->getTotalLength() > 0.0)
            {
                g.setColour (colour.withSaturation (1.0f).withBrightness (1.0f).withAlpha (0.72f));
                it->second.thumbnail->drawChannels (g, juce::Rectangle<float> (p.x - 96.0f, p.y - 19.0f, 192.0f, 32.0f).toNearestInt(),
                                                    0.0, it->second.thumbnail->getTotalLength(), 1.0f);
            }
            if (const auto* audio = c->getAudioData())
            {
                g.setColour (juce::Colours::white.withAlpha (0.72f));
                g.setFont (overlayFont (10.0f, juce::Font::bold));
                g.drawText (juce::File::createFileWithoutCheckingPath (audio->sourceFilePath).getFileNameWithoutExtension(),
                            juce::Rectangle<float> (p.x - 95.0f, p.y + 12.0f, 190.0f, 12.0f), juce::Justification::centredLeft,
                            true);
            }
            g.setColour (colour.withAlpha (0.5f));
            g.drawRoundedRectangle (p.x - 99.5f, p.y - 25.5f, 199.0f, 51.0f, 7.0f, 1.0f);
        }

    paintTranscriptionOverlays (g);

    // Scroll-bar frames
    for (auto* bar : { &horizontalScrollBar, &verticalScrollBar })
    {
        const auto r = bar->getBounds();
        if (! bar->isVisible() || r.isEmpty() || ! r.intersects (clip))
            continue;
        g.setColour (theme.buttonBase.withAlpha (0.35f));
        g.fillRoundedRectangle (r.toFloat(), 6.0f);
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.fillRoundedRectangle ((float) r.getX() + 1.0f, (float) r.getY() + 1.0f, (float) juce::jmax (0, r.getWidth() - 2),
                                (float) juce::jmax (0, r.getHeight() - 2), 5.0f);
        g.setColour (theme.border.withAlpha (0.7f));
        g.drawRoundedRectangle ((float) r.getX() + 0.5f, (float) r.getY() + 0.5f, (float) juce::jmax (0, r.getWidth() - 1),
                                (float) juce::jmax (0, r.getHeight() - 1), 6.0f, 1.0f);
    }
}

void ArrangementView::paintSectionDuplicateGhosts (juce::Graphics& g)
{
    if (markerLane == nullptr || ! markerLane->sectionDragState.active)
        return;

    const auto& drag = markerLane->sectionDragState;
    const auto delta = drag.targetStartBeat - drag.sourceStartBeat;
    const auto hh = headerHeight();
    const auto starts = computeTrackStarts();
    for (const auto& [trackId, state] : drag.clips)
    {
        const auto& tracks = project.getTracks();
        const auto found = std::find_if (tracks.begin(), tracks.end(),
                                         [&id = trackId] (const auto& t) { return t != nullptr && t->getId() == id; });
        if (found == tracks.end() || (size_t) (found - tracks.begin()) >= starts.size())
            continue;
        const auto index = (int) (found - tracks.begin());
        const auto* track = found->get();

        auto start = (double) state.getProperty (model::ids::startBeat, 0.0);
        auto end = (double) state.getProperty (model::ids::endBeat, start + 4.0);
        if (const auto range = state.getChildWithName (model::ids::Range); range.isValid())
        {
            start = (double) range.getProperty (model::ids::startBeat, start);
            end = (double) range.getProperty (model::ids::endBeat, end);
        }

        const auto ghostStart = start + delta;
        const auto x1 = xAtBeat (ghostStart);
        const auto width = juce::jmax (2, xAtBeat (ghostStart + end - start) - x1);
        const juce::Rectangle<float> ghost ((float) x1, (float) (hh + starts[(size_t) index] - verticalOffset + 2), (float) width,
                                            (float) (scaledRowHeight (track->getHeight()) - 4));
        g.setColour (drag.colour.withAlpha (0.3f));
        g.fillRoundedRectangle (ghost, 3.0f);
        g.setColour (drag.colour.withAlpha (0.75f));
        g.drawRoundedRectangle (ghost, 3.0f, 1.5f);
    }
}

void ArrangementView::paintTranscriptionOverlays (juce::Graphics& g)
{
    const auto& theme = getTheme();
    for (const auto& [key, overlay] : transcriptionOverlays)
    {
        if (! overlay.active)
            continue;

        const auto [index, c] = findClipById (juce::Uuid (key));
        const auto* track = project.getTrackByIndex (index);
        if (c == nullptr || track == nullptr || c->getId().toString() != key)
            continue;

        const auto x1 = xAtBeat (c->getRange().startBeat);
        const auto x2 = xAtBeat (c->getRange().endBeat);
        const auto y = headerHeight() + trackYStart (index) - verticalOffset;
        const auto h = scaledRowHeight (track->getHeight());
        const juce::Rectangle<int> box (x1, y, x2 - x1, h);
        if (x2 - x1 <= 0 || h <= 0 || ! box.intersects (getLocalBounds()))
            continue;

        const auto done = overlay.progress >= 1.0f;
        g.setColour (juce::Colours::black.withAlpha (done ? 0.35f : 0.55f));
        g.fillRect (box);

        const auto barWidth = juce::jmax (0, (x2 - x1) - 16);
        const juce::Rectangle<float> bar ((float) (x1 + 8), (float) (y + h / 2 + 4), (float) barWidth, 6.0f);
        g.setColour (juce::Colour (0xff3c3c3c));
        g.fillRoundedRectangle (bar, 3.0f);
        const auto filled = juce::jmax (0, (int) ((float) barWidth * overlay.progress));
        g.setColour (done ? juce::Colour (0xff4caf50) : theme.accent);
        g.fillRoundedRectangle (bar.withWidth ((float) juce::jmin (filled, barWidth)), 3.0f);

        g.setColour (juce::Colours::white);
        g.setFont (overlayFont (11.0f));
        g.drawText (overlay.label, x1 + 8, y + h / 2 - 14, barWidth, 16, juce::Justification::centred, true);

        if (! done)
        {
            g.setColour (juce::Colours::white.withAlpha (0.5f));
            g.setFont (overlayFont (9.0f));
            g.drawText ("[click to cancel]", x1 + 8, y + h - 18, barWidth, 12, juce::Justification::centred, true);
        }
    }
}
} // namespace kavrodaw::ui
