#include "ui/KavroLookAndFeel.h"

#include "ui/DialogFit.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
bool isChip (const juce::Component& c)
{
    return c.getComponentID() == "chip" || c.getName() == "chip";
}

bool isPrimary (const juce::Component& c)
{
    return c.getName() == "sc_primary" || c.getName() == "primary";
}

void fillVertical (juce::Graphics& g, juce::Colour top, float y1, juce::Colour bottom, float y2)
{
    g.setGradientFill (juce::ColourGradient::vertical (top, y1, bottom, y2));
}

void fillHorizontal (juce::Graphics& g, juce::Colour left, float x1, juce::Colour right, float x2)
{
    g.setGradientFill (juce::ColourGradient::horizontal (left, x1, right, x2));
}
} // namespace

//==============================================================================
void KavroLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                             const juce::Colour& backgroundColour,
                                             bool highlighted, bool down)
{
    if (button.getWidth() < 2 || button.getHeight() < 2)
        return;

    // These buttons paint their own face.
    if (button.getName() == "sc_lane_solo" || button.getName() == "sc_lane_mute")
        return;

    const auto& t = lookTheme();
    auto r = button.getLocalBounds().toFloat().reduced (0.5f);
    const auto on = button.getToggleState();

    if (isChip (button))
    {
        const float chipRadius = 8.0f;

        if (on)
        {
            g.setColour (highlighted ? t.accent.brighter (0.06f) : t.accent);
            g.fillRoundedRectangle (r, chipRadius);
            g.setColour (t.accent.brighter (0.3f).withAlpha (0.5f));
            g.drawRoundedRectangle (r, chipRadius, 1.0f);
        }
        else
        {
            // A control's colours of the theme, so that the chip reads on the dialog it sits on.
            g.setColour (highlighted ? t.hoverBackground : t.controlBackground);
            g.fillRoundedRectangle (r, chipRadius);
            g.setColour (highlighted ? t.accent.withAlpha (0.45f) : t.border.withAlpha (0.45f));
            g.drawRoundedRectangle (r, chipRadius, 1.0f);
        }
        return;
    }

    const auto radius = (float) t.radiusSm;
    auto base = backgroundColour;

    if (on)
        base = button.findColour (juce::TextButton::buttonOnColourId);

    const auto primary = isPrimary (button);

    if (primary)
    {
        base = t.accent.darker (down ? 0.15f : (highlighted ? 0.02f : 0.08f));
    }
    else if (down)
    {
        base = base.brighter (0.12f);
        r = r.translated (0.0f, 0.5f);
    }
    else if (highlighted)
    {
        base = base.brighter (0.06f);
    }

    // Shadow
    g.setColour (juce::Colours::black.withAlpha (down ? 0.1f : 0.18f));
    g.fillRoundedRectangle (r.translated (0.0f, down ? 0.5f : 1.0f), radius);

    // Body
    fillVertical (g, base.brighter (0.08f), r.getY(), base.darker (0.08f), r.getBottom());
    g.fillRoundedRectangle (r, radius);

    // Sheen
    auto sheen = r.reduced (1.0f);
    sheen.setHeight (std::min (sheen.getHeight(), 0.4f * r.getHeight()));
    g.setColour (juce::Colours::white.withAlpha (highlighted ? 0.1f : 0.05f));
    g.fillRoundedRectangle (sheen, radius - 1.0f);

    // Edge
    if (on)
    {
        g.setColour (t.accent.withAlpha (0.28f));
        g.drawRoundedRectangle (r, radius, 1.0f);
        g.setColour (t.accent.withAlpha (0.1f));
        g.drawRoundedRectangle (r.expanded (0.8f), radius + 0.4f, 0.8f);
    }
    else if (primary)
    {
        g.setColour (t.accent.brighter (0.25f).withAlpha (0.55f));
        g.drawRoundedRectangle (r.reduced (0.5f), radius, 1.1f);
    }
    else
    {
        g.setColour (t.border.withAlpha (highlighted ? 0.3f : 0.15f));
        g.drawRoundedRectangle (r, radius, highlighted ? 0.7f : 0.6f);
    }
}

void KavroLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    const auto& t = lookTheme();
    const auto on = button.getToggleState();

    auto font = t.typography.body;
    font.setHeight (std::min (font.getHeight(), 0.6f * (float) button.getHeight()));
    // A caption of one letter (M, S, +, X) stands for the button as an icon would and is drawn as
    // firmly as one: the plain face's strokes, thinner than a pixel, leave a lone letter faint.
    if (button.getButtonText().trim().length() == 1)
        font = font.boldened();
    g.setFont (font);

    juce::Colour colour;

    if (isChip (button))
        colour = on ? textColourOn (t.accent, t) : (highlighted ? t.textPrimary : t.textSecondary);
    else
        colour = button.findColour (on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);

    if (down)
        colour = colour.brighter (0.1f);

    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.45f);

    g.setColour (colour);

    auto area = button.getLocalBounds();
    area = { area.getX() + 6, area.getY(), std::max (0, area.getWidth() - 12), area.getHeight() };

    if (down)
        area = area.translated (0, 1);

    g.drawText (button.getButtonText(), area, juce::Justification::centred, true);
}

