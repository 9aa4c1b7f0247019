#include "UiTestHelpers.h"

#include "ui/SelfSizingContent.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
    /** Sets its own height from its rows whenever it is laid out, as the audio device selector does. */
    class RowsPanel final : public juce::Component
    {
    public:
        void setRows (int count)
        {
            rows = count;
            resized();
        }

        void resized() override { setSize (getWidth(), rows * 30); }

        int rows = 3;
    };

    struct Dialog
    {
        Dialog()
        {
            auto made = std::make_unique<RowsPanel>();
            panel = made.get();
            panel->setSize (500, 90);
            holder = new SelfSizingContent (std::move (made));
            window.setContentOwned (holder, true);
        }

        juce::DocumentWindow window { "Rows", juce::Colours::black, 0, false };
        RowsPanel* panel = nullptr;
        SelfSizingContent* holder = nullptr;
    };
} // namespace

TEST (SelfSizingContent, AWindowSizeGivenFromOutsideStaysWhileTheContentKeepsItsOwnHeight)
{
    Dialog d;
    EXPECT_EQ (d.holder->getLocalBounds(), juce::Rectangle<int> (0, 0, 500, 90));
    const auto border = d.window.getContentComponentBorder();
    EXPECT_EQ (d.window.getHeight(), 90 + border.getTopAndBottom());

    // As a window manager's maximise, full screen, a drag and a restore give them.
    const juce::Rectangle<int> given[] = { { 0, 0, 1600, 1000 }, { 150, 120, 700, 520 }, { 0, 0, 1600, 1000 }, { 10, 10, 320, 60 } };
    for (const auto& bounds : given)
    {
        d.window.setBounds (bounds);
        EXPECT_EQ (d.window.getBounds(), bounds);
        EXPECT_EQ (d.holder->getWidth(), bounds.getWidth() - border.getLeftAndRight());
        EXPECT_EQ (d.panel->getBounds(), juce::Rectangle<int> (0, 0, d.holder->getWidth(), 90));
    }
}

TEST (SelfSizingContent, AHeightTheContentChoosesSizesTheWindow)
{
    Dialog d;
    const auto border = d.window.getContentComponentBorder();
    for (const int rows : { 5, 2, 4 })
    {
        d.panel->setRows (rows);
        EXPECT_EQ (d.holder->getHeight(), rows * 30);
        EXPECT_EQ (d.window.getHeight(), rows * 30 + border.getTopAndBottom());
        EXPECT_EQ (d.window.getWidth(), 500 + border.getLeftAndRight());
    }
}

TEST (SelfSizingContent, AHeightGivenFromOutsideIsKeptUnlessTheContentNeedsMore)
{
    // As the audio device selector changes its height with the device type it shows, after
    // the user dragged the dialog's height.
    Dialog d;
    const auto border = d.window.getContentComponentBorder();
    struct Step
    {
        int givenHeight; // given from outside before the content changes; 0: none
        int rows;
        int expectedHeight;
    };
    const Step steps[] = {
        { 200, 4, 200 }, // less than given
        { 0, 2, 200 },
        { 0, 9, 270 }, // more than given: grows to show it whole
        { 0, 3, 200 }, // and back to the height given, never below it
        { 100, 5, 150 },
        { 0, 1, 100 },
        { 1000, 6, 1000 }, // maximised
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.givenHeight) + " given, " + juce::String (step.rows) + " rows");
        if (step.givenHeight > 0)
            d.window.setSize (d.window.getWidth(), step.givenHeight + border.getTopAndBottom());
        d.panel->setRows (step.rows);
        EXPECT_EQ (d.holder->getHeight(), step.expectedHeight);
        EXPECT_EQ (d.window.getHeight(), step.expectedHeight + border.getTopAndBottom());
        EXPECT_EQ (d.panel->getHeight(), step.rows * 30);
    }
}
} // namespace kavrodaw::ui
