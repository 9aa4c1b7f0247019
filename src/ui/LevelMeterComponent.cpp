#include "ui/LevelMeterComponent.h"

#include "ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kavrodaw::ui
{
namespace
{
constexpr float attack = 0.35f;
constexpr float release = 0.86f;
constexpr float holdDecay = 0.92f;
constexpr float rmsAlpha = 0.78f;
constexpr float peakAlpha = 0.28f;

void smooth (float& value, float input)
{
    if (input > value)
        value = value + attack * (input - value);
    else
        value = release * value + (1.0f - release) * input;
}

void updateHold (float& hold, int& count, float input)
{
    if (input >= hold)
    {
        hold = input;
        count = LevelMeterComponent::holdUpdates;
    }
    else if (count > 0)
    {
        --count;
    }
    else
    {
        hold *= holdDecay;
    }
}
} // namespace

LevelMeterComponent::LevelMeterComponent()
{
    setInterceptsMouseClicks (true, false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

LevelMeterComponent::~LevelMeterComponent() = default;

int LevelMeterComponent::levelToPixels (float level, int heightPx) const
{
    if (! (level > 0.0f))
        return 0;

    const auto db = 20.0f * std::log10 (std::max (level, 1.0e-6f));
    const auto n = juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 66.0f);
    return (int) ((float) heightPx * n);
}

juce::Colour LevelMeterComponent::meterColorAt (float t) const
{
    const auto& theme = getTheme();

    if (t > 0.92f)
        return theme.meterHigh;

    if (t > 0.75f)
        return theme.meterMid.interpolatedWith (theme.meterHigh, (t - 0.75f) / 0.17f);

    if (t > 0.55f)
        return theme.meterLow.interpolatedWith (theme.meterMid, (t - 0.55f) / 0.2f);

    return theme.meterLow;
}

void LevelMeterComponent::setLevels (float newPeakL, float newPeakR, float newRmsL, float newRmsR)
{
    smooth (peakL, newPeakL);
    smooth (peakR, newPeakR);
    smooth (rmsL, newRmsL);
    smooth (rmsR, newRmsR);

    updateHold (holdL, holdCountL, newPeakL);
    updateHold (holdR, holdCountR, newPeakR);

    repaintIfChanged();
}

void LevelMeterComponent::setSticky (float maxPeakL, float maxPeakR, bool clippedL, bool clippedR)
{
    if (maxPeakL == stickyPeakL && maxPeakR == stickyPeakR && clippedL == clipL && clippedR == clipR)
        return;

    stickyPeakL = maxPeakL;
    stickyPeakR = maxPeakR;
    clipL = clippedL;
    clipR = clippedR;
    repaintIfChanged();
}

void LevelMeterComponent::clearVisualPeakHold()
{
    holdL = holdR = 0.0f;
    holdCountL = holdCountR = 0;
    repaintIfChanged();
}

void LevelMeterComponent::setShowReadout (bool shouldShow)
{
    showReadout = shouldShow;
    repaintIfChanged();
}

void LevelMeterComponent::setShowClipIndicators (bool shouldShow)
{
    showClipIndicators = shouldShow;
    repaintIfChanged();
}

namespace
{
float readoutValue (float peakL, float peakR, float stickyL, float stickyR)
{
    return std::max ({ peakL, peakR, stickyL, stickyR });
}

/** 0 for the plain readout, 1 near full scale, 2 at or over it. */
int readoutShadeOf (float value)
{
    return value >= 1.0f ? 2 : (value > 0.794f ? 1 : 0);
}
} // namespace

LevelMeterComponent::Shown LevelMeterComponent::getShown() const
{
    Shown shown;
    const auto w = getWidth(), h = getHeight();
    if (w < 4 || h < 6)
        return shown;

    const auto areaHeight = h - 4;
    shown.rmsPx = { levelToPixels (rmsL, areaHeight), levelToPixels (rmsR, areaHeight) };
    shown.peakPx = { levelToPixels (peakL, areaHeight), levelToPixels (peakR, areaHeight) };
    shown.holdPx = { levelToPixels (holdL, areaHeight), levelToPixels (holdR, areaHeight) };

    if (showClipIndicators)
        shown.clip = { clipL, clipR };

    if (showReadout && h >= 28)
    {
        const auto value = readoutValue (peakL, peakR, stickyPeakL, stickyPeakR);
        shown.readout = formatDb (value);
        shown.readoutShade = readoutShadeOf (value);
    }
    return shown;
}

void LevelMeterComponent::repaintIfChanged()
{
    auto shown = getShown();
    if (shown == painted)
        return;

    painted = std::move (shown);
    repaint();
}

juce::String LevelMeterComponent::formatDb (float linear)
{
    if (linear <= 1.0e-5f)
        return "-inf";

    const auto db = 20.0f * std::log10 (linear);

    if (db <= -99.9f)
        return "-inf";

    return db > -10.0f ? juce::String (db, 1) : juce::String (db, 0);
}

void LevelMeterComponent::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        if (onContextMenu)
            onContextMenu (e.getPosition());
        return;
    }

    clearVisualPeakHold();

    if (onClick)
        onClick();
}

