#include "MixerTestSupport.h"

#include "engine/analysis/MasterAnalyzer.h"
#include "ui/ComponentCapture.h"
#include "ui/mixer/MasterMetersComponent.h"
#include "ui/mixer/MixerPanel.h"

#include <cmath>

using namespace kavrodaw;
using namespace kavrodaw::ui;
using namespace kavrodaw::ui::test;

namespace
{
constexpr double rate = 48000.0;

/** Feeds an analyser seconds of a stereo signal made by a function of the sample index. */
template <typename Fn>
void feed (analysis::MasterAnalyzer& a, double seconds, Fn&& sampleAt, int offset = 0)
{
    constexpr int block = 480;
    std::vector<float> left (block), right (block);
    const auto blocks = (int) (seconds * rate / block);
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            const auto [l, r] = sampleAt (offset + b * block + i);
            left[(size_t) i] = l;
            right[(size_t) i] = r;
        }
        const float* channels[] = { left.data(), right.data() };
        a.pushBlock (channels, 2, block);
    }
}

std::pair<float, float> sine (int n, double hz, float amplitude)
{
    const auto v = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * n / rate);
    return { v, v };
}

bool sameColour (juce::Colour a, juce::Colour b)
{
    return a.getARGB() == b.getARGB();
}

/** An analyser prepared at 48 kHz and the look the meters paint with. */
struct MetersFixture : public ::testing::Test
{
    MetersFixture() { analyzer.prepare (rate); }

    ScopedLook look;
    analysis::MasterAnalyzer analyzer;
};

//==============================================================================
TEST_F (MetersFixture, SilenceShowsNoReadingAnywhere)
{
    feed (analyzer, 1.0, [] (int) { return std::pair { 0.0f, 0.0f }; });
    analyzer.pollUIUpdate();

    LoudnessMeterComponent meter (analyzer);
    const auto r = meter.read();
    const auto rows = LoudnessMeterComponent::rowsFor (r, -14.0f);
    const auto& t = getTheme();
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (rows[(size_t) i].text, "-inf") << rows[(size_t) i].label;
        EXPECT_TRUE (sameColour (rows[(size_t) i].colour, t.meterMid.withAlpha (0.85f)));
    }
    EXPECT_EQ (rows[3].text, "0.0 LU");
    EXPECT_EQ (rows[4].text, "-120.0 / -120.0 dB");
    EXPECT_TRUE (sameColour (rows[4].colour, t.textPrimary));
    EXPECT_FALSE (LoudnessMeterComponent::plrRowFor (r).has_value());

    LoudnessHistoryComponent history (analyzer);
    LoudnessRadarComponent radar (analyzer);
    for (int i = 0; i < 40; ++i)
    {
        history.recordSample();
        radar.recordSample();
    }
    EXPECT_TRUE (LoudnessHistoryComponent::tracePath (history.momentaryHistory, history.writeIndex, history.wrapped, { 0, 0, 599, 100 }).isEmpty())
        << "silence leaves a gap";
    EXPECT_TRUE (radar.tracePath ({ 0, 0, 200, 200 }).isEmpty());

    CorrelationMeterComponent correlation (analyzer);
    EXPECT_NEAR (analyzer.getCorrelation(), 0.0f, 1.0e-6f);
    EXPECT_TRUE (sameColour (CorrelationMeterComponent::indicatorColour (analyzer.getCorrelation()), t.meterMid));
}

TEST_F (MetersFixture, EveryMeterRestsOnSilenceAndWakesWhenTheSignalComes)
{
    feed (analyzer, 1.0, [] (int) { return std::pair { 0.0f, 0.0f }; });
    analyzer.pollUIUpdate();
    {
        LoudnessMeterComponent meter (analyzer);
        LoudnessHistoryComponent history (analyzer);
        LoudnessRadarComponent radar (analyzer);
        CorrelationMeterComponent correlation (analyzer);
        GoniometerComponent goniometer (analyzer);
        SpectrumAnalyzerComponent spectrum (analyzer);
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([] { return MeterRefresh::getNumResting() == 6; }))
            << MeterRefresh::getNumResting() << " of 6 rest";

        feed (analyzer, 0.5, [] (int n) { return sine (n, 1000.0, 0.5f); }, 48000);
        analyzer.pollUIUpdate();
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([] { return MeterRefresh::getNumResting() == 0; }))
            << MeterRefresh::getNumResting() << " still rest";
        EXPECT_FALSE (MeterRefresh::isLookingAtRestingMeters());
        EXPECT_GT (history.momentaryHistory[(size_t) ((history.writeIndex + LoudnessHistoryComponent::historySize - 1)
                                                      % LoudnessHistoryComponent::historySize)],
                   -90.0f)
            << "the woken history records the signal";
    }
    EXPECT_EQ (MeterRefresh::getNumResting(), 0);
}

