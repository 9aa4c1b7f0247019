#include "DesktopApp.h"
#include "DesktopDriver.h"

#include "app/AppSettings.h"
#include "onboarding/UserProfileStore.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"
#include "ui/Theme.h"
#include "voice/BackendTtsClient.h"

#include <gtest/gtest.h>

// The real program's help window read aloud on a display of its own: a speak button whose
// request the voice refuses or that fails says why beside itself; the window closed, the main
// window's keys act.
namespace kavrodaw::test
{
namespace
{
    using namespace desktop;

    bool helpDeskToolsPresent()
    {
        for (auto* tool : { "Xvfb", "openbox", "xdotool" })
            if (! juce::File ("/usr/bin").getChildFile (tool).existsAsFile())
                return false;
        return true;
    }

    /** Pixels of the theme's warning colour (the note's edge) in the area of the picture. */
    int warningPixels (const juce::File& picture, juce::Rectangle<int> area)
    {
        const auto image = juce::ImageFileFormat::loadFrom (picture);
        if (! image.isValid())
            return -1;
        const auto warning = ui::Theme::createDarkTheme (1.0f).warning;
        int count = 0;
        for (int y = juce::jmax (0, area.getY()); y < juce::jmin (image.getHeight(), area.getBottom()); ++y)
            for (int x = juce::jmax (0, area.getX()); x < juce::jmin (image.getWidth(), area.getRight()); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                count += std::abs (p.getHue() - warning.getHue()) < 0.03f && p.getSaturation() > 0.4f && p.getBrightness() > 0.4f ? 1 : 0;
            }
        return count;
    }
} // namespace

TEST (KavroOnItsOwnDisplay, AHelpSpeakButtonSaysWhyTheVoiceRefusesOrFails)
{
    if (! helpDeskToolsPresent())
        GTEST_SKIP() << "Xvfb, openbox and xdotool are needed";
    DesktopTurn turn;
    if (const auto holder = waitForNoOtherKavro (turn.held ? 120000 : 0); holder != 0)
        GTEST_SKIP() << "another Kavro (" << describeProcess (holder) << ") holds the machine's single-instance lock";

    const auto shots = juce::File (juce::SystemStats::getEnvironmentVariable ("KAVRO_HELP_SHOTS", KAVRO_TEST_OUTPUT_DIR "/help-shots"));
    ASSERT_TRUE (shots.createDirectory().wasOk());

    struct Case
    {
        const char* name;
        float uiScale;
        bool speechOutput;
        const char* logLine; // what the program logs when the click reached the button
    };
    const Case cases[] = {
        { "help-speak-refused", 1.0f, false, "VoiceAssistant::speak: speech output disabled, skipping" },
        { "help-speak-refused-150", 1.5f, false, "VoiceAssistant::speak: speech output disabled, skipping" },
        { "help-speak-failed", 1.0f, true, "VoiceAssistant: backend TTS failed -- " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempAppData appData;
        // A returning, signed-in user; the voice assistant itself stays off (a narration needs only speech output).
        AppSettings::setBackendAuth ("access-1", "refresh-1", juce::Time::currentTimeMillis() + 3600000);
        onboarding::UserProfileStore::setStarterProjectLoaded (true);
        AppSettings::setVoiceAssistantSpeechOutputEnabled (c.speechOutput);
        AppSettings::setUiScale (c.uiScale);

        ScriptedHttpServer server;
        server.addRoute ("POST", voice::BackendTtsClient::jobPath,
                         ScriptedResponse::sse ({ { "result", R"({"output": {"error": "The speech service is busy. Try again in a minute."}})" },
                                                  { "done", "{}" } }));
        server.setFallback ([] (const RecordedRequest&) { return ScriptedResponse::json (404, "{}"); });

        PrivateDisplay display (appData.getRoot(), 1440, 900);
        ASSERT_TRUE (display.isUp());
        const juce::Rectangle<int> screen (1440, 900);
        RunningKavro app (display, appData.getRoot(), c.name, server.getBaseUrl());
        ASSERT_TRUE (app.waitForMainWindow (60000)) << app.log();
        (void) answerStartupQuestions (display, app.err, appData.getRoot(), app.process, { "Plugin Scan", "What's New" }, 30000, 2);
        const DesktopDriver driver (display, appData.getRoot());
        const auto mainWindow = driver.waitForWindow ("Kavro \\[BETA\\]", 30000);
        ASSERT_TRUE (mainWindow.isNotEmpty()) << display.describeWindows (appData.getRoot());

        const auto shoot = [&] (const juce::String& name)
        {
            const auto picture = shots.getChildFile (name + ".png");
            EXPECT_TRUE (display.savePicture (screen, picture)) << picture.getFullPathName();
            return picture;
        };
        // Help > Help & Documentation: the File menu by the mouse, three menus right, its first item.
        const auto file = driver.openMenuIn (mainWindow, { 20, 10 });
        ASSERT_TRUE (file.isNotEmpty()) << display.describeWindows (appData.getRoot()) << "\n" << app.log();
        const auto help = driver.walkMenu (file, { "Right", "Right", "Right", "Down" });
        ASSERT_TRUE (help.isNotEmpty()) << display.describeWindows (appData.getRoot());
        ASSERT_TRUE (driver.chooseInMenu (help));
        const auto helpWindow = driver.waitForWindow ("^Kavro Help$", 30000);
        if (helpWindow.isEmpty())
        {
            (void) shoot (juce::String (c.name) + "-failure");
            FAIL() << "the help window did not open: " << shots.getFullPathName() << "\n" << app.log();
        }
        ASSERT_TRUE (driver.run ({ "mousemove", "5", "890" }).ok);
        EXPECT_TRUE (waitForStillScreen (display, screen)) << "the help window kept changing";
        const auto before = shoot (juce::String (c.name) + "-before");

        // The hero's speak button: 44 pixels in from the right of the article column (the window's
        // 4-pixel edge and the 10-pixel scroll bar beside it), 16 below the 26-pixel title bar.
        const int buttonX = 4 + 1080 - 10 - 44 + 13, buttonY = 4 + 26 + 16 + 13;
        const auto helpArea = driver.contentOf (helpWindow);
        ASSERT_FALSE (helpArea.isEmpty());
        ASSERT_TRUE (driver.click (helpArea.getTopLeft() + juce::Point<int> (buttonX, buttonY)));
        const auto clicked = juce::Time::getMillisecondCounter();
        if (! app.waitForLog (c.logLine, 30000))
        {
            // Late or never: which of the two tells whether the click was lost or the program was busy.
            const bool late = app.waitForLog (c.logLine, 60000);
            ADD_FAILURE() << "the click on the speak button was "
                          << (late ? "handled after " + juce::String ((juce::Time::getMillisecondCounter() - clicked) / 1000) + " s"
                                   : juce::String ("not handled"))
                          << "\n" << app.log();
        }
        // The mouse leaves the button, so the picture shows the note and not a hover.
        ASSERT_TRUE (driver.run ({ "mousemove", "5", "890" }).ok);
        EXPECT_TRUE (waitForStillScreen (display, screen)) << "the note kept changing";

        const auto after = shoot (c.name);

        // The note's warning edge shows right under the button, where the user clicked.
        const auto button = helpArea.getTopLeft() + juce::Point<int> (buttonX, buttonY);
        const juce::Rectangle<int> under (button.x - 360, button.y + 13, 400, 160);
        EXPECT_GT (warningPixels (after, under) - warningPixels (before, under), 100)
            << "no note under the button at " << button.toString() << " in " << after.getFullPathName();

        if (&c == &cases[0])
        {
            // Closed with the window manager's Alt+F4, the help window leaves the keyboard to the
            // main window, whose keys act at once: the Alt pressed in the help window is not
            // taken as still held.
            ASSERT_TRUE (driver.keysTo (helpWindow, "alt+F4"));
            ASSERT_TRUE (driver.waitUntilGone (helpWindow, "^Kavro Help$", 30000)) << app.log();
            ASSERT_TRUE (driver.waitForKeyboard (mainWindow, 30000)) << display.describeWindows (appData.getRoot());
            ASSERT_TRUE (driver.run ({ "key", "--clearmodifiers", "ctrl+shift+u" }).ok);
            EXPECT_TRUE (driver.waitForWindow ("^Undo History$", 30000).isNotEmpty())
                << "the main window took no key after the help window was closed\n" << app.log();
        }
        app.process.kill (SIGTERM);
        EXPECT_TRUE (app.process.waitForExit (30000)) << app.log();
    }
}
} // namespace kavrodaw::test
