#include "ui/PaintHelpers.h"

#include "ui/Theme.h"

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

juce::ColourGradient radial (juce::Colour centreColour, juce::Point<float> centre, float radius)
{
    return juce::ColourGradient (centreColour, centre.x, centre.y,
                                 juce::Colours::transparentBlack, centre.x + radius, centre.y, true);
}

void fillCircle (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    g.fillEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}
} // namespace

void PaintHelpers::drawCard (juce::Graphics& g, juce::Rectangle<float> bounds, const Theme& t, const CardStyle& style)
{
    const auto radius = style.cornerRadius < 0.0f ? (float) t.radiusLg : style.cornerRadius;
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    if (style.shadow.radius > 0)
        style.shadow.drawForRectangle (g, juce::Rectangle<int> (juce::roundToInt (x), juce::roundToInt (y),
                                                                juce::roundToInt (w), juce::roundToInt (h)));

    g.setGradientFill (juce::ColourGradient::vertical (t.controlBackground.brighter (0.06f + style.highlight), y,
                                                       t.insetBackground, y + h));
    g.fillRoundedRectangle (bounds, radius);

    if (style.highlight > 0.0f)
    {
        g.setColour (t.cardHighlight);
        g.fillRoundedRectangle (x, y, w, 0.4f * h, radius);
    }

    g.setColour (t.border.withAlpha (0.35f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), radius, t.borderWidth);

    if (! style.accentColour.isTransparent())
    {
        const auto thickness = style.accentThickness;
        g.setColour (style.accentColour);

        if (style.accentEdge == 1)
            g.fillRoundedRectangle (x, y + 3.0f, thickness, h - 6.0f, thickness / 2.0f);
        else if (style.accentEdge == 2)
            g.fillRoundedRectangle (x + 3.0f, y, w - 6.0f, thickness, thickness / 2.0f);
    }
}

void PaintHelpers::drawGlowCard (juce::Graphics& g, juce::Rectangle<float> bounds, const Theme& t,
                                 juce::Colour glow, float intensity, const CardStyle& style)
{
    drawCard (g, bounds, t, style);

    if (intensity > 0.01f)
    {
        const auto radius = style.cornerRadius < 0.0f ? (float) t.radiusLg : style.cornerRadius;
        g.setColour (glow.withAlpha (intensity));
        g.drawRoundedRectangle (bounds.reduced (0.5f), radius, 2.0f);
    }
}

void PaintHelpers::drawPanel (juce::Graphics& g, juce::Rectangle<float> bounds, const Theme& t,
                              juce::Colour tint, float tintAmount)
{
    const auto radius = (float) t.radiusXl;

    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.fillRoundedRectangle (bounds.translated (0.0f, 2.0f), radius);

    g.setGradientFill (juce::ColourGradient::vertical (t.surface, bounds.getY(), t.insetBackground, bounds.getBottom()));
    g.fillRoundedRectangle (bounds, radius);

    if (tintAmount > 0.01f && ! tint.isTransparent())
    {
        const juce::Point<float> top (bounds.getCentreX(), bounds.getY());
        g.setGradientFill (radial (tint.withAlpha (0.06f * tintAmount), top, bounds.getHeight()));
        g.fillRoundedRectangle (bounds.reduced (1.0f), radius);
    }

    g.setColour (t.border.withAlpha (0.35f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), radius, t.borderWidth);
}

void PaintHelpers::drawSectionHeader (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& title, const Theme& t)
{
    g.setFont (t.typography.heading);
    g.setColour (t.textPrimary);
    g.drawText (title, bounds, juce::Justification::centredLeft, true);

    const auto row = (int) ((float) bounds.getY() + (float) bounds.getHeight() - 0.5f);
    g.setColour (t.border.withAlpha (0.4f));
    g.fillRect (bounds.getX(), row, bounds.getWidth(), 1);
}

void PaintHelpers::drawBadge (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& text,
                              juce::Colour fill, const Theme& t)
{
    g.setColour (fill);
    g.fillRoundedRectangle (bounds.toFloat(), (float) bounds.getHeight() / 2.0f);

    g.setFont (t.typography.monoSmall);
    g.setColour (t.textPrimary);
    g.drawText (text, bounds, juce::Justification::centred, true);
}

void PaintHelpers::drawListRow (juce::Graphics& g, juce::Rectangle<int> row, bool selected, bool hovered,
                                bool alternate, const Theme& t)
{
    if (selected)
        g.setColour (t.accent.withAlpha (0.18f));
    else if (hovered)
        g.setColour (t.hoverBackground);
    else if (alternate)
        g.setColour (t.controlBackground.withAlpha (0.35f));
    else
        return;

    g.fillRect (row);
}

void PaintHelpers::drawStatusStrip (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour,
                                    float alpha, const Theme& t)
{
    if (alpha < 0.01f)
        return;

    const auto x = bounds.getX(), y = bounds.getY();
    g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.7f * alpha), x + bounds.getWidth() / 2.0f, y,
                                             juce::Colours::transparentBlack, x, y, false));
    g.fillRect (x, y, bounds.getWidth(), std::max (0.0f, 3.0f * t.uiScale));
}

