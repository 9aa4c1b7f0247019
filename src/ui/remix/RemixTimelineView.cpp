#include "ui/remix/RemixTimelineView.h"

#include "ui/Theme.h"

#include <cmath>

namespace kavrodaw::ui
{
ExternalFileDrag operatingSystemFileDrag()
{
    return [] (const juce::File& file, juce::Component& source)
    {
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, &source, nullptr);
    };
}

RemixTimelineView::RemixTimelineView()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void RemixTimelineView::setNumBars (int value)
{
    bars = value < 2 ? 1 : value;
    repaint();
}

void RemixTimelineView::setPlayheadPosition (float fraction)
{
    if (fraction == playhead)
        return;
    // Only the columns the line leaves and enters are drawn again: a preview moves it 30 times a second.
    repaintPlayheadColumn();
    playhead = fraction;
    repaintPlayheadColumn();
}

int RemixTimelineView::playheadX() const
{
    const auto timeline = timelineBounds();
    return (int) ((float) timeline.getX() + juce::jlimit (0.0f, 1.0f, playhead) * (float) timeline.getWidth());
}

void RemixTimelineView::repaintPlayheadColumn()
{
    if (playhead >= 0.0f)
        repaint (playheadX() - 2, 0, 5, getHeight());
    else if (! (playhead < 0.0f)) // not a number: the whole view
        repaint();
}

void RemixTimelineView::setWaveformPeaks (std::vector<float> peaks)
{
    waveformPeaks = std::move (peaks);
    repaint();
}

juce::Rectangle<int> RemixTimelineView::timelineBounds() const
{
    const auto b = getLocalBounds();
    return b.withWidth (juce::jmax (0, b.getWidth() - exportStripWidth));
}

juce::Rectangle<int> RemixTimelineView::exportStripBounds() const
{
    auto b = getLocalBounds();
    return b.removeFromRight (juce::jmin (b.getWidth(), exportStripWidth));
}

float RemixTimelineView::beatToX (double beat, juce::Rectangle<int> area) const
{
    return (float) (area.getX() + beat / (bars * 4.0) * area.getWidth());
}

int RemixTimelineView::exportHitTest (int x, int y) const
{
    const auto w = getWidth();
    const auto stripWidth = juce::jmin (w, exportStripWidth);
    const auto sx = w - stripWidth;
    const auto inner = juce::jmax (getHeight() - 8, 0);
    const auto inside = x >= sx + 4 && x < sx + 4 + juce::jmax (stripWidth - 8, 0) && y >= 4 && y < 4 + inner;
    if (! inside)
        return 0;
    return y < 4 + inner / 2 ? 1 : 2;
}

double RemixTimelineView::fractionAtX (int x) const
{
    return juce::jlimit (0.0, 1.0, (double) x / (double) juce::jmax (timelineBounds().getWidth(), 1));
}

bool RemixTimelineView::armExportDrag (const juce::MouseEvent& e)
{
    exportDragKind = exportHitTest (e.x, e.y);
    return exportDragKind != 0;
}

void RemixTimelineView::mouseDrag (const juce::MouseEvent& e)
{
    if (exportDragKind == 0 || e.getDistanceFromDragStart() < 6)
        return;
    const auto& provider = exportDragKind == 1 ? getWavExportFile : getMidiExportFile;
    exportDragKind = 0;
    if (! provider)
        return;
    if (const auto file = provider(); file != juce::File() && file.existsAsFile() && startExternalFileDrag)
        startExternalFileDrag (file, *this);
}

void RemixTimelineView::mouseUp (const juce::MouseEvent&)
{
    exportDragKind = 0;
}

