#include "ui/onboarding/SpotlightOverlay.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavrodaw::onboarding
{
namespace
{
/** An editor-sized parent with a nested target, a pass-through panel and the overlay on top. */
class SpotlightTest : public ::testing::Test
{
protected:
    SpotlightTest()
    {
        editor.setBounds (0, 0, 1440, 900);
        editor.addAndMakeVisible (group);
        group.setBounds (100, 100, 600, 400);
        group.addAndMakeVisible (target);
        target.setBounds (50, 50, 100, 40);  // (150, 150) in the editor
        editor.addAndMakeVisible (panel);
        panel.setBounds (1000, 0, 440, 900);
        editor.addChildComponent (overlay);
    }

    juce::Component editor, group, target, panel;
    SpotlightOverlay overlay;
};

TEST_F (SpotlightTest, TheOverlayCoversItsParentAndStartsHidden)
{
    EXPECT_EQ (overlay.getBounds(), editor.getLocalBounds());
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (overlay.getComponentID(), "onboarding.spotlight");
    editor.setSize (1200, 800);
    EXPECT_EQ (overlay.getBounds(), editor.getLocalBounds());
}

TEST_F (SpotlightTest, ClicksPassInsideThePaddedHoleAndOnPassThroughsOnly)
{
    overlay.setTargets ({ &target }, { "Play", "Press play", SpotlightOverlay::CalloutPlacement::Below });
    overlay.setPassthroughComponents ({ &panel });
    EXPECT_EQ (overlay.getSpotlightRect (0), juce::Rectangle<int> (142, 142, 116, 56));

    struct Case
    {
        int x, y;
        bool taken;
    };
    const Case cases[] = {
        { 142, 142, false }, { 141, 150, true },  { 150, 141, true },  { 257, 197, false },
        { 258, 170, true },  { 170, 198, true },  { 1000, 10, false }, { 999, 10, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (overlay.hitTest (c.x, c.y), c.taken) << c.x << ", " << c.y;

    target.setVisible (false);
    EXPECT_TRUE (overlay.getSpotlightRect (0).isEmpty());
    EXPECT_TRUE (overlay.hitTest (150, 150)) << "a hidden target lets nothing through";

    overlay.clear();
    EXPECT_TRUE (overlay.hitTest (1000, 10));
}

TEST_F (SpotlightTest, ADeletedTargetLosesItsHole)
{
    auto doomed = std::make_unique<juce::Component>();
    editor.addAndMakeVisible (*doomed);
    doomed->setBounds (400, 600, 50, 50);
    overlay.setTargets ({ doomed.get(), &target }, {});
    EXPECT_FALSE (overlay.hitTest (420, 620));
    doomed.reset();
    EXPECT_TRUE (overlay.getSpotlightRect (0).isEmpty());
    EXPECT_TRUE (overlay.hitTest (420, 620));
    EXPECT_FALSE (overlay.hitTest (150, 150));
}

TEST_F (SpotlightTest, WhereHolesOverlapTheAreaStaysLit)
{
    // The track list and its first header: one hole inside another, one beside it overlapping.
    juce::Component list, header, beside;
    for (auto* c : { &list, &header, &beside })
        editor.addAndMakeVisible (c);
    list.setBounds (0, 300, 280, 500);
    header.setBounds (0, 300, 280, 60);
    beside.setBounds (250, 700, 200, 60);
    overlay.setTargets ({ &header, &list, &beside }, {});
    overlay.setVisible (true);

    juce::Image picture (juce::Image::ARGB, 1440, 900, true);
    {
        juce::Graphics g (picture);
        overlay.paintEntireComponent (g, false);
    }
    const auto dimmed = [&picture] (int x, int y) { return picture.getPixelAt (x, y).getAlpha() > 0; };
    EXPECT_FALSE (dimmed (140, 330)) << "in the header and the list";
    EXPECT_FALSE (dimmed (140, 600)) << "in the list only";
    EXPECT_FALSE (dimmed (270, 730)) << "in the list and the neighbour";
    EXPECT_FALSE (dimmed (400, 730)) << "in the neighbour only";
    EXPECT_TRUE (dimmed (700, 200));
    EXPECT_TRUE (dimmed (400, 500));
    EXPECT_EQ (picture.getPixelAt (700, 200).getAlpha(), juce::Colours::black.withAlpha (0.65f).getAlpha());
}

TEST_F (SpotlightTest, TheDimBlendsEveryPixelOutsideTheHolesAndLeavesTheHolesUntouched)
{
    // A window-sized picture of a different colour in every pixel, dimmed with a colour of three
    // distinct channels: a blend loop that mixes up neighbouring pixels, channels or the end of a
    // row shows. Odd hole sizes leave runs of every length modulo a vector's width.
    juce::Component odd;
    editor.addAndMakeVisible (odd);
    odd.setBounds (601, 333, 77, 51);
    const auto dim = juce::Colour ((juce::uint8) 40, (juce::uint8) 120, (juce::uint8) 200, 0.6f);
    overlay.setDimColour (dim);
    overlay.setCornerRadius (8.0f);
    overlay.setTargets ({ &target, &odd }, {});
    overlay.setVisible (true);

    const auto background = [] (int x, int y)
    {
        return juce::Colour ((juce::uint8) (x * 7 + y), (juce::uint8) ((x * 3) ^ (y * 5)), (juce::uint8) (x + y * 11));
    };
    juce::Image picture (juce::Image::ARGB, 1440, 900, false);
    {
        juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                pixels.setPixelColour (x, y, background (x, y));
    }
    {
        juce::Graphics g (picture);
        overlay.paintEntireComponent (g, false);
    }

    const float a = dim.getFloatAlpha();
    const auto blended = [a] (juce::uint8 over, juce::uint8 under) { return (float) over * a + (float) under * (1.0f - a); };
    const auto holes = { overlay.getSpotlightRect (0), overlay.getSpotlightRect (1) };
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
    int wrong = 0, lit = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            bool inside = false, nearEdge = false;
            for (const auto& hole : holes)
            {
                inside = inside || hole.reduced (8).contains (x, y);
                nearEdge = nearEdge || (hole.expanded (1).contains (x, y) && ! hole.reduced (8).contains (x, y));
            }
            if (nearEdge)
                continue;  // the antialiased edge and the rounded corners

            const auto under = background (x, y), got = pixels.getPixelColour (x, y);
            const auto off = [] (float want, juce::uint8 have) { return std::abs (want - (float) have) > 2.0f; };
            const bool ok = inside ? got == under
                                   : ! (off (blended (dim.getRed(), under.getRed()), got.getRed())
                                        || off (blended (dim.getGreen(), under.getGreen()), got.getGreen())
                                        || off (blended (dim.getBlue(), under.getBlue()), got.getBlue())
                                        || got.getAlpha() != 255);
            lit += inside ? 1 : 0;
            if (! ok && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << got.toDisplayString (true) << " over "
                              << under.toDisplayString (true) << (inside ? " inside a hole" : " in the dim");
        }
    EXPECT_EQ (wrong, 0);
    EXPECT_EQ (lit, 100 * 40 + 77 * 51) << "both holes' inner areas were looked at";
}

TEST_F (SpotlightTest, CalloutSitsBesideTheHoleClampedIntoTheOverlay)
{
    overlay.setTargets ({ &target }, { "t", "b", SpotlightOverlay::CalloutPlacement::Above });
    EXPECT_EQ (overlay.computeCalloutBounds (overlay.getSpotlightRect (0)), juce::Rectangle<int> (40, 30, 320, 96));
    // Above a hole near the top the card would leave the overlay: it is held 8 below the edge.
    EXPECT_EQ (overlay.computeCalloutBounds ({ 142, 20, 116, 56 }), juce::Rectangle<int> (40, 8, 320, 96));
    overlay.setCalloutText ({ "t", "b", SpotlightOverlay::CalloutPlacement::Right });
    EXPECT_EQ (overlay.computeCalloutBounds ({ 142, 142, 116, 56 }), juce::Rectangle<int> (274, 122, 320, 96));
    overlay.setCalloutText ({ "t", "b", (SpotlightOverlay::CalloutPlacement) 9 });
    EXPECT_TRUE (overlay.computeCalloutBounds ({ 142, 142, 116, 56 }).isEmpty());
}

TEST_F (SpotlightTest, ButtonsShowOnlyWithTextAndCallback)
{
    overlay.setTargets ({ &target }, { "t", "b", SpotlightOverlay::CalloutPlacement::Below });
    overlay.setCalloutButtons ("Next", "Skip", nullptr, nullptr);
    EXPECT_FALSE (overlay.hasButtons());
    EXPECT_FALSE (overlay.getPrimaryButton().isVisible());

    int next = 0;
    overlay.setCalloutButtons ("Next", "Skip", [&next] { ++next; }, [] {});
    EXPECT_TRUE (overlay.getPrimaryButton().isVisible());
    EXPECT_EQ (overlay.getSecondaryButton().getWidth(), 142);
    EXPECT_EQ (overlay.getPrimaryButton().getWidth(), 142);

    // A button replacing its own callbacks from its click keeps running safely.
    overlay.getPrimaryButton().onClick = [this, &next]
    {
        ++next;
        overlay.setCalloutButtons ("Done", {}, [] {}, nullptr);
    };
    overlay.getPrimaryButton().triggerClick();
    test::pumpPostedMessages();
    EXPECT_EQ (next, 1);
    EXPECT_EQ (overlay.getPrimaryButton().getWidth(), 292);
    EXPECT_FALSE (overlay.getSecondaryButton().isVisible());
}

TEST_F (SpotlightTest, FadesEndInTheirStatesAndALaterFadeOverridesAnEarlierOne)
{
    overlay.animateIn (0);
    EXPECT_TRUE (overlay.isVisible());
    ASSERT_TRUE (test::pumpUntil ([this] { return overlay.getAnimState() == SpotlightOverlay::AnimState::Idle; }));
    EXPECT_FLOAT_EQ (overlay.getAlpha(), 1.0f);

    int firstDone = 0, secondDone = 0;
    overlay.animateOut (50, [&firstDone] { ++firstDone; });
    overlay.animateOut (50, [&secondDone] { ++secondDone; });
    ASSERT_TRUE (test::pumpUntil ([&secondDone] { return secondDone > 0; }));
    EXPECT_EQ (firstDone, 0);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FLOAT_EQ (overlay.getAlpha(), 0.0f);

    int dropped = 0;
    overlay.animateOut (10000, [&dropped] { ++dropped; });
    overlay.setAlpha (0.01f);
    EXPECT_FALSE (overlay.hitTest (10, 10)) << "a nearly faded overlay lets every click through";
    overlay.animateIn (1);
    ASSERT_TRUE (test::pumpUntil ([this] { return overlay.getAnimState() == SpotlightOverlay::AnimState::Idle; }));
    EXPECT_EQ (dropped, 0);
    EXPECT_TRUE (overlay.isVisible());
}
} // namespace
} // namespace kavrodaw::onboarding
