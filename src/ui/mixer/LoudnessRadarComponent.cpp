#include "ui/mixer/LoudnessRadarComponent.h"

#include "engine/analysis/MasterAnalyzer.h"
#include "ui/Theme.h"

#include <cmath>

namespace kavrodaw::ui
{
LoudnessRadarComponent::LoudnessRadarComponent (analysis::MasterAnalyzer& a) : LoudnessRecorderComponent (a, historySize)
{
    radarHistory.fill (-120.0f);
}

void LoudnessRadarComponent::storeReadings (size_t index)
{
    radarHistory[index] = analyzer.momentaryLufs.load (std::memory_order_relaxed);
}

float LoudnessRadarComponent::levelToRadius (float lufs, float outerRadius)
{
    return juce::jlimit (0.0f, 1.0f, (lufs + 42.0f) / 42.0f) * outerRadius;
}

juce::Path LoudnessRadarComponent::tracePath (juce::Rectangle<float> b) const
{
    const int n = wrapped ? historySize : writeIndex;
    if (n < 2)
        return {};

    const auto centre = b.getCentre();
    const auto outer = 0.45f * juce::jmin (b.getWidth(), b.getHeight());
    return gappedTrace (
        n,
        [this] (int k)
        {
            auto index = writeIndex - 1 - k;
            if (index < 0)
                index += historySize;
            return radarHistory[(size_t) index];
        },
        [&] (int k, float lufs)
        {
            const auto angle = juce::degreesToRadians ((float) k / (float) historySize * 360.0f - 90.0f);
            const auto radius = levelToRadius (lufs, outer);
            return juce::Point<float> { centre.x + radius * std::cos (angle), centre.y + radius * std::sin (angle) };
        });
}

void LoudnessRadarComponent::paint (juce::Graphics& g)
{
    const auto& t = getTheme();
    const auto b = getLocalBounds().toFloat();
    const auto c = b.getCentre();
    const auto outer = 0.45f * juce::jmin (b.getWidth(), b.getHeight());

    g.setColour (t.insetBackground.darker (0.25f));
    g.fillRoundedRectangle (b, 4.0f);

    g.setFont (juce::Font (9.5f));
    for (int level = -42; level <= 0; level += 6)
    {
        const auto r = levelToRadius ((float) level, outer);
        g.setColour (t.border.withAlpha (0.22f));
        g.drawEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r, 1.0f);
        g.setColour (t.textMuted.withAlpha (0.55f));
        g.drawText (juce::String (level), juce::Rectangle<float> (c.x + 2.0f, c.y - r - 6.0f, 28.0f, 12.0f), juce::Justification::topLeft, false);
    }

    g.setColour (t.border.withAlpha (0.18f));
    g.drawLine (c.x, c.y, c.x, c.y - outer, 1.0f);
    g.drawLine (c.x, c.y, c.x + outer, c.y, 1.0f);
    g.drawLine (c.x, c.y, c.x, c.y + outer, 1.0f);
    g.drawLine (c.x, c.y, c.x - outer, c.y, 1.0f);

    const auto target = levelToRadius (targetLufs, outer);
    g.setColour (t.meterLow.withAlpha (0.75f));
    g.drawEllipse (c.x - target, c.y - target, 2.0f * target, 2.0f * target, 1.5f);

    const auto trace = tracePath (b);
    if (! trace.isEmpty())
    {
        auto filled = trace;
        filled.lineTo (c);
        filled.closeSubPath();
        g.setColour (t.accent.withAlpha (0.2f));
        g.fillPath (filled);
        g.setColour (t.accent);
        g.strokePath (trace, juce::PathStrokeType (1.3f));
    }

    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.setColour (t.textMuted.withAlpha (0.7f));
    g.drawText ("EBU R128 RADAR  60 s", juce::Rectangle<float> (b.getX(), b.getY() + 4.0f, b.getWidth(), 12.0f), juce::Justification::centred,
                false);
}
} // namespace kavrodaw::ui
