#include "UiTestHelpers.h"

#include "support/MessagePump.h"
#include "ui/LevelMeterComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kavrodaw::ui
{
namespace
{
/** A meter on the desktop that counts its paints. */
struct CountingMeter : LevelMeterComponent
{
    CountingMeter()
    {
        // Away from the corner where other tests' windows open on a shared display.
        setBounds (1200, 560, 30, 120);
        addToDesktop (0);
        setVisible (true);
    }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        LevelMeterComponent::paint (g);
    }

    int paints = 0;
};

/** Lets pending paints arrive, runs an action, and reports whether it caused a paint:
    the paint is waited for, as a busy window system paints late. */
template <typename Action>
bool repaints (CountingMeter& meter, Action&& action)
{
    kavrodaw::test::pumpFor (150);
    const auto before = meter.paints;
    action();
    return kavrodaw::test::pumpUntil ([&] { return meter.paints > before; });
}

/** Lets pending paints arrive, runs an action, and reports whether no paint came of it
    within the next 150 ms. */
template <typename Action>
bool leftUnpaintedOnce (CountingMeter& meter, Action&& action)
{
    kavrodaw::test::pumpFor (150);
    const auto before = meter.paints;
    action();
    kavrodaw::test::pumpFor (150);
    return meter.paints == before;
}

/** True when the action, repeated, once leaves the meter unpainted. Another test's window
    appearing over this one on a shared display can expose it at any moment, so one quiet
    try out of three shows that the action itself asks for no paint; an action that does
    repaints every time. */
template <typename Action>
bool leavesUnpainted (CountingMeter& meter, Action&& action)
{
    for (int attempt = 0; attempt < 3; ++attempt)
        if (leftUnpaintedOnce (meter, action))
            return true;

    return false;
}
} // namespace

