#include "ui/Theme.h"
#include "ui/editor/MidiRenderProgressOverlay.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
TEST (MidiRenderProgressOverlay, ProgressIsClampedAndThePhaseWraps)
{
    ui::MidiRenderProgressOverlay overlay;
    const struct
    {
        double given, shown;
    } cases[] = { { -0.5, 0.0 }, { 1.7, 1.0 }, { 0.25, 0.25 }, { std::nan (""), 0.0 } };
    for (const auto& c : cases)
    {
        overlay.setProgress (c.given);
        EXPECT_DOUBLE_EQ (overlay.getProgress(), c.shown) << c.given;
    }

    overlay.setPhaseForTest (6.25f);
    overlay.tickForTest();
    EXPECT_NEAR (overlay.getPhase(), 0.0568f, 1.0e-4f);
    overlay.setPhaseForTest (1.0f);
    overlay.tickForTest();
    EXPECT_NEAR (overlay.getPhase(), 1.09f, 1.0e-6f);
    EXPECT_TRUE (overlay.isAlwaysOnTop());
}

TEST (MidiRenderProgressOverlay, PaintsTheBackdropTheCardTheRingAndTheDots)
{
    ui::resetTheme();
    const auto& theme = ui::getTheme();
    ui::MidiRenderProgressOverlay overlay;
    overlay.setSize (800, 600);
    overlay.setProgress (0.25);
    overlay.setStatusLine ("Drums");
    overlay.setPhaseForTest (0.0f);

    juce::Image image (juce::Image::ARGB, 800, 600, true);
    {
        juce::Graphics g (image);
        overlay.paintEntireComponent (g, false);
    }
    const auto card = overlay.getCardBounds();
    EXPECT_EQ (card, juce::Rectangle<float> (232.0f, 160.0f, 336.0f, 280.0f));
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colour (0xaa000000));
    EXPECT_EQ (image.getPixelAt (240, 300), theme.controlBackground) << "inside the card, beside the ring";

    // The ring centred at (400, 330), radius 57: its first quarter in the accent, the rest in the track colour.
    EXPECT_EQ (image.getPixelAt (400 + 40, 330 - 40), theme.accent);
    EXPECT_EQ (image.getPixelAt (400 - 40, 330 + 40), theme.insetBackground);

    // The left dot at phase 0: alpha (sin 0 * 0.5 + 0.5) * 0.55 + 0.25 = 0.525 over the card.
    const auto dot = image.getPixelAt ((int) card.getX() + 149, (int) card.getY() + 250);
    const auto expected = theme.controlBackground.overlaidWith (theme.textMuted.withAlpha (0.525f));
    EXPECT_NEAR (dot.getRed(), expected.getRed(), 2);
    EXPECT_NEAR (dot.getGreen(), expected.getGreen(), 2);
    EXPECT_NEAR (dot.getBlue(), expected.getBlue(), 2);

    // A window smaller than the card keeps it centred (and clipped).
    overlay.setSize (200, 100);
    EXPECT_EQ (overlay.getCardBounds().getCentre(), juce::Point<float> (100.0f, 50.0f));
}

TEST (MidiRenderProgressOverlay, AnimatesOnlyWhileShownAndRedrawsOnlyTheRingAndDots)
{
    juce::Component editor;
    editor.setSize (800, 600);
    ui::MidiRenderProgressOverlay overlay;
    EXPECT_FALSE (overlay.isAnimating()) << "made but not shown";

    editor.addAndMakeVisible (overlay);
    overlay.setBounds (editor.getLocalBounds());
    EXPECT_TRUE (overlay.isAnimating());
    overlay.setVisible (false);
    EXPECT_FALSE (overlay.isAnimating()) << "hidden between jobs";
    overlay.setVisible (true);
    EXPECT_TRUE (overlay.isAnimating());
    editor.removeChildComponent (&overlay);
    EXPECT_FALSE (overlay.isAnimating()) << "detached at a job's end";

    // Each tick's redraw holds the whole ring and all three dots, and nothing of the backdrop's corners.
    const auto card = overlay.getCardBounds();
    const auto area = overlay.getAnimatedArea().toFloat();
    EXPECT_TRUE (area.contains (juce::Rectangle<float> (card.getX() + 106.0f, card.getY() + 108.0f, 124.0f, 124.0f)));
    EXPECT_TRUE (area.contains (juce::Rectangle<float> (card.getX() + 146.0f, card.getY() + 246.5f, 43.0f, 7.0f)));
    EXPECT_TRUE (card.contains (area));
}
} // namespace kavrodaw::test
