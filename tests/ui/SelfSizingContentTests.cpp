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

    // Given a size meanwhile, the window takes the content's next height once, and keeps a size given after it.
    d.window.setBounds (0, 0, 1600, 1000);
    d.panel->setRows (6);
    EXPECT_EQ (d.window.getHeight(), 180 + border.getTopAndBottom());
    d.window.setBounds (0, 0, 1600, 1000);
    EXPECT_EQ (d.window.getHeight(), 1000);
    EXPECT_EQ (d.panel->getHeight(), 180);
}
} // namespace kavrodaw::ui
