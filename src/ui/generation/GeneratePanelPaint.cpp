#include "ui/generation/GeneratePanel.h"

#include "ui/Spinner.h"

#include <array>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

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
    const auto scale = juce::jlimit (0.25f, 8.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (blackLayer.isNull() || cachedSize != getLocalBounds() || ! juce::approximatelyEqual (cachedScale, scale))
        renderBackdropLayers (scale);

    composeBackdrop (tintColour());
    g.drawImage (tintedLayer, bounds, juce::RectanglePlacement::stretchToFit);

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

void GeneratePanel::paintBackdrop (juce::Graphics& g, juce::Colour tint)
{
    const auto b = getLocalBounds().toFloat();
    const float w = b.getWidth(), h = b.getHeight();

    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.fillRoundedRectangle (b.translated (0.0f, 3.0f), 12.0f);
    g.setGradientFill (juce::ColourGradient (col::backgroundElev.brighter (0.06f), 0.0f, 0.0f, col::backgroundDark.darker (0.12f), 0.0f, h,
                                             false));
    g.fillRoundedRectangle (b, 12.0f);

    // The tint falls off from the top left.
    g.setGradientFill (juce::ColourGradient (tint.withAlpha (0.08f), 0.1f * w, 0.0f, tint.withAlpha (0.0f), 0.9f * w, h, true));
    g.fillRoundedRectangle (inset (b, 1.0f), 12.0f);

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

    paintHeader (g, b.withHeight (juce::jmin (h, 42.0f)), tint);
}

void GeneratePanel::renderBackdropLayers (float scale)
{
    const auto b = getLocalBounds();
    const int pw = juce::jmax (1, juce::roundToInt ((float) b.getWidth() * scale));
    const int ph = juce::jmax (1, juce::roundToInt ((float) b.getHeight() * scale));

    for (auto* layer : { &blackLayer, &whiteLayer })
    {
        // Software images: their pixels are read back when a tint is composed.
        *layer = juce::Image (juce::Image::ARGB, pw, ph, true, juce::SoftwareImageType());
        juce::Graphics g (*layer);
        g.addTransform (juce::AffineTransform::scale (scale));
        paintBackdrop (g, layer == &blackLayer ? juce::Colours::black : juce::Colours::white);
    }

    tintedLayer = juce::Image (juce::Image::ARGB, pw, ph, true, juce::SoftwareImageType());
    cachedSize = b;
    cachedScale = scale;
    composed = false;
}

void GeneratePanel::composeBackdrop (juce::Colour tint)
{
    const auto argb = tint.withAlpha ((juce::uint8) 255).getARGB();
    if (composed && argb == composedTint)
        return;

    // Every layer draws the tint at a fixed alpha over what lies beneath, so each colour byte
    // of a pixel is black + (white - black) × tint / 255; the alpha is the same in both.
    std::array<juce::uint16, 16> factor {};
    for (int k = 0; k < 16; k += 4)
    {
        factor[(size_t) (k + juce::PixelARGB::indexR)] = tint.getRed();
        factor[(size_t) (k + juce::PixelARGB::indexG)] = tint.getGreen();
        factor[(size_t) (k + juce::PixelARGB::indexB)] = tint.getBlue();
    }

    const juce::Image::BitmapData black (blackLayer, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData white (whiteLayer, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (tintedLayer, juce::Image::BitmapData::writeOnly);
    const int rowBytes = out.width * 4;

    for (int y = 0; y < out.height; ++y)
    {
        const juce::uint8* k = black.getLinePointer (y);
        const juce::uint8* w = white.getLinePointer (y);
        juce::uint8* o = out.getLinePointer (y);
        int i = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16 (128);
        const __m128i f = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (factor.data()));
        for (; i + 16 <= rowBytes; i += 16)
        {
            const __m128i kb = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (k + i));
            const __m128i d = _mm_subs_epu8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (w + i)), kb);
            __m128i lo = _mm_add_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (d, zero), f), half);
            __m128i hi = _mm_add_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (d, zero), f), half);
            lo = _mm_srli_epi16 (_mm_add_epi16 (lo, _mm_srli_epi16 (lo, 8)), 8);
            hi = _mm_srli_epi16 (_mm_add_epi16 (hi, _mm_srli_epi16 (hi, 8)), 8);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (o + i), _mm_add_epi8 (kb, _mm_packus_epi16 (lo, hi)));
        }
#endif
        for (; i < rowBytes; ++i)
        {
            const int d = juce::jmax (0, (int) w[i] - (int) k[i]);
            const int t = d * factor[(size_t) (i & 15)] + 128;
            o[i] = (juce::uint8) (k[i] + ((t + (t >> 8)) >> 8));
        }
    }

    composedTint = argb;
    composed = true;
}

void GeneratePanel::paintHeader (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour tint)
{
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
