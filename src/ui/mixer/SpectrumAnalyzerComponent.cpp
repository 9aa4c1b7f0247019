#include "ui/mixer/SpectrumAnalyzerComponent.h"

#include "engine/analysis/MasterAnalyzer.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace kavrodaw::ui
{
namespace
{
constexpr int maxTrackedPeaks = 24;
constexpr int peakLifeFrames = 90;
constexpr int maxLabels = 5;
constexpr int keyStripHeight = 22;
constexpr const char* noteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

bool isBlackKey (int midi)
{
    const auto k = ((midi % 12) + 12) % 12;
    return k == 1 || k == 3 || k == 6 || k == 8 || k == 10;
}

juce::String noteText (int midi)
{
    return juce::String (noteNames[((midi % 12) + 12) % 12]) + juce::String ((int) std::floor (midi / 12.0) - 1);
}

int midiFor (double hz)
{
    return (int) std::round (12.0 * std::log2 (hz / 440.0) + 69.0);
}

bool withinSemitoneRatio (double ratio)
{
    return ratio > 0.79 && ratio < 1.26;
}

/** The frequency as a musician reads it: Hz below 1 kHz, one decimal below 10 kHz, then general form. */
juce::String fmtFreqLong (double hz)
{
    if (hz < 1000.0)
        return juce::String ((int) std::round (hz)) + " Hz";
    if (hz < 10000.0)
        return juce::String (hz / 1000.0, 1) + " kHz";
    std::ostringstream out;
    out << hz / 1000.0;
    return juce::String (out.str()) + " kHz";
}

float binToDb (float v)
{
    return v > 0.000001f ? 20.0f * std::log10 (v) : -120.0f;
}

int roundHalfAway (double v)
{
    return (int) std::round (v);
}
} // namespace

SpectrumAnalyzerComponent::SpectrumAnalyzerComponent (analysis::MasterAnalyzer& a)
    : analyzer (a), rawBins (numBins, 0.0f), displayBins (numBins, 0.0f), peakHoldBins (numBins, 0.0f), frozenBins (numBins, 0.0f)
{
    trackedPeaks.reserve (maxTrackedPeaks * 4);
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    setOpaque (true);
}

SpectrumAnalyzerComponent::~SpectrumAnalyzerComponent()
{
    askForSpectrum (false);
}

void SpectrumAnalyzerComponent::askForSpectrum (bool shown)
{
    if (shown == spectrumAsked)
        return;

    spectrumAsked = shown;
    if (shown)
        analyzer.addReader (analysis::MasterAnalyzer::Reading::spectrum);
    else
        analyzer.removeReader (analysis::MasterAnalyzer::Reading::spectrum);
}

bool SpectrumAnalyzerComponent::refresh()
{
    // The analyser transforms the master only while a spectrum is showing.
    askForSpectrum (isShowing());
    if (hold)
        return false;
    updateDisplayBins();
    // Bins that fall further under the floor draw the same picture: the meter rests on it.
    const auto floorOnly = drawsOnlyTheFloor();
    if (floorOnly && floorShown)
        return false;
    floorShown = floorOnly;
    repaint();
    return true;
}

bool SpectrumAnalyzerComponent::drawsOnlyTheFloor() const
{
    constexpr float floor = 3.1622776e-5f; // -90 dB, the plot's bottom edge
    const auto under = [] (const std::vector<float>& bins)
    { return std::all_of (bins.begin(), bins.end(), [] (float v) { return ! (v > floor); }); };
    return trackedPeaks.empty() && under (displayBins) && (! peakHoldVisible || under (peakHoldBins));
}

void SpectrumAnalyzerComponent::setHold (bool on)
{
    if (on == hold)
        return;
    if (on)
        frozenBins = displayBins;
    hold = on;
    floorShown = false;
    refresher.wake();
    repaint();
}

void SpectrumAnalyzerComponent::setSpeedMode (SpeedMode mode)
{
    speedMode = mode;
    refresher.wake();
    repaint();
}

void SpectrumAnalyzerComponent::setPeakHoldVisible (bool on)
{
    peakHoldVisible = on;
    if (! on)
        std::fill (peakHoldBins.begin(), peakHoldBins.end(), 0.0f);
    floorShown = false;
    refresher.wake();
    repaint();
}

std::pair<float, float> SpectrumAnalyzerComponent::ballistics (SpeedMode mode)
{
    switch (mode)
    {
        case SpeedMode::Fast:    return { 1.0f, 0.21f };
        case SpeedMode::Medium:  return { 0.55f, 0.08f };
        case SpeedMode::Slow:    return { 0.30f, 0.033f };
        case SpeedMode::Average: return { 0.0083f, 0.0083f };
    }
    return { 1.0f, 1.0f };
}

void SpectrumAnalyzerComponent::updateDisplayBins()
{
    const auto n = analyzer.copySpectrum (rawBins.data(), numBins);
    if (n <= 0)
        return;
    applyBins (rawBins.data(), n);
}

void SpectrumAnalyzerComponent::applyBins (const float* raw, int n)
{
    if (raw == nullptr || n <= 0)
        return;
    const auto [rise, fall] = ballistics (speedMode);
    const auto count = juce::jmin (n, numBins);
    for (int i = 0; i < count; ++i)
    {
        const auto fresh = raw[i];
        auto& shown = displayBins[(size_t) i];
        shown = shown + (fresh - shown) * (fresh > shown ? rise : fall);
        if (peakHoldVisible)
        {
            auto& held = peakHoldBins[(size_t) i];
            held = held < fresh ? fresh : held + (fresh - held) * 0.0055f;
        }
    }

    n = count;
    if (n < 3)
        return;

    // Candidates: local maxima above -55 dB inside the audible plot range.
    const auto sr = juce::jmax (1.0, analyzer.getSampleRate());
    for (auto& p : trackedPeaks)
        --p.framesLeft;

    for (int j = 1; j <= n - 2; ++j)
    {
        const auto v = displayBins[(size_t) j];
        if (! (v > 0.0000001f) || 20.0f * std::log10 (v) < -55.0f)
            continue;
        if (! (v > displayBins[(size_t) j - 1] && v > displayBins[(size_t) j + 1]))
            continue;
        const auto f = j * sr / (2.0 * n);
        if (f < 20.0 || f > 0.475 * sr)
            continue;
        const auto level = 20.0f * std::log10 (v);

        TrackedPeak* best = nullptr;
        double bestDistance = 0.0;
        for (auto& p : trackedPeaks)
        {
            const auto ratio = f / p.frequency;
            if (! withinSemitoneRatio (ratio))
                continue;
            const auto distance = std::abs (std::log2 (ratio));
            if (best == nullptr || distance < bestDistance)
            {
                best = &p;
                bestDistance = distance;
            }
        }
        if (best != nullptr)
        {
            best->frequency = 0.7 * best->frequency + 0.3 * f;
            best->levelDb = juce::jmax (level, best->levelDb - 0.6f);
            best->framesLeft = peakLifeFrames;
        }
        else
        {
            trackedPeaks.push_back ({ f, level, peakLifeFrames });
        }
    }

    trackedPeaks.erase (std::remove_if (trackedPeaks.begin(), trackedPeaks.end(), [] (const TrackedPeak& p) { return p.framesLeft <= 0; }),
                        trackedPeaks.end());
    if ((int) trackedPeaks.size() > maxTrackedPeaks)
    {
        std::stable_sort (trackedPeaks.begin(), trackedPeaks.end(), [] (const TrackedPeak& a, const TrackedPeak& b) { return a.levelDb > b.levelDb; });
        trackedPeaks.resize (maxTrackedPeaks);
    }
}

std::vector<SpectrumAnalyzerComponent::TrackedPeak> SpectrumAnalyzerComponent::labelledPeaks() const
{
    auto sorted = trackedPeaks;
    std::stable_sort (sorted.begin(), sorted.end(), [] (const TrackedPeak& a, const TrackedPeak& b) { return a.levelDb > b.levelDb; });
    std::vector<TrackedPeak> taken;
    for (const auto& p : sorted)
    {
        if ((int) taken.size() >= maxLabels)
            break;
        const auto near = std::any_of (taken.begin(), taken.end(), [&p] (const TrackedPeak& q) { return withinSemitoneRatio (p.frequency / q.frequency); });
        if (! near)
            taken.push_back (p);
    }
    return taken;
}

juce::String SpectrumAnalyzerComponent::noteNameFor (double hz)
{
    return noteText (midiFor (hz));
}

juce::String SpectrumAnalyzerComponent::formatFrequency (double hz)
{
    return fmtFreqLong (hz);
}

juce::String SpectrumAnalyzerComponent::peakLabelText (double hz)
{
    return noteNameFor (hz) + "  " + fmtFreqLong (hz);
}

//==============================================================================
void SpectrumAnalyzerComponent::rebuildKeyboardImage (int width, int height, double minHz, double maxHz)
{
    if (width < 1 || height < 1)
        return;

    keyboardImage = juce::Image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (keyboardImage);
    g.fillAll (juce::Colour (0xff1a1a1fu));

    const auto logMin = std::log10 (minHz), logMax = std::log10 (maxHz);
    auto xOf = [&] (double f) { return (float) ((std::log10 (f) - logMin) / (logMax - logMin) * width); };
    const auto h = (float) height;

    auto keySpan = [&] (int m, float& x1, float& x2)
    {
        const auto centre = 440.0 * std::pow (2.0, (m - 69) / 12.0);
        const auto lo = centre * 0.9715319411536059, hi = centre * 1.029302236643492;
        if (lo > maxHz || hi < minHz)
            return false;
        x1 = xOf (juce::jlimit (minHz, maxHz, lo));
        x2 = xOf (juce::jlimit (minHz, maxHz, hi));
        return x2 - x1 >= 0.5f;
    };

    for (int m = 12; m <= 127; ++m)
    {
        float x1 = 0.0f, x2 = 0.0f;
        if (isBlackKey (m) || ! keySpan (m, x1, x2))
            continue;
        const auto wk = x2 - x1;
        g.setColour (juce::Colour (0xfff2f2f0u));
        g.fillRect (juce::Rectangle<float> (x1 + 0.5f, 1.0f, juce::jmax (0.0f, wk - 1.0f), juce::jmax (0.0f, h - 2.0f)));
        g.setColour (juce::Colour (0xff202028u));
        g.drawRect (juce::Rectangle<float> (x1, 0.0f, wk, h), 0.5f);

        const auto isC = m % 12 == 0;
        if (wk >= 14.0f || (isC && wk >= 6.0f))
        {
            g.setFont (juce::Font (wk >= 18.0f ? 9.0f : 8.0f));
            g.setColour (isC ? juce::Colour (0xff404048u) : juce::Colour (0xff8a8a92u));
            g.drawText (noteText (m), juce::Rectangle<float> (x1, 0.55f * h, wk, h - 0.55f * h), juce::Justification::centred, false);
        }
    }

    g.setColour (juce::Colour (0xff14141au));
    for (int m = 12; m <= 127; ++m)
    {
        float x1 = 0.0f, x2 = 0.0f;
        if (isBlackKey (m) && keySpan (m, x1, x2))
            g.fillRect (juce::Rectangle<float> (x1, 0.0f, x2 - x1, 0.62f * h));
    }

    keyboardImageWidth = width;
    keyboardImageHeight = height;
    keyboardImageMinHz = minHz;
    keyboardImageMaxHz = maxHz;
}

void SpectrumAnalyzerComponent::refreshRange()
{
    spectrumSampleRate = juce::jmax (1.0, analyzer.getSampleRate());
    minFrequency = 20.0;
    maxFrequency = juce::jmin (0.5 * spectrumSampleRate, 20000.0);
    logMinFrequency = std::log10 (minFrequency);
    logMaxFrequency = std::log10 (maxFrequency);
}

void SpectrumAnalyzerComponent::paint (juce::Graphics& g)
{
    const auto& t = getTheme();
    const auto b = getLocalBounds().toFloat();

    // The component is opaque: the margin around the rounded plot gets the window's colour.
    g.fillAll (t.windowBackground);
    g.setColour (t.insetBackground.darker (0.25f));
    g.fillRoundedRectangle (b.getX() + 2.0f, b.getY() + 2.0f, juce::jmax (0.0f, b.getWidth() - 4.0f), juce::jmax (0.0f, b.getHeight() - 4.0f), 4.0f);

    const auto px = b.getX() + 2.0f, py = b.getY() + 2.0f;
    const auto pw = juce::jmax (0.0f, b.getWidth() - 4.0f - 28.0f), ph = juce::jmax (0.0f, b.getHeight() - 4.0f - 34.0f);
    const auto pr = px + pw, pb = py + ph;

    const auto& source = hold ? frozenBins : displayBins;
    const auto nBins = (int) displayBins.size();
    if (nBins == 0)
        return;

    refreshRange();
    const auto logSpan = logMaxFrequency - logMinFrequency;
    auto xOf = [&] (double f) { return (float) ((std::log10 (f) - logMinFrequency) / logSpan * pw + px); };
    auto yOf = [&] (float v)
    {
        const auto d = v > 0.000001f ? 20.0f * std::log10 (v) + 90.0f : -30.0f;
        return pb - juce::jlimit (0.0f, 1.0f, d / 90.0f) * ph;
    };
    auto yOfDb = [&] (float db) { return pb - juce::jlimit (0.0f, 1.0f, (db + 90.0f) / 90.0f) * ph; };

    // dB grid.
    g.setFont (juce::Font (9.5f));
    for (int d = -84; d <= 0; d += 12)
    {
        const auto y = yOfDb ((float) d);
        g.setColour (t.border.withAlpha (0.18f));
        g.fillRect (px, y, pw, 1.0f);
        if (d != 0)
        {
            g.setColour (t.textMuted.withAlpha (0.7f));
            g.drawText (juce::String (d), juce::Rectangle<float> (pr + 2.0f, y - 6.0f, 24.0f, 12.0f), juce::Justification::topLeft, false);
        }
    }

    // Frequency grid.
    for (const double f : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        if (f < minFrequency || f > maxFrequency)
            continue;
        const auto x = xOf (f);
        const auto major = f == 100.0 || f == 1000.0 || f == 10000.0;
        g.setColour (t.border.withAlpha (major ? 0.28f : 0.16f));
        g.fillRect (x, py, 1.0f, ph);
        juce::String label;
        if (f >= 10000.0)
            label = juce::String (juce::roundToInt (f / 1000.0)) + "k";
        else if (f >= 1000.0)
            label = juce::String (f / 1000.0, 1) + "k";
        else
            label = juce::String ((int) f);
        g.setColour (t.textMuted.withAlpha (0.85f));
        g.drawText (label, juce::Rectangle<float> (x - 22.0f, pb + 23.0f, 44.0f, 11.0f), juce::Justification::centred, false);
    }

    // Key strip, redrawn only when its size or range changed.
    const auto stripWidth = roundHalfAway (pw);
    if (keyboardImageWidth != stripWidth || keyboardImageHeight != keyStripHeight || std::abs (keyboardImageMinHz - minFrequency) > 0.01
        || std::abs (keyboardImageMaxHz - maxFrequency) > 0.01)
        rebuildKeyboardImage (stripWidth, keyStripHeight, minFrequency, maxFrequency);
    if (keyboardImage.isValid())
        g.drawImageAt (keyboardImage, roundHalfAway (px), roundHalfAway (pb));

    // One point per pixel column: the maximum of the bins falling in it.
    auto columnCurve = [&] (const std::vector<float>& bins, juce::Path* line, juce::Path* fill)
    {
        int column = 0, lastColumn = 0;
        float columnMax = 0.0f;
        bool haveColumn = false, havePoint = false;
        auto emit = [&] (int c, float v)
        {
            const auto y = yOf (v);
            if (! havePoint)
            {
                line->startNewSubPath ((float) c, y);
                if (fill != nullptr)
                {
                    fill->startNewSubPath ((float) c, pb);
                    fill->lineTo ((float) c, y);
                }
                havePoint = true;
            }
            else
            {
                line->lineTo ((float) c, y);
                if (fill != nullptr)
                    fill->lineTo ((float) c, y);
            }
            lastColumn = c;
        };
        for (int j = 1; j < nBins; ++j)
        {
            const auto f = j * spectrumSampleRate / (2.0 * nBins);
            if (f < minFrequency || f > maxFrequency)
                continue;
            const auto c = (int) xOf (f);
            const auto v = bins[(size_t) j];
            if (! haveColumn)
            {
                column = c;
                columnMax = v;
                haveColumn = true;
            }
            else if (c != column)
            {
                emit (column, columnMax);
                column = c;
                columnMax = v;
            }
            else
            {
                columnMax = juce::jmax (columnMax, v);
            }
        }
        if (haveColumn)
            emit (column, columnMax);
        if (havePoint && fill != nullptr)
        {
            fill->lineTo ((float) lastColumn, pb);
            fill->closeSubPath();
        }
        return havePoint;
    };

    juce::Path line, fill;
    if (columnCurve (source, &line, &fill))
    {
        g.setGradientFill (juce::ColourGradient (t.accent.withAlpha (0.3f), 0.0f, py, t.accent.withAlpha (0.04f), 0.0f, pb, false));
        g.fillPath (fill);
        g.setColour (hold ? t.meterMid : t.accent);
        g.strokePath (line, juce::PathStrokeType (1.4f));
    }

    if (peakHoldVisible && ! hold)
    {
        juce::Path held;
        if (columnCurve (peakHoldBins, &held, nullptr))
        {
            g.setColour (t.meterMid.withAlpha (0.75f));
            g.strokePath (held, juce::PathStrokeType (1.0f));
        }
    }

    // Labels on the strongest tracked peaks.
    g.setFont (juce::Font (10.5f, juce::Font::bold));
    for (const auto& p : labelledPeaks())
    {
        const auto dot = juce::Point<float> (xOf (juce::jlimit (minFrequency, maxFrequency, p.frequency)), yOf (std::pow (10.0f, p.levelDb / 20.0f)));
        g.setColour (t.meterMid);
        g.fillEllipse (dot.x - 2.5f, dot.y - 2.5f, 5.0f, 5.0f);
        const auto text = peakLabelText (p.frequency);
        const auto width = (float) g.getCurrentFont().getStringWidthFloat (text) + 10.0f;
        auto bx = dot.x - width / 2.0f;
        bx = bx < px + 2.0f ? px + 2.0f : juce::jmin (bx, pr - width - 2.0f);
        const auto by = juce::jmax (dot.y - 20.0f, py + 2.0f);
        const juce::Rectangle<float> box (bx, by, width, 14.0f);
        g.setColour (t.meterMid.withAlpha (0.92f));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (juce::Colours::black);
        g.drawText (text, box, juce::Justification::centred, false);
    }

    // Read-out under the mouse.
    if (mouseInside && mouseX >= (int) px && mouseX <= (int) pr && pw > 0.0f)
    {
        const auto tx = juce::jlimit (0.0f, 1.0f, ((float) mouseX - px) / pw);
        const auto f = std::pow (10.0, logMinFrequency + tx * logSpan);
        auto bin = juce::jmin (roundHalfAway (f * 2.0 * nBins / spectrumSampleRate), nBins - 1);
        if (bin <= 0)
            bin = 1;
        const auto v = source[(size_t) bin];
        const auto level = binToDb (v);
        const auto dotY = yOf (v);
        const auto mx = (float) mouseX;

        g.setColour (t.textPrimary.withAlpha (0.55f));
        g.fillRect (mx, py, 1.0f, ph);

        const auto m = midiFor (f);
        const auto xLo = xOf (juce::jlimit (minFrequency, maxFrequency, 440.0 * std::pow (2.0, (m - 69 - 0.5) / 12.0)));
        const auto xHi = xOf (juce::jlimit (minFrequency, maxFrequency, 440.0 * std::pow (2.0, (m - 69 + 0.5) / 12.0)));
        if (xHi > xLo)
        {
            g.setColour (t.accent.withAlpha (0.55f));
            g.fillRect (juce::Rectangle<float> (xLo + 0.5f, pb + 1.0f, juce::jmax (0.0f, xHi - xLo - 1.0f), isBlackKey (m) ? 11.64f : 20.0f));
        }

        const auto note = noteText (m);
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        const auto noteWidth = g.getCurrentFont().getStringWidthFloat (note) + 10.0f;
        auto nx = mx - noteWidth / 2.0f;
        nx = nx < px + 1.0f ? px + 1.0f : juce::jmin (nx, pr - noteWidth - 1.0f);
        const juce::Rectangle<float> noteBox (nx, pb + 2.0f, noteWidth, 18.0f);
        g.setColour (juce::Colour (0xffe6e6eau));
        g.fillRoundedRectangle (noteBox, 3.0f);
        g.setColour (juce::Colour (0xff202028u));
        g.drawRoundedRectangle (noteBox, 3.0f, 0.7f);
        g.drawText (note, noteBox, juce::Justification::centred, false);

        g.setColour (t.textPrimary);
        g.fillEllipse (mx - 3.0f, dotY - 3.0f, 6.0f, 6.0f);

        const auto readout = note + "   " + fmtFreqLong (f) + "   " + juce::String (level, 1) + " dB";
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        const auto readoutWidth = g.getCurrentFont().getStringWidthFloat (readout) + 12.0f;
        const auto rx = mx + 8.0f + readoutWidth > pr - 2.0f ? mx - readoutWidth - 8.0f : mx + 8.0f;
        const auto ry = dotY - 9.0f < py + 2.0f ? py + 2.0f : juce::jmin (pb - 20.0f, dotY - 9.0f);
        const juce::Rectangle<float> readoutBox (rx, ry, readoutWidth, 18.0f);
        g.setColour (t.windowBackground.withAlpha (0.92f));
        g.fillRoundedRectangle (readoutBox, 3.0f);
        g.setColour (t.border);
        g.drawRoundedRectangle (readoutBox, 3.0f, 1.0f);
        g.setColour (t.textPrimary);
        g.drawText (readout, readoutBox, juce::Justification::centred, false);
    }

    if (hold)
    {
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.setColour (t.meterMid.withAlpha (0.85f));
        g.drawText ("HOLD", juce::Rectangle<float> (px + 8.0f, py + 4.0f, juce::jmax (0.0f, pr - px - 8.0f), 14.0f), juce::Justification::topLeft, false);
    }
}

void SpectrumAnalyzerComponent::mouseEnter (const juce::MouseEvent& e)
{
    mouseInside = true;
    mouseX = e.x;
    repaint();
}

void SpectrumAnalyzerComponent::mouseMove (const juce::MouseEvent& e)
{
    mouseInside = true;
    mouseX = e.x;
    repaint();
}

void SpectrumAnalyzerComponent::mouseExit (const juce::MouseEvent&)
{
    mouseInside = false;
    repaint();
}
} // namespace kavrodaw::ui
