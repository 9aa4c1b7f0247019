#include "ui/WindowPlacement.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
using namespace windowplacement;

TEST (WindowPlacement, EveryWindowFitsInsideTheUsableAreaFrameIncluded)
{
    const juce::Rectangle<int> screen (0, 0, 1600, 1000);
    const juce::Rectangle<int> laptop (0, 0, 1280, 720);
    const juce::Rectangle<int> secondScreen (1600, 24, 1280, 696); // beside the first, under a panel
    const juce::BorderSize<int> frame (40, 4, 4, 4);

    struct Case
    {
        const char* label;
        juce::Rectangle<int> area;
        int width, height, defaultWidth, defaultHeight;
        juce::Rectangle<int> expected;
    };
    const Case cases[] = {
        { "the whole screen wanted: the frame still fits", screen, 1600, 1000, 0, 0, { 4, 40, 1592, 956 } },
        { "a window that fits is centred", screen, 800, 600, 800, 600, { 400, 218, 800, 600 } },
        { "a saved size larger than the screen shrinks", laptop, 1600, 1000, 1440, 900, { 4, 40, 1272, 676 } },
        { "0 x 0 takes the default", screen, 0, 0, 1200, 800, { 200, 118, 1200, 800 } },
        { "negative takes the default", screen, -5, -1, 1200, 800, { 200, 118, 1200, 800 } },
        { "100000 x 100000 takes the default", screen, 100000, 100000, 1200, 800, { 200, 118, 1200, 800 } },
        { "a damaged size and no default: the whole area", laptop, 0, 700, 0, 0, { 4, 40, 1272, 676 } },
        { "a default too large for the screen shrinks too", laptop, -1, -1, 1440, 900, { 4, 40, 1272, 676 } },
        { "on another display", secondScreen, 700, 560, 700, 560, { 1890, 110, 700, 560 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto got = fitInside (c.area, frame, c.width, c.height, c.defaultWidth, c.defaultHeight);
        EXPECT_EQ (got, c.expected);
        EXPECT_TRUE (c.area.contains (frame.addedTo (got))) << got.toString();
    }

    // Centred over the main window, yet never off the area's edge.
    EXPECT_EQ (fitInside (screen, frame, 400, 300, 400, 300, juce::Point<int> (1500, 900)), juce::Rectangle<int> (1196, 696, 400, 300));
    EXPECT_EQ (fitInside (screen, frame, 400, 300, 400, 300, juce::Point<int> (700, 500)), juce::Rectangle<int> (500, 350, 400, 300));
}

TEST (WindowPlacement, APlacedWindowIsInsideItsDisplaysUsableArea)
{
    juce::DocumentWindow window ("placed", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (true);
    const auto area = usableAreaFor (nullptr);
    ASSERT_FALSE (area.isEmpty());
    placeWindow (window, { 100000, 100000 }, { 640, 480 }, nullptr);
    EXPECT_EQ (window.getWidth(), 640);
    EXPECT_EQ (window.getHeight(), 480);
    placeWindow (window, area.getWidth() * 2, area.getHeight() * 2);
    EXPECT_TRUE (area.contains (assumedFrame().addedTo (window.getBounds()))) << window.getBounds().toString();
}
} // namespace kavrodaw::ui