void RemixTimelineView::paintRuler (juce::Graphics& g, juce::Rectangle<int> area) const
{
    const auto& theme = getTheme();
    const auto n = bars * 4;
    const auto numberInset = juce::jmax (10, juce::roundToInt (12.0f * theme.uiScale));
    g.setFont (theme.typography.tiny);
    for (int i = 0; i <= n; ++i)
    {
        const auto x = (int) (area.getX() + (double) i / n * area.getWidth());
        const auto barLine = i % 4 == 0;
        g.setColour (barLine ? theme.gridLineBar : theme.gridLine);
        g.drawVerticalLine (x, (float) area.getY(), (float) area.getBottom());
        if (! barLine)
            continue;
        const auto free = area.getRight() - (x + numberInset + 2);
        if (free < 10)
            continue;
        g.setColour (theme.textSecondary);
        g.drawFittedText (juce::String (i / 4 + 1), x + 2, area.getY(), juce::jmin (free, 36), area.getHeight(),
                          juce::Justification::centredLeft, 1, 0.78f);
    }
}

juce::Rectangle<float> RemixTimelineView::paintExportStrip (juce::Graphics& g, juce::Rectangle<int> strip, juce::Colour peakColour) const
{
    const auto& theme = getTheme();
    const auto sx = strip.getX(), sy = strip.getY(), sw = strip.getWidth(), sh = strip.getHeight();
    if (sw - 2 < 28 || sh - 8 < 20)
        return {};
    const auto inner = juce::jmax (sh - 8, 0);
    const auto half = inner / 2;

    const juce::Rectangle<float> card ((float) sx + 6.0f, (float) sy + 4.0f, (float) sw - 10.0f, (float) inner);
    g.setColour (theme.controlBackground.withAlpha (0.35f));
    g.fillRoundedRectangle (card, 4.0f);
    g.setColour (theme.borderStrong.withAlpha (0.25f));
    g.drawRoundedRectangle (card, 4.0f, 1.0f);

    const auto l1 = juce::jmin (half - 4, 14);
    const auto l2 = juce::jmin (juce::jmax (inner - half - 4, 0), 14);
    g.setColour (theme.textSecondary);
    g.setFont (theme.typography.tiny);
    g.drawText ("Export WAV", sx + 8, sy + 6, sw - 14, l1, juce::Justification::centredLeft, false);
    g.drawText ("Export MIDI", sx + 8, sy + half + 6, sw - 14, l2, juce::Justification::centredLeft, false);

    const auto pw = juce::jmax (sw - 18, 0);
    const auto h1 = juce::jmax (half - l1 - 6, 0);
    const juce::Rectangle<float> audioBox ((float) sx + 10.0f, (float) (sy + l1 + 7), (float) pw, (float) h1);
    g.setColour (theme.insetBackground);
    g.fillRoundedRectangle (audioBox, 2.0f);
    if (const auto n = (int) waveformPeaks.size(); n >= 1)
    {
        const auto step = (float) pw / (float) (juce::jmax (n, 2) - 1);
        const auto cy = audioBox.getY() + (float) (h1 / 2);
        const auto amplitude = 0.45f * (float) h1;
        g.setColour (peakColour);
        for (int k = 0; k < n; ++k)
        {
            const auto raw = waveformPeaks[(size_t) k];
            const auto peak = std::isfinite (raw) ? juce::jlimit (0.0f, 1.0f, raw) : 0.0f;
            const auto x = (float) sx + 10.0f + (float) k * step;
            g.drawLine (x, cy - peak * amplitude, x, cy + peak * amplitude, 1.35f);
        }
    }

    const auto h2 = juce::jmax (juce::jmax (inner - half - 4, 0) - l2 - 2, 0);
    const juce::Rectangle<float> midiBox ((float) sx + 10.0f, (float) (sy + half + 6 + l2 + 1), (float) pw, (float) h2);
    g.setColour (theme.insetBackground);
    g.fillRoundedRectangle (midiBox, 2.0f);
    return midiBox;
}

void RemixTimelineView::paintPlayheadLine (juce::Graphics& g, juce::Colour colour) const
{
    if (! (playhead >= 0.0f))
        return;
    g.setColour (colour);
    g.drawVerticalLine (playheadX(), 0.0f, (float) getHeight());
}
} // namespace kavrodaw::ui
