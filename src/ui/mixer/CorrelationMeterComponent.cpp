#include "ui/mixer/CorrelationMeterComponent.h"

#include "engine/analysis/MasterAnalyzer.h"
#include "ui/Theme.h"

namespace kavrodaw::ui
{
CorrelationMeterComponent::CorrelationMeterComponent (analysis::MasterAnalyzer& a) : analyzer (a)
{
}

CorrelationMeterComponent::~CorrelationMeterComponent() = default;

bool CorrelationMeterComponent::refresh()
{
    const auto corr = analyzer.correlation.load (std::memory_order_relaxed);
    if (shown && corr == shownCorrelation)
        return false;
    shown = true;
    shownCorrelation = corr;
    repaint();
    return true;
}

juce::Colour CorrelationMeterComponent::indicatorColour (float corr)
{
    const auto& t = getTheme();
    if (corr < -0.2f)
        return t.meterHigh;
    if (corr < 0.2f)
        return t.meterMid;
    return t.meterLow;
}

juce::Rectangle<float> CorrelationMeterComponent::indicatorBounds (float corr, juce::Rectangle<float> b)
{
    const auto c = b.getCentre();
    const auto halfSpan = 0.45f * b.getWidth();
    return { c.x + halfSpan * corr - 4.0f, c.y - 6.0f, 8.0f, 12.0f };
}

void CorrelationMeterComponent::paint (juce::Graphics& g)
{
    const auto& t = getTheme();
    const auto b = getLocalBounds().toFloat();
    const auto corr = analyzer.correlation.load (std::memory_order_relaxed);
    const auto c = b.getCentre();

    g.setColour (t.insetBackground.darker (0.2f));
    g.fillRoundedRectangle (b, 3.0f);

    g.setColour (t.border.withAlpha (0.4f));
    g.fillRect (b.getX() + 8.0f, c.y - 1.0f, b.getWidth() - 16.0f, 2.0f);
    g.fillRect (c.x - 0.5f, c.y - 5.0f, 1.0f, 10.0f);

    g.setColour (indicatorColour (corr));
    g.fillRoundedRectangle (indicatorBounds (corr, b), 2.0f);

    const auto labelWidth = juce::jmin (b.getWidth(), 22.0f);
    g.setFont (juce::Font (11.0f));
    g.setColour (t.textMuted);
    g.drawText ("-1", juce::Rectangle<float> (b.getX(), b.getY(), labelWidth, b.getHeight()), juce::Justification::centred, false);
    g.drawText ("+1", juce::Rectangle<float> (b.getRight() - labelWidth, b.getY(), labelWidth, b.getHeight()), juce::Justification::centred, false);

    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.setColour (t.textPrimary);
    g.drawText (juce::String (corr, 2), b, juce::Justification::centredBottom, false);
}
} // namespace kavrodaw::ui
