#include "ui/arrangement/FadeEnvelopes.h"

#include <cmath>

namespace kavrodaw::ui::detail
{
namespace
{
double fadeInCurve (model::ClipFadeType type, double t)
{
    switch (type)
    {
        case model::ClipFadeType::equalPower: return std::sin (t * juce::MathConstants<double>::halfPi);
        case model::ClipFadeType::sCurve: return (3.0 - 2.0 * t) * t * t;
        case model::ClipFadeType::none:
        case model::ClipFadeType::linear:
        default: return t;
    }
}

double fadeOutCurve (model::ClipFadeType type, double t)
{
    const auto u = juce::jlimit (0.0, 1.0, 1.0 - t);
    switch (type)
    {
        case model::ClipFadeType::equalPower: return std::cos (t * juce::MathConstants<double>::halfPi);
        case model::ClipFadeType::sCurve: return (3.0 - 2.0 * u) * u * u;
        case model::ClipFadeType::none:
        case model::ClipFadeType::linear:
        default: return u;
    }
}

template <typename Curve>
void drawEnvelope (juce::Graphics& g, int x1, int x2, int top, int bottom, juce::Colour fill, juce::Colour line, Curve curve)
{
    if (x2 <= x1 || bottom <= top)
        return;

    const auto w = (float) (x2 - x1);
    const auto h = (float) (bottom - top);
    const auto steps = fadeEnvelopeSteps (x2 - x1);

    juce::Path path;
    path.startNewSubPath ((float) x1, (float) bottom);
    for (int i = 0; i <= steps; ++i)
    {
        const auto t = (double) i / steps;
        path.lineTo ((float) x1 + (float) t * w, (float) bottom - (float) curve (t) * h);
    }
    path.lineTo ((float) x2, (float) bottom);
    path.closeSubPath();

    g.setColour (fill);
    g.fillPath (path);
    g.setColour (line);
    g.strokePath (path, juce::PathStrokeType (1.0f));
}
} // namespace

int fadeEnvelopeSteps (int width)
{
    return juce::jlimit (8, 96, width);
}

void drawFadeInEnvelope (juce::Graphics& g, int x1, int x2, int top, int bottom, model::ClipFadeType type,
                         juce::Colour fill, juce::Colour line)
{
    drawEnvelope (g, x1, x2, top, bottom, fill, line, [type] (double t) { return fadeInCurve (type, t); });
}

void drawFadeOutEnvelope (juce::Graphics& g, int x1, int x2, int top, int bottom, model::ClipFadeType type,
                          juce::Colour fill, juce::Colour line)
{
    drawEnvelope (g, x1, x2, top, bottom, fill, line, [type] (double t) { return fadeOutCurve (type, t); });
}
} // namespace kavrodaw::ui::detail