TEST (LevelMeterComponent, LevelsRiseByAFractionOfTheGapAndFallByAOnePoleRelease)
{
    test::ScopedTheme theme ("dark", 1.0f);
    LevelMeterComponent meter;
    meter.setSize (20, 100);

    for (const auto expected : { 0.35f, 0.5775f, 0.725375f })
    {
        meter.setLevels (1.0f, 0.0f, 1.0f, 0.0f);
        EXPECT_NEAR (meter.getPeakL(), expected, 1.0e-5f);
        EXPECT_NEAR (meter.getRmsL(), expected, 1.0e-5f);
        EXPECT_FLOAT_EQ (meter.getPeakR(), 0.0f);
    }

    const auto top = meter.getPeakL();
    meter.setLevels (0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR (meter.getPeakL(), top * 0.86f, 1.0e-6f);
    meter.setLevels (0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR (meter.getPeakL(), top * 0.86f * 0.86f, 1.0e-6f);
}

TEST (LevelMeterComponent, PeakHoldLastsThirtyUpdatesThenDecays)
{
    test::ScopedTheme theme ("dark", 1.0f);
    LevelMeterComponent meter;
    meter.setSize (20, 100);

    meter.setLevels (0.5f, 0.25f, 0.0f, 0.0f);
    for (int i = 0; i < LevelMeterComponent::holdUpdates; ++i)
    {
        meter.setLevels (0.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_FLOAT_EQ (meter.getHoldL(), 0.5f) << "update " << i;
    }

    meter.setLevels (0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (meter.getHoldL(), 0.5f * 0.92f);
    EXPECT_FLOAT_EQ (meter.getHoldR(), 0.25f * 0.92f);
    meter.setLevels (0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (meter.getHoldL(), 0.5f * 0.92f * 0.92f);

    // A new peak at or above the hold level takes it over and restarts the count.
    meter.setLevels (0.6f, 0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (meter.getHoldL(), 0.6f);
}

TEST (LevelMeterComponent, TheScaleRunsFromMinusSixtyToPlusSixDecibels)
{
    test::ScopedTheme theme ("dark", 1.0f);
    LevelMeterComponent meter;

    struct Case { float level; int pixels; };
    const Case cases[] = {
        { 1.0f, 600 }, { 2.0f, 660 }, { 10.0f, 660 }, { 0.001f, 0 }, { 0.0001f, 0 }, { 0.0f, 0 }, { -1.0f, 0 },
        { 0.5f, (int) (660.0f * (20.0f * std::log10 (0.5f) + 60.0f) / 66.0f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        EXPECT_EQ (meter.levelToPixels (c.level, 660), c.pixels);
    }

    const auto& t = theme.get();
    EXPECT_EQ (meter.meterColorAt (0.3f), t.meterLow);
    EXPECT_EQ (meter.meterColorAt (0.95f), t.meterHigh);
    EXPECT_TRUE (test::pixelIs (test::makeCanvas (1, 1, meter.meterColorAt (0.75f)), 0, 0, t.meterMid, 2));
}

TEST (LevelMeterComponent, TheReadoutShowsMinusInfinityOrDecibels)
{
    struct Case { float level; const char* text; };
    const Case cases[] = { { 0.0f, "-inf" }, { 1.0e-5f, "-inf" }, { -3.0f, "-inf" }, { 1.0f, "0.0" },
                           { 0.5f, "-6.0" }, { 2.0f, "6.0" } };

    for (const auto& c : cases)
        EXPECT_EQ (LevelMeterComponent::formatDb (c.level), c.text) << c.level;

    EXPECT_TRUE (LevelMeterComponent::formatDb (0.01f).startsWith ("-4")); // -40 dB, no fixed decimals
}

TEST (LevelMeterComponent, RepaintsWhatItShowsChangesAndNothingOnceSettled)
{
    test::ScopedTheme theme ("dark", 1.0f);
    CountingMeter meter;
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return meter.paints > 0; }));

    EXPECT_TRUE (leavesUnpainted (meter, [&] { meter.setLevels (0.0f, 0.0f, 0.0f, 0.0f); }));
    EXPECT_TRUE (repaints (meter, [&] { meter.setLevels (1.0f, 1.0f, 0.5f, 0.5f); }));
    EXPECT_TRUE (leavesUnpainted (meter, [&] { meter.setSticky (0.0f, 0.0f, false, false); }));
    EXPECT_TRUE (repaints (meter, [&] { meter.setSticky (0.0f, 0.0f, true, false); }));

    // The bars fall to nothing before the hold line does: the falling line and the
    // readout's falling figure are still drawn as they move.
    const auto area = meter.getHeight() - 4;
    while (meter.levelToPixels (meter.getPeakL(), area) > 0 || meter.levelToPixels (meter.getRmsL(), area) > 0)
        meter.setLevels (0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_GT (meter.levelToPixels (meter.getHoldL(), area), 1);
    while (meter.getHoldL() == 1.0f)
        meter.setLevels (0.0f, 0.0f, 0.0f, 0.0f); // the hold's count runs out
    const auto heldAt = meter.levelToPixels (meter.getHoldL(), area);
    EXPECT_TRUE (repaints (meter, [&]
    {
        while (meter.levelToPixels (meter.getHoldL(), area) == heldAt)
            meter.setLevels (0.0f, 0.0f, 0.0f, 0.0f);
    }));

    // Settled, with the hold line gone and the readout at "-inf", silence costs nothing.
    for (int i = 0; i < 300; ++i)
        meter.setLevels (0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ (meter.levelToPixels (meter.getHoldL(), area), 0);
    ASSERT_EQ (LevelMeterComponent::formatDb (meter.getPeakL()), "-inf");
    EXPECT_TRUE (leavesUnpainted (meter, [&] { meter.setLevels (0.0f, 0.0f, 0.0f, 0.0f); }));

    // Turning off a part that shows something repaints; turning it off again does not.
    meter.setSticky (0.0f, 0.0f, true, true);
    EXPECT_TRUE (repaints (meter, [&] { meter.setShowClipIndicators (false); }));
    EXPECT_TRUE (leavesUnpainted (meter, [&] { meter.setShowClipIndicators (false); }));
}

TEST (LevelMeterComponent, TheReadoutIsRedrawnAsTheLevelFallsAfterItsMaximumIsReset)
{
    test::ScopedTheme theme ("dark", 1.0f);
    CountingMeter meter;
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return meter.paints > 0; }));

    // A level too low for the bars to show, its latched maximum reset, then silence: the
    // readout's figure falls although no bar moves.
    meter.setLevels (0.002f, 0.002f, 0.0f, 0.0f);
    meter.setSticky (0.0f, 0.0f, false, false);
    const auto area = meter.getHeight() - 4;
    ASSERT_EQ (meter.levelToPixels (meter.getPeakL(), area), 0);
    ASSERT_NE (LevelMeterComponent::formatDb (meter.getPeakL()), "-inf");
    EXPECT_TRUE (repaints (meter, [&] { meter.setLevels (0.0f, 0.0f, 0.0f, 0.0f); }));
}

TEST (LevelMeterComponent, APlainClickClearsTheHoldAndAPopupClickDoesNot)
{
    test::ScopedTheme theme ("dark", 1.0f);
    LevelMeterComponent meter;
    meter.setSize (20, 100);

    int clicks = 0;
    juce::Point<int> menuAt;
    meter.onContextMenu = [&] (juce::Point<int> p) { menuAt = p; };

    meter.setLevels (0.8f, 0.8f, 0.0f, 0.0f);
    meter.mouseUp (test::mouseAt (meter, { 5.0f, 40.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FLOAT_EQ (meter.getHoldL(), 0.8f);
    EXPECT_EQ (menuAt, juce::Point<int> (5, 40));

    meter.mouseUp (test::mouseAt (meter, { 5.0f, 40.0f })); // no onClick set: still clears
    EXPECT_FLOAT_EQ (meter.getHoldL(), 0.0f);

    meter.onClick = [&] { ++clicks; };
    meter.setLevels (0.8f, 0.8f, 0.0f, 0.0f);
    meter.mouseUp (test::mouseAt (meter, { 5.0f, 40.0f }));
    EXPECT_EQ (clicks, 1);
    EXPECT_FLOAT_EQ (meter.getHoldR(), 0.0f);
}

TEST (LevelMeterComponent, PaintsClipIndicatorsHoldLinesAndTheReadoutInThemeColours)
{
    for (const auto* name : test::themeNames)
    {
        for (const auto scale : test::paintScales)
        {
            SCOPED_TRACE (juce::String (name) + " at " + juce::String (scale));
            test::ScopedTheme theme (name, scale);
            const auto& t = theme.get();

            LevelMeterComponent meter;
            meter.setBounds (0, 0, 22, 120);
            meter.setSticky (1.2f, 0.0f, true, false);
            meter.setLevels (0.5f, 0.0f, 0.0f, 0.0f);

            const auto image = test::paintComponent (meter);
            const int bw = (22 - 2) / 2;

            // Left clip strip lit; right strip dim.
            EXPECT_TRUE (test::pixelIs (image, 1 + bw / 2, 2, t.meterHigh));
            EXPECT_FALSE (test::pixelIs (image, bw + 3 + bw / 2, 2, t.meterHigh, 20));

            // The hold line of the left bar, in the colour of its height.
            const int k = meter.levelToPixels (0.5f, 116);
            const auto lineY = 2 + 116 - k;
            EXPECT_TRUE (test::pixelIs (image, 1 + bw / 2, lineY, meter.meterColorAt ((float) k / 116.0f)));

            // Too small to paint at all.
            LevelMeterComponent tiny;
            tiny.setBounds (0, 0, 3, 40);
            EXPECT_TRUE (test::pixelIs (test::paintComponent (tiny), 1, 20, juce::Colours::black, 0));
        }
    }
}

// Meters of one size and theme share what they draw once: each still draws what a new meter
// of its own size and theme draws, after one of them is resized or the theme changes.
TEST (LevelMeterComponent, MetersSharingTheirLayersEachDrawTheirOwnSizeAndTheme)
{
    auto samePixels = [] (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    auto asNew = [&samePixels] (LevelMeterComponent& meter)
    {
        LevelMeterComponent fresh;
        fresh.setBounds (meter.getBounds());
        fresh.setLevels (0.6f, 0.3f, 0.4f, 0.2f);
        return samePixels (test::paintComponent (meter), test::paintComponent (fresh));
    };

    std::vector<std::unique_ptr<LevelMeterComponent>> meters;
    for (int i = 0; i < 3; ++i)
    {
        meters.push_back (std::make_unique<LevelMeterComponent>());
        meters.back()->setBounds (0, 0, 22, 200);
        meters.back()->setLevels (0.6f, 0.3f, 0.4f, 0.2f);
    }
    for (auto& m : meters)
        EXPECT_TRUE (asNew (*m));

    meters[1]->setSize (20, 140);
    EXPECT_TRUE (asNew (*meters[0]));
    EXPECT_TRUE (asNew (*meters[1]));
    EXPECT_TRUE (asNew (*meters[2]));

    for (const auto* name : test::themeNames)
    {
        SCOPED_TRACE (name);
        test::ScopedTheme theme (name, 1.0f);
        for (auto& m : meters)
            EXPECT_TRUE (asNew (*m));
    }
}
} // namespace kavrodaw::ui