void LevelMeterComponent::updateLayers()
{
    const auto& t = getTheme();
    const auto w = getWidth(), h = getHeight();
    const std::array<juce::uint32, 5> key { t.meterLow.getARGB(), t.meterMid.getARGB(), t.meterHigh.getARGB(), t.insetBackground.getARGB(),
                                             t.border.getARGB() };
    auto matches = [w, h, &key] (const Layers& l) { return l.width == w && l.height == h && l.themeKey == key && l.background.isValid(); };
    if (matches (*layers))
        return;

    auto& entries = layerCache->entries;
    for (const auto& e : entries)
        if (matches (*e))
        {
            layers = e;
            return;
        }

    auto made = std::make_shared<Layers>();
    made->width = w;
    made->height = h;
    made->themeKey = key;

    const auto bounds = getLocalBounds().toFloat();
    const int bw = (w - 2) / 2;
    const int areaHeight = h - 4;

    made->background = juce::Image (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (made->background);
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.fillRoundedRectangle (bounds.expanded (0.5f), 3.0f);
        g.setGradientFill (juce::ColourGradient::vertical (t.insetBackground.darker (0.18f), 0.0f, t.insetBackground.brighter (0.02f), (float) h));
        g.fillRoundedRectangle (bounds, 3.0f);
        g.setColour (t.border.withAlpha (0.2f));
        for (auto db : { 0.0f, -6.0f, -12.0f, -24.0f, -48.0f })
        {
            const auto f = 1.0f - (db + 60.0f) / 66.0f;
            g.fillRect (0, 2 + (int) ((float) areaHeight * f), w, 1);
        }
        // The outline touches only the outermost pixels, which the bars never cover.
        g.setColour (t.border.withAlpha (0.35f));
        g.drawRoundedRectangle (bounds, 3.0f, 0.6f);
    }

    // Row y of a bar shows the colour of its own height, as the gradients between
    // the colour breakpoints did; the RMS body carries a soft sheen from the left.
    made->rmsBar = juce::Image (juce::Image::ARGB, bw, areaHeight, true);
    made->peakBar = juce::Image (juce::Image::ARGB, bw, areaHeight, true);
    {
        juce::Graphics rms (made->rmsBar), peak (made->peakBar);
        for (int y = 0; y < areaHeight; ++y)
        {
            const auto c = meterColorAt ((float) (areaHeight - y) / (float) areaHeight);
            rms.setColour (c.withAlpha (rmsAlpha));
            rms.fillRect (0, y, bw, 1);
            peak.setColour (c.withAlpha (peakAlpha));
            peak.fillRect (0, y, bw, 1);
        }
        rms.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.1f), 0.0f, 0.0f, juce::Colours::transparentBlack, (float) bw, 0.0f, false));
        rms.fillRect (0, 0, bw, areaHeight);
    }

    // A few sizes at most are in use at once; the oldest goes first.
    constexpr size_t maxEntries = 8;
    if (entries.size() >= maxEntries)
        entries.erase (entries.begin());
    entries.push_back (made);
    layers = std::move (made);
}

void LevelMeterComponent::paintBar (juce::Graphics& g, int barX, int barWidth, int top, int areaHeight,
                                    float rms, float peak, float hold) const
{
    const auto H = (float) areaHeight;
    const auto bottom = top + areaHeight;
    const auto bx = (float) barX, bw = (float) barWidth;

    // RMS body, and the peak part above it, cut from the prepared bars.
    const int r = levelToPixels (rms, areaHeight);
    if (r >= 1)
        g.drawImage (layers->rmsBar, barX, bottom - r, barWidth, r, 0, areaHeight - r, barWidth, r);

    const int p = levelToPixels (peak, areaHeight);
    if (p > r)
        g.drawImage (layers->peakBar, barX, bottom - p, barWidth, p - r, 0, areaHeight - p, barWidth, p - r);

    // Hold line with a soft glow.
    const int k = levelToPixels (hold, areaHeight);
    if (k >= 1)
    {
        const auto c = meterColorAt ((float) k / H);
        const auto y = (float) (top + areaHeight - k);
        g.setColour (c.withAlpha (0.12f));
        g.fillRect (bx, y - 2.0f, bw, 6.0f);
        g.setColour (c);
        g.fillRect (bx, y, bw, 2.0f);
    }
}

void LevelMeterComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    if (w < 4 || h < 6)
        return;

    const auto& t = getTheme();
    const int x = 0, y = 0;
    const int bw = (w - 2) / 2;
    const int top = y + 2;
    const int areaHeight = h - 4;

    painted = getShown();
    updateLayers();
    g.drawImageAt (layers->background, 0, 0);

    const int leftX = x + 1;
    const int rightX = x + bw + 3;
    paintBar (g, leftX, bw, top, areaHeight, rmsL, peakL, holdL);
    paintBar (g, rightX, bw, top, areaHeight, rmsR, peakR, holdR);

    if (showClipIndicators)
    {
        for (auto [barX, clipped] : { std::pair<int, bool> { leftX, clipL }, std::pair<int, bool> { rightX, clipR } })
        {
            g.setColour (clipped ? t.meterHigh : t.border.withAlpha (0.18f));
            g.fillRect (barX, y + 1, bw, 3);

            if (clipped)
            {
                g.setColour (t.meterHigh.withAlpha (0.3f));
                g.fillRect (barX - 1, y, bw + 2, 5);
            }
        }
    }

    if (showReadout && h >= 28)
    {
        // The readout's row and type grow with the UI scale, as the strip around the meter does.
        const auto rowHeight = juce::jmin (h / 2, Theme::scaleMetric (10, t.uiScale));
        const juce::Rectangle<int> strip (x, y + h - rowHeight, w, rowHeight);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.fillRect (strip);

        const auto shade = painted.readoutShade;
        g.setColour (shade == 2 ? t.meterHigh : (shade == 1 ? t.meterMid : juce::Colours::white.withAlpha (0.85f)));
        g.setFont (juce::Font (8.5f * t.uiScale, juce::Font::bold));
        g.drawText (painted.readout, strip, juce::Justification::centred, false);
    }
}
} // namespace kavrodaw::ui