TEST_F (MetersFixture, ASineReadsItsLoudnessTruePeakAndRatio)
{
    // A 1 kHz sine at -20 dBFS on both channels: about -20 LUFS, true peak -20 dB.
    feed (analyzer, 5.0, [] (int n) { return sine (n, 1000.0, 0.1f); });
    analyzer.pollUIUpdate();

    LoudnessMeterComponent meter (analyzer);
    const auto r = meter.read();
    EXPECT_NEAR (r.momentary, -20.0f, 1.0f);
    EXPECT_NEAR (r.integrated, -20.0f, 1.0f);
    EXPECT_NEAR (r.heldTruePeakDb, -20.0f, 0.3f);

    const auto rows = LoudnessMeterComponent::rowsFor (r, -14.0f);
    EXPECT_TRUE (rows[0].text.endsWith (" LUFS"));
    EXPECT_EQ (rows[0].text, juce::String (r.momentary, 1) + " LUFS");
    EXPECT_TRUE (sameColour (rows[2].colour, getTheme().meterMid.withAlpha (0.85f))) << "6 LU under the -14 target";
    EXPECT_TRUE (sameColour (LoudnessMeterComponent::rowsFor (r, -20.0f)[2].colour, getTheme().meterLow)) << "inside a -20 band";

    const auto plr = LoudnessMeterComponent::plrRowFor (r);
    ASSERT_TRUE (plr.has_value());
    EXPECT_EQ (plr->label, "PLR");
    EXPECT_EQ (plr->text, juce::String (r.heldTruePeakDb - r.integrated, 1) + " LU");

    // The history and the radar record the reading and draw it.
    LoudnessHistoryComponent history (analyzer);
    LoudnessRadarComponent radar (analyzer);
    history.recordSample();
    history.recordSample();
    radar.recordSample();
    radar.recordSample();
    EXPECT_FALSE (LoudnessHistoryComponent::tracePath (history.momentaryHistory, history.writeIndex, history.wrapped, { 0, 0, 599, 120 }).isEmpty());
    EXPECT_FALSE (radar.tracePath ({ 0, 0, 200, 200 }).isEmpty());
}

TEST (LoudnessMeterColours, TargetBandRangeTruePeakAndRatio)
{
    ScopedLook look;
    const auto& t = getTheme();
    struct Case
    {
        float value;
        juce::Colour expected;
    };
    for (const auto& c : { Case { -11.9f, t.meterHigh }, Case { -12.0f, t.meterLow }, Case { -15.9f, t.meterLow },
                           Case { -16.0f, t.meterMid.withAlpha (0.85f) }, Case { -120.0f, t.meterMid.withAlpha (0.85f) } })
        EXPECT_TRUE (sameColour (LoudnessMeterComponent::colourForTarget (c.value, -14.0f), c.expected)) << c.value;

    LoudnessMeterComponent::Readings r;
    for (const auto& c : { Case { 12.0f, t.textPrimary }, Case { 12.1f, t.meterMid } })
    {
        r.range = c.value;
        EXPECT_TRUE (sameColour (LoudnessMeterComponent::rowsFor (r, -14.0f)[3].colour, c.expected)) << "LRA " << c.value;
    }
    for (const auto& c : { Case { -0.9f, t.meterHigh }, Case { -1.0f, t.meterMid }, Case { -3.0f, t.textPrimary } })
    {
        r.heldTruePeakDb = c.value;
        EXPECT_TRUE (sameColour (LoudnessMeterComponent::rowsFor (r, -14.0f)[4].colour, c.expected)) << "TP " << c.value;
    }

    r.integrated = -10.0f;
    for (const auto& c : { Case { -4.1f, t.meterHigh }, Case { -0.1f, t.meterMid }, Case { 0.0f, t.meterLow } })
    {
        r.heldTruePeakDb = c.value;
        const auto plr = LoudnessMeterComponent::plrRowFor (r);
        ASSERT_TRUE (plr.has_value());
        EXPECT_TRUE (sameColour (plr->colour, c.expected)) << "PLR " << plr->text;
    }
    r.integrated = -90.0f;
    EXPECT_FALSE (LoudnessMeterComponent::plrRowFor (r).has_value()) << "-90 is no reading";
}

