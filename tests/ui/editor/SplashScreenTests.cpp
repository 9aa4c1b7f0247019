#include "EditorTestSupport.h"

#include "ui/editor/SplashScreen.h"

namespace kavrodaw::test
{
using ui::SplashScreen;

TEST (SplashScreen, FadesHoldsFadesAndDismissesItselfAfter66Ticks)
{
    SplashScreen splash (false);
    int calls = 0;
    splash.setOnDismiss ([&calls] { ++calls; });
    EXPECT_EQ (splash.getBounds(), juce::Rectangle<int> (0, 0, 520, 300));
    EXPECT_TRUE (splash.isAlwaysOnTop());

    struct Checkpoint
    {
        int tick;
        int phase;
        float alpha;
    };
    const Checkpoint checkpoints[] = { { 1, 0, 1.0f / 12.0f }, { 6, 0, 0.5f }, { 12, 1, 1.0f }, { 47, 1, 1.0f },
                                       { 48, 2, 1.0f },        { 57, 2, 0.5f }, { 65, 2, 1.0f / 18.0f } };
    int tick = 0;
    for (const auto& c : checkpoints)
    {
        while (tick < c.tick)
        {
            splash.advanceAnimation();
            ++tick;
        }
        SCOPED_TRACE (c.tick);
        EXPECT_EQ (splash.phase, c.phase);
        EXPECT_NEAR (splash.alpha, c.alpha, 1.0e-5f);
        EXPECT_FALSE (splash.dismissed);
    }

    splash.advanceAnimation(); // tick 66
    EXPECT_EQ (splash.phase, 3);
    EXPECT_TRUE (splash.dismissed);
    EXPECT_FALSE (splash.isVisible());
    EXPECT_EQ (calls, 0); // never inside the tick that dismissed it
    pumpFor (30);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (splash.onDismiss, nullptr);
}

TEST (SplashScreen, AClickDismissesAtOnceAndTheCallbackRunsOnce)
{
    SplashScreen splash (false);
    int calls = 0;
    splash.setOnDismiss ([&calls] { ++calls; });
    splash.advanceAnimation();
    splash.advanceAnimation();

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent click (source, {}, {}, 1.0f, 0, 0, 0, 0, &splash, &splash, juce::Time::getCurrentTime(), {},
                                  juce::Time::getCurrentTime(), 1, false);
    splash.mouseDown (click);
    EXPECT_TRUE (splash.dismissed);
    EXPECT_EQ (splash.phase, 0); // the phase keeps its value
    EXPECT_FALSE (splash.isVisible());

    splash.dismiss();
    splash.setOnDismiss ([&calls] { calls += 10; }); // set after dismissal: never runs
    splash.dismiss();
    pumpFor (30);
    EXPECT_EQ (calls, 1);
}

TEST (SplashScreen, TheCardShowsItsBuiltInLogoAndFallsBackToTheTextTitleWithoutOne)
{
    ui::resetTheme();
    SplashScreen splash (false);
    for (int i = 0; i < 20; ++i)
        splash.advanceAnimation(); // fully faded in
    ASSERT_TRUE (splash.logo.isValid());
    EXPECT_EQ (splash.logo.getBounds(), juce::Rectangle<int> (0, 0, 520, 300));
    const auto withLogo = splash.createComponentSnapshot (splash.getLocalBounds());
    ASSERT_TRUE (kavrodaw::test::writePng (withLogo, juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("splash_logo.png")));
    // The logo's own pixels differ from the text card's in the title area.
    splash.logo = {};
    const auto image = splash.createComponentSnapshot (splash.getLocalBounds());
    int differing = 0;
    for (int y = 60; y < 160; y += 2)
        for (int x = 100; x < 420; x += 2)
            differing += withLogo.getPixelAt (x, y) != image.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 200);
    ASSERT_TRUE (kavrodaw::test::writePng (image, juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("splash.png")));
    // The title area holds bright text pixels over the card's dark body; the corner is transparent.
    int bright = 0;
    for (int y = 85; y < 125; ++y)
        for (int x = 150; x < 370; ++x)
            bright += image.getPixelAt (x, y).getBrightness() > 0.7f ? 1 : 0;
    EXPECT_GT (bright, 100);
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 40);
    ui::resetTheme();
}
} // namespace kavrodaw::test
