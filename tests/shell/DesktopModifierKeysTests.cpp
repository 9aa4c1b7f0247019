#include "DesktopApp.h"
#include "DesktopDriver.h"

#include "app/AppSettings.h"
#include "onboarding/UserProfileStore.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <functional>

// The real program on a display of its own: a window closed with the window manager's Alt+F4
// leaves the main window's Ctrl keys working at once, whichever key of the chord was let go
// first. With Alt let go before F4 the window manager, which holds the keyboard from F4's press
// to its release, takes Alt's release: the program never sees it.
namespace kavrodaw::test
{
namespace
{
    using namespace desktop;

    bool modifierDeskToolsPresent()
    {
        for (auto* tool : { "Xvfb", "openbox", "xdotool" })
            if (! juce::File ("/usr/bin").getChildFile (tool).existsAsFile())
                return false;
        return true;
    }

    struct ModifierDesk
    {
        ModifierDesk() : display (appData.getRoot(), 1440, 900)
        {
            // A returning, signed-in user.
            AppSettings::setBackendAuth ("access-1", "refresh-1", juce::Time::currentTimeMillis() + 3600000);
            onboarding::UserProfileStore::setStarterProjectLoaded (true);
        }

        /** The main window, holding the keyboard. */
        bool activateMain()
        {
            if (mainWindow.isEmpty())
                mainWindow = driver.waitForWindow ("Kavro \\[BETA\\]", 30000);
            return driver.focus (mainWindow);
        }

        /** Keys as a hand presses them (no key cleared first), once the main window holds the keyboard. */
        bool keysToMain (const juce::String& chord) { return activateMain() && driver.run ({ "key", chord }).ok; }

        /** The main window's File menu walked with the keys, and Return on the item reached. */
        bool chooseFromTheMenus (const juce::StringArray& keys)
        {
            const auto file = driver.openMenuIn (mainWindow, { 20, 10 });
            const auto menu = file.isNotEmpty() ? driver.walkMenu (file, keys) : juce::String();
            return menu.isNotEmpty() && driver.chooseInMenu (menu);
        }

        juce::File folder() const { return appData.getRoot(); }

        TempAppData appData;
        ScriptedHttpServer server;
        PrivateDisplay display;
        DesktopDriver driver { display, appData.getRoot() };
        juce::String mainWindow;
    };
} // namespace

TEST (KavroOnItsOwnDisplay, AfterAltF4WithAltLetGoFirstTheMainWindowsCtrlKeysAct)
{
    if (! modifierDeskToolsPresent())
        GTEST_SKIP() << "Xvfb, openbox and xdotool are needed";
    DesktopTurn turn;
    if (const auto holder = waitForNoOtherKavro (turn.held ? 120000 : 0); holder != 0)
        GTEST_SKIP() << "another Kavro (" << describeProcess (holder) << ") holds the machine's single-instance lock";

    ModifierDesk desk;
    ASSERT_TRUE (desk.display.isUp());
    RunningKavro app (desk.display, desk.folder(), "alt-f4", desk.server.getBaseUrl());
    ASSERT_TRUE (app.waitForMainWindow (60000)) << app.log();
    (void) answerStartupQuestions (desk.display, app.err, desk.folder(), app.process, { "Plugin Scan", "What's New" }, 30000, 2);
    ASSERT_TRUE (desk.activateMain()) << desk.display.describeWindows (desk.folder());
    // The key acts before any window was closed; again, it hides the history.
    ASSERT_TRUE (desk.keysToMain ("ctrl+shift+u"));
    ASSERT_TRUE (desk.driver.waitForWindow ("^Undo History$", 30000).isNotEmpty()) << app.log().getLastCharacters (3000);
    ASSERT_TRUE (desk.keysToMain ("ctrl+shift+u"));
    ASSERT_TRUE (desk.driver.waitUntilNoWindow ("^Undo History$", 30000));

    struct Case
    {
        const char* window;    // the window's name, as a pattern
        const char* openedBy;  // how it opens
        std::function<bool()> open;
    };
    const Case cases[] = {
        { "^Kavro Help$", "Help > Help & Documentation",
          // The File menu by the mouse, three menus right, its first item.
          [&desk] { return desk.chooseFromTheMenus ({ "Right", "Right", "Right", "Down" }); } },
        { "^Debug Tools$", "Ctrl+Shift+D", [&desk] { return desk.driver.keysTo (desk.mainWindow, "ctrl+shift+d"); } },
        { "^Key Bindings$", "Settings > Key Bindings...",
          // The File menu by the mouse, two menus right, its last item.
          [&desk] { return desk.chooseFromTheMenus ({ "Right", "Right", "Up" }); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.window);
        ASSERT_TRUE (desk.activateMain()) << desk.display.describeWindows (desk.folder());
        ASSERT_TRUE (c.open()) << c.openedBy;
        const auto window = desk.driver.waitForWindow (c.window, 30000);
        ASSERT_TRUE (window.isNotEmpty()) << c.openedBy << " opened nothing\n" << desk.display.describeWindows (desk.folder()) << "\n"
                                          << app.log().getLastCharacters (3000);
        ASSERT_TRUE (desk.driver.focus (window)) << desk.display.describeWindows (desk.folder());

        // Alt down, F4 down, Alt up, F4 up: the window manager closes the window on F4's press.
        ASSERT_TRUE (desk.driver.run ({ "keydown", "alt", "keydown", "F4", "keyup", "alt", "keyup", "F4" }).ok);
        ASSERT_TRUE (desk.driver.waitUntilGone (window, c.window, 30000)) << "Alt+F4 did not close it";
        ASSERT_TRUE (desk.driver.waitForKeyboard (desk.mainWindow, 30000)) << desk.display.describeWindows (desk.folder());

        // The main window's first Ctrl key acts: Ctrl+Shift+U shows the undo history. No key
        // is cleared first: the keys go as a hand would press them.
        ASSERT_TRUE (desk.driver.run ({ "key", "ctrl+shift+u" }).ok);
        ASSERT_TRUE (desk.driver.waitForWindow ("^Undo History$", 30000).isNotEmpty())
            << "the main window took no Ctrl key after " << c.window << " was closed\n" << app.log().getLastCharacters (3000);
        ASSERT_TRUE (desk.keysToMain ("ctrl+shift+u"));
        ASSERT_TRUE (desk.driver.waitUntilNoWindow ("^Undo History$", 30000));
    }

    app.process.kill (SIGTERM);
    EXPECT_TRUE (app.process.waitForExit (30000)) << app.log();
}
} // namespace kavrodaw::test
