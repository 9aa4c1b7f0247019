#include "ui/mixer/GoniometerComponent.h"

#include "engine/analysis/MasterAnalyzer.h"
#include "ui/Theme.h"

namespace kavrodaw::ui
{
GoniometerComponent::GoniometerComponent (analysis::MasterAnalyzer& a) : analyzer (a)
{
}

GoniometerComponent::~GoniometerComponent() = default;

bool GoniometerComponent::refresh()
{
    std::array<float, maxPairs * 2> latest;
    const auto count = analyzer.copyGoniometerSamples (latest.data(), maxPairs);
    if (count == lookedAtCount && std::equal (latest.begin(), latest.begin() + 2 * juce::jmax (0, count), lookedAt.begin()))
        return false;
    lookedAt = latest;
    lookedAtCount = count;
    repaint();
    return true;
}

juce::Point<float> GoniometerComponent::plotPoint (float l, float r, juce::Point<float> c, float radius)
{
    constexpr float k = 0.70710677f;
    return { c.x + (l - r) * k * radius, c.y - (l + r) * k * radius };
}

void GoniometerComponent::paint (juce::Graphics& g)
{
    const auto& t = getTheme();
    const auto b = getLocalBounds().toFloat();
    const auto c = b.getCentre();
    const auto r = 0.45f * juce::jmin (b.getWidth(), b.getHeight());

    g.setColour (t.insetBackground.darker (0.25f));
    g.fillRoundedRectangle (b, 4.0f);

    g.setColour (t.border.withAlpha (0.35f));
    g.drawLine (c.x, c.y - r, c.x, c.y + r, 1.0f);
    g.drawLine (c.x - r, c.y, c.x + r, c.y, 1.0f);
    g.drawEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r, 1.0f);

    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.setColour (t.textMuted);
    g.drawText ("M", juce::Rectangle<float> (c.x - 10.0f, c.y - r - 14.0f, 20.0f, 12.0f), juce::Justification::centred, false);
    g.drawText ("S", juce::Rectangle<float> (c.x + r + 2.0f, c.y - 6.0f, 14.0f, 12.0f), juce::Justification::topLeft, false);

    goniometerSampleCount = analyzer.copyGoniometerSamples (goniometerSamples.data(), maxPairs);
    if (goniometerSampleCount <= 0)
        return;

    juce::Path trace;
    trace.preallocateSpace (goniometerSampleCount * 3);
    for (int i = 0; i < goniometerSampleCount; ++i)
    {
        const auto p = plotPoint (goniometerSamples[(size_t) (2 * i)], goniometerSamples[(size_t) (2 * i + 1)], c, r);
        if (i == 0)
            trace.startNewSubPath (p);
        else
            trace.lineTo (p);
    }
    g.setColour (t.accent.withAlpha (0.65f));
    g.strokePath (trace, juce::PathStrokeType (0.6f));
}
} // namespace kavrodaw::ui