TEST_F (MetersFixture, MeterGeometryAndTheRatioRowsRoom)
{
    LoudnessMeterComponent meter (analyzer);
    meter.setSize (160, 400);
    auto geo = meter.geometry();
    EXPECT_EQ (geo.bar, juce::Rectangle<float> (34.0f, 8.0f, 120.0f, 268.0f));
    EXPECT_FLOAT_EQ (geo.levelToY (0.0f), 8.0f);
    EXPECT_FLOAT_EQ (geo.levelToY (-60.0f), 276.0f);
    EXPECT_FLOAT_EQ (geo.levelToY (-90.0f), 276.0f);
    EXPECT_TRUE (geo.plrFits (400.0f));

    for (const auto& [height, fits] : { std::pair { 119, false }, std::pair { 120, true }, std::pair { 131, true } })
    {
        meter.setSize (160, height);
        geo = meter.geometry();
        EXPECT_EQ (geo.bar.getHeight(), juce::jmax (0.0f, (float) height - 132.0f));
        EXPECT_EQ (geo.plrFits ((float) height), fits) << height;
    }
}

TEST_F (MetersFixture, HistoryGrowsFromTheRightEdgeAndWraps)
{
    LoudnessHistoryComponent history (analyzer);
    const juce::Rectangle<float> area (10.0f, 0.0f, 599.0f, 60.0f);

    analyzer.momentaryLufs = -30.0f;
    for (int i = 0; i < 3; ++i)
        history.recordSample();
    auto path = LoudnessHistoryComponent::tracePath (history.momentaryHistory, history.writeIndex, history.wrapped, area);
    EXPECT_FLOAT_EQ (path.getBounds().getRight(), 609.0f) << "newest at the right edge";
    EXPECT_FLOAT_EQ (path.getBounds().getWidth(), 2.0f) << "w / 599 px per sample";
    EXPECT_FLOAT_EQ (path.getBounds().getY(), 30.0f);

    // A gap and a new sub-path after it.
    analyzer.momentaryLufs = -120.0f;
    history.recordSample();
    analyzer.momentaryLufs = -12.0f;
    history.recordSample();
    history.recordSample();
    path = LoudnessHistoryComponent::tracePath (history.momentaryHistory, history.writeIndex, history.wrapped, area);
    int subPaths = 0;
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            ++subPaths;
    EXPECT_EQ (subPaths, 2);

    for (int i = history.writeIndex; i < LoudnessHistoryComponent::historySize; ++i)
        history.recordSample();
    EXPECT_TRUE (history.wrapped);
    EXPECT_EQ (history.writeIndex, 0);
    path = LoudnessHistoryComponent::tracePath (history.momentaryHistory, history.writeIndex, history.wrapped, area);
    EXPECT_FLOAT_EQ (path.getBounds().getX(), 10.0f) << "a full ring spans the width";
}

