#include "ui/mixer/LoudnessHistoryComponent.h"

#include "engine/analysis/MasterAnalyzer.h"
#include "ui/Theme.h"

namespace kavrodaw::ui
{
LoudnessHistoryComponent::LoudnessHistoryComponent (analysis::MasterAnalyzer& a) : LoudnessRecorderComponent (a, historySize)
{
    momentaryHistory.fill (-120.0f);
    shortTermHistory.fill (-120.0f);
}

void LoudnessHistoryComponent::storeReadings (size_t index)
{
    momentaryHistory[index] = analyzer.momentaryLufs.load (std::memory_order_relaxed);
    shortTermHistory[index] = analyzer.shortTermLufs.load (std::memory_order_relaxed);
}

float LoudnessHistoryComponent::levelToY (float lufs, juce::Rectangle<float> b)
{
    return b.getBottom() - juce::jlimit (0.0f, 1.0f, (lufs + 60.0f) / 60.0f) * b.getHeight();
}

juce::Path LoudnessHistoryComponent::tracePath (const std::array<float, historySize>& ring, int index, bool isWrapped,
                                                juce::Rectangle<float> b)
{
    const int n = isWrapped ? historySize : index;
    if (n < 2)
        return {};

    const auto step = b.getWidth() / (float) (historySize - 1);
    return gappedTrace (
        n, [&] (int i) { return ring[(size_t) (isWrapped ? (index + i) % historySize : i)]; },
        [&] (int i, float lufs) { return juce::Point<float> { b.getRight() - (float) (n - 1 - i) * step, levelToY (lufs, b) }; });
}

void LoudnessHistoryComponent::paint (juce::Graphics& g)
{
    const auto& t = getTheme();
    const auto b = getLocalBounds().toFloat();

    g.setColour (t.insetBackground.darker (0.25f));
    g.fillRoundedRectangle (b, 4.0f);

    g.setFont (juce::Font (9.5f));
    for (int level = -48; level <= 0; level += 12)
    {
        const auto y = levelToY ((float) level, b);
        g.setColour (t.border.withAlpha (0.18f));
        g.fillRect (b.getX(), y, b.getWidth(), 1.0f);
        g.setColour (t.textMuted.withAlpha (0.6f));
        g.drawText (juce::String (level), juce::Rectangle<float> (b.getX() + 4.0f, y - 6.0f, 26.0f, 12.0f), juce::Justification::topLeft,
                    false);
    }

    const auto targetY = levelToY (targetLufs, b);
    g.setColour (t.meterLow.withAlpha (0.7f));
    g.fillRect (b.getX(), targetY, b.getWidth(), 1.0f);
    g.setFont (juce::Font (9.5f, juce::Font::bold));
    g.setColour (t.meterLow);
    g.drawText (juce::String (juce::roundToInt (targetLufs)) + " LUFS", juce::Rectangle<float> (b.getRight() - 70.0f, targetY - 12.0f, 66.0f, 12.0f),
                juce::Justification::topRight, false);

    const auto shortTerm = tracePath (shortTermHistory, writeIndex, wrapped, b);
    if (! shortTerm.isEmpty())
    {
        g.setColour (t.textPrimary.withAlpha (0.55f));
        g.strokePath (shortTerm, juce::PathStrokeType (1.0f));
    }
    const auto momentary = tracePath (momentaryHistory, writeIndex, wrapped, b);
    if (! momentary.isEmpty())
    {
        g.setColour (t.accent);
        g.strokePath (momentary, juce::PathStrokeType (1.4f));
    }

    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.setColour (t.textMuted.withAlpha (0.7f));
    g.drawText ("LOUDNESS HISTORY (30 s)", juce::Rectangle<float> (b.getX() + 34.0f, b.getY() + 4.0f, juce::jmax (0.0f, b.getWidth() - 34.0f), 12.0f),
                juce::Justification::topLeft, false);
}
} // namespace kavrodaw::ui
