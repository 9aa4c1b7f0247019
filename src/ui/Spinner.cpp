#include "ui/Spinner.h"

#include <cmath>

namespace kavrodaw::ui
{
void Spinner::paintInto (juce::Graphics& g, juce::Rectangle<float> area, float phase, juce::Colour arcColour,
                         juce::Colour trackColour, double progress)
{
    const float s = juce::jmin (area.getWidth(), area.getHeight());
    const float thickness = juce::jlimit (1.5f, 5.0f, 0.1f * s);
    const float r = s / 2.0f - thickness;
    if (! (r > 0.0f))
        return;

    const float cx = area.getX() + area.getWidth() / 2.0f;
    const float cy = area.getY() + area.getHeight() / 2.0f;
    const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    g.setColour (trackColour);
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, thickness);

    // Angles as a centred arc counts them: clockwise from 12 o'clock.
    float start = 0.0f, sweep = 0.0f;
    if (progress < 0.0)
    {
        start = phase;
        sweep = 3.7699115f; // 216 degrees
    }
    else
    {
        start = 0.0f; // 12 o'clock in the centred arc's own angles
        sweep = juce::jmax (0.02f, (float) progress * juce::MathConstants<float>::twoPi - 0.02f);
    }

    juce::Path arc;
    arc.addCentredArc (cx, cy, r, r, 0.0f, start, start + sweep, true);
    g.setColour (arcColour);
    g.strokePath (arc, stroke);

    // The head: a dot at the arc's end that pulses with the phase.
    const float end = start + sweep;
    const float dot = juce::jmax (2.5f, 1.1f * thickness);
    const float headAlpha = (std::sin (phase) * 0.5f + 0.5f) * 0.65f + 0.35f;
    g.setColour (arcColour.brighter (0.15f).withAlpha (headAlpha));
    const float hx = cx + r * std::sin (end);
    const float hy = cy - r * std::cos (end);
    g.fillEllipse (hx - dot, hy - dot, 2.0f * dot, 2.0f * dot);

    if (r > 14.0f)
    {
        const float orbitRadius = r + 1.6f * thickness;
        juce::Path orbit;
        orbit.addCentredArc (cx, cy, orbitRadius, orbitRadius, 1.4f * phase, -0.55f, 0.55f, true);
        g.setColour (arcColour.withAlpha (std::sin (2.0f * phase) * 0.07f + 0.1f));
        g.strokePath (orbit, juce::PathStrokeType (1.3f * thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}
} // namespace kavrodaw::ui