TEST_F (MetersFixture, RadarNewestSampleIsAtTwelveOClockAndTheCircleCloses)
{
    LoudnessRadarComponent radar (analyzer);
    const juce::Rectangle<float> area (0.0f, 0.0f, 200.0f, 200.0f); // centre 100/100, outer radius 90
    EXPECT_FLOAT_EQ (LoudnessRadarComponent::levelToRadius (-42.0f, 90.0f), 0.0f);
    EXPECT_FLOAT_EQ (LoudnessRadarComponent::levelToRadius (-21.0f, 90.0f), 45.0f);
    EXPECT_FLOAT_EQ (LoudnessRadarComponent::levelToRadius (6.0f, 90.0f), 90.0f);

    analyzer.momentaryLufs = -30.0f;
    radar.recordSample();
    analyzer.momentaryLufs = -21.0f;
    radar.recordSample();
    const auto trace = radar.tracePath (area);
    juce::Path::Iterator it (trace);
    ASSERT_TRUE (it.next());
    EXPECT_NEAR (it.x1, 100.0f, 1.0e-3f);
    EXPECT_NEAR (it.y1, 55.0f, 1.0e-3f) << "the newest (-21 LUFS) is straight up at half radius";

    for (int i = 2; i < LoudnessRadarComponent::historySize; ++i)
        radar.recordSample();
    EXPECT_TRUE (radar.wrapped);
    const auto bounds = radar.tracePath (area).getBounds();
    EXPECT_NEAR (bounds.getWidth(), 90.0f, 1.0f) << "after 60 s the trace runs once around";
}

TEST_F (MetersFixture, CorrelationBandsFollowTheSignal)
{
    const auto& t = getTheme();
    EXPECT_TRUE (sameColour (CorrelationMeterComponent::indicatorColour (-0.21f), t.meterHigh));
    EXPECT_TRUE (sameColour (CorrelationMeterComponent::indicatorColour (-0.2f), t.meterMid));
    EXPECT_TRUE (sameColour (CorrelationMeterComponent::indicatorColour (0.19f), t.meterMid));
    EXPECT_TRUE (sameColour (CorrelationMeterComponent::indicatorColour (0.2f), t.meterLow));
    EXPECT_FLOAT_EQ (CorrelationMeterComponent::indicatorBounds (-1.0f, { 0, 0, 400, 28 }).getCentreX(), 200.0f - 180.0f);

    // Left = -right reads fully out of phase; the same sine on both sides, in phase.
    feed (analyzer, 1.0, [] (int n) { const auto [l, r] = sine (n, 440.0, 0.5f); return std::pair { l, -r }; });
    EXPECT_LT (analyzer.getCorrelation(), -0.9f);
    EXPECT_TRUE (sameColour (CorrelationMeterComponent::indicatorColour (analyzer.getCorrelation()), t.meterHigh));
    feed (analyzer, 3.0, [] (int n) { return sine (n, 440.0, 0.5f); });
    EXPECT_GT (analyzer.getCorrelation(), 0.9f);
    EXPECT_TRUE (sameColour (CorrelationMeterComponent::indicatorColour (analyzer.getCorrelation()), t.meterLow));
}

TEST_F (MetersFixture, GoniometerPutsMonoOnTheMidAxisAndOppositePolarityOnTheSide)
{
    const juce::Point<float> c (100.0f, 100.0f);
    EXPECT_EQ (GoniometerComponent::plotPoint (0.5f, 0.5f, c, 90.0f).x, 100.0f);
    EXPECT_NEAR (GoniometerComponent::plotPoint (1.0f, 1.0f, c, 90.0f).y, 100.0f - 1.41421f * 90.0f, 0.01f);
    EXPECT_EQ (GoniometerComponent::plotPoint (0.5f, -0.5f, c, 90.0f).y, 100.0f);

    GoniometerComponent scope (analyzer);
    scope.setSize (200, 200);
    {
        juce::Image image (juce::Image::ARGB, 200, 200, true);
        juce::Graphics g (image);
        scope.paint (g);
    }
    EXPECT_EQ (scope.goniometerSampleCount, 0) << "no pairs yet: frame and labels only";

    feed (analyzer, 0.5, [] (int n) { const auto [l, r] = sine (n, 440.0, 0.5f); return std::pair { l, -r }; });
    juce::Image image (juce::Image::ARGB, 200, 200, true);
    {
        juce::Graphics g (image);
        scope.paint (g);
    }
    ASSERT_GT (scope.goniometerSampleCount, 100);
    for (int i = 0; i < scope.goniometerSampleCount; ++i)
        EXPECT_NEAR (GoniometerComponent::plotPoint (scope.goniometerSamples[(size_t) (2 * i)], scope.goniometerSamples[(size_t) (2 * i + 1)], c, 90.0f).y,
                     100.0f, 1.0e-4f);
}

