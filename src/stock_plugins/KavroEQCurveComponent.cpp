#include "stock_plugins/KavroEQCurveComponent.h"

#include "stock_plugins/KavroEQPlugin.h"
#include "stock_plugins/KavroPluginLookAndFeel.h"

namespace kavrodaw::stock::ui
{
using P = KavroPluginLookAndFeel::Palette;

KavroEQCurveComponent::KavroEQCurveComponent (KavroEQPlugin& p) : plugin (p)
{
    rebuildLogFreqTable (960);
    setInterceptsMouseClicks (false, false);
}

KavroEQCurveComponent::~KavroEQCurveComponent() = default;

void KavroEQCurveComponent::rebuildLogFreqTable (int n)
{
    tableSize = juce::jlimit (512, 2048, n);
    frequencies.resize ((size_t) tableSize);
    responseDb.resize ((size_t) tableSize);
    spectrumDb.resize ((size_t) tableSize);

    for (int i = 0; i < tableSize; ++i)
        frequencies[(size_t) i] = 20.0f * std::pow (1000.0f, (float) i / (float) (tableSize - 1));
}

void KavroEQCurveComponent::resized()
{
    const auto wanted = juce::jlimit (640, 2048, 2 * getWidth());

    if (wanted != tableSize)
        rebuildLogFreqTable (wanted);
}

void KavroEQCurveComponent::paint (juce::Graphics& g)
{
    const auto plot = getLocalBounds().toFloat().reduced (8.0f, 6.0f);

    if (plot.isEmpty())
        return;

    const auto px = plot.getX(), py = plot.getY(), pw = plot.getWidth(), ph = plot.getHeight();
    const auto n = tableSize;
    plugin.getMagnitudeResponseDb (frequencies.data(), responseDb.data(), n);
    plugin.getInputSpectrumDb (frequencies.data(), spectrumDb.data(), n);

    const auto xOf = [&] (float f) { return px + pw * std::log10 (juce::jmax (f, 20.0f) / 20.0f) / 3.0f; };
    const auto mid = py + ph / 2.0f, h = 0.42f * ph;
    const auto responseY = [&] (float d) { return mid - juce::jlimit (-1.0f, 1.0f, d / 18.0f) * h; };
    const auto spectrumY = [&] (float d)
    {
        const auto t = (d + 78.0f) / 84.0f;
        const auto s = t < 0.0f ? 0.92f : (t > 1.0f ? -0.92f : 0.92f - 1.84f * t);
        return mid + s * h;
    };

    juce::Path card;
    card.addRoundedRectangle (plot, 6.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.32f), 9, { 0, 2 }).drawForPath (g, card);
    g.setGradientFill (juce::ColourGradient (P::deepest.brighter (0.08f), px, py + ph, P::headerBottom, px + pw, py, false));
    g.fillRoundedRectangle (plot, 6.0f);
    const auto inner = plot.reduced (1.0f);
    g.setGradientFill (juce::ColourGradient::vertical (P::raised.withAlpha (0.06f), inner.getY(), P::deepest.withAlpha (0.2f), inner.getBottom()));
    g.fillRoundedRectangle (inner, 5.0f);
    g.setColour (P::outline);
    g.drawRoundedRectangle (plot, 6.0f, 1.0f);

    for (const auto k : { 2.0f / 3.0f, 1.0f / 3.0f, 0.0f, -1.0f / 3.0f, -2.0f / 3.0f })
    {
        const auto zero = k == 0.0f;
        g.setColour (juce::Colours::white.withAlpha (zero ? 0.1f : 0.05f));
        g.drawLine (px, mid + k * h, px + pw, mid + k * h, zero ? 1.1f : 0.7f);
    }

    g.setColour (juce::Colours::white.withAlpha (0.05f));

    for (const auto f : { 100.0f, 1000.0f, 10000.0f })
    {
        const auto x = std::round (xOf (f));
        g.drawLine (x, py, x, py + ph, 1.0f);
    }

