#include "ui/tracks/AudioClipInspector.h"

#include <cmath>

namespace kavrodaw::ui
{
using Slider = AudioClipInspector::InspectorSlider;
using IconButton = AudioClipInspector::InspectorIconButton;

Slider::InspectorSlider() { setRepaintsOnMouseActivity (true); }

void Slider::setRange (double min, double max, double newStep)
{
    minValue = min;
    maxValue = max;
    step = newStep;
    value = juce::jlimit (minValue, juce::jmax (minValue, maxValue), value);
    repaint();
}

double Slider::snap (double v) const noexcept
{
    return step > 0.0 ? std::round (v / step) * step : v; // halves away from zero
}

void Slider::setValue (double v, bool notify)
{
    const auto snapped = snap (juce::jlimit (minValue, juce::jmax (minValue, maxValue), v));
    if (std::abs (snapped - value) < 1.0e-10)
        return;
    value = snapped;
    repaint();
    if (notify && onValueChange)
        onValueChange();
}

double Slider::valueToNorm (double v) const noexcept
{
    return minValue < maxValue ? (v - minValue) / (maxValue - minValue) : 0.0;
}

double Slider::normToValue (double n) const noexcept { return n * (maxValue - minValue) + minValue; }

juce::String Slider::getValueText() const
{
    const auto text = step >= 1.0 ? juce::String ((juce::int64) value) : step >= 0.1 ? juce::String (value, 1) : juce::String (value, 2);
    return text + suffix;
}

void Slider::setFromPointer (float x)
{
    const auto width = getWidth() < 2 ? 1.0f : (float) getWidth();
    const auto n = juce::jlimit (0.0, 1.0, (double) (x / width));
    setValue (minValue + n * (maxValue - minValue), true);
}

void Slider::mouseDown (const juce::MouseEvent& e)
{
    isDragging = true;
    if (onDragStart)
        onDragStart();
    setFromPointer ((float) e.x);
}

void Slider::mouseDrag (const juce::MouseEvent& e)
{
    if (isDragging)
        setFromPointer ((float) e.x);
}

void Slider::mouseUp (const juce::MouseEvent&)
{
    if (! isDragging)
        return;
    isDragging = false;
    if (onDragEnd)
        onDragEnd();
}

void Slider::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const auto increment = step > 0.0 ? step : (maxValue - minValue) * 0.02;
    setValue (value + wheel.deltaY * increment * 3.0, true);
}

void Slider::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true;
    repaint();
}

void Slider::mouseExit (const juce::MouseEvent&)
{
    isHovered = false;
    repaint();
}

void Slider::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const auto cy = b.getY() + b.getHeight() * 0.5f;
    g.setColour (juce::Colour (0xff1a1a22));
    g.fillRoundedRectangle (b.getX(), cy - 2.0f, b.getWidth(), 4.0f, 2.5f);

    const auto f = (float) valueToNorm (value) * b.getWidth();
    if (f > 1.0f)
    {
        g.setGradientFill (juce::ColourGradient (accentColour.withAlpha (0.65f), b.getX(), cy,
                                                 accentColour.brighter (0.15f).withAlpha (0.85f), b.getX() + f, cy, false));
        g.fillRoundedRectangle (b.getX(), cy - 2.0f, f, 4.0f, 2.5f);
    }

    const auto r = isHovered || isDragging ? 6.5f : 5.5f;
    const auto tx = b.getX() + f;
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.fillEllipse (tx - r + 0.5f, cy - r + 1.0f, 2.0f * r, 2.0f * r);
    g.setGradientFill (juce::ColourGradient (accentColour.brighter (0.3f), 0.0f, cy - r, accentColour.darker (0.1f), 0.0f,
                                             cy + r, false));
    g.fillEllipse (tx - r, cy - r, 2.0f * r, 2.0f * r);
    g.setColour (juce::Colours::white.withAlpha (isHovered ? 0.35f : 0.18f));
    g.fillEllipse (tx - 0.4f * r, cy - 0.7f * r, 0.8f * r, 0.5f * r);

    g.setColour (juce::Colours::white.withAlpha (0.65f));
    g.setFont (juce::Font ("Space Grotesk", 9.5f, juce::Font::bold));
    g.drawText (getValueText(), getLocalBounds(), juce::Justification::centredRight, true);
}

//==============================================================================
IconButton::InspectorIconButton (Icon i, const juce::String& text) : icon (i), label (text)
{
    setRepaintsOnMouseActivity (true);
    setTitle (text);
}

void IconButton::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true;
    repaint();
}

void IconButton::mouseExit (const juce::MouseEvent&)
{
    isHovered = false;
    repaint();
}

void IconButton::mouseDown (const juce::MouseEvent&)
{
    if (! isEnabled)
        return;
    isPressed = true;
    repaint();
}