//==============================================================================
TEST_F (MetersFixture, SpectrumBallisticsPerMode)
{
    SpectrumAnalyzerComponent spectrum (analyzer);
    std::vector<float> up (SpectrumAnalyzerComponent::numBins, 1.0f), down (SpectrumAnalyzerComponent::numBins, 0.0f);
    struct Case
    {
        SpectrumAnalyzerComponent::SpeedMode mode;
        float rise, fall;
    };
    using Mode = SpectrumAnalyzerComponent::SpeedMode;
    for (const auto& c : { Case { Mode::Fast, 1.0f, 0.21f }, Case { Mode::Medium, 0.55f, 0.08f }, Case { Mode::Slow, 0.30f, 0.033f },
                           Case { Mode::Average, 0.0083f, 0.0083f } })
    {
        std::fill (spectrum.displayBins.begin(), spectrum.displayBins.end(), 0.0f);
        spectrum.setSpeedMode (c.mode);
        spectrum.applyBins (up.data(), (int) up.size());
        EXPECT_NEAR (spectrum.displayBins[10], c.rise, 1.0e-6f);
        spectrum.applyBins (down.data(), (int) down.size());
        EXPECT_NEAR (spectrum.displayBins[10], c.rise * (1.0f - c.fall), 1.0e-6f);
    }
    EXPECT_EQ (SpectrumAnalyzerComponent::ballistics ((Mode) 7), (std::pair { 1.0f, 1.0f }));

    // The peak hold follows the raw bins and decays slowly; switching it off clears it.
    spectrum.setPeakHoldVisible (true);
    spectrum.applyBins (up.data(), (int) up.size());
    spectrum.applyBins (down.data(), (int) down.size());
    EXPECT_NEAR (spectrum.peakHoldBins[10], 1.0f - 0.0055f, 1.0e-6f);
    spectrum.setPeakHoldVisible (false);
    EXPECT_EQ (spectrum.peakHoldBins[10], 0.0f);

    // Hold freezes a copy once; a second hold changes nothing.
    spectrum.displayBins[5] = 0.25f;
    spectrum.setHold (true);
    spectrum.displayBins[5] = 0.5f;
    spectrum.setHold (true);
    EXPECT_EQ (spectrum.frozenBins[5], 0.25f);
}

TEST_F (MetersFixture, SpectrumTracksASinePeakAndLabelsIt)
{
    feed (analyzer, 0.5, [] (int n) { return sine (n, 1000.0, 0.5f); });
    SpectrumAnalyzerComponent spectrum (analyzer);
    for (int i = 0; i < 10; ++i)
        spectrum.updateDisplayBins();

    const auto labels = spectrum.labelledPeaks();
    ASSERT_FALSE (labels.empty());
    EXPECT_NEAR (labels.front().frequency, 1000.0, 25.0);
    EXPECT_EQ (SpectrumAnalyzerComponent::peakLabelText (labels.front().frequency), "B5  1.0 kHz");

    // A peak that stops matching goes after 90 ticks.
    std::vector<float> silence (SpectrumAnalyzerComponent::numBins, 0.0f);
    std::fill (spectrum.displayBins.begin(), spectrum.displayBins.end(), 0.0f);
    for (int i = 0; i < 89; ++i)
        spectrum.applyBins (silence.data(), (int) silence.size());
    EXPECT_FALSE (spectrum.trackedPeaks.empty());
    spectrum.applyBins (silence.data(), (int) silence.size());
    EXPECT_TRUE (spectrum.trackedPeaks.empty());
}

