#include "ui/Spinner.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavrodaw::test
{
namespace
{
    const juce::Colour arc (0xffff0000), track (0xff0000ff);

    juce::Image paintSpinner (juce::Rectangle<float> area, float phase, double progress, int size = 200)
    {
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        ui::Spinner::paintInto (g, area, phase, arc, track, progress);
        return image;
    }

    /** The pixel at an angle (clockwise from 12 o'clock) and a distance from the centre. */
    juce::Colour at (const juce::Image& image, juce::Point<float> centre, float angle, float radius)
    {
        return image.getPixelAt ((int) std::round (centre.x + radius * std::sin (angle)),
                                 (int) std::round (centre.y - radius * std::cos (angle)));
    }

    bool isEmpty (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;
        return true;
    }
} // namespace

TEST (Spinner, TooSmallAnAreaDrawsNothing)
{
    EXPECT_TRUE (isEmpty (paintSpinner ({ 10.0f, 10.0f, 2.0f, 2.0f }, 0.0f, 0.5, 32)));
    EXPECT_TRUE (isEmpty (paintSpinner ({ 10.0f, 10.0f, 3.0f, 3.0f }, 0.0f, -1.0, 32)));
    EXPECT_FALSE (isEmpty (paintSpinner ({ 4.0f, 4.0f, 24.0f, 24.0f }, 0.0f, 0.5, 32)));
}

TEST (Spinner, TheProgressRingFillsClockwiseFromTwelveOClock)
{
    // 124 x 124: stroke 5, radius 57, centred at (100, 100).
    const juce::Point<float> centre { 100.0f, 100.0f };
    const auto image = paintSpinner ({ 38.0f, 38.0f, 124.0f, 124.0f }, 0.0f, 0.25);
    const float pi = juce::MathConstants<float>::pi;
    // Inside the quarter the arc colour shows; before 12 o'clock and past 3 o'clock the track does.
    for (float angle : { 0.35f, pi / 4.0f, pi / 2.0f - 0.4f })
        EXPECT_EQ (at (image, centre, angle, 57.0f), arc) << angle;
    for (float angle : { -0.35f, pi, pi * 1.5f, pi / 2.0f + 0.5f })
        EXPECT_EQ (at (image, centre, angle, 57.0f), track) << angle;
    EXPECT_EQ (at (image, centre, 0.0f, 40.0f).getAlpha(), 0) << "the middle stays clear";

    // The orbit arc circles outside the ring (radius 57 + 8) near 12 o'clock at phase 0, only there.
    EXPECT_GT (at (image, centre, 0.0f, 65.0f).getAlpha(), 0);
    EXPECT_EQ (at (image, centre, pi, 65.0f).getAlpha(), 0);
    // Without room for it (radius 14 or less) there is no orbit.
    const auto small = paintSpinner ({ 84.0f, 84.0f, 32.0f, 32.0f }, 0.0f, 0.25);
    EXPECT_EQ (at (small, centre, 0.0f, 16.0f + 1.6f * 3.2f).getAlpha(), 0);
}

TEST (Spinner, TheEndlessArcStartsAtThePhase)
{
    const juce::Point<float> centre { 100.0f, 100.0f };
    const float pi = juce::MathConstants<float>::pi;
    // Phase pi: the 216-degree arc runs from 6 o'clock round to 1.2 rad past 12 o'clock.
    const auto image = paintSpinner ({ 38.0f, 38.0f, 124.0f, 124.0f }, pi, -1.0);
    EXPECT_EQ (at (image, centre, pi + 0.5f, 57.0f), arc);
    EXPECT_EQ (at (image, centre, pi * 1.5f, 57.0f), arc);
    EXPECT_EQ (at (image, centre, pi - 0.5f, 57.0f), track);
    EXPECT_EQ (at (image, centre, pi / 2.0f, 57.0f), track);
}
} // namespace kavrodaw::test