void IconButton::mouseUp (const juce::MouseEvent& e)
{
    const auto click = isPressed && isEnabled && getLocalBounds().contains (e.getPosition());
    isPressed = false;
    repaint();
    if (click && onClick)
        onClick(); // may delete this button: nothing after it
}

void IconButton::paint (juce::Graphics& g)
{
    const auto inset = getLocalBounds().toFloat().reduced (1.0f);
    const juce::Rectangle<float> b (inset.getX(), inset.getY(), juce::jmax (0.0f, inset.getWidth()),
                                    juce::jmax (0.0f, inset.getHeight()));
    const auto a = isPressed ? 0.22f : isHovered ? 0.12f : 0.0f;
    if (a > 0.001f || isActive)
    {
        g.setColour (isActive ? accentColour.withAlpha (0.2f + a) : juce::Colours::white.withAlpha (a));
        g.fillRoundedRectangle (b, 5.0f);
    }
    if (isHovered || isActive)
    {
        g.setColour (isActive ? accentColour.withAlpha (0.35f) : juce::Colours::white.withAlpha (0.08f));
        g.drawRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (0.0f, b.getWidth() - 1.0f),
                                juce::jmax (0.0f, b.getHeight() - 1.0f), 5.0f, 1.0f);
    }

    const auto alpha = ! isEnabled ? 0.22f : isPressed ? 1.0f : isHovered ? 0.92f : isActive ? 0.95f : 0.55f;
    const auto colour = (isActive ? accentColour : juce::Colours::white).withAlpha (alpha);
    const auto s = 0.42f * juce::jmin ((float) getWidth(), (float) getHeight());
    const auto cx = b.getCentreX(), cy = b.getCentreY(), r = s * 0.5f;
    g.setColour (colour);

    const auto line = [&g] (float x1, float y1, float x2, float y2, float width) { g.drawLine (x1, y1, x2, y2, width); };
    const auto magnifier = [&] (bool plus)
    {
        const auto m = 0.55f * r;
        g.drawEllipse (cx - m, cy - m, 2.0f * m, 2.0f * m, 1.3f);
        line (cx - 0.55f * m, cy, cx + 0.55f * m, cy, 1.3f);
        if (plus)
            line (cx, cy - 0.55f * m, cx, cy + 0.55f * m, 1.3f);
        line (cx + 0.71f * m, cy + 0.71f * m, cx + 1.21f * m, cy + 1.21f * m, 1.6f);
    };

    switch (icon)
    {
        case Close:
            line (cx - 0.72f * r, cy - 0.72f * r, cx + 0.72f * r, cy + 0.72f * r, 1.6f);
            line (cx + 0.72f * r, cy - 0.72f * r, cx - 0.72f * r, cy + 0.72f * r, 1.6f);
            break;
        case Fullscreen:
        {
            const auto q = 0.8f * r, arm = 0.42f * q;
            for (const auto sx : { -1.0f, 1.0f })
                for (const auto sy : { -1.0f, 1.0f })
                {
                    const auto px = cx + sx * q, py = cy + sy * q;
                    line (px, py, px - sx * arm, py, 1.4f);
                    line (px, py, px, py - sy * arm, 1.4f);
                }
            break;
        }
        case Menu:
            for (const auto dx : { -0.55f * r, 0.0f, 0.55f * r })
                g.fillEllipse (cx + dx - 0.06f * s, cy - 0.06f * s, 0.12f * s, 0.12f * s);
            break;
        case ZoomIn: magnifier (true); break;
        case ZoomOut: magnifier (false); break;
        case Reverse:
        {
            juce::Path p;
            p.addTriangle (cx + 0.6f * r, cy, cx - 0.5f * r, cy - 0.65f * r, cx - 0.5f * r, cy + 0.65f * r);
            g.fillPath (p);
            line (cx + 0.65f * r, cy - 0.55f * r, cx + 0.65f * r, cy + 0.55f * r, 1.4f);
            break;
        }
        case BeatMatch:
        {
            const float heights[] { 0.55f, 0.9f, 0.55f, 0.9f };
            for (int i = 0; i < 4; ++i)
                g.fillRoundedRectangle (cx - 0.6f * r + (float) i * 0.4f * r, cy + 0.5f * r - heights[i] * r, 0.22f * r,
                                        heights[i] * r, 1.5f);
            break;
        }
        case BeatSync:
        {
            const auto c = 0.45f * r;
            g.drawEllipse (cx - c, cy - c, 2.0f * c, 2.0f * c, 1.3f);
            line (cx, cy - c, cx, cy, 1.2f);
            line (cx, cy, cx + 0.3f * r, cy + 0.15f * r, 1.2f);
            juce::Path arc;
            arc.addCentredArc (cx, cy, 0.55f * r, 0.55f * r, 0.0f, -0.3f, 1.8f, true);
            g.strokePath (arc, juce::PathStrokeType (1.2f));
            break;
        }
        default: break;
    }
}
} // namespace kavrodaw::ui