void PaintHelpers::drawGradientBar (juce::Graphics& g, juce::Rectangle<float> bounds, float value,
                                    const GradientBarStyle& style, const Theme& t)
{
    g.setColour (t.insetBackground);
    g.fillRoundedRectangle (bounds, style.cornerRadius);

    const auto v = juce::jlimit (0.0f, 1.0f, value);
    if (v < 0.005f)
        return;

    const auto x = bounds.getX(), y = bounds.getY(), h = bounds.getHeight();
    const auto fillWidth = v * bounds.getWidth();
    const auto midY = y + h / 2.0f;

    g.setGradientFill (juce::ColourGradient (style.startColour, x, midY, style.endColour, x + fillWidth, midY, false));
    g.fillRoundedRectangle (x, y, fillWidth, h, style.cornerRadius);

    if (style.gloss)
    {
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.fillRoundedRectangle (x, y, fillWidth, 0.4f * h, 0.7f * style.cornerRadius);
    }
}

void PaintHelpers::drawBouncingDots (juce::Graphics& g, juce::Rectangle<float> bounds, float phase,
                                     juce::Colour colour, const Theme& t, int count)
{
    if (count < 1)
        return;

    const auto s = t.uiScale;
    const auto dotRadius = 4.0f * s;
    const auto spacing = 16.0f * s;
    const auto centre = bounds.getCentre();

    for (int i = 0; i < count; ++i)
    {
        const auto wave = std::sin (phase + 0.6f * (float) i);
        const auto alpha = 0.4f + 0.6f * (0.5f + 0.5f * wave);
        const juce::Point<float> dot (centre.x - (float) (count - 1) * spacing / 2.0f + (float) i * spacing,
                                      centre.y + 4.0f * s * wave);
        g.setColour (colour.withAlpha (alpha));
        fillCircle (g, dot, dotRadius);
    }
}

void PaintHelpers::drawProgressDots (juce::Graphics& g, juce::Rectangle<int> bounds, int current, int total,
                                     float phase, const Theme& t)
{
    if (total <= 0)
        return;

    const auto s = t.uiScale;
    const int d = juce::roundToInt (10.0f * s);
    const int gap = 2 * juce::roundToInt (6.0f * s);
    const int step = d + gap;

    const int rowWidth = total * d + (total - 1) * gap;
    const int x0 = bounds.getX() + bounds.getWidth() / 2 - rowWidth / 2;
    const auto top = (float) (bounds.getY() + bounds.getHeight() / 2 - d / 2);
    const auto centreLine = (float) (bounds.getY() + bounds.getHeight() / 2);
    const auto fd = (float) d;
    const auto pulseAlpha = 0.3f + 0.2f * std::sin (2.5f * phase);

    for (int i = 0; i < total; ++i)
    {
        const auto xi = (float) (x0 + i * step);

        if (i > 0)
        {
            // The connector covers the last stretch of the gap before the dot.
            g.setColour (i > current ? t.insetBackground.brighter (0.08f) : t.success.withAlpha (0.4f));
            g.drawLine (xi - (float) gap + fd, centreLine, xi, centreLine, 1.5f);
        }

        if (i < current)
        {
            g.setGradientFill (juce::ColourGradient (t.success.brighter (0.15f), xi, top,
                                                     t.success.darker (0.1f), xi + fd, top + fd, false));
            g.fillEllipse (xi, top, fd, fd);
            g.setColour (juce::Colours::white.withAlpha (0.2f));
            g.fillEllipse (xi + fd / 4.0f, top + fd / 4.0f, fd / 2.0f, fd / 2.0f);
        }
        else if (i == current)
        {
            const juce::Point<float> centre (xi + fd / 2.0f, top + fd / 2.0f);
            g.setGradientFill (radial (t.accent.withAlpha (pulseAlpha), centre, fd / 2.0f + 4.0f));
            g.fillEllipse (xi - 4.0f, top - 4.0f, fd + 8.0f, fd + 8.0f);
            g.setGradientFill (juce::ColourGradient (t.accent.brighter (0.2f), xi, top, t.accent, xi + fd, top + fd, false));
            g.fillEllipse (xi, top, fd, fd);
        }
        else
        {
            g.setColour (t.insetBackground.brighter (0.06f));
            g.fillEllipse (xi, top, fd, fd);
            g.setColour (t.border.withAlpha (0.2f));
            g.drawEllipse (xi, top, fd, fd, 0.8f);
        }
    }
}

juce::String PaintHelpers::formatCountdown (int remainingSeconds)
{
    return juce::String::formatted ("%d:%02d", remainingSeconds / 60, remainingSeconds % 60);
}

