#include "ui/library/SimilarityMapView.h"

#include "ui/Theme.h"

namespace kavrodaw::ui
{
namespace
{
constexpr float hitRadius = 8.0f;
}

SimilarityMapView::SimilarityMapView() = default;
SimilarityMapView::~SimilarityMapView() = default;

juce::Colour SimilarityMapView::colourForTag (const juce::String& tags)
{
    const auto& t = getTheme();
    const auto& p = t.paletteColours;
    const auto lower = tags.toLowerCase();
    const std::pair<const char*, juce::Colour> rules[] = {
        { "kick", p[0] }, { "snare", p[1] }, { "hat", p[2] }, { "clap", p[3] }, { "perc", p[4] },
        { "bass", p[5] }, { "sub", p[6] }, { "lead", p[7] }, { "pad", p[8] }, { "chord", p[9] },
        { "atmo", p[0].interpolatedWith (t.textMuted, 0.45f) },
        { "fx", p[4].interpolatedWith (t.warning, 0.5f) },
        { "vocal", p[2].interpolatedWith (t.error, 0.35f) },
        { "loop", p[8].interpolatedWith (t.accent, 0.4f) },
        { "one-shot", t.textSecondary.interpolatedWith (t.buttonBase, 0.55f) },
    };

    for (const auto& [word, colour] : rules)
        if (lower.contains (word))
            return colour;

    return t.textMuted.interpolatedWith (t.accent, 0.35f);
}

void SimilarityMapView::setPoints (std::vector<MapPoint> newPoints)
{
    points = std::move (newPoints);

    for (auto& point : points)
        point.colour = colourForTag (point.tags);

    repaint();
}

void SimilarityMapView::setHighlightedSample (juce::int64 sampleId)
{
    highlightedSampleId = sampleId;
    repaint();
}

void SimilarityMapView::setDuplicateGroups (const std::vector<library::DuplicateGroup>& groups)
{
    duplicateGroupOfSample.clear();
    duplicateGroupColours.clear();
    const auto& palette = getTheme().paletteColours;

    for (size_t g = 0; g < groups.size(); ++g)
    {
        duplicateGroupColours.push_back (palette[g % palette.size()]);

        for (const auto id : groups[g].sampleIds)
            duplicateGroupOfSample[id] = (int) g;
    }

    repaint();
}

void SimilarityMapView::clearDuplicateGroups()
{
    duplicateGroupOfSample.clear();
    duplicateGroupColours.clear();
    repaint();
}

void SimilarityMapView::resetView()
{
    zoom = 1.0f;
    panOffset = {};
    repaint();
}

juce::Point<float> SimilarityMapView::dataToScreen (float x, float y) const
{
    const auto& P = plotArea;
    return { P.getX() + ((x - panOffset.x) * zoom + 1.0f) / 2.0f * P.getWidth(),
             P.getY() + (1.0f - ((y - panOffset.y) * zoom + 1.0f) / 2.0f) * P.getHeight() };
}

juce::Point<float> SimilarityMapView::screenToData (juce::Point<float> s) const
{
    // An empty plot area maps every pointer to the centre of the view: no division by zero.
    if (plotIsEmpty())
        return panOffset;

    const auto& P = plotArea;
    return { panOffset.x + (2.0f * (s.x - P.getX()) / P.getWidth() - 1.0f) / zoom,
             panOffset.y + (2.0f * (1.0f - (s.y - P.getY()) / P.getHeight()) - 1.0f) / zoom };
}

int SimilarityMapView::findPointAt (juce::Point<float> position, float radius) const
{
    int best = -1;
    auto bestDistance = radius * radius;

    for (int i = 0; i < (int) points.size(); ++i)
    {
        const auto s = dataToScreen (points[(size_t) i].x, points[(size_t) i].y);
        const auto d = s.getDistanceSquaredFrom (position);

        if (d < bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }

    return best;
}

void SimilarityMapView::resized()
{
    plotArea = getLocalBounds().toFloat().reduced (20.0f);
    plotArea.setSize (juce::jmax (0.0f, (float) getWidth() - 40.0f), juce::jmax (0.0f, (float) getHeight() - 40.0f));
}

void SimilarityMapView::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    g.fillAll (theme.insetBackground);

    const auto& P = plotArea;
    g.setColour (theme.controlBackground);

    for (const auto t : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
    {
        const auto x = (int) (P.getX() + t * P.getWidth());
        const auto y = (int) (P.getY() + t * P.getHeight());
        g.drawVerticalLine (x, P.getY(), P.getBottom());
        g.drawHorizontalLine (y, P.getX(), P.getRight());
    }

    for (int i = 0; i < (int) points.size(); ++i)
    {
        const auto& point = points[(size_t) i];
        const auto s = dataToScreen (point.x, point.y);
        const auto highlighted = point.sampleId == highlightedSampleId;
        const auto hovered = i == hoveredIndex;
        const auto r = highlighted ? 7.0f : (hovered ? 6.0f : 4.0f);

        if (highlighted)
        {
            g.setColour (theme.textPrimary.withAlpha (0.3f));
            g.fillEllipse (s.x - 10.0f, s.y - 10.0f, 20.0f, 20.0f);
        }

        g.setColour (point.colour.withAlpha (hovered ? 1.0f : 0.8f));
        g.fillEllipse (s.x - r, s.y - r, 2.0f * r, 2.0f * r);

        if (highlighted)
        {
            g.setColour (theme.textPrimary);
            g.drawEllipse (s.x - r, s.y - r, 2.0f * r, 2.0f * r, 1.5f);
        }

        if (const auto it = duplicateGroupOfSample.find (point.sampleId);
            it != duplicateGroupOfSample.end() && it->second >= 0 && it->second < (int) duplicateGroupColours.size())
        {
            const auto ring = r + 4.0f;
            g.setColour (duplicateGroupColours[(size_t) it->second].withAlpha (0.7f));
            g.drawEllipse (s.x - ring, s.y - ring, 2.0f * ring, 2.0f * ring, 2.0f);
        }
    }

    if (lassoActive)
    {
        g.setColour (theme.accent.withAlpha (0.27f));
        g.fillPath (lassoPath);
        g.setColour (theme.accent);
        g.strokePath (lassoPath, juce::PathStrokeType (1.0f));
    }

    if (hoveredIndex >= 0 && hoveredIndex < (int) points.size())
    {
        const auto& point = points[(size_t) hoveredIndex];
        const auto text = point.name.isNotEmpty() ? point.name : "Sample #" + juce::String (point.sampleId);
        const juce::Font font ("Space Grotesk", 11.0f, juce::Font::plain);
        const auto textWidth = (int) std::ceil (font.getStringWidthFloat (text));
        const auto s = dataToScreen (point.x, point.y);
        const juce::Rectangle<float> box ((float) ((int) s.x - (textWidth + 12) / 2), (float) ((int) s.y - 30),
                                          (float) (textWidth + 12), 18.0f);
        g.setColour (theme.controlBackground.withAlpha (0.88f));
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (theme.accent);
        g.drawRoundedRectangle (box, 4.0f, 0.5f);
        g.setColour (theme.textPrimary);
        g.setFont (font);
        g.drawText (text, box, juce::Justification::centred, true);
    }

    if (points.empty())
    {
        g.setColour (theme.border);
        g.setFont (juce::Font ("Space Grotesk", 14.0f, juce::Font::plain));
        g.drawText ("No embeddings to display -- scan and analyse your library first", getLocalBounds(),
                    juce::Justification::centred, true);
    }
}

void SimilarityMapView::mouseMove (const juce::MouseEvent& e)
{
    const auto hit = findPointAt (e.position, hitRadius);

    if (hit != hoveredIndex)
    {
        hoveredIndex = hit;
        repaint();
    }
}

void SimilarityMapView::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isMiddleButtonDown() || (e.mods.isRightButtonDown() && ! e.mods.isCommandDown()))
    {
        panning = true;
        panStartMouse = e.position;
        panStartOffset = panOffset;
        return;
    }