namespace
{
    /** The toggle's box and the gap after it: the text starts a small space further on. */
    int toggleBoxColumnWidth (const Theme& t) { return juce::roundToInt (16.0f * t.uiScale) + t.spaceMd; }
} // namespace

int widthToShowToggleText (const juce::ToggleButton& toggle)
{
    const auto& t = getTheme();
    const auto text = std::ceil (t.typography.body.getStringWidthFloat (toggle.getButtonText()));
    return toggleBoxColumnWidth (t) + 2 * t.spaceSm + (int) text + 1;
}

void KavroLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const auto& t = lookTheme();
    const auto radius = 0.75f * (float) t.radiusSm;
    const auto bounds = button.getLocalBounds();

    const int box = juce::roundToInt (16.0f * t.uiScale);
    const int leftWidth = std::min (bounds.getWidth(), toggleBoxColumnWidth (t));
    const auto boxArea = juce::Rectangle<int> (bounds.getX(), bounds.getY(), leftWidth, bounds.getHeight())
                             .withSizeKeepingCentre (box, box).toFloat();

    g.setColour (highlighted ? t.hoverBackground : t.insetBackground);
    g.fillRoundedRectangle (boxArea, radius);
    g.setColour (t.border.withAlpha (0.5f));
    g.drawRoundedRectangle (boxArea, radius, 1.0f);

    if (button.getToggleState())
    {
        g.setColour (t.accent);
        g.fillRoundedRectangle (boxArea.reduced (3.0f), radius * 0.5f);
    }

    g.setFont (t.typography.body);
    g.setColour (t.textPrimary);
    g.drawText (button.getButtonText(),
                juce::Rectangle<int> (bounds.getX() + leftWidth + t.spaceSm, bounds.getY(),
                                      std::max (0, bounds.getWidth() - leftWidth - 2 * t.spaceSm), bounds.getHeight()),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void KavroLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPos, float minSliderPos, float maxSliderPos,
                                         juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (width < 3 || height < 5)
        return;

    if (style == juce::Slider::LinearHorizontal)
        drawHorizontalSlider (g, x, y, width, height, sliderPos, slider);
    else if (style == juce::Slider::LinearVertical)
        drawVerticalFader (g, x, y, width, height, sliderPos, slider);
    else
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void KavroLookAndFeel::drawVerticalFader (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPos, juce::Slider& slider)
{
    const auto& t = lookTheme();
    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    // The track's and the cap's lengths grow with the UI scale.
    const auto k = t.uiScale;

    // Track
    const auto tw = std::min (0.22f * fw, 5.0f * k);
    const auto tx = fx + (fw - tw) / 2.0f;
    const auto ty = fy + 2.0f;
    const auto th = fh - 4.0f;

    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.fillRoundedRectangle (tx - 0.5f, ty - 0.5f, tw + 1.0f, th + 1.0f, 2.5f);

    fillHorizontal (g, t.insetBackground.darker (0.35f), tx, t.insetBackground.brighter (0.06f), tx + tw);
    g.fillRoundedRectangle (tx, ty, tw, th, 2.5f);

    // Scale marks
    g.setColour (t.border.withAlpha (0.3f));
    for (auto f : { 6.0f / 66.0f, 12.0f / 66.0f, 18.0f / 66.0f, 30.0f / 66.0f, 54.0f / 66.0f })
        g.fillRect (tx - 2.0f, ty + f * th, tw + 4.0f, 0.5f);

    // Level: it runs to the slider's bottom edge, below the track's end.
    const auto bottom = fy + fh;
    if (bottom - sliderPos > 1.0f)
    {
        fillVertical (g, t.accent.withAlpha (0.6f), sliderPos, t.accent.withAlpha (0.15f), bottom);
        g.fillRoundedRectangle (tx, sliderPos, tw, bottom - sliderPos, 2.5f);
    }

    // Cap, in fixed colours
    const auto cw = std::min (20.0f * k, fw - 2.0f);
    const auto ch = 12.0f * k;
    const auto cx = fx + (fw - cw) / 2.0f;
    const auto cy = sliderPos - ch / 2.0f;

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (cx + 0.5f, cy + 1.5f, cw, ch, 3.0f * k);

    fillVertical (g, juce::Colour (0xffc0c8d8), cy, juce::Colour (0xff5a6070), cy + ch);
    g.fillRoundedRectangle (cx, cy, cw, ch, 3.0f * k);

    g.setColour (juce::Colours::white.withAlpha (0.4f));
    g.fillRoundedRectangle (cx + 2.0f * k, cy + 1.0f * k, cw - 4.0f * k, 1.5f * k, 1.0f * k);

    g.setColour (juce::Colour (0xff454d5e));
    for (auto line : { -2.5f, 0.0f, 2.5f })
        g.fillRect (cx + 3.0f * k, cy + (6.0f + line) * k, cw - 6.0f * k, 0.8f * k);

    if (slider.isMouseOver (false))
    {
        g.setColour (t.accent.withAlpha (0.14f));
        g.fillRoundedRectangle (cx - 1.5f * k, cy - 1.5f * k, cw + 3.0f * k, ch + 3.0f * k, 4.0f * k);
    }
}

void KavroLookAndFeel::drawHorizontalSlider (juce::Graphics& g, int x, int y, int width, int height,
                                             float sliderPos, juce::Slider& slider)
{
    const auto& t = lookTheme();
    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    // Track
    const auto th = std::min (0.32f * fh, 4.0f);
    const auto ty = fy + (fh - th) / 2.0f;

    g.setColour (juce::Colours::black.withAlpha (0.28f));
    g.fillRoundedRectangle (fx, ty - 0.5f, fw, th + 1.0f, 2.0f);

    fillHorizontal (g, t.insetBackground.darker (0.2f), fx, t.controlBackground.withAlpha (0.35f), fx + fw);
    g.fillRoundedRectangle (fx, ty, fw, th, 2.0f);

    // Value
    if (sliderPos - fx > 1.0f)
    {
        fillHorizontal (g, t.accent.brighter (0.1f), fx, t.accent.darker (0.15f), sliderPos);
        g.fillRoundedRectangle (fx, ty, sliderPos - fx, th, 2.0f);
    }

    // Thumb
    const auto d = std::min (11.0f, fh - 2.0f);
    const auto tx = sliderPos - d / 2.0f;
    const auto tyy = fy + (fh - d) / 2.0f;

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillEllipse (tx + 0.5f, tyy + 1.0f, d, d);

    fillVertical (g, t.buttonBase.brighter (0.1f), tyy, t.controlBackground.darker (0.25f), tyy + d);
    g.fillEllipse (tx, tyy, d, d);

    g.setColour (t.accent.withAlpha (0.65f));
    g.drawEllipse (tx + 0.5f, tyy + 0.5f, d - 1.0f, d - 1.0f, 1.0f);

    if (slider.isMouseOver() || slider.isMouseButtonDown())
    {
        g.setColour (t.accent.withAlpha (0.18f));
        g.fillEllipse (tx - 2.0f, tyy - 2.0f, d + 4.0f, d + 4.0f);
    }
}

void KavroLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                         juce::Slider& slider)
{
    const auto& t = lookTheme();
    const auto r = (float) std::min (width, height) / 2.0f - 4.0f;
    const auto cx = (float) x + (float) width / 2.0f;
    const auto cy = (float) y + (float) height / 2.0f;
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const auto mid = (rotaryStartAngle + rotaryEndAngle) / 2.0f;

    // A knob below 8 px has a negative radius: nothing visible is drawn for it.
    if (r < 0.0f)
        return;

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillEllipse (cx - r - 1.0f, cy - r + 0.5f, 2.0f * r + 2.0f, 2.0f * r + 2.0f);

    fillVertical (g, t.buttonBase.brighter (0.18f), cy - 0.5f * r, t.controlBackground.darker (0.3f), cy + r);
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.fillEllipse (cx - 0.5f * r, cy - 0.7f * r, 0.6f * r, 0.4f * r);

    g.setColour (t.border.withAlpha (0.5f));
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 0.8f);

    const auto ar = r + 3.5f;
    const juce::PathStrokeType arcStroke (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path range;
    range.addCentredArc (cx, cy, ar, ar, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (t.border.withAlpha (0.35f));
    g.strokePath (range, arcStroke);

    auto pointAt = [cx, cy] (float radius, float a)
    {
        return juce::Point<float> (cx + radius * std::sin (a), cy - radius * std::cos (a));
    };

    g.setColour (t.textMuted.withAlpha (0.35f));
    g.drawLine (juce::Line<float> (pointAt (ar - 2.0f, mid), pointAt (ar + 2.0f, mid)), 1.0f);

    if (std::abs (angle - mid) > 0.02f)
    {
        juce::Path value;
        value.addCentredArc (cx, cy, ar, ar, 0.0f, std::min (angle, mid), std::max (angle, mid), true);
        g.setColour (angle < mid ? juce::Colour (0xff38bdf8) : t.accent);
        g.strokePath (value, arcStroke);
    }

    const auto dot = pointAt (r - 4.0f, angle);
    g.setColour (t.textPrimary);
    g.fillEllipse (dot.x - 2.2f, dot.y - 2.2f, 4.4f, 4.4f);

    if (slider.isMouseOver())
    {
        g.setColour (t.accent.withAlpha (0.08f));
        g.fillEllipse (cx - r - 2.0f, cy - r - 2.0f, 2.0f * r + 4.0f, 2.0f * r + 4.0f);
    }
}
} // namespace kavrodaw::ui
