#include "ui/PremiumButtonComponent.h"

#include "ui/Theme.h"

namespace kavrodaw::ui
{
namespace
{
void disc (juce::Graphics& g, float cx, float cy, float radius)
{
    g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
}
} // namespace

PremiumButtonComponent::PremiumButtonComponent (Type typeToUse)
    : type (typeToUse)
{
    setRepaintsOnMouseActivity (true);
    setInterceptsMouseClicks (true, false);
    setBufferedToImage (true);
}

PremiumButtonComponent::~PremiumButtonComponent() = default;

juce::Colour PremiumButtonComponent::accentColor() const
{
    const auto& t = getTheme();

    switch (type)
    {
        case Type::dot:         return t.error;
        case Type::note:        return t.accent;
        case Type::headphones:  return t.success;
    }

    return t.accent;
}

void PremiumButtonComponent::setToggled (bool on, bool notify)
{
    if (on == toggled)
        return;

    toggled = on;
    repaint();

    if (notify && onToggle)
        onToggle (toggled);
}

void PremiumButtonComponent::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void PremiumButtonComponent::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void PremiumButtonComponent::mouseDown (const juce::MouseEvent&)
{
    toggled = ! toggled;
    repaint();

    if (onToggle)
        onToggle (toggled);
}

void PremiumButtonComponent::drawIcon (juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour colour) const
{
    g.setColour (colour);
    const auto hw = area.getWidth() / 2.0f, hh = area.getHeight() / 2.0f;
    const auto cx = area.getCentreX(), cy = area.getCentreY();

    switch (type)
    {
        case Type::dot:
        {
            g.fillEllipse (cx - 0.52f * hw, cy - 0.52f * hh, 1.04f * hw, 1.04f * hh);
            g.setColour (colour.withMultipliedAlpha (0.42f));
            g.drawEllipse (cx - 0.88f * hw, cy - 0.88f * hh, 1.76f * hw, 1.76f * hh, std::max (0.12f * hw, 0.6f));
            break;
        }

        case Type::note:
        {
            juce::Path head;
            head.addEllipse (cx - 0.72f * hw, cy + 0.06f * hh, 0.84f * hw, 0.74f * hh);
            g.fillPath (head, juce::AffineTransform::rotation (-0.38f, cx - 0.3f * hw, cy + 0.43f * hh));

            const auto xs = cx + 0.12f * hw;
            const auto yt = cy - 0.78f * hh;
            juce::Path stem;
            stem.startNewSubPath (xs, cy + 0.38f * hh);
            stem.lineTo (xs, yt);
            stem.startNewSubPath (xs, yt);
            stem.cubicTo (xs + 0.62f * hw, yt + 0.12f * hh, xs + 0.55f * hw, yt + 0.52f * hh,
                          xs + 0.12f * hw, yt + 0.66f * hh);
            g.strokePath (stem, juce::PathStrokeType (std::max (0.16f * hw, 0.7f),
                                                      juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
            break;
        }

        case Type::headphones:
        {
            const auto a = 0.72f * hw;
            juce::Path band;
            band.addCentredArc (cx, cy + 0.12f * hh, a, a, 0.0f, 3.3929203f, 6.031858f, true);
            g.strokePath (band, juce::PathStrokeType (std::max (0.17f * hw, 0.7f),
                                                      juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

            const auto cw = 0.38f * hw;
            const auto cupTop = cy + 0.08f * hh;
            g.fillRoundedRectangle (cx - a - 0.28f * cw, cupTop, cw, 0.52f * hh, 0.38f * cw);
            g.fillRoundedRectangle (cx + a - 0.72f * cw, cupTop, cw, 0.52f * hh, 0.38f * cw);
            break;
        }
    }
}

void PremiumButtonComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto d = std::min (w, h) - 2.0f;

    if (d < 6.0f)
        return;

    const auto& t = getTheme();
    const auto cx = w / 2.0f, cy = h / 2.0f;
    const auto r = d / 2.0f;
    const auto a = accentColor();

    // Halo
    if (toggled)
    {
        const float rings[][2] = { { 11.2f, 0.18f }, { 8.4f, 0.135f }, { 5.6f, 0.09f }, { 2.8f, 0.045f } };
        for (const auto& ring : rings)
        {
            g.setColour (a.withAlpha (ring[1]));
            disc (g, cx, cy, r + ring[0]);
        }
    }
    else if (hovered)
    {
        g.setColour (a.withAlpha (0.07f));
        disc (g, cx, cy, r + 2.5f);
    }

    // Drop shadow
    g.setColour (juce::Colours::black.withAlpha (0.48f));
    disc (g, cx + 0.6f, cy + 1.4f, r);

    // Base
    g.setGradientFill (juce::ColourGradient (t.border, cx - 0.5f * r, cy - 0.85f * r,
                                             t.insetBackground, cx + 0.45f * r, cy + 0.75f * r, false));
    disc (g, cx, cy, r);

    // Ring
    const auto thickness = std::max (0.09f * r, 0.8f);
    g.setColour (a.withAlpha (toggled ? 1.0f : (hovered ? 0.45f : 0.24f)));
    g.drawEllipse (cx - r + thickness / 2.0f, cy - r + thickness / 2.0f,
                   2.0f * (r - thickness / 2.0f), 2.0f * (r - thickness / 2.0f), thickness);

    // Inner disc
    const auto ri = 0.73f * r;
    if (toggled)
    {
        juce::ColourGradient inner (a.brighter (0.12f), cx, cy - 0.45f * ri, a.darker (0.55f), cx, cy + 0.65f * ri, false);
        inner.addColour (0.35, a);
        g.setGradientFill (inner);
    }
    else
    {
        const auto lift = hovered ? 0.05f : 0.0f;
        g.setGradientFill (juce::ColourGradient (t.border.brighter (lift), cx, cy - 0.55f * ri,
                                                 t.insetBackground.brighter (lift), cx, cy + 0.55f * ri, false));
    }
    disc (g, cx, cy, ri);

    // Gloss and shade over the inner disc
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (toggled ? 0.24f : 0.11f),
                                             cx - 0.48f * ri, cy - 0.78f * ri,
                                             juce::Colours::transparentBlack, cx + 0.18f * ri, cy + 0.18f * ri, false));
    disc (g, cx, cy, ri);

    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, cx, cy,
                                             juce::Colours::black.withAlpha (0.3f), cx, cy + ri, false));
    disc (g, cx, cy, ri);

    // Glyph
    const auto s = 0.56f * ri;
    const auto glyphColour = toggled ? juce::Colours::white.withAlpha (0.96f)
                                     : a.withAlpha (hovered ? 0.68f : 0.38f);
    drawIcon (g, juce::Rectangle<float> (cx - s, cy - s, 2.0f * s, 2.0f * s), glyphColour);
}
} // namespace kavrodaw::ui
