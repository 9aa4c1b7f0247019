#include "ui/tracks/MarkerLaneView.h"

#include "model/ActionExecutor.h"
#include "model/MarkerTrack.h"
#include "model/BarGrid.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

#include <cmath>
#include <limits>

namespace kavrodaw::ui
{
MarkerLaneView::MarkerLaneView (model::Project& p, model::ActionExecutor* e) : project (p), executor (e)
{
    setRepaintsOnMouseActivity (true);
}

MarkerLaneView::~MarkerLaneView()
{
    if (inlineEditor != nullptr)
    {
        inlineEditor->onReturnKey = nullptr;
        inlineEditor->onEscapeKey = nullptr;
        inlineEditor->onFocusLost = nullptr;
    }
}

void MarkerLaneView::setScrollState (double scrollBeats, double ppb)
{
    if (std::abs (scrollBeats - scrollOffset) > 0.001 || std::abs (ppb - pixelsPerBeat) > 0.001)
    {
        scrollOffset = scrollBeats;
        pixelsPerBeat = ppb;
        repaint();
    }
}

void MarkerLaneView::setSnapEnabled (bool enabled, double gridBeats, bool toBars)
{
    snapEnabled = enabled;
    grid = gridBeats;
    snapToBars = toBars;
}

void MarkerLaneView::cancelSectionDrag()
{
    sectionDragState = {};
    repaint();
}

double MarkerLaneView::beatAtX (int x) const noexcept { return x / pixelsPerBeat + scrollOffset; }

int MarkerLaneView::xAtBeat (double beat) const noexcept { return (int) ((beat - scrollOffset) * pixelsPerBeat); }

double MarkerLaneView::snapBeat (double beat) const
{
    if (snapEnabled && snapToBars)
        return model::nearestBarLine (project.getTempoMap(), beat);
    if (snapEnabled && grid > 0.0)
        return model::nearestGridStep (project.getTempoMap(), beat, grid, beat >= 0.0); // halves away from zero
    return beat;
}

model::Marker* MarkerLaneView::findSection (juce::Uuid id) const
{
    auto* markers = project.getMarkerTrack();
    return markers != nullptr && ! id.isNull() ? markers->getMarker (id) : nullptr;
}

model::Marker* MarkerLaneView::markerAtX (int x) const
{
    auto* markers = project.getMarkerTrack();
    if (markers == nullptr)
        return nullptr;

    // A point marker is drawn over the sections: its line and flag (a few pixels either
    // side) take the click first, the nearest one when several are that close.
    model::Marker* point = nullptr;
    auto pointDistance = std::numeric_limits<int>::max();
    for (const auto& m : markers->getMarkers())
        if (m != nullptr && ! m->isSection())
        {
            const auto d = x - xAtBeat (m->getPositionInBeats());
            if (d >= -4 && d <= 8 && std::abs (d) < pointDistance)
            {
                point = m.get();
                pointDistance = std::abs (d);
            }
        }
    if (point != nullptr)
        return point;

    for (const auto& m : markers->getMarkers())
        if (m != nullptr && m->isSection() && xAtBeat (m->getPositionInBeats()) <= x
            && x <= xAtBeat (m->getPositionInBeats() + m->getLengthInBeats()))
            return m.get();
    return nullptr;
}

juce::Rectangle<int> MarkerLaneView::menuAreaAt (int x) const
{
    const auto screen = localPointToGlobal (juce::Point<int> (x, getHeight()));
    return { screen.x, screen.y, 1, 1 };
}

int MarkerLaneView::edgeHitTest (int x, const model::Marker& section) const noexcept
{
    // A point marker has no edges: it only moves.
    if (! section.isSection())
        return 0;
    if (std::abs (x - xAtBeat (section.getPositionInBeats())) < 7)
        return 1;
    if (std::abs (x - xAtBeat (section.getPositionInBeats() + section.getLengthInBeats())) < 7)
        return 2;
    return 0;
}

double MarkerLaneView::newSectionLengthBeats (double beat) const
{
    return model::beatBarsLater (project.getTempoMap(), beat, 8) - beat;
}

//==============================================================================
void MarkerLaneView::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto w = getWidth(), h = getHeight();
    const auto lane = laneColour (theme);

    g.fillAll (lane);
    g.setColour (theme.border);
    g.fillRect (0, h - 1, w, 1);

    const auto nameFont = theme.typography.tiny.boldened();
    g.setFont (nameFont);