TEST_F (MetersFixture, SpectrumPeakTrackingAndLabelSelection)
{
    SpectrumAnalyzerComponent spectrum (analyzer);
    auto peaksFor = [&spectrum] (std::initializer_list<int> binsAt)
    {
        spectrum.trackedPeaks.clear();
        std::fill (spectrum.displayBins.begin(), spectrum.displayBins.end(), 0.0f);
        std::vector<float> raw (SpectrumAnalyzerComponent::numBins, 0.0f);
        for (auto j : binsAt)
            raw[(size_t) j] = 0.5f;
        spectrum.applyBins (raw.data(), (int) raw.size());
        return spectrum.trackedPeaks.size();
    };
    EXPECT_EQ (peaksFor ({ 100, 106 }), 1u) << "a semitone apart: one peak";
    EXPECT_EQ (peaksFor ({ 100, 150 }), 2u) << "a fifth apart: two peaks";
    EXPECT_EQ (peaksFor ({ 0, 1023 }), 0u) << "edge bins are never candidates";

    spectrum.trackedPeaks = { { 1000.0, -10.0f, 90 }, { 1100.0, -12.0f, 90 }, { 3000.0, -20.0f, 90 }, { 200.0, -30.0f, 90 },
                              { 5000.0, -31.0f, 90 }, { 8000.0, -32.0f, 90 }, { 12000.0, -40.0f, 90 } };
    const auto labels = spectrum.labelledPeaks();
    ASSERT_EQ (labels.size(), 5u);
    EXPECT_EQ (labels[0].frequency, 1000.0);
    EXPECT_EQ (labels[1].frequency, 3000.0) << "1100 Hz is too close to 1000 Hz to be labelled";
    EXPECT_EQ (labels[4].frequency, 8000.0) << "at most five";

    struct Text
    {
        double hz;
        const char* expected;
    };
    for (const auto& c : { Text { 440.0, "440 Hz" }, Text { 999.4, "999 Hz" }, Text { 1000.0, "1.0 kHz" }, Text { 12345.0, "12.345 kHz" },
                           Text { 15000.0, "15 kHz" } })
        EXPECT_EQ (SpectrumAnalyzerComponent::formatFrequency (c.hz), c.expected);
    EXPECT_EQ (SpectrumAnalyzerComponent::noteNameFor (440.0), "A4");
    EXPECT_EQ (SpectrumAnalyzerComponent::noteNameFor (261.63), "C4");
    EXPECT_EQ (SpectrumAnalyzerComponent::noteNameFor (27.5), "A0");
}

TEST (SpectrumRange, TheKeyStripFollowsTheSampleRateAndKeepsItsImageWhenTooNarrow)
{
    ScopedLook look;
    analysis::MasterAnalyzer analyzer;
    analyzer.prepare (44100.0);
    SpectrumAnalyzerComponent spectrum (analyzer);
    spectrum.setSize (600, 240);
    auto paint = [&spectrum]
    {
        juce::Image image (juce::Image::RGB, juce::jmax (1, spectrum.getWidth()), 240, true);
        juce::Graphics g (image);
        spectrum.paint (g);
    };
    paint();
    EXPECT_EQ (spectrum.maxFrequency, 20000.0);
    EXPECT_EQ (spectrum.keyboardImageWidth, 600 - 32);
    EXPECT_EQ (spectrum.keyboardImageMaxHz, 20000.0);

    analyzer.prepare (32000.0);
    paint();
    EXPECT_EQ (spectrum.maxFrequency, 16000.0);
    EXPECT_EQ (spectrum.keyboardImageMaxHz, 16000.0) << "redrawn for the new range";

    spectrum.setSize (32, 240);
    paint();
    EXPECT_EQ (spectrum.keyboardImageWidth, 568) << "a plot narrower than 1 px keeps the old strip";
}

//==============================================================================
struct MasterMetersFixture : public ::testing::Test
{
    ScopedLook look;
    AudioEngine engine;
};

