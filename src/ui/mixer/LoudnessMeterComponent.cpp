#include "ui/mixer/LoudnessMeterComponent.h"

#include "engine/analysis/MasterAnalyzer.h"
#include "ui/Theme.h"

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
constexpr float noReading = -90.0f;
}

LoudnessMeterComponent::LoudnessMeterComponent (analysis::MasterAnalyzer& a) : analyzer (a)
{
}

LoudnessMeterComponent::~LoudnessMeterComponent()
{
    askForTruePeak (false);
}

bool LoudnessMeterComponent::refresh()
{
    askForTruePeak (isShowing());
    const auto now = read();
    if (shownReadings == now)
        return false;
    shownReadings = now;
    repaint();
    return true;
}

void LoudnessMeterComponent::askForTruePeak (bool shown)
{
    if (shown == truePeakAsked)
        return;

    truePeakAsked = shown;
    if (shown)
        analyzer.addReader (analysis::MasterAnalyzer::Reading::truePeak);
    else
        analyzer.removeReader (analysis::MasterAnalyzer::Reading::truePeak);
}

float LoudnessMeterComponent::linearToDb (float linear)
{
    return linear > 0.000001f ? 20.0f * std::log10 (linear) : -120.0f;
}

LoudnessMeterComponent::Readings LoudnessMeterComponent::read() const
{
    Readings r;
    r.momentary = analyzer.momentaryLufs.load (std::memory_order_relaxed);
    r.shortTerm = analyzer.shortTermLufs.load (std::memory_order_relaxed);
    r.integrated = analyzer.integratedLufs.load (std::memory_order_relaxed);
    r.range = analyzer.loudnessRange.load (std::memory_order_relaxed);
    r.truePeakDb = juce::jmax (linearToDb (analyzer.getTruePeak (0)), linearToDb (analyzer.getTruePeak (1)));
    r.heldTruePeakDb = juce::jmax (linearToDb (analyzer.getTruePeakMax (0)), linearToDb (analyzer.getTruePeakMax (1)));
    return r;
}

juce::String LoudnessMeterComponent::formatLufs (float lufs)
{
    if (lufs <= noReading || ! std::isfinite (lufs))
        return "-inf";
    return juce::String (lufs, 1) + " LUFS";
}

juce::Colour LoudnessMeterComponent::colourForTarget (float lufs, float targetLufs)
{
    const auto& t = getTheme();
    if (lufs > targetLufs + 2.0f)
        return t.meterHigh;
    if (lufs > targetLufs - 2.0f)
        return t.meterLow;
    return t.meterMid.withAlpha (0.85f);
}

std::array<LoudnessMeterComponent::Row, 5> LoudnessMeterComponent::rowsFor (const Readings& r, float targetLufs)
{
    const auto& t = getTheme();
    const auto tpColour = r.heldTruePeakDb > -1.0f ? t.meterHigh : (r.heldTruePeakDb > -3.0f ? t.meterMid : t.textPrimary);
    return { {
        { "M", formatLufs (r.momentary), colourForTarget (r.momentary, targetLufs) },
        { "S", formatLufs (r.shortTerm), colourForTarget (r.shortTerm, targetLufs) },
        { "I", formatLufs (r.integrated), colourForTarget (r.integrated, targetLufs) },
        { "LRA", juce::String (r.range, 1) + " LU", r.range > 12.0f ? t.meterMid : t.textPrimary },
        { "TP", juce::String (r.truePeakDb, 1) + " / " + juce::String (r.heldTruePeakDb, 1) + " dB", tpColour },
    } };
}

std::optional<LoudnessMeterComponent::Row> LoudnessMeterComponent::plrRowFor (const Readings& r)
{
    if (! (r.integrated > noReading))
        return std::nullopt;
    const auto& t = getTheme();
    const auto plr = r.heldTruePeakDb - r.integrated;
    const auto colour = plr < 6.0f ? t.meterHigh : (plr < 10.0f ? t.meterMid : t.meterLow);
    return Row { "PLR", juce::String (plr, 1) + " LU", colour };
}

