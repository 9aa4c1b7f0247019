#include "ui/arrangement/TimelineRuler.h"

#include "ui/Theme.h"

#include <cmath>

namespace kavrodaw::ui
{
TimelineRuler::TimelineRuler()
{
    setInterceptsMouseClicks (false, false);
}

void TimelineRuler::setRange (double start, double ppb, int numerator, int /*denominator*/)
{
    startBeat = start;
    pixelsPerBeat = ppb;
    beatsPerBar = numerator;
    repaint();
}

void TimelineRuler::setMeter (std::shared_ptr<const model::TempoMapSnapshot> tempo)
{
    if (tempo != meter)
    {
        meter = std::move (tempo);
        repaint();
    }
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
    const auto perBar = (double) juce::jmax (1, beatsPerBar);

    for (auto b = std::floor (startBeat); b <= lastBeat; b += 1.0)
    {
        const auto x = (int) ((b - startBeat) * pixelsPerBeat);
        bool barStart = false;
        juce::int64 bar = 0;
        if (meter != nullptr)
        {
            const auto position = meter->barAt (b + 0.0005);
            barStart = position.beatInBar < 0.001;
            bar = position.bar;
        }
        else
        {
            auto m = std::fmod (b, perBar);
            if (m < 0.0)
                m += perBar;
            barStart = std::abs (m) < 0.001 || std::abs (m - perBar) < 0.001;
            bar = (juce::int64) std::floor (b / perBar + 0.0005) + 1;
        }

        if (barStart)
        {
            g.setColour (theme.gridLineBar);
            g.fillRect (x, 0, 1, height);
            g.setColour (theme.textSecondary);
            g.drawText (juce::String (bar), x + 4, 2, juce::roundToInt (40 * theme.uiScale), height - 4,
                        juce::Justification::topLeft, false);
        }
        else
        {
            g.setColour (theme.gridLine);
            g.fillRect (x, height / 2, 1, height / 2);
        }
    }
}
} // namespace kavrodaw::ui