TEST_F (MasterMetersFixture, ToolbarColumnsAndTheScopeRow)
{
    MasterMetersComponent meters (engine);
    EXPECT_EQ (meters.getWidth(), 720);
    EXPECT_EQ (meters.radarButton.getBounds(), juce::Rectangle<int> (534, 6, 64, 28)) << "inline: the toolbar ends with Radar";
    EXPECT_FALSE (meters.pinButton.isVisible());

    bool pinned = false;
    meters.setPinToggleHandler ([&pinned] (bool on) { pinned = on; });
    EXPECT_TRUE (meters.pinButton.isVisible());
    EXPECT_EQ (meters.pinButton.getBounds(), juce::Rectangle<int> (604, 6, 54, 28));
    meters.setPinned (true);
    EXPECT_TRUE (meters.pinButton.getToggleState());
    EXPECT_FALSE (pinned) << "setPinned does not call the handler";
    meters.setPinToggleHandler ({});
    EXPECT_FALSE (meters.pinButton.isVisible());

    for (const auto& [width, column] : { std::pair { 651, 160 }, std::pair { 652, 160 }, std::pair { 800, 197 }, std::pair { 812, 200 },
                                         std::pair { 1400, 200 } })
    {
        meters.setSize (width, 460);
        EXPECT_EQ (meters.loudnessMeter.getWidth(), column) << width;
    }

    meters.setSize (720, 200);
    EXPECT_EQ (meters.goniometer.getBounds(), meters.loudnessRadar.getBounds());
    EXPECT_EQ (meters.goniometer.getWidth(), 120) << "a low bottom row still gets a 120 px scope";
    EXPECT_EQ (meters.goniometer.getHeight(), 49);
    EXPECT_EQ (meters.goniometer.getRight(), 714);
    EXPECT_EQ (meters.loudnessHistory.getRight(), meters.goniometer.getX() - 6);
    EXPECT_EQ (meters.correlationMeter.getHeight(), 28);
    EXPECT_EQ (meters.spectrum.getHeight(), 67);
}

TEST_F (MasterMetersFixture, ControlsReachTheReadouts)
{
    MasterMetersComponent meters (engine);
    meters.targetBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (meters.loudnessMeter.targetLufs, -23.0f);
    EXPECT_EQ (meters.loudnessHistory.targetLufs, -23.0f);
    EXPECT_EQ (meters.loudnessRadar.targetLufs, -23.0f);
    EXPECT_EQ (MasterMetersComponent::targetForItemId (0), -14.0f);
    EXPECT_EQ (MasterMetersComponent::targetForItemId (4), -9.0f);

    meters.speedBox.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (meters.spectrum.speedMode, SpectrumAnalyzerComponent::SpeedMode::Average);
    meters.holdButton.triggerClick();
    meters.peakButton.triggerClick();
    kavrodaw::test::pumpFor (10);
    EXPECT_TRUE (meters.spectrum.hold);
    EXPECT_TRUE (meters.spectrum.peakHoldVisible);

    meters.radarButton.triggerClick();
    kavrodaw::test::pumpFor (10);
    EXPECT_TRUE (meters.loudnessRadar.isVisible());
    EXPECT_FALSE (meters.goniometer.isVisible());
    EXPECT_EQ (meters.radarButton.getButtonText(), "Gonio");
    const auto recordedBefore = meters.loudnessRadar.writeIndex;
    meters.radarButton.triggerClick();
    kavrodaw::test::pumpFor (10);
    EXPECT_TRUE (meters.goniometer.isVisible());
    EXPECT_FALSE (meters.loudnessRadar.isVisible());
    EXPECT_EQ (meters.radarButton.getButtonText(), "Radar");
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return meters.loudnessRadar.writeIndex > recordedBefore; }))
        << "the radar kept recording while hidden";
}

TEST_F (MasterMetersFixture, ResetClearsLoudnessAndPeaksButNotTheRings)
{
    auto& analyzer = engine.getMasterAnalyzer();
    const analysis::MasterAnalyzer::ScopedReader shown (analyzer, analysis::MasterAnalyzer::Reading::truePeak);
    analyzer.prepare (rate);
    feed (analyzer, 4.0, [] (int n) { return sine (n, 1000.0, 0.5f); });
    analyzer.pollUIUpdate();
    MasterMetersComponent meters (engine);
    meters.loudnessHistory.recordSample();
    ASSERT_GT (analyzer.getIntegratedLufs(), -90.0f);
    ASSERT_GT (analyzer.getTruePeakMax (0), 0.4f);

    meters.resetButton.triggerClick();
    kavrodaw::test::pumpFor (10);
    EXPECT_LE (analyzer.getIntegratedLufs(), -90.0f);
    EXPECT_LE (analyzer.getMomentaryLufs(), -90.0f);
    EXPECT_EQ (analyzer.getTruePeakMax (0), 0.0f);
    EXPECT_EQ (analyzer.getLoudnessRange(), 0.0f);
    EXPECT_GT (meters.loudnessHistory.momentaryHistory[0], -90.0f) << "the history keeps its samples";
}

