#include "ui/remix/SCBassView.h"

#include "ui/Theme.h"

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
    /** The lowest and highest note numbers, from 127 and 0. */
    std::pair<int, int> noteRange (const model::MidiClipData& clip)
    {
        int lo = 127, hi = 0;
        for (const auto& note : clip.notes)
        {
            lo = juce::jmin (lo, note.noteNumber);
            hi = juce::jmax (hi, note.noteNumber);
        }
        return { lo, hi };
    }

    float velocityOf (const model::MidiNote& note) noexcept
    {
        return std::isfinite (note.velocity) ? juce::jlimit (0.0f, 1.0f, note.velocity) : 0.0f;
    }
} // namespace

void SCBassView::setBassNotes (const model::MidiClipData& notes)
{
    bassNotes = notes;
    repaint();
}

void SCBassView::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto w = (float) getWidth();
    const auto h = getHeight();
    g.setColour (theme.insetBackground);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), (float) theme.radiusSm);

    g.setGradientFill (juce::ColourGradient (theme.accent.withAlpha (0.26f), w / 2.0f, -1.0f,
                                             theme.accent.withAlpha (0.0f), w / 2.0f, 11.0f, false));
    g.fillRect (0.0f, 0.0f, w, 12.0f);
    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.drawLine (0.0f, 0.5f, w, 0.5f, 1.0f);
    g.setColour (theme.borderStrong.withAlpha (0.55f));
    g.drawLine (0.0f, 1.0f, w, 1.0f, 1.0f);

    const auto timeline = timelineBounds();
    paintRuler (g, timeline.withHeight (rulerHeight));

    const auto noteArea = timeline.withTrimmedTop (juce::jmin (rulerHeight, timeline.getHeight()));
    const auto n = bars * 4;
    for (int i = 0; i <= n; ++i)
    {
        g.setColour (i % 4 == 0 ? theme.gridLineBar : theme.gridLine);
        g.drawVerticalLine ((int) (timeline.getX() + (double) i / n * timeline.getWidth()), (float) noteArea.getY(),
                            (float) (noteArea.getY() + juce::jmax (h - rulerHeight, 0)));
    }
    paintNotes (g, noteArea);

    const auto midiBox = paintExportStrip (g, exportStripBounds(), theme.stemBass.withAlpha (0.9f));
    if (! midiBox.isEmpty())
        paintMidiPreview (g, midiBox);
    paintPlayheadLine (g, theme.stemBass.brighter (0.15f).withAlpha (0.95f));
}

void SCBassView::paintNotes (juce::Graphics& g, juce::Rectangle<int> area) const
{
    if (bassNotes.notes.empty() || area.isEmpty())
        return;
    const auto [lo, hi] = noteRange (bassNotes);
    const auto rows = (float) (hi - lo + 2);
    const auto u = (float) area.getHeight() - 8.0f;
    const auto r = juce::jlimit (3.0f, 8.0f, u / rows);
    const auto colour = getTheme().stemBass;

    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (area);
    for (const auto& note : bassNotes.notes)
    {
        const auto x1 = beatToX (note.startBeat, area);
        const auto x2 = beatToX (note.getEndBeat(), area);
        if (! std::isfinite (x1) || ! std::isfinite (x2))
            continue;
        const auto y = (float) area.getY() + 4.0f + (1.0f - (float) (note.noteNumber - lo + 1) / rows) * u;
        g.setColour (colour.withAlpha (velocityOf (note) * 0.3f + 0.7f));
        g.fillRoundedRectangle (x1 + 0.5f, y, juce::jmax (x2 - x1 - 1.0f, 2.0f), r, 2.0f);
    }
}

void SCBassView::paintMidiPreview (juce::Graphics& g, juce::Rectangle<float> box) const
{
    if (bassNotes.notes.empty())
        return;
    const auto [lo, hi] = noteRange (bassNotes);
    const auto rows = (float) (hi - lo + 2);
    const auto boxArea = box.toNearestInt();
    const auto colour = getTheme().stemBass;

    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (boxArea);
    for (const auto& note : bassNotes.notes)
    {
        const auto xs = beatToX (note.startBeat, boxArea);
        const auto xe = beatToX (note.getEndBeat(), boxArea);
        if (! std::isfinite (xs) || ! std::isfinite (xe))
            continue;
        const auto y = box.getY() + (1.0f - (float) (note.noteNumber - lo + 1) / rows) * (box.getHeight() - 4.0f);
        g.setColour (colour.withAlpha (velocityOf (note) * 0.25f + 0.75f));
        g.fillRoundedRectangle (xs, y, juce::jmax (xe - xs - 0.5f, 2.0f), 3.0f, 1.0f);
    }
}

void SCBassView::mouseDown (const juce::MouseEvent& e)
{
    if (armExportDrag (e))
        return;
    if (onSeek)
        onSeek (fractionAtX (e.x));
}
} // namespace kavrodaw::ui
