#include "UiTestHelpers.h"

#include "support/MessagePump.h"
#include "ui/StatusToast.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
/** A toast in an 800 × 600 parent, driven tick by tick. */
class ToastFixture : public ::testing::Test
{
protected:
    ToastFixture()
    {
        parent.setSize (800, 600);
        parent.addChildComponent (toast);
    }

    /** Ticks until the state changes; returns the number of ticks. */
    int ticksInState (int state)
    {
        int ticks = 0;
        while (toast.getState() == state && ticks < 100000)
        {
            toast.advanceAnimation();
            ++ticks;
        }
        return ticks;
    }

    test::ScopedTheme theme { "dark", 1.0f };
    juce::Component parent;
    StatusToast toast;
};
} // namespace

TEST_F (ToastFixture, FadesInStaysAndFadesOutWithAFloorOnTheDuration)
{
    struct Case { int requestedMs; int durationMs; int visibleTicks; };
    const Case cases[] = { { 0, 500, 32 }, { -20, 500, 32 }, { 500, 500, 32 }, { 501, 501, 32 }, { 2000, 2000, 125 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requestedMs);
        toast.show ("Saved", {}, c.requestedMs);
        EXPECT_EQ (toast.getDurationMs(), c.durationMs);
        EXPECT_TRUE (toast.isVisible());

        const auto fadeIn = ticksInState (StatusToast::fadingIn);
        EXPECT_GE (fadeIn, 1);
        EXPECT_LE (fadeIn, 11); // about 180 ms from any starting alpha
        EXPECT_FLOAT_EQ (toast.getAlpha(), 1.0f);

        EXPECT_EQ (ticksInState (StatusToast::visible), c.visibleTicks);
        EXPECT_EQ (ticksInState (StatusToast::fadingOut), 15); // about 240 ms

        EXPECT_EQ (toast.getState(), StatusToast::hidden);
        EXPECT_FLOAT_EQ (toast.getAlpha(), 0.0f);
        EXPECT_FALSE (toast.isVisible());
    }
}

TEST_F (ToastFixture, ShowingWhileFadingOutFadesBackInFromTheCurrentAlpha)
{
    toast.show ("First", {}, 500);
    ticksInState (StatusToast::fadingIn);
    ticksInState (StatusToast::visible);
    for (int i = 0; i < 5; ++i)
        toast.advanceAnimation();

    const auto alpha = toast.getAlpha();
    ASSERT_LT (alpha, 1.0f);

    toast.show ("Second", {}, 500);
    EXPECT_EQ (toast.getState(), StatusToast::fadingIn);
    EXPECT_FLOAT_EQ (toast.getAlpha(), alpha);
    EXPECT_EQ (toast.getElapsedMs(), 0);
    EXPECT_LE (ticksInState (StatusToast::fadingIn), 5);
}

TEST_F (ToastFixture, DismissOnlyActsWhileFadingInOrVisible)
{
    toast.dismiss();
    EXPECT_EQ (toast.getState(), StatusToast::hidden);

    toast.show ("Hello", {}, 5000);
    toast.advanceAnimation();
    toast.dismiss();
    EXPECT_EQ (toast.getState(), StatusToast::fadingOut);

    const auto alpha = toast.getAlpha();
    toast.dismiss();
    EXPECT_EQ (toast.getState(), StatusToast::fadingOut);
    EXPECT_FLOAT_EQ (toast.getAlpha(), alpha);
}

TEST_F (ToastFixture, SizesItselfToItsTextAndFollowsItsParent)
{
    toast.show ("Hi", {}, 1000);
    EXPECT_EQ (toast.getBounds(), juce::Rectangle<int> ((800 - 180) / 2, 600 - 62, 180, 38));

    toast.show (juce::String::repeatedString ("a very long status message ", 40), {}, 1000);
    EXPECT_EQ (toast.getWidth(), 760);
    EXPECT_EQ (toast.getX(), 20);

    parent.setSize (500, 300);
    EXPECT_EQ (toast.getWidth(), 460);
    EXPECT_EQ (toast.getY(), 300 - 62);
}

TEST_F (ToastFixture, OnlyTheDetailsLinkTakesClicks)
{
    toast.show ("No link", {}, 1000);
    EXPECT_FALSE (toast.getDetailsButton().isVisible());
    EXPECT_FALSE (toast.hitTest (toast.getWidth() / 2, 19));
    EXPECT_FALSE (toast.hitTest (toast.getWidth() - 20, 19));

    // Shown long enough that on a busy machine the click, not the toast's own timer, ends it.
    int opened = 0;
    toast.show ("With link", [&] { ++opened; }, 60000);
    const auto link = toast.getDetailsButton().getBounds();
    EXPECT_TRUE (toast.getDetailsButton().isVisible());
    EXPECT_EQ (link.getRight(), toast.getWidth() - 16);
    EXPECT_TRUE (toast.hitTest (link.getCentreX(), link.getCentreY()));
    EXPECT_FALSE (toast.hitTest (10, 19));

    toast.getDetailsButton().triggerClick();
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return opened == 1; }));
    // The click ends the toast: it fades out, and a slow pump may already have seen the fade end.
    const auto state = toast.getState();
    EXPECT_TRUE (state == StatusToast::fadingOut || state == StatusToast::hidden) << (int) state;
}

TEST_F (ToastFixture, ItsOwnTimerRunsTheWholeCycle)
{
    toast.show ("Timed", {}, 500);
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return toast.getState() == StatusToast::visible; }));
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return toast.getState() == StatusToast::hidden; }));
    EXPECT_FALSE (toast.isVisible());
}

TEST_F (ToastFixture, PaintsTheBodyInTheSurfaceColour)
{
    for (const auto* name : test::themeNames)
    {
        for (const auto scale : test::paintScales)
        {
            SCOPED_TRACE (juce::String (name) + " at " + juce::String (scale));
            test::ScopedTheme painted (name, scale);
            toast.show ("Hi", {}, 1000);
            ticksInState (StatusToast::fadingIn);

            const auto image = test::paintComponent (toast);
            EXPECT_TRUE (test::pixelIs (image, toast.getWidth() - 6, 30, test::over (juce::Colours::black, painted.get().surface.withAlpha (0.96f))));
        }
    }
}
} // namespace kavrodaw::ui