TEST_F (MasterMetersFixture, WindowPinsAndStaysOpenWithoutACloseHandler)
{
    MasterMetersWindow window (engine);
    EXPECT_TRUE (window.isVisible());
    EXPECT_EQ (window.getName(), "Master Meters");
    auto* meters = window.getMeters();
    ASSERT_NE (meters, nullptr);
    ASSERT_TRUE (meters->pinButton.isVisible());

    meters->pinButton.triggerClick();
    kavrodaw::test::pumpFor (10);
    EXPECT_TRUE (window.isAlwaysOnTop());
    meters->pinButton.triggerClick();
    kavrodaw::test::pumpFor (10);
    EXPECT_FALSE (window.isAlwaysOnTop());
    meters->setPinned (true);
    EXPECT_FALSE (window.isAlwaysOnTop()) << "setPinned shows the toggle only";

    window.closeButtonPressed();
    kavrodaw::test::pumpFor (10);
    EXPECT_TRUE (window.isVisible());
}

/** The master meters over a few seconds of a stereo mix, captured to a PNG. */
TEST_F (MasterMetersFixture, Screenshot)
{
    // Off screen the meters are not showing, so the picture asks for what they draw.
    auto& analyzer = engine.getMasterAnalyzer();
    const analysis::MasterAnalyzer::ScopedReader truePeak (analyzer, analysis::MasterAnalyzer::Reading::truePeak);
    const analysis::MasterAnalyzer::ScopedReader spectrum (analyzer, analysis::MasterAnalyzer::Reading::spectrum);
    analyzer.prepare (rate);
    MasterMetersComponent meters (engine);
    meters.setSize (900, 480);
    meters.peakButton.triggerClick();
    kavrodaw::test::pumpFor (10);

    juce::Random random (7);
    auto mix = [&random] (int n)
    {
        const auto t = n / rate;
        const auto swell = 0.6f + 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 0.25 * t);
        const auto tone = 0.22f * (float) std::sin (juce::MathConstants<double>::twoPi * 110.0 * t)
                          + 0.12f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * t)
                          + 0.06f * (float) std::sin (juce::MathConstants<double>::twoPi * 2637.0 * t);
        const auto noise = 0.04f * (random.nextFloat() * 2.0f - 1.0f);
        return std::pair { swell * (tone + noise), swell * (0.8f * tone - noise) };
    };
    int offset = 0;
    for (int step = 0; step < 200; ++step)
    {
        feed (analyzer, 0.05, mix, offset);
        offset += (int) (0.05 * rate);
        analyzer.pollUIUpdate();
        meters.loudnessHistory.recordSample();
        meters.loudnessRadar.recordSample();
        meters.spectrum.updateDisplayBins();
    }
    meters.spectrum.mouseInside = true;
    meters.spectrum.mouseX = meters.spectrum.getWidth() / 3;

    const auto shot = captureToPngEx (&meters, shotsFolder().getChildFile ("master-meters.png"), false, 0, 0, CaptureStrategy::backbuffer);
    ASSERT_TRUE (shot.result.wasOk()) << shot.result.getErrorMessage();
    EXPECT_GT (distinctColours (shot.image, meters.spectrum.getBounds()), 50);
    EXPECT_GT (distinctColours (shot.image, meters.loudnessMeter.getBounds()), 20);

    meters.radarButton.triggerClick();
    kavrodaw::test::pumpFor (10);
    const auto radarShot = captureToPngEx (&meters, shotsFolder().getChildFile ("master-meters-radar.png"), false, 0, 0, CaptureStrategy::backbuffer);
    ASSERT_TRUE (radarShot.result.wasOk());
    EXPECT_GT (distinctColours (radarShot.image, meters.loudnessRadar.getBounds()), 20);
}
} // namespace
