#include "ui/generation/GeneratePanel.h"

#include "ui/Spinner.h"

namespace kavrodaw::ui
{
namespace
{
    juce::Rectangle<float> inset (juce::Rectangle<float> r, float by)
    {
        return { r.getX() + by, r.getY() + by, juce::jmax (0.0f, r.getWidth() - 2.0f * by), juce::jmax (0.0f, r.getHeight() - 2.0f * by) };
    }
} // namespace

juce::Colour GeneratePanel::tintColour() const
{
    return col::accent.withRotatedHue (hueShimmer * 0.05f);
}

void GeneratePanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    paintBackground (g);
    paintHeader (g, bounds.withHeight (juce::jmin (bounds.getHeight(), 42.0f)));

    if (state == State::Generating)
    {
        const float h = bounds.getHeight();
        const float c = (bounds.getY() + h - 12.0f) - juce::jmax (30.0f, (h - 54.0f) / 6.0f) / 2.0f;
        paintProgressRing (g, { bounds.getRight() - 42.0f, c - 12.0f, 24.0f, 24.0f });
    }
    paintStatusGlow (g);
}

void GeneratePanel::paintProgressRing (juce::Graphics& g, juce::Rectangle<float> area)
{
    Spinner::paintInto (g, area, spinnerAngle, col::accent, col::surfaceBright.withAlpha (0.2f), -1.0);
}

void GeneratePanel::renderBackgroundLayers (float scale)
{
    const auto b = getLocalBounds().toFloat();
    const float w = b.getWidth(), h = b.getHeight();
    const int pw = juce::jmax (1, juce::roundToInt (w * scale)), ph = juce::jmax (1, juce::roundToInt (h * scale));

    backgroundLayer = juce::Image (juce::Image::ARGB, pw, ph, true);
    {
        juce::Graphics g (backgroundLayer);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.fillRoundedRectangle (b.translated (0.0f, 3.0f), 12.0f);
        g.setGradientFill (juce::ColourGradient (col::backgroundElev.brighter (0.06f), 0.0f, 0.0f, col::backgroundDark.darker (0.12f), 0.0f,
                                                 h, false));
        g.fillRoundedRectangle (b, 12.0f);
    }

    // Full strength where the tint is strongest; painted in the tint of the moment.
    tintMask = juce::Image (juce::Image::SingleChannel, pw, ph, true);
    {
        juce::Graphics g (tintMask);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setGradientFill (juce::ColourGradient (juce::Colours::white, 0.1f * w, 0.0f, juce::Colours::transparentWhite, 0.9f * w, h, true));
        g.fillRoundedRectangle (inset (b, 1.0f), 12.0f);
    }
    cachedSize = getLocalBounds();
    cachedScale = scale;
}

void GeneratePanel::paintBackground (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const auto scale = juce::jlimit (0.25f, 8.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (backgroundLayer.isNull() || cachedSize != getLocalBounds() || ! juce::approximatelyEqual (cachedScale, scale))
        renderBackgroundLayers (scale);

    g.drawImage (backgroundLayer, b, juce::RectanglePlacement::stretchToFit);
    g.setColour (tintColour().withAlpha (0.08f));
    g.drawImage (tintMask, b, juce::RectanglePlacement::stretchToFit, true);

    const auto inner = inset (b, 1.0f);
    {
        // The highlight fades out 60 px down: nothing below it needs drawing.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (inner.withHeight (juce::jmin (inner.getHeight(), 61.0f)).getSmallestIntegerContainer());
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.04f), 0.0f, b.getY(), juce::Colours::transparentBlack,
                                                 0.0f, b.getY() + 60.0f, false));
        g.fillRoundedRectangle (inner, 12.0f);
    }

    g.setColour (col::borderSubtle.withAlpha (0.5f));
    g.drawRoundedRectangle (inset (b, 0.5f), 12.0f, 1.0f);

    g.setColour (juce::Colours::white.withAlpha (0.03f));
    g.drawRoundedRectangle (inset (b, 1.5f), 11.5f, 0.5f);
}

void GeneratePanel::paintHeader (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto tint = tintColour();
    juce::Path shape;
    shape.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), 12.0f, 12.0f, true, true, false, false);
    g.setGradientFill (juce::ColourGradient (tint.withAlpha (0.18f), area.getX(), area.getY(), tint.withAlpha (0.04f), area.getRight(),
                                             area.getBottom(), false));
    g.fillPath (shape);

    g.setColour (col::borderSubtle.withAlpha (0.35f));
    g.fillRect (area.getX() + 12.0f, area.getBottom() - 1.0f, juce::jmax (0.0f, area.getWidth() - 24.0f), 1.0f);

    const float cy = area.getCentreY();
    g.setColour (tint.withAlpha (0.9f));
    g.fillEllipse (area.getX() + 16.0f, cy - 3.0f, 6.0f, 6.0f);

    g.setGradientFill (juce::ColourGradient (tint.withAlpha (0.2f), area.getX() + 19.0f, cy, juce::Colours::transparentBlack,
                                             area.getX() + 31.0f, cy, true));
    g.fillEllipse (area.getX() + 10.0f, cy - 9.0f, 18.0f, 18.0f);
}

void GeneratePanel::paintStatusGlow (juce::Graphics& g)
{
    if (successFlash <= 0.0f && state != State::Failed)
        return;
    const auto outline = inset (getLocalBounds().toFloat(), 1.0f);
    if (successFlash > 0.0f)
    {
        g.setColour (col::success.withAlpha (0.12f * successFlash));
        g.drawRoundedRectangle (outline, 12.0f, 2.0f * successFlash + 2.0f);
    }
    if (state == State::Failed)
    {
        g.setColour (col::error.withAlpha (0.2f));
        g.drawRoundedRectangle (outline, 12.0f, 1.5f);
    }
}
} // namespace kavrodaw::ui
