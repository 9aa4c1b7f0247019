#include "UiTestHelpers.h"

#include "ui/PaintHelpers.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
const auto paintCanvas = juce::Colour (0xff000000);
} // namespace

TEST (PaintHelpers, ListRowsTakeTheFirstMatchingState)
{
    test::forEachThemeAndScale ([] (const Theme& t)
    {
        struct Case { bool selected, hovered, alternate; juce::Colour expected; };
        const Case cases[] = {
            { true, true, true, test::over (paintCanvas, t.accent.withAlpha (0.18f)) },
            { false, true, true, t.hoverBackground },
            { false, false, true, test::over (paintCanvas, t.controlBackground.withAlpha (0.35f)) },
            { false, false, false, paintCanvas },
        };

        for (const auto& c : cases)
        {
            const auto image = test::drawInto (50, 20, [&] (juce::Graphics& g)
            {
                PaintHelpers::drawListRow (g, { 0, 0, 50, 20 }, c.selected, c.hovered, c.alternate, t);
            });
            EXPECT_TRUE (test::pixelIs (image, 25, 10, c.expected));
        }
    });
}

TEST (PaintHelpers, CardsDrawAnAccentStripOnlyOnAKnownEdgeWithAColour)
{
    test::forEachThemeAndScale ([] (const Theme& t)
    {
        struct Case { int edge; juce::Colour colour; bool leftStrip; bool topStrip; };
        const Case cases[] = {
            { 1, juce::Colours::red, true, false },
            { 2, juce::Colours::red, false, true },
            { 1, juce::Colours::transparentBlack, false, false },
            { 3, juce::Colours::red, false, false },
        };

        for (const auto& c : cases)
        {
            CardStyle style;
            style.shadow.radius = 0;
            style.accentEdge = c.edge;
            style.accentColour = c.colour;

            const auto image = test::drawInto (120, 80, [&] (juce::Graphics& g)
            {
                PaintHelpers::drawCard (g, { 10.0f, 10.0f, 100.0f, 60.0f }, t, style);
            });
            EXPECT_EQ (test::pixelIs (image, 11, 40, juce::Colours::red), c.leftStrip) << c.edge;
            EXPECT_EQ (test::pixelIs (image, 60, 11, juce::Colours::red), c.topStrip) << c.edge;
        }
    });
}

TEST (PaintHelpers, GlowCardsAddARingOnlyAboveTheThreshold)
{
    test::ScopedTheme theme ("dark", 1.0f);
    CardStyle style;
    style.shadow.radius = 0;

    const auto ringPixel = [&] (float intensity)
    {
        return test::drawInto (120, 80, [&] (juce::Graphics& g)
        {
            PaintHelpers::drawGlowCard (g, { 10.0f, 10.0f, 100.0f, 60.0f }, theme.get(), juce::Colours::red, intensity, style);
        }).getPixelAt (60, 10);
    };

    EXPECT_EQ (ringPixel (0.01f), ringPixel (0.0f));
    EXPECT_GT (ringPixel (0.5f).getRed(), ringPixel (0.0f).getRed() + 40);
}

TEST (PaintHelpers, StatusStripsAreThreeScaledPixelsHighWhateverTheBounds)
{
    test::forEachThemeAndScale ([] (const Theme& t)
    {
        const auto height = (int) (3.0f * t.uiScale);
        const auto image = test::drawInto (100, 20, [&] (juce::Graphics& g)
        {
            PaintHelpers::drawStatusStrip (g, { 0.0f, 5.0f, 100.0f, 1.0f }, juce::Colours::white, 1.0f, t);
        });

        EXPECT_TRUE (test::pixelIs (image, 80, 5 + height - 1, test::over (paintCanvas, juce::Colours::white.withAlpha (0.7f))));
        EXPECT_TRUE (test::pixelIs (image, 80, 5 + height, paintCanvas, 0));
        EXPECT_TRUE (test::pixelIs (image, 0, 5, paintCanvas, 4)); // fades in from the left edge

        const auto faint = test::drawInto (100, 20, [&] (juce::Graphics& g)
        {
            PaintHelpers::drawStatusStrip (g, { 0.0f, 5.0f, 100.0f, 1.0f }, juce::Colours::white, 0.009f, t);
        });
        EXPECT_TRUE (test::pixelIs (faint, 80, 5, paintCanvas, 0));
    });
}

