#include "WelcomeTestSupport.h"

#include "support/Contrast.h"

#include "ui/welcome/CodeDisplayPanel.h"
#include "ui/welcome/SignInPromptPanel.h"
#include "ui/welcome/StatusPanel.h"
#include "ui/welcome/WelcomeHeroPanel.h"

namespace kavrodaw::test
{
namespace
{
using ui::welcome::CodeDisplayPanel;
using ui::welcome::SignInPromptPanel;
using ui::welcome::StatusPanel;
using ui::welcome::WelcomeHeroPanel;

class WelcomePanelsTest : public WelcomeTest
{
};

TEST_F (WelcomePanelsTest, ThePanelsLayOutTheirControlsInTheRightArea)
{
    SignInPromptPanel prompt;
    prompt.setSize (396, 580);
    EXPECT_EQ (prompt.getButton().getBounds(), juce::Rectangle<int> (58, 308, 280, 44));
    EXPECT_EQ (prompt.getButton().getButtonText(), "Continue with account");

    CodeDisplayPanel code;
    code.setSize (396, 580);
    EXPECT_EQ (code.getCopyButton().getBounds(), juce::Rectangle<int> (59, 241, 90, 32));
    EXPECT_EQ (code.getLink().getBounds(), juce::Rectangle<int> (157, 241, 180, 32));
    EXPECT_EQ (code.getCodeBox(), juce::Rectangle<int> (24, 114, 348, 92));
    // Where to go, as text to read, select or copy when no browser opens the link.
    EXPECT_EQ (code.getShownAddress(), CodeDisplayPanel::getActivationPageAddress());
    EXPECT_TRUE (code.getAddressField().isReadOnly());
    EXPECT_TRUE (code.getAddressField().isVisible());
    EXPECT_TRUE (code.getCodeField().isReadOnly());
    EXPECT_EQ (code.getCodeField().getText(), CodeDisplayPanel::emptyCode);
    EXPECT_EQ (code.getCancelButton().getBounds(), juce::Rectangle<int> (148, 524, 100, 32));

    StatusPanel status;
    status.setSize (396, 580);
    status.setAction ("Try again", [] {});
    EXPECT_EQ (status.getActionButton().getBounds(), juce::Rectangle<int> (118, 520, 160, 32));

    // At UI scale 1.5 the spacing grows with the scale; the fixed sizes stay.
    ui::setTheme (ui::Theme::createDarkTheme (1.5f));
    prompt.resized();
    code.resized();
    EXPECT_EQ (prompt.getButton().getWidth(), 280);
    EXPECT_EQ (code.getCodeBox().getX(), 36);
    EXPECT_EQ (code.getCancelButton().getBottom(), 580 - 36);
}

TEST_F (WelcomePanelsTest, AVeryShortCodePanelClipsItsRowsFromTheBottom)
{
    CodeDisplayPanel code;
    code.setSize (396, 150);
    // 102 pixels inside the padding: title 24, gap 6, instruction 18, gap 12, then 42 of the code row.
    EXPECT_EQ (code.getCodeBox(), juce::Rectangle<int> (24, 74, 348, 92));
    EXPECT_EQ (code.getCopyButton().getY(), 126);

    code.setSize (300, 40);
    EXPECT_EQ (code.getCodeBox().getWidth(), 252);
    EXPECT_EQ (code.getCopyButton().getY(), 24);
}

TEST_F (WelcomePanelsTest, ThePresentationPointsTheLinkOnlyAtSafePages)
{
    CodeDisplayPanel code;
    const auto base = server.getBaseUrl();
    EXPECT_EQ (code.getLinkTarget().toString (true), base + "/activate");

    struct Row
    {
        juce::String url, complete, expected;
        bool warned;
    };
    const Row rows[] = {
        { base + "/activate", base + "/activate?code=AB", base + "/activate?code=AB", false },
        { base + "/activate", "", base + "/activate", false },
        { "", "", base + "/activate", false },                                                  // both empty: kept
        { "", "https://kavro.example/activate?code=C", "https://kavro.example/activate?code=C", false },
        { "", "", "https://kavro.example/activate?code=C", false },
        { "", "http://evil.example/activate?code=D", "https://kavro.example/activate?code=C", true },  // plain http elsewhere
        { "", "http://127.0.0.1:1/activate", "https://kavro.example/activate?code=C", true },          // another loopback port
        { "", "javascript:alert(1)", "https://kavro.example/activate?code=C", true },
        { "", "https://user:pw@kavro.example/", "https://kavro.example/activate?code=C", true },
    };

    int warnings = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.complete);
        code.setPresentation ({ "AB", row.url, row.complete, 0 });
        EXPECT_EQ (code.getLinkTarget().toString (true), row.expected);
        pumpFor (5);
        warnings += row.warned ? 1 : 0;
        EXPECT_EQ (log.countContaining ("the link keeps its page"), warnings);
    }

