#include "ui/arrangement/TimelineRuler.h"

#include "ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavrodaw::ui
{
TimelineRuler::TimelineRuler()
    : fixedMeter (std::make_shared<const model::TempoMapSnapshot> (std::vector<model::TempoEvent> { {} }))
{
    setInterceptsMouseClicks (false, false);
}

void TimelineRuler::setRange (double start, double ppb, int numerator, int /*denominator*/)
{
    startBeat = start;
    pixelsPerBeat = ppb;
    if (numerator != beatsPerBar || fixedMeter == nullptr)
        fixedMeter = std::make_shared<const model::TempoMapSnapshot> (
            std::vector<model::TempoEvent> { { 0.0, 120.0, juce::jmax (1, numerator), 4 } });
    beatsPerBar = numerator;
    repaint();
}

namespace
{
/** Whether two maps draw the same bars: their events at the same beats with the same meters
    (a tempo alone moves no bar line). */
bool drawSameBars (const model::TempoMapSnapshot* a, const model::TempoMapSnapshot* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr || a->getEvents().size() != b->getEvents().size())
        return false;
    return std::equal (a->getEvents().begin(), a->getEvents().end(), b->getEvents().begin(),
                       [] (const model::TempoEvent& x, const model::TempoEvent& y)
                       { return x.positionInBeats == y.positionInBeats && x.numerator == y.numerator && x.denominator == y.denominator; });
}
} // namespace

void TimelineRuler::setMeter (std::shared_ptr<const model::TempoMapSnapshot> tempo)
{
    if (tempo == meter)
        return;
    const bool same = drawSameBars (tempo.get(), meter.get());
    meter = std::move (tempo);
    if (! same)
        repaint();
}

void TimelineRuler::setToolStripStart (int x)
{
    if (x != toolStripStart)
    {
        toolStripStart = x;
        repaint();
    }
}

void TimelineRuler::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto height = getHeight();

    g.fillAll (theme.insetBackground);
    g.setColour (theme.border);
    g.fillRect (0, height - 1, getWidth(), 1);

    // The tool strip's part of the row: a quiet background, nothing of the ruler under the tools.
    const auto width = toolStripStart >= 0 ? juce::jmin (getWidth(), toolStripStart) : getWidth();
    if (width < getWidth())
    {
        g.setColour (theme.controlBackground);
        g.fillRect (width, 0, getWidth() - width, height - 1);
        g.setColour (theme.border);
        g.fillRect (width, 0, 1, height);
    }
    g.reduceClipRegion (0, 0, width, height);

    if (pixelsPerBeat <= 0.0)
        return;

    // Numbers this small are thin: in the stronger text colour and bold, so that they read.
    g.setFont (theme.typography.small.withHeight (juce::jmin (12.0f * theme.uiScale, (float) height * 0.45f)).boldened());
    const auto lastBeat = startBeat + width / pixelsPerBeat;
    const auto& bars = meter != nullptr ? *meter : *fixedMeter;

    // From the line before the left edge, whose number may still show; a meter change starts
    // a bar where it stands, so the lines after it lie wherever it put them.
    auto line = bars.beatLineAtOrAfter (juce::jmax (0.0, startBeat - 1.0));
    for (int drawn = 0; line.beat <= lastBeat && drawn < 100000; ++drawn)
    {
        const auto x = (int) ((line.beat - startBeat) * pixelsPerBeat);
        if (line.startsBar())
        {
            g.setColour (theme.gridLineBar);
            g.fillRect (x, 0, 1, height);
            g.setColour (theme.textSecondary);
            g.drawText (juce::String (line.bar), x + 4, 2, juce::roundToInt (40 * theme.uiScale), height - 4,
                        juce::Justification::topLeft, false);
        }
        else
        {
            g.setColour (theme.gridLine);
            g.fillRect (x, height / 2, 1, height / 2);
        }

        const auto next = bars.beatLineAtOrAfter (line.beat + 1.0e-6);
        if (! (next.beat > line.beat))
            break; // the timeline's end
        line = next;
    }
}
} // namespace kavrodaw::ui