    if (auto* markers = project.getMarkerTrack())
    {
        for (const auto& m : markers->getMarkers())
        {
            if (m == nullptr || ! m->isSection())
                continue;
            const auto x1 = xAtBeat (m->getPositionInBeats());
            const auto x2 = xAtBeat (m->getPositionInBeats() + m->getLengthInBeats());
            if (x2 < 0 || x1 > w)
                continue;

            const auto c = m->getColour();
            const auto selected = m->getId() == selectedSectionId;
            const auto hovered = m->getId() == hoveredSectionId;
            const juce::Rectangle<float> box ((float) x1, 2.0f, (float) (x2 - x1), (float) (h - 4));
            g.setColour (c.withAlpha (selected ? 0.35f : hovered ? 0.28f : 0.2f));
            g.fillRoundedRectangle (box, 4.0f);
            g.setColour (c.withAlpha (selected ? 0.9f : 0.6f));
            g.drawRoundedRectangle (box, 4.0f, selected ? 1.5f : 1.0f);
            g.setColour (c.withAlpha (0.85f));
            g.fillRoundedRectangle ((float) x1, 2.0f, 3.0f, (float) (h - 4), 1.5f);

            if (x2 - x1 - 16 >= 21)
            {
                // The section's hue, in the shade of it whose letters read on its box in this theme.
                const auto boxColour = lane.overlaidWith (c.withAlpha (selected ? 0.35f : hovered ? 0.28f : 0.2f));
                g.setColour (readableSmallTextShadeOf (c.brighter (0.6f), boxColour));
                g.drawText (m->getName(), x1 + 8, 2, x2 - x1 - 16, h - 4, juce::Justification::centredLeft, true);
            }
        }
    }

    paintPointMarkers (g);

    if (sectionDragState.active)
    {
        const auto gx1 = xAtBeat (sectionDragState.targetStartBeat);
        const auto gx2 = xAtBeat (sectionDragState.targetStartBeat + sectionDragState.lengthBeats);
        const juce::Rectangle<float> ghost ((float) gx1, 2.0f, (float) (gx2 - gx1), (float) (h - 4));
        g.setColour (sectionDragState.colour.withAlpha (0.25f));
        g.fillRoundedRectangle (ghost, 4.0f);
        g.setColour (sectionDragState.colour.withAlpha (0.7f));
        g.drawRoundedRectangle (ghost, 4.0f, 1.5f);
        if (gx2 - gx1 - 16 >= 21)
        {
            g.setColour (readableSmallTextShadeOf (sectionDragState.colour.brighter (0.5f),
                                                   lane.overlaidWith (sectionDragState.colour.withAlpha (0.25f)), 3.0f)
                             .withAlpha (0.85f));
            g.drawText (sectionDragState.name, gx1 + 8, 2, gx2 - gx1 - 16, h - 4, juce::Justification::centredLeft, true);
        }
    }
}

juce::Colour MarkerLaneView::laneColour (const Theme& theme)
{
    return theme.insetBackground.darker (0.15f);
}

void MarkerLaneView::paintPointMarkers (juce::Graphics& g) const
{
    // Plain markers (length 0) show as a flag on a line with their name beside it, the name
    // cut off where the next one starts.
    auto* markers = project.getMarkerTrack();
    if (markers == nullptr)
        return;

    const auto& theme = getTheme();
    const auto w = getWidth(), h = getHeight();
    // In bold, as the sections' names are: the lane's colour is a middle shade in the light
    // theme, where the plain face's thin letters would not read in any colour.
    g.setFont (theme.typography.tiny.boldened());

    std::vector<const model::Marker*> points;
    for (const auto& m : markers->getMarkers())
        if (m != nullptr && ! m->isSection())
            points.push_back (m.get());

    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto* m = points[i];
        const auto x = xAtBeat (m->getPositionInBeats());
        const auto next = i + 1 < points.size() ? xAtBeat (points[i + 1]->getPositionInBeats()) : w;
        if (x < -8 || x > w || next < 0)
            continue;

        const auto c = m->getColour();
        g.setColour (c);
        g.fillRect (x - 1, 0, 2, h - 1);
        juce::Path flag;
        flag.addTriangle ((float) x, 1.0f, (float) x + 7.0f, 4.5f, (float) x, 8.0f);
        g.fillPath (flag);

        const auto room = juce::jmin (next - x - 6, 140);
        if (room >= 14)
        {
            // The marker's hue, in the shade of it whose letters read on the lane in this theme.
            g.setColour (readableSmallTextShadeOf (c.brighter (0.4f), laneColour (theme)));
            g.drawText (m->getName(), x + 4, 8, room, h - 10, juce::Justification::centredLeft, true);
        }
    }
}
} // namespace kavrodaw::ui