    // Clicking the link opens its page through the one opener.
    juce::StringArray opened;
    CodeDisplayPanel::setBrowserOpenerForTesting ([&opened] (const juce::URL& url) { opened.add (url.toString (true)); });
    code.setPresentation ({ "AB", "", base + "/activate?code=AB", 0 });
    click (code.getLink());
    CodeDisplayPanel::setBrowserOpenerForTesting (nullptr);
    EXPECT_EQ (opened, juce::StringArray (base + "/activate?code=AB"));
}

TEST_F (WelcomePanelsTest, CopyPutsTheCodeOnTheClipboardAndShowsCopiedForSixtyTicks)
{
    CodeDisplayPanel code;
    code.setSize (396, 580);
    code.setVisible (true);
    EXPECT_TRUE (code.isTimerRunning());
    code.stopTimer(); // the test ticks by hand

    code.setPresentation ({ "QRST-6789", {}, {}, 0 });
    click (code.getCopyButton());
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "QRST-6789");
    EXPECT_TRUE (code.isShowingCopied());
    EXPECT_EQ (code.getCodeField().getText(), "QRST-6789");
    click (code.getCopyAddressButton());
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), CodeDisplayPanel::getActivationPageAddress());

    for (int i = 0; i < 30; ++i)
        code.timerCallback();
    code.onCopy(); // a second copy within 2 s starts the countdown again
    EXPECT_EQ (code.getCopiedTicksRemaining(), 60);
    for (int i = 0; i < 59; ++i)
        code.timerCallback();
    EXPECT_TRUE (code.isShowingCopied());
    code.timerCallback();
    EXPECT_FALSE (code.isShowingCopied());

    // Without a code the box shows the placeholder and Copy still confirms.
    code.setPresentation ({});
    code.onCopy();
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "");
    EXPECT_TRUE (code.isShowingCopied());

    // Hidden, the panel does not wake.
    code.setVisible (false);
    EXPECT_FALSE (code.isTimerRunning());
}

TEST_F (WelcomePanelsTest, TheStatusBlockIsCentredOnWhatItShows)
{
    StatusPanel status;
    status.setSize (396, 580);

    // Nothing to show: nothing is drawn.
    const auto empty = status.createComponentSnapshot (status.getLocalBounds(), false, 1.0f);
    bool anyPixel = false;
    for (int y = 0; y < empty.getHeight() && ! anyPixel; y += 3)
        for (int x = 0; x < empty.getWidth() && ! anyPixel; x += 3)
            anyPixel = empty.getPixelAt (x, y).getAlpha() != 0;
    EXPECT_FALSE (anyPixel);

    status.setHeadline ("That code expired");
    status.setMessage ("Message");
    // 548 inside the padding; headline 16 + 8 and message 64.
    EXPECT_EQ (status.getBlockTop(), 16 + (548 - 88) / 2);

    status.setAction ("Try again", [] {});
    EXPECT_EQ (status.getBlockTop(), 16 + (548 - 120) / 2);
    status.setAction ({}, [] {});
    EXPECT_FALSE (status.getActionButton().isVisible());
    EXPECT_EQ (status.getBlockTop(), 16 + (548 - 88) / 2);

    status.setSpinnerVisible (true);
    status.setSpinnerVisible (true);
    EXPECT_TRUE (status.isSpinning());
    EXPECT_EQ (status.getBlockTop(), 16 + (548 - 136) / 2);
    status.setSpinnerVisible (false);
    EXPECT_FALSE (status.isSpinning());

    // A panel shorter than its block starts the block above its top.
    status.setSize (396, 60);
    EXPECT_LT (status.getBlockTop(), 0);

    // The tone changes only the headline's colour.
    const auto& theme = ui::getTheme();
    const std::pair<StatusPanel::Tone, juce::Colour> tones[] = {
        { StatusPanel::Tone::Neutral, theme.textPrimary }, { StatusPanel::Tone::Success, theme.success },
        { StatusPanel::Tone::Error, theme.error } };
    for (const auto& [tone, colour] : tones)
    {
        status.setTone (tone);
        EXPECT_EQ (status.getHeadlineColour(), colour);
    }

    // The action runs on a click; an action without a function does nothing.
    int clicks = 0;
    status.setAction ("Try again", [&clicks] { ++clicks; });
    click (status.getActionButton());
    EXPECT_EQ (clicks, 1);
    status.setAction ("Try again", nullptr);
    click (status.getActionButton());
    EXPECT_EQ (clicks, 1);
}