TEST (PaintHelpers, GradientBarsClampTheirValue)
{
    test::forEachThemeAndScale ([] (const Theme& t)
    {
        PaintHelpers::GradientBarStyle style;
        style.startColour = juce::Colours::red;
        style.endColour = juce::Colours::blue;
        style.gloss = false;
        style.cornerRadius = 0.0f;

        struct Case { float value; bool filledAtLeft; bool filledAtRight; };
        for (const auto& c : { Case { -0.2f, false, false }, Case { 0.004f, false, false }, Case { 0.5f, true, false },
                               Case { 1.5f, true, true } })
        {
            SCOPED_TRACE (c.value);
            const auto image = test::drawInto (200, 10, [&] (juce::Graphics& g)
            {
                PaintHelpers::drawGradientBar (g, { 0.0f, 0.0f, 200.0f, 10.0f }, c.value, style, t);
            });
            EXPECT_EQ (! test::pixelIs (image, 2, 5, t.insetBackground), c.filledAtLeft);
            EXPECT_EQ (! test::pixelIs (image, 197, 5, t.insetBackground), c.filledAtRight);

            // The gradient spans the filled part: a full bar ends in the end colour.
            if (c.filledAtRight)
            {
                EXPECT_TRUE (test::pixelIs (image, 199, 5, juce::Colours::blue, 6));
            }
        }
    });
}

TEST (PaintHelpers, DotsAndTimersDrawNothingForEmptyInput)
{
    test::ScopedTheme theme ("dark", 1.0f);
    const auto& t = theme.get();

    const auto untouched = [] (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) != paintCanvas)
                    return false;
        return true;
    };

    EXPECT_TRUE (untouched (test::drawInto (100, 40, [&] (juce::Graphics& g) { PaintHelpers::drawBouncingDots (g, { 0, 0, 100, 40 }, 0.0f, juce::Colours::white, t, 0); })));
    EXPECT_TRUE (untouched (test::drawInto (100, 40, [&] (juce::Graphics& g) { PaintHelpers::drawProgressDots (g, { 0, 0, 100, 40 }, 0, 0, 0.0f, t); })));

    // One bouncing dot at phase 0 sits at the centre.
    const auto one = test::drawInto (100, 40, [&] (juce::Graphics& g) { PaintHelpers::drawBouncingDots (g, { 0, 0, 100, 40 }, 0.0f, juce::Colours::white, t, 1); });
    EXPECT_GT (one.getPixelAt (50, 20).getBrightness(), 0.5f);
    EXPECT_LT (one.getPixelAt (30, 20).getBrightness(), 0.1f);
}

TEST (PaintHelpers, CountdownsPrintMinutesAndSecondsAndColourByTimeLeft)
{
    EXPECT_EQ (PaintHelpers::formatCountdown (125), "2:05");
    EXPECT_EQ (PaintHelpers::formatCountdown (7), "0:07");
    EXPECT_EQ (PaintHelpers::formatCountdown (0), "0:00");

    test::ScopedTheme theme ("dark", 1.0f);
    PaintHelpers::CircularTimerStyle style;
    style.radius = 40.0f;
    style.strokeWidth = 6.0f;

    // With no total the ring is in the error colour and has no progress arc.
    const auto image = test::drawInto (160, 160, [&] (juce::Graphics& g)
    {
        PaintHelpers::drawCircularTimer (g, { 0, 0, 160, 160 }, 30, 0, 0.0f, theme.get(), style);
    });
    const auto arcPoint = image.getPixelAt (80 - 40, 80 - 6); // 9 o'clock on the ring
    EXPECT_LT (arcPoint.getBrightness(), 0.35f);
}

TEST (PaintHelpers, MeasuredTextIsNeverShorterThanTheFont)
{
    const juce::Font font (14.0f);
    EXPECT_EQ (PaintHelpers::measureTextHeight (font, {}, 200), 0);
    EXPECT_EQ (PaintHelpers::measureTextHeight (font, "word", 0), 0);
    EXPECT_GE (PaintHelpers::measureTextHeight (font, "word", 200), 14);

    const auto oneLine = PaintHelpers::measureTextHeight (font, "many words in a row", 1000);
    const auto wrapped = PaintHelpers::measureTextHeight (font, "many words in a row", 40);
    EXPECT_GT (wrapped, 2 * oneLine);
}
} // namespace kavrodaw::ui
