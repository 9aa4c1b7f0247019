#include "stock_plugins/KavroPluginLookAndFeel.h"

namespace kavrodaw::stock::ui
{
using P = KavroPluginLookAndFeel::Palette;
using namespace stock::ui::controls_internal;

void KavroPluginLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int,
                                           int buttonW, int, juce::ComboBox& box)
{
    const auto b = clampedRect (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f);
    const auto hover = box.isMouseOver (true);
    const auto open = box.isPopupActive();
    const auto active = hover || open;

    paintControlBody (g, b, 4.0f, active, isButtonDown);
    paintControlOutline (g, b, 4.0f, hover, open);

    const auto s = (float) juce::jmin (height, buttonW);
    const auto square = reducedClamped ({ b.getRight() - s, 0.5f, s, b.getHeight() }, 0.3f * s);
    const auto cx = square.getCentreX(), cy = square.getCentreY();
    const auto a = 0.34f * juce::jmin (square.getWidth(), square.getHeight());
    const auto d = 0.6f * a;

    juce::Path chevron;
    chevron.startNewSubPath (cx - a, cy - 0.5f * d);
    chevron.lineTo (cx, cy + 0.7f * d);
    chevron.lineTo (cx + a, cy - 0.5f * d);
    g.setColour (active ? P::primaryText : P::secondaryText);
    g.strokePath (chevron, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void KavroPluginLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (8, 1, juce::jmax (0, box.getWidth() - 30), juce::jmax (0, box.getHeight() - 2));
    label.setFont (getStockFont());
    label.setJustificationType (juce::Justification::centredLeft);
    label.setMinimumHorizontalScale (0.8f);
}

void KavroPluginLookAndFeel::drawLinearSlider (juce::Graphics& g, int xi, int yi, int widthi, int heighti, float sliderPos,
                                               float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto x = (float) xi, y = (float) yi, width = (float) widthi, height = (float) heighti;
    const auto tw = slider.isMouseButtonDown() ? 11.44f : (slider.isMouseOver() ? 11.22f : 11.0f);

    const juce::Rectangle<float> track (x, y + 0.4f * height, width, 0.2f * height);
    g.setColour (juce::Colours::black.withAlpha (0.2f));
    g.fillRoundedRectangle (track.translated (0.0f, 1.2f), 4.0f);
    g.setGradientFill (juce::ColourGradient::vertical (P::deepest.darker (0.12f), track.getY(), P::deepest.brighter (0.08f), track.getBottom()));
    g.fillRoundedRectangle (track, 4.0f);
    g.setColour (P::outline.withAlpha (0.9f));
    g.drawRoundedRectangle (track, 4.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.drawRoundedRectangle (reducedClamped (track, 0.8f), 3.2f, 0.75f);

    // The framework hands the thumb position in pixels; its offset from x is the fill length.
    const auto f = juce::jlimit (0.0f, width, sliderPos - x);
    const auto fillWidth = juce::jmax (f, 0.0f);

    if (fillWidth > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient (P::accent.darker (0.15f), x, track.getY(), P::accent.brighter (0.12f), x + fillWidth, track.getY(), false));
        g.fillRoundedRectangle ({ x, track.getY(), fillWidth, track.getHeight() }, 4.0f);
    }

    const auto thumb = clampedRect (x + f - tw / 2.0f, y + 2.5f, tw, height - 5.0f);
    g.setColour (juce::Colours::black.withAlpha (0.28f));
    g.fillRoundedRectangle (thumb.translated (0.0f, 1.2f), 3.0f);
    g.setGradientFill (juce::ColourGradient::vertical (P::raised.brighter (0.08f), thumb.getY(), P::face.darker (0.12f), thumb.getBottom()));
    g.fillRoundedRectangle (thumb, 3.0f);
    g.setColour (P::accent.withAlpha (0.75f));
    g.drawRoundedRectangle (reducedClamped (thumb, 0.6f), 2.4f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.drawRoundedRectangle (clampedRect (thumb.getX() + 1.4f, thumb.getY() + 2.0f, thumb.getWidth() - 2.8f, thumb.getHeight() - 4.0f), 1.8f, 0.75f);
}

void KavroPluginLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                               float startAngle, float endAngle, juce::Slider& slider)
{
    const auto area = reducedClamped (juce::Rectangle<int> (x, y, width, height).toFloat(), 4.0f);
    const auto r = juce::jmin (juce::jmin (area.getWidth(), area.getHeight()) / 2.0f, 32.0f);
    const auto centre = area.getCentre();
    const auto hover = slider.isMouseOver();
    const auto pressed = slider.isMouseButtonDown();
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    const auto at = [centre] (float angle, float distance)
    {
        return centre + juce::Point<float> (distance * std::cos (angle - juce::MathConstants<float>::halfPi),
                                            distance * std::sin (angle - juce::MathConstants<float>::halfPi));
    };

    const auto face = juce::Rectangle<float> (1.56f * r, 1.56f * r).withCentre (centre);
    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.fillEllipse (face.translated (0.4f, 1.2f));
    g.setColour (P::deepest);
    g.fillEllipse (face);

    const auto arcRadius = juce::jmax (0.0f, r - 2.0f);
    const juce::PathStrokeType round (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path track;
    track.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);
    g.setColour (P::outline);
    g.strokePath (track, round);

    const auto v = startAngle + pos * (endAngle - startAngle);
    juce::Path value;
    value.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, v, true);
    g.setColour (fill.withAlpha (hover ? 0.32f : 0.2f));
    g.strokePath (value, juce::PathStrokeType (7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (pressed ? fill.brighter (0.18f) : fill);
    g.strokePath (value, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (fill.brighter (0.2f));
    g.drawLine (juce::Line<float> (at (v, 0.22f * r), at (v, 0.62f * r)), 2.0f);

    const auto capRadius = juce::jmax (0.1f * r, 2.5f);
    const auto cap = juce::Rectangle<float> (2.0f * capRadius, 2.0f * capRadius).withCentre (centre);
    g.setColour (pressed ? P::raised : P::face);
    g.fillEllipse (cap);
    g.setColour (P::frame.withAlpha (0.6f));
    g.drawEllipse (cap, 0.8f);
}
} // namespace kavrodaw::stock::ui