TEST_F (WelcomePanelsTest, TheHeroShowsTheLogoOrTheWordMark)
{
    WelcomeHeroPanel hero;
    hero.setSize (484, 580);
    EXPECT_TRUE (hero.hasLogo()) << "the embedded logo decodes";

    const auto withLogo = hero.createComponentSnapshot (hero.getLocalBounds(), false, 1.0f);
    hero.setLogo ({});
    const auto withWord = hero.createComponentSnapshot (hero.getLocalBounds(), false, 1.0f);

    // The gradient runs from the brand black at the top to the purple at the bottom.
    const auto& theme = ui::getTheme();
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) < 3 && std::abs (a.getGreen() - b.getGreen()) < 3
            && std::abs (a.getBlue() - b.getBlue()) < 3;
    };
    EXPECT_TRUE (near (withWord.getPixelAt (2, 0), theme.heroGradientStart));
    EXPECT_TRUE (near (withWord.getPixelAt (2, 579), theme.heroGradientEnd));

    // The word mark sits in (cx, cy - 40, cw, 60); the logo is 100 high, 20 above the centre.
    const auto brightIn = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;
        return n;
    };
    EXPECT_GT (brightIn (withWord, { 24, 250, 436, 60 }), 100);
    EXPECT_GT (brightIn (withLogo, { 192, 220, 100, 100 }), 100);
    EXPECT_EQ (brightIn (withLogo, { 24, 323, 436, 15 }), 0) << "nothing between the logo and the tagline";
    EXPECT_GT (brightIn (withLogo, { 24, 340, 436, 16 }), 20) << "the tagline, 20 pixels below the logo";
}
} // namespace

// The welcome window keeps its dark background in every theme: its words read on it in each.
TEST_F (WelcomePanelsTest, TheWordsOfTheWelcomePanelsReadOnTheirDarkBackgroundInEveryTheme)
{
    for (auto* name : { "dark", "midnight", "nocrix", "light" })
    {
        SCOPED_TRACE (name);
        ui::setTheme (ui::Theme::createThemeByName (name, 1.0f));
        const auto& theme = ui::getTheme();
        const auto onBackground = [&theme] (juce::Component& panel)
        {
            juce::Image image (juce::Image::RGB, panel.getWidth(), panel.getHeight(), true);
            juce::Graphics g (image);
            g.fillAll (theme.welcomeBackground);
            panel.paintEntireComponent (g, false);
            return image;
        };

        SignInPromptPanel prompt;
        prompt.setSize (396, 580);
        const auto button = prompt.getButton().getBounds();
        const auto withPrompt = onBackground (prompt);
        // The title, then the line under it just above the button.
        EXPECT_GE (textContrastIn (withPrompt, { 0, 0, 396, button.getY() - theme.space3xl - 30 }), 4.5);
        EXPECT_GE (textContrastIn (withPrompt, { 0, button.getY() - theme.space3xl - 26, 396, 26 }), 4.5);

        StatusPanel status;
        status.setSize (396, 580);
        status.setSpinnerVisible (false);
        status.setMessage ("You can close this window.");
        EXPECT_GE (textContrastIn (onBackground (status), status.getLocalBounds()), 4.5) << "the message";
        status.setHeadline ("Signed in");
        status.setTone (StatusPanel::Tone::Success);
        EXPECT_GE (textContrastIn (onBackground (status), status.getLocalBounds()), 4.5) << "a success";

        WelcomeHeroPanel hero;
        hero.setSize (484, 580);
        hero.setLogo ({});
        const auto withWord = onBackground (hero);
        EXPECT_GE (textContrastIn (withWord, { 40, 580 / 2 + 28, 404, 24 }), 4.5) << "the tagline";
    }
}
} // namespace kavrodaw::test