void PaintHelpers::drawCircularTimer (juce::Graphics& g, juce::Rectangle<int> bounds, int remainingSeconds,
                                      int totalSeconds, float pulse, const Theme& t, const CircularTimerStyle& style)
{
    const auto s = t.uiScale;
    const auto f = totalSeconds > 0 ? (float) remainingSeconds / (float) totalSeconds : 0.0f;

    juce::Colour c;
    if (f > 0.6f)
        c = t.success;
    else if (f > 0.3f)
        c = t.success.interpolatedWith (t.warning, (0.6f - f) / 0.3f);
    else if (f > 0.1f)
        c = t.warning.interpolatedWith (t.error, (0.3f - f) / 0.2f);
    else
        c = t.error;

    const auto x = (float) bounds.getX(), y = (float) bounds.getY();
    const auto w = (float) bounds.getWidth(), h = (float) bounds.getHeight();
    const auto cx = (float) (bounds.getX() + bounds.getWidth() / 2);
    const auto cy = (float) (bounds.getY() + bounds.getHeight() / 2) - 6.0f * s;
    const juce::Point<float> centre (cx, cy);
    const auto radius = style.radius * s;
    const auto sw = style.strokeWidth * s;

    // Glow
    g.setGradientFill (radial (c.withAlpha (0.06f), centre, radius + 16.0f));
    fillCircle (g, centre, radius + 16.0f);

    // Track
    g.setColour (t.insetBackground.withAlpha (0.5f));
    g.drawEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius, sw);

    if (f > 0.005f)
    {
        const auto start = -pi / 2.0f;
        const auto end = start + 2.0f * pi * f;

        juce::Path arc;
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, start, end, true);

        juce::ColourGradient gradient (t.success, cx, cy - radius, c, cx + radius, cy, false);
        gradient.addColour (0.5, t.accent);
        g.setGradientFill (gradient);
        g.strokePath (arc, juce::PathStrokeType (sw, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // The head glow sits a quarter turn ahead of the arc's end (the game panel's ring does the same).
        const juce::Point<float> head (cx + radius * std::cos (end), cy + radius * std::sin (end));
        g.setGradientFill (radial (c.withAlpha (0.5f), head, 2.0f * (sw + 2.0f)));
        fillCircle (g, head, sw + 2.0f);
    }

    if (pulse > 0.01f)
    {
        const auto ring = 8.0f + radius + 4.0f * pulse;
        g.setColour (c.withAlpha (0.12f * pulse));
        g.drawEllipse (cx - ring, cy - ring, 2.0f * ring, 2.0f * ring, 2.0f);
    }

    g.setFont (t.typography.display.withHeight (28.0f * s));
    g.setColour (c);
    g.drawText (formatCountdown (remainingSeconds),
                juce::Rectangle<float> (cx - radius + sw, cy - 14.0f * s, 2.0f * (radius - sw), 28.0f * s),
                juce::Justification::centred, true);

    g.setFont (t.typography.tiny);
    g.setColour (t.textMuted.withAlpha (0.6f));
    g.drawText ("remaining", juce::Rectangle<float> (cx - radius, cy + 0.4f * 28.0f * s, 2.0f * radius, 12.0f * s),
                juce::Justification::centred, true);

    if (style.showBar)
    {
        const auto bh = (float) std::min (bounds.getHeight(), juce::roundToInt (6.0f * s));
        const auto barY = y + h - bh;
        g.setColour (t.insetBackground.withAlpha (0.5f));
        g.fillRoundedRectangle (x, barY, w, bh, 3.0f);

        if (f > 0.005f)
        {
            juce::ColourGradient gradient (t.success, x, barY, t.error, x + w, barY, false);
            gradient.addColour (0.35, t.accent);
            gradient.addColour (0.65, t.warning);
            g.setGradientFill (gradient);
            g.fillRoundedRectangle (x, barY, f * w, bh, 3.0f);

            g.setColour (juce::Colours::white.withAlpha (0.12f));
            g.fillRoundedRectangle (x, barY, f * w, 0.4f * bh, 2.0f);
        }
    }
}

void PaintHelpers::drawScoreGlow (juce::Graphics& g, float cx, float cy, float radius, juce::Colour colour, float phase)
{
    const juce::Point<float> centre (cx, cy);

    const auto outer = 1.4f * radius;
    g.setGradientFill (radial (colour.withAlpha (0.08f + 0.05f * std::sin (phase)), centre, outer));
    fillCircle (g, centre, outer);

    const auto inner = 0.75f * radius;
    g.setGradientFill (radial (colour.withAlpha (0.12f), centre, inner));
    fillCircle (g, centre, inner);
}

int PaintHelpers::measureTextHeight (const juce::Font& font, const juce::String& text, int maxWidth)
{
    if (maxWidth <= 0 || text.isEmpty())
        return 0;

    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::left);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.append (text, font, juce::Colours::white);

    juce::TextLayout layout;
    layout.createLayout (attributed, (float) maxWidth);

    return std::max ((int) std::ceil (layout.getHeight()), (int) font.getHeight());
}
} // namespace kavrodaw::ui