float LoudnessMeterComponent::Geometry::levelToY (float lufs) const
{
    return bar.getBottom() - juce::jlimit (0.0f, 1.0f, (lufs + 60.0f) / 60.0f) * bar.getHeight();
}

LoudnessMeterComponent::Geometry LoudnessMeterComponent::geometry() const
{
    const auto b = getLocalBounds().toFloat();
    Geometry geo;
    const auto barHeight = juce::jmax (0.0f, b.getHeight() - 132.0f);
    geo.bar = { b.getX() + 34.0f, b.getY() + 8.0f, juce::jmax (0.0f, b.getWidth() - 40.0f), barHeight };
    geo.readouts = { b.getX() + 6.0f, geo.bar.getBottom() + 8.0f, juce::jmax (0.0f, b.getWidth() - 12.0f), 116.0f };
    return geo;
}

void LoudnessMeterComponent::paint (juce::Graphics& g)
{
    const auto& t = getTheme();
    const auto bounds = getLocalBounds().toFloat();
    const auto geo = geometry();
    const auto& bar = geo.bar;
    const auto r = read();

    g.setColour (t.insetBackground.darker (0.2f));
    g.fillRoundedRectangle (bounds, 4.0f);

    // Target band and line.
    const auto bandTop = geo.levelToY (targetLufs + 2.0f);
    g.setColour (t.meterLow.withAlpha (0.12f));
    g.fillRect (juce::Rectangle<float> (bar.getX(), bandTop, bar.getWidth(), geo.levelToY (targetLufs - 2.0f) - bandTop));
    g.setColour (t.meterLow.withAlpha (0.6f));
    g.fillRect (bar.getX(), geo.levelToY (targetLufs) - 0.5f, bar.getWidth(), 1.0f);

    // Scale.
    g.setFont (juce::Font (11.0f));
    for (int level = -60; level <= 0; level += 6)
    {
        const auto y = geo.levelToY ((float) level);
        g.setColour (t.textMuted);
        g.drawText (juce::String (level), juce::Rectangle<int> (0, (int) (y - 7.0f), 30, 14), juce::Justification::topRight, false);
        g.setColour (t.border.withAlpha (0.18f));
        g.fillRect (bar.getX(), y, bar.getWidth(), 1.0f);
    }

    // Momentary bar and short-term marker.
    if (r.momentary > -60.0f && bar.getHeight() > 0.0f)
    {
        juce::ColourGradient gradient (t.meterLow, 0.0f, bar.getBottom(), t.meterHigh, 0.0f, bar.getY(), false);
        gradient.addColour (0.5, t.meterMid);
        g.setGradientFill (gradient);
        const auto top = geo.levelToY (r.momentary);
        g.fillRect (juce::Rectangle<float> (bar.getX() + 2.0f, top, bar.getWidth() - 4.0f, bar.getBottom() - top));
    }
    if (r.shortTerm > -60.0f)
    {
        g.setColour (juce::Colours::white);
        g.fillRect (bar.getX(), geo.levelToY (r.shortTerm) - 0.5f, bar.getWidth(), 2.0f);
    }

    // Read-outs.
    const auto& area = geo.readouts;
    const auto rows = rowsFor (r, targetLufs);
    auto drawRow = [&] (const Row& row, float top, float height)
    {
        g.setFont (juce::Font (11.0f));
        g.setColour (t.textMuted);
        g.drawText (row.label, juce::Rectangle<float> (area.getX(), top, 44.0f, height), juce::Justification::centredLeft, false);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.setColour (row.colour);
        g.drawText (row.text, juce::Rectangle<float> (area.getX() + 44.0f, top, area.getWidth() - 44.0f, height),
                    juce::Justification::centredRight, false);
    };
    for (size_t k = 0; k < rows.size(); ++k)
        drawRow (rows[k], area.getY() + 18.0f * (float) k, 18.0f);

    if (geo.plrFits (bounds.getBottom()))
        if (const auto plr = plrRowFor (r))
            drawRow (*plr, area.getY() + 90.0f, 14.0f);
}
} // namespace kavrodaw::ui