    if (const auto hit = findPointAt (e.position, hitRadius); hit >= 0)
    {
        if (onSampleClicked)
            onSampleClicked (points[(size_t) hit].sampleId, false);
        return;
    }

    // Nothing to select while the plot has no area.
    if (plotIsEmpty())
        return;

    lassoActive = true;
    lassoPath.clear();
    lassoPath.startNewSubPath (e.position);
}

void SimilarityMapView::mouseDrag (const juce::MouseEvent& e)
{
    if (panning)
    {
        if (plotIsEmpty())
            return;

        const auto d = e.position - panStartMouse;
        panOffset = { panStartOffset.x - 2.0f * d.x / (plotArea.getWidth() * zoom),
                      panStartOffset.y + 2.0f * d.y / (plotArea.getHeight() * zoom) };
        repaint();
    }
    else if (lassoActive)
    {
        lassoPath.lineTo (e.position);
        repaint();
    }
}

void SimilarityMapView::mouseUp (const juce::MouseEvent&)
{
    if (panning)
    {
        panning = false;
        return;
    }

    if (! lassoActive)
        return;

    lassoActive = false;
    lassoPath.closeSubPath();
    lassoSelection.clear();

    for (const auto& point : points)
    {
        const auto s = dataToScreen (point.x, point.y);

        if (lassoPath.contains (s))
            lassoSelection.push_back (point.sampleId);
    }

    if (onLassoSelection && ! lassoSelection.empty())
        onLassoSelection (lassoSelection);

    lassoPath.clear();
    repaint();
}

void SimilarityMapView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (const auto hit = findPointAt (e.position, hitRadius); hit >= 0 && onSampleClicked)
    {
        onSampleClicked (points[(size_t) hit].sampleId, true);
        return;
    }

    resetView();
}

void SimilarityMapView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (plotIsEmpty() || ! std::isfinite (wheel.deltaY))
        return;

    const auto z = zoom;
    const auto next = juce::jlimit (0.5f, 20.0f, z * (1.0f + 0.3f * wheel.deltaY));
    const juce::Point<float> n (2.0f * (e.position.x - plotArea.getX()) / plotArea.getWidth() - 1.0f,
                                2.0f * (1.0f - (e.position.y - plotArea.getY()) / plotArea.getHeight()) - 1.0f);
    panOffset += n * (1.0f / z - 1.0f / next);
    zoom = next;
    repaint();
}
} // namespace kavrodaw::ui