    const juce::Colour barColour (0xff4a6fa8);

    for (int i = 0; i < n - 1; ++i)
    {
        const auto x = xOf (frequencies[(size_t) i]);
        const auto w = juce::jmax (xOf (frequencies[(size_t) i + 1]) - x, 1.0f);
        const auto d = spectrumDb[(size_t) i];
        const auto alpha = d + 78.0f < 0.0f ? 0.16f : 0.16f + 0.42f * juce::jmin (1.0f, (d + 78.0f) / 72.0f);
        const auto top = spectrumY (d);
        g.setColour (barColour.withAlpha (alpha));
        g.fillRect (x, top, w, juce::jmax (0.0f, py + ph - top));
    }

    juce::Path spectrumLine;

    for (int i = 0; i < n; ++i)
    {
        const juce::Point<float> pt (xOf (frequencies[(size_t) i]), spectrumY (spectrumDb[(size_t) i]));

        if (i == 0)
            spectrumLine.startNewSubPath (pt);
        else
            spectrumLine.lineTo (pt);
    }

    const juce::PathStrokeType::JointStyle curved = juce::PathStrokeType::curved;
    g.setColour (juce::Colour (0xff8eb4ff).withAlpha (0.85f));
    g.strokePath (spectrumLine, juce::PathStrokeType (1.35f, curved, juce::PathStrokeType::rounded));
    g.setColour (juce::Colour (0xffb8d4ff).withAlpha (0.9f));
    g.strokePath (spectrumLine, juce::PathStrokeType (0.65f, curved, juce::PathStrokeType::rounded));

    for (int i = 0; i < n - 1; ++i)
    {
        const auto d = responseDb[(size_t) i];

        if (std::abs (d) <= 0.02f)
            continue;

        const auto x = xOf (frequencies[(size_t) i]);
        const auto w = juce::jmax (xOf (frequencies[(size_t) i + 1]) - x, 1.0f);
        const auto y = responseY (d);
        g.setColour (d > 0.0f ? juce::Colour (0xff2ed573).withAlpha (0.22f) : juce::Colour (0xffff6b6b).withAlpha (0.2f));
        g.fillRect (juce::Rectangle<float> (x, juce::jmin (y, mid), w, std::abs (mid - y)));
    }

    for (int i = 0; i < n - 1; ++i)
    {
        const auto a = responseDb[(size_t) i], b = responseDb[(size_t) i + 1];
        g.setColour ((a + b) * 0.5f >= 0.0f ? juce::Colour (0xff5ee8a0).withAlpha (0.88f) : juce::Colour (0xffff9494).withAlpha (0.88f));
        g.drawLine (xOf (frequencies[(size_t) i]), responseY (a), xOf (frequencies[(size_t) i + 1]), responseY (b), 2.15f);
    }

    g.setFont (KavroPluginLookAndFeel::getStockFont());
    g.setColour (P::mutedText);
    g.drawText ("20 Hz", juce::Rectangle<float> (px + 4.0f, py + ph - 16.0f, 50.0f, 14.0f), juce::Justification::centredLeft, true);
    g.drawText ("20 kHz", juce::Rectangle<float> (px + pw - 54.0f, py + ph - 16.0f, 52.0f, 14.0f), juce::Justification::centredRight, true);
    g.setColour (juce::Colour (0xff8eb4ff).withAlpha (0.8f));
    g.drawText ("Input spectrum", juce::Rectangle<float> (px + 4.0f, py + 2.0f, 120.0f, 14.0f), juce::Justification::centredLeft, true);
    g.setColour (P::mutedText);
    g.drawText ("EQ: green = boost, red = cut vs 0 dB", juce::Rectangle<float> (px + 118.0f, py + 2.0f, 220.0f, 14.0f),
                juce::Justification::centredLeft, true);
}
} // namespace kavrodaw::stock::ui
