#include "DesktopDriver.h"

#include "app/AppSettings.h"
#include "mcp/McpHarness.h"
#include "onboarding/UserProfileStore.h"
#include "support/Contrast.h"
#include "support/DemoProject.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>


// The real program on a display of its own. Its theme is switched from the Settings menu while
// the demo song's tracks, the chat and Veri Zudoz show: the text of every main view reads on its
// background at once, as measured on the screen. The plug-in windows of the Settings menu stay
// above the main window when it is clicked and close with Escape, as tool windows do.
// Pictures go to $KAVRO_THEME_SHOTS (or beside the test).
namespace kavrodaw::test
{
// The helpers have a namespace of their own: the test files share translation units.
namespace themedesk
{
    using namespace desktop;

    bool themeToolsPresent()
    {
        for (auto* tool : { "Xvfb", "openbox", "xdotool", "xwininfo", "xprop" })
            if (! juce::File ("/usr/bin").getChildFile (tool).existsAsFile())
                return false;
        return true;
    }

    int freePort()
    {
        juce::StreamingSocket probe;
        if (! probe.createListener (0, "127.0.0.1"))
            return 0;
        return probe.getBoundPort();
    }

    /** The place of a window in the window manager's stacking order (bottom first), -1 when it is not in it. */
    int stackingPlace (const PrivateDisplay& display, const juce::File& folder, const juce::String& id)
    {
        Child query (spawnWith ({ "xprop", "-root", "_NET_CLIENT_LIST_STACKING" }, { ("DISPLAY=" + display.name).toStdString() },
                                folder.getChildFile ("xprop.out"), folder.getChildFile ("xprop.err")));
        if (! query.waitForExit (60000) || query.status != 0)
            return -1;
        juce::StringArray ids;
        ids.addTokens (folder.getChildFile ("xprop.out").loadFileAsString().fromFirstOccurrenceOf ("#", false, false), ",", {});
        for (auto& i : ids)
            i = juce::String (i.trim().getHexValue32());
        return ids.indexOf (juce::String (id.getIntValue()));
    }

    /** One line of the program's component tree: a name (or id) and bounds in the parent. */
    struct TreeNode
    {
        juce::String label;
        juce::Rectangle<int> bounds; // in the main window's content
        bool visible = false;
        int parent = -1;
    };

    /** Reads "  name [x,y wxh visible]" lines into nodes placed in the root's content. */
    std::vector<TreeNode> parseTree (const juce::String& text)
    {
        std::vector<TreeNode> nodes;
        std::vector<int> stack; // the last node at each depth
        for (const auto& line : juce::StringArray::fromLines (text))
        {
            if (line.trim().isEmpty() || ! line.contains (" ["))
                continue;
            const int depth = (line.length() - line.trimStart().length()) / 2;
            const auto inside = line.fromLastOccurrenceOf (" [", false, false).upToLastOccurrenceOf ("]", false, false);
            const auto xy = inside.upToFirstOccurrenceOf (" ", false, false);
            const auto wh = inside.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
            TreeNode node;
            node.label = line.trimStart().upToLastOccurrenceOf (" [", false, false);
            node.visible = inside.endsWith ("visible");
            node.bounds = { xy.upToFirstOccurrenceOf (",", false, false).getIntValue(), xy.fromFirstOccurrenceOf (",", false, false).getIntValue(),
                            wh.upToFirstOccurrenceOf ("x", false, false).getIntValue(), wh.fromFirstOccurrenceOf ("x", false, false).getIntValue() };
            stack.resize ((size_t) depth + 1, -1);
            node.parent = depth > 0 ? stack[(size_t) depth - 1] : -1;
            if (node.parent >= 0)
            {
                const auto& parent = nodes[(size_t) node.parent];
                node.bounds += parent.bounds.getPosition();
                node.visible = node.visible && parent.visible;
            }
            else
            {
                node.bounds.setPosition (0, 0); // the root's own place is on the screen, not in the tree
            }
            stack[(size_t) depth] = (int) nodes.size();
            nodes.push_back (node);
        }
        return nodes;
    }

    /** The program with the demo song, the MCP server on ports of its own, on a display of its own. */
    struct ThemeDesk
    {
        explicit ThemeDesk (int width = 1600, int height = 1000)
            : display (appData.getRoot(), width, height), driver (display, appData.getRoot()), screen (width, height)
        {
            shots = juce::File (juce::SystemStats::getEnvironmentVariable ("KAVRO_THEME_SHOTS", KAVRO_TEST_OUTPUT_DIR "/theme-shots"));
            (void) shots.createDirectory();
            song = appData.getRoot().getChildFile ("Demo Song.kdaw");
            (void) makeDemoProject (nullptr, appData.getRoot().getChildFile ("demo"))->save (song);
            AppSettings::setBackendAuth ("access-1", "refresh-1", juce::Time::currentTimeMillis() + 3600000);
            onboarding::UserProfileStore::setStarterProjectLoaded (true);
            // No spoken answers: the chat then shows only the typed request and the assistant's answer.
            AppSettings::setVoiceAssistantSpeechOutputEnabled (false);
            wsPort = freePort();
            (void) AppSettings::setValue ("mcpWebSocketPort", wsPort);
            (void) AppSettings::setValue ("mcpHttpPort", freePort());
        }

        ~ThemeDesk() { stop(); }

        /** Starts the program in the stored theme and UI scale, the song open, its first questions
            answered; drawn in software, or through OpenGL, as users with a graphics driver get it
            (asked for: where the display's OpenGL is drawn in software the windows paint without it). */
        bool start (const juce::String& theme, float uiScale = 1.0f, bool openGL = false)
        {
            AppSettings::setThemeName (theme);
            AppSettings::setUiScale (uiScale);
            err = appData.getRoot().getChildFile ("kavro.err");
            kavro = Child (spawnWith ({ KAVRO_APP_BINARY, "--no-sentry", song.getFullPathName().toStdString() },
                                      { ("DISPLAY=" + display.name).toStdString(), openGL ? "KAVRO_OPENGL=1" : "KAVRO_OPENGL=0",
                                        ("KAVRO_UPDATE_BASE_URL=" + server.getBaseUrl()).toStdString(),
                                        ("KAVRODAW_BACKEND_URL=" + server.getBaseUrl()).toStdString() },
                                      appData.getRoot().getChildFile ("kavro.out"), err));
            if (! waitForLog ("Project open OK") || ! waitForLog ("Startup: splash gone"))
                return false;
            (void) answerStartupQuestions (display, err, appData.getRoot(), kavro, { "Plugin Scan", "What's New" }, 30000, 2);
            mainWindow = driver.mainWindow();
            (void) driver.focus (mainWindow);
            if (! waitForLog ("MCP Server started") || ! agent.connect (wsPort))
                return false;
            (void) agent.call (initializeRequest (1, "theme-test"), 1);
            return agent.sendText (R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        }

        void stop()
        {
            agent.close();
            kavro.kill (SIGTERM);
            (void) kavro.waitForExit (15000);
        }

        juce::String log() const { return err.loadFileAsString(); }

        int linesWith (const juce::String& text) const
        {
            int lines = 0;
            for (const auto& line : juce::StringArray::fromLines (log()))
                lines += line.contains (text) ? 1 : 0;
            return lines;
        }

        bool waitForLines (const juce::String& text, int count)
        {
            (void) DesktopDriver::waitUntil (60000, [&] { return linesWith (text) >= count || kavro.poll(); });
            return linesWith (text) >= count;
        }

        bool waitForLog (const juce::String& text) { return waitForLines (text, 1); }

        /** Keys to the main window once it holds the keyboard. */
        bool keys (const juce::String& combo) { return driver.keysTo (mainWindow, combo); }

        /** Text typed into the main window (its chat's composer, a field clicked) once it holds the keyboard. */
        bool type (const juce::String& text) { return driver.typeTo (mainWindow, text); }

        /** The pointer rests in the screen's corner, off the window, so that nothing is drawn hovered. */
        bool pointerAway() { return driver.movePointer ({ screen.getWidth() - 5, screen.getHeight() - 5 }); }

        /** The menus of the main window's menu bar walked from File with the keys, each waiting for
            its effect, and the item reached taken with Return (its menus gone). */
        bool chooseFromFile (const juce::StringArray& menuKeys)
        {
            const auto file = driver.openMenuIn (mainWindow, { 20, 10 });
            const auto menu = file.isNotEmpty() ? driver.walkMenu (file, menuKeys) : juce::String();
            return menu.isNotEmpty() && driver.chooseInMenu (menu);
        }

        /** Calls one of the program's tools over MCP; its payload. */
        juce::var tool (const juce::String& name, const juce::String& arguments = "{}")
        {
            ++requestId;
            return toolPayload (agent.call (toolCall (requestId, name, arguments), requestId));
        }

        juce::String mainWindowId() const { return mainWindow; }

        /** The main window's components, placed on the screen. */
        std::vector<TreeNode> tree()
        {
            auto nodes = parseTree (tool ("ui/getComponentTree")["result"].toString());
            const auto origin = driver.contentOf (mainWindow).getPosition();
            for (auto& node : nodes)
                node.bounds += origin;
            return nodes;
        }

        /** How many menu windows show. */
        int menusShown() { return driver.shownWindows ("^menu$").size(); }

        /** Settings > Theme > the theme at that place in the list (0: the first), from the menu bar.
            Each key waits for its effect (the next menu shown, the next item chosen and drawn).
            A choice that did not show its theme is noted in choiceNotes, the menus are closed
            and it is made again, three times at most. */
        bool chooseTheme (int place, const juce::String& value)
        {
            const auto shownLine = "Appearance: theme \"" + value + "\" shown";
            const int shownBefore = linesWith (shownLine);
            const auto before = display.grab (screen);
            const auto folder = appData.getRoot();
            choiceNotes.clear();
            for (int attempt = 1; attempt <= 3; ++attempt)
            {
                const auto failed = [&] (const juce::String& step)
                {
                    const auto picture = "theme-" + value + "-try-" + juce::String (attempt);
                    (void) shot (picture);
                    choiceNotes << "try " << attempt << ": " << step << " (" << picture << ".png); " << display.describeWindows (folder) << "\n";
                    for (int i = 0; i < 3 && menusShown() > 0; ++i)
                        (void) driver.run ({ "key", "Escape" });
                    (void) driver.waitUntilNoWindow ("^menu$", 15000);
                };
                const auto file = driver.openMenuIn (mainWindow, { 20, 10 });
                if (file.isEmpty())
                {
                    failed ("the File menu did not open");
                    continue;
                }
                // Settings is two menus right of File; Theme is its ninth item, after eight others.
                juce::StringArray toTheme { "Right", "Right" };
                for (int i = 0; i < 9; ++i)
                    toTheme.add ("Down");
                toTheme.add ("Right");
                const auto themes = driver.walkMenu (file, toTheme);
                if (themes.isEmpty() || menusShown() < 2)
                {
                    failed ("the Theme menu did not open");
                    continue;
                }
                juce::StringArray toChoice;
                for (int i = 0; i < place; ++i)
                    toChoice.add ("Down");
                const auto chosen = place > 0 ? driver.walkMenu (themes, toChoice) : themes;
                if (chosen.isEmpty() || ! driver.chooseInMenu (chosen))
                {
                    failed ("the theme's item was not chosen");
                    continue;
                }
                (void) DesktopDriver::waitUntil (20000, [&] { return linesWith (shownLine) > shownBefore || kavro.poll(); });
                if (linesWith (shownLine) > shownBefore)
                {
                    if (choiceNotes.isNotEmpty())
                        std::cout << "[          ] the theme \"" << value << "\" was chosen at try " << attempt << "; before:\n" << choiceNotes << std::flush;
                    return waitForStillScreen (display, screen, &before);
                }
                failed ("the theme was not shown within 20 s of Return");
            }
            return false;
        }

        bool shot (const juce::String& name) const { return display.savePicture (screen, shots.getChildFile (name + ".png")); }

        TempAppData appData;
        ScriptedHttpServer server;
        PrivateDisplay display;
        DesktopDriver driver;
        juce::String mainWindow;
        juce::Rectangle<int> screen;
        juce::File shots, song, err;
        Child kavro;
        WsClient agent;
        int wsPort = 0, requestId = 1;
        juce::String choiceNotes;
        juce::String keyBindingsWindow; // the last Key Bindings dialog opened
    };

    /** The areas whose text is measured: a label, a button's face, a combo box's text. */
    struct Measured
    {
        juce::String what;
        juce::Rectangle<int> area;
        double wanted = 3.0; // the least contrast its text must have
    };

    /** The text areas of the main views that show: track names and their M and S buttons, the
        transport's Stop, TAP, time signature and grid value, the assistant's answers in the chat
        (the left part of the list, where its bubbles are; the user's are on the right) and
        Veri Zudoz's selectors (the text part of each box). */
    std::vector<Measured> textAreas (const std::vector<TreeNode>& nodes)
    {
        std::vector<Measured> areas;
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            const auto& node = nodes[i];
            if (! node.visible || node.bounds.isEmpty())
                continue;
            for (auto* id : { "track.name", "track.mute", "track.solo", "transport.stop", "transport.tap", "TAP",
                              "transport.timeSignature", "transport.quantizeGrid" })
                if (node.label == id)
                    areas.push_back ({ node.label, node.bounds });
            if (node.label == "chat.messages")
                areas.push_back ({ "the assistant's answer", node.bounds.withWidth (node.bounds.getWidth() * 55 / 100) });
            if (node.label.startsWith ("veriZudoz."))
                for (size_t j = i + 1; j < nodes.size(); ++j)
                    if (nodes[j].parent == (int) i && nodes[j].visible && ! nodes[j].bounds.isEmpty())
                    {
                        areas.push_back ({ node.label + " text", nodes[j].bounds.getIntersection (node.bounds) });
                        break;
                    }
        }
        return areas;
    }

    /** The contrast of the text in an area of the screen: its strongest pixel against the colour most of the area has. */
    double screenContrast (ThemeDesk& desk, juce::Rectangle<int> area)
    {
        const auto picture = desk.display.grab (area.getIntersection (desk.screen));
        return picture.isValid() ? textContrastIn (picture, picture.getBounds()) : 0.0;
    }

    /** Every measured area of the screen reads (contrast 3 at least, or what the area wants); the failures, one a line. */
    juce::String unreadableText (ThemeDesk& desk, const std::vector<Measured>& areas)
    {
        juce::String failures;
        for (const auto& a : areas)
            if (const auto contrast = screenContrast (desk, a.area); contrast < a.wanted)
                failures << a.what << " at " << a.area.toString() << ": contrast " << juce::String (contrast, 2) << " (wanted "
                         << juce::String (a.wanted, 1) << ")\n";
        return failures;
    }

    int countOf (const std::vector<Measured>& areas, const juce::String& what)
    {
        return (int) std::count_if (areas.begin(), areas.end(), [&what] (const Measured& m) { return m.what == what; });
    }

    /** The index of the first node with the label that shows, or -1. */
    int shownNode (const std::vector<TreeNode>& nodes, const juce::String& label)
    {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].label == label && nodes[i].visible && ! nodes[i].bounds.isEmpty())
                return (int) i;
        return -1;
    }

    bool isInside (const std::vector<TreeNode>& nodes, int node, int ancestor)
    {
        for (int p = nodes[(size_t) node].parent; p >= 0; p = nodes[(size_t) p].parent)
            if (p == ancestor)
                return true;
        return false;
    }

    /** The main window's own texts beside the track list's: the position display, TAP, the
        arrangement's Snap button, the ruler's first bar number (left in its upper half, clear
        of the bar line) and the voice pill's words (right of its dot, above its meter). */
    std::vector<Measured> mainWindowTexts (const std::vector<TreeNode>& nodes)
    {
        std::vector<Measured> areas;
        for (const auto& node : nodes)
        {
            if (! node.visible || node.bounds.isEmpty())
                continue;
            const auto& b = node.bounds;
            if (node.label == "track.name" || node.label == "track.mute" || node.label == "track.solo" || node.label == "transport.position"
                || node.label == "TAP" || node.label.startsWith ("Snap: "))
                areas.push_back ({ node.label, b });
            if (node.label == "timeline.ruler")
                areas.push_back ({ "the ruler's first number", { b.getX() + 2, b.getY() + 1, 40, b.getHeight() / 2 - 1 } });
            if (node.label == "VoiceAssistantOverlay")
                areas.push_back ({ "the voice pill's text", { b.getX() + 33, b.getY() + 3, b.getWidth() - 42, b.getHeight() / 2 + 2 } });
        }
        return areas;
    }

    /** The texts of a page (the node with that label) among the labels given that show on it. */
    std::vector<Measured> pageTexts (const std::vector<TreeNode>& nodes, const juce::String& page, const juce::StringArray& labels)
    {
        std::vector<Measured> areas;
        const int root = shownNode (nodes, page);
        for (size_t i = 0; root >= 0 && i < nodes.size(); ++i)
            if (labels.contains (nodes[i].label) && nodes[i].visible && ! nodes[i].bounds.isEmpty() && isInside (nodes, (int) i, root))
                areas.push_back ({ nodes[i].label, nodes[i].bounds });
        return areas;
    }

    /** Clicks the left column's tab of that name until its page (the node so labelled) shows
        and the screen is still. */
    bool showTab (ThemeDesk& desk, const juce::String& tab, const juce::String& page)
    {
        const auto nodes = desk.tree();
        const int button = shownNode (nodes, tab);
        if (button < 0)
            return false;
        const auto centre = nodes[(size_t) button].bounds.getCentre();
        return desk.driver.waitUntilUnderPointer (desk.mainWindow, centre)
               && desk.driver.clickUntil (centre, [&desk, &page] (int timeoutMs)
                                          { return DesktopDriver::waitUntil (timeoutMs, [&] { return shownNode (desk.tree(), page) >= 0; }); })
               && waitForStillScreen (desk.display, desk.screen);
    }
} // namespace themedesk

TEST (KavroOnItsOwnDisplay, AThemeChosenWhileTheViewsShowLeavesTheirTextReadable)
{
    using namespace themedesk;
    if (! themeToolsPresent())
        GTEST_SKIP() << "Xvfb, openbox, xdotool, xwininfo and xprop are needed";
    DesktopTurn turn;
    if (const auto holder = waitForNoOtherKavro (turn.held ? 120000 : 0); holder != 0)
        GTEST_SKIP() << "another Kavro (" << describeProcess (holder) << ") holds the machine's single-instance lock";

    ThemeDesk desk;
    ASSERT_TRUE (desk.display.isUp());
    // Started in the light theme, so that every view is made in it before the switches.
    ASSERT_TRUE (desk.start ("light")) << desk.log();

    // The chat with an answer of the assistant (the local parser answers a tempo at once).
    ASSERT_TRUE ((bool) desk.tool ("ui/toggleAIChat")["success"]);
    ASSERT_TRUE (desk.waitForLog ("AIChatPanel: shown")) << desk.log();
    ASSERT_TRUE (desk.type ("set tempo to 118"));
    ASSERT_TRUE (desk.keys ("Return"));
    ASSERT_TRUE (desk.waitForLog ("AIChatPanel: answer shown")) << desk.log();
    ASSERT_TRUE (waitForStillScreen (desk.display, desk.screen));

    const auto check = [&desk] (const juce::String& step, bool withVeriZudoz)
    {
        SCOPED_TRACE (step);
        EXPECT_TRUE (desk.shot (step));
        const auto areas = textAreas (desk.tree());
        EXPECT_GE (countOf (areas, "track.name"), 3) << "the demo song's track names show";
        EXPECT_GE (countOf (areas, "track.mute"), 3);
        EXPECT_EQ (countOf (areas, "transport.stop"), 1);
        EXPECT_EQ (countOf (areas, "the assistant's answer"), 1);
        if (withVeriZudoz)
        {
            EXPECT_GE (countOf (areas, "veriZudoz.key text"), 1);
        }
        EXPECT_EQ (unreadableText (desk, areas), juce::String()) << desk.shots.getChildFile (step + ".png").getFullPathName();
    };
    check ("light-at-start", false);

    ASSERT_TRUE (desk.chooseTheme (0, "dark")) << desk.choiceNotes << desk.log();
    check ("dark-after-light", false);

    // Veri Zudoz made in the dark theme, then shown in the light one and the dark one again.
    ASSERT_TRUE ((bool) desk.tool ("ui/toggleVeriZudoz")["success"]);
    ASSERT_TRUE (waitForStillScreen (desk.display, desk.screen));
    ASSERT_TRUE (desk.chooseTheme (3, "light")) << desk.choiceNotes << desk.log();
    check ("light-after-dark", true);
    ASSERT_TRUE (desk.chooseTheme (0, "dark")) << desk.choiceNotes << desk.log();
    check ("dark-again", true);
}

TEST (KavroOnItsOwnDisplay, ThePlugInWindowsOfTheSettingsMenuStayAboveTheMainWindowAndCloseWithEscape)
{
    using namespace themedesk;
    if (! themeToolsPresent())
        GTEST_SKIP() << "Xvfb, openbox, xdotool, xwininfo and xprop are needed";
    DesktopTurn turn;
    if (const auto holder = waitForNoOtherKavro (turn.held ? 120000 : 0); holder != 0)
        GTEST_SKIP() << "another Kavro (" << describeProcess (holder) << ") holds the machine's single-instance lock";

    ThemeDesk desk;
    ASSERT_TRUE (desk.display.isUp());
    ASSERT_TRUE (desk.start ("dark")) << desk.log();
    const auto folder = desk.appData.getRoot();
    const auto mainId = desk.mainWindowId();
    ASSERT_TRUE (mainId.isNotEmpty());

    struct Case
    {
        const char* title;
        int place;  // in the Settings menu, 1 the first item
        int fieldY; // of its text field, below the top of its window's content
    };
    for (const auto& c : { Case { "Plugin library", 3, 54 }, Case { "Plugin Blacklist Manager", 4, 477 },
                           Case { "Plugin favorites & roles", 5, 54 } })
    {
        SCOPED_TRACE (c.title);
        const auto pattern = "^" + juce::String (c.title) + "$";
        juce::StringArray toItem { "Right", "Right" };
        for (int i = 0; i < c.place; ++i)
            toItem.add ("Down");
        ASSERT_TRUE (desk.chooseFromFile (toItem)) << desk.display.describeWindows (folder) << desk.log();
        const auto id = desk.driver.waitForWindow (pattern, 30000);
        ASSERT_TRUE (id.isNotEmpty()) << desk.display.describeWindows (folder);
        const auto window = desk.driver.settledContent (id);
        const auto main = desk.driver.contentOf (mainId);

        // A click on the main window beside the tool window (the timeline's right edge): the main
        // window has the keyboard, the tool window stays above it.
        const auto spot = juce::Point<int> (main.getRight() - 12, main.getY() + 400);
        ASSERT_FALSE (window.contains (spot)) << window.toString();
        ASSERT_TRUE (desk.driver.waitUntilUnderPointer (mainId, spot)) << desk.display.describeWindows (folder);
        ASSERT_TRUE (desk.driver.click (spot));
        EXPECT_TRUE (desk.driver.waitForKeyboard (mainId, 10000)) << desk.display.describeWindows (folder);
        EXPECT_GT (stackingPlace (desk.display, folder, id), stackingPlace (desk.display, folder, mainId))
            << desk.display.describeWindows (folder);
        EXPECT_TRUE (desk.shot (juce::String (c.title).replaceCharacters (" &", "__") + "-above-the-main-window"));

        // Escape in the tool window, with its text field (the filter, the blacklist's skip name) clicked, closes it.
        ASSERT_TRUE (desk.driver.clickIn (id, { window.getX() + 40, window.getY() + c.fieldY })) << desk.display.describeWindows (folder);
        ASSERT_TRUE (desk.driver.keysTo (id, "Escape"));
        EXPECT_TRUE (desk.driver.waitUntilGone (id, pattern, 15000)) << desk.display.describeWindows (folder);
        (void) desk.driver.focus (mainId, 10000);
    }
}

// The left column's pages (the track list, the MIDI files, YouTube) each hidden while the theme
// changes from the Settings menu, then shown: their text, and the main window's own, reads.
TEST (KavroOnItsOwnDisplay, APageHiddenWhileTheThemeChangesReadsWhenItShowsAgain)
{
    using namespace themedesk;
    if (! themeToolsPresent())
        GTEST_SKIP() << "Xvfb, openbox, xdotool, xwininfo and xprop are needed";
    DesktopTurn turn;
    if (const auto holder = waitForNoOtherKavro (turn.held ? 120000 : 0); holder != 0)
        GTEST_SKIP() << "another Kavro (" << describeProcess (holder) << ") holds the machine's single-instance lock";

    ThemeDesk desk;
    ASSERT_TRUE (desk.display.isUp());
    ASSERT_TRUE (desk.start ("dark")) << desk.log();

    const juce::StringArray midiTexts { "infoLabel", "filesLabel", "Add Folder", "Remove Folder", "Rescan" };
    const juce::StringArray youTubeTexts { "Go", "Folder", "Save Key", "Import Audio", "Open in Browser", "View full terms (website)" };
    const auto check = [&desk] (const juce::String& step, const std::vector<Measured>& areas, int atLeast)
    {
        SCOPED_TRACE (step);
        EXPECT_TRUE (desk.shot (step));
        EXPECT_GE ((int) areas.size(), atLeast);
        EXPECT_EQ (unreadableText (desk, areas), juce::String()) << desk.shots.getChildFile (step + ".png").getFullPathName();
    };
    const auto checkTracks = [&] (const juce::String& step)
    {
        const auto areas = mainWindowTexts (desk.tree());
        EXPECT_GE (countOf (areas, "track.name"), 3) << step;
        EXPECT_EQ (countOf (areas, "transport.position"), 1) << step;
        EXPECT_EQ (countOf (areas, "TAP"), 1) << step;
        EXPECT_EQ (countOf (areas, "the ruler's first number"), 1) << step;
        check (step, areas, 10);
    };

    struct Switch
    {
        const char* away;     // the tab shown while the theme changes
        const char* awayPage;
        int place;            // the theme's place in Settings > Theme
        const char* theme;
    };
    // Dark -> Light -> Dark with each page hidden in turn, and Light once more with the track list hidden.
    for (const auto& s : { Switch { "MIDI Browser", "midi.page", 3, "light" }, Switch { "YouTube", "youtube.page", 0, "dark" },
                           Switch { "Tracks", "track.name", 3, "light" }, Switch { "MIDI Browser", "midi.page", 0, "dark" } })
    {
        const auto step = juce::String (s.theme) + "-chosen-on-" + juce::String (s.away).replaceCharacter (' ', '-');
        SCOPED_TRACE (step);
        ASSERT_TRUE (showTab (desk, s.away, s.awayPage)) << desk.log();
        ASSERT_TRUE (desk.chooseTheme (s.place, s.theme)) << desk.choiceNotes << desk.log();

        ASSERT_TRUE (showTab (desk, "Tracks", "track.name")) << desk.log();
        checkTracks (step + "-tracks");
        ASSERT_TRUE (showTab (desk, "MIDI Browser", "midi.page")) << desk.log();
        check (step + "-midi", pageTexts (desk.tree(), "midi.page", midiTexts), 3);
        ASSERT_TRUE (showTab (desk, "YouTube", "youtube.page")) << desk.log();
        check (step + "-youtube", pageTexts (desk.tree(), "youtube.page", youTubeTexts), 1);
    }
}

// A first start in the light theme with the Generate panel and the ACE-Step dialog open, a
// prompt typed into each: the panels keep their dark palette whole and every text reads.
TEST (KavroOnItsOwnDisplay, TheGeneratePanelAndTheAceStepDialogReadInALightStart)
{
    using namespace themedesk;
    if (! themeToolsPresent())
        GTEST_SKIP() << "Xvfb, openbox, xdotool, xwininfo and xprop are needed";
    DesktopTurn turn;
    if (const auto holder = waitForNoOtherKavro (turn.held ? 120000 : 0); holder != 0)
        GTEST_SKIP() << "another Kavro (" << describeProcess (holder) << ") holds the machine's single-instance lock";

    ThemeDesk desk;
    ASSERT_TRUE (desk.display.isUp());
    ASSERT_TRUE (desk.start ("light")) << desk.log();
    const auto folder = desk.appData.getRoot();

    // The main window's texts at a light start.
    {
        const auto areas = mainWindowTexts (desk.tree());
        EXPECT_EQ (countOf (areas, "transport.position"), 1);
        EXPECT_TRUE (desk.shot ("light-start"));
        EXPECT_EQ (unreadableText (desk, areas), juce::String());
    }

    // The Generate panel, a prompt typed into it.
    ASSERT_TRUE ((bool) desk.tool ("ui/toggleGeneratePanel")["success"]);
    const auto shownPrompt = [&desk]
    {
        juce::Rectangle<int> bounds;
        (void) DesktopDriver::waitUntil (60000, [&]
        {
            const auto nodes = desk.tree();
            const int prompt = shownNode (nodes, "prompt");
            return prompt >= 0 && ! (bounds = nodes[(size_t) prompt].bounds).isEmpty();
        });
        return bounds;
    };
    const auto prompt = shownPrompt();
    ASSERT_FALSE (prompt.isEmpty()) << desk.log();
    ASSERT_TRUE (desk.driver.clickIn (desk.mainWindow, { prompt.getX() + 20, prompt.getY() + 10 }));
    ASSERT_TRUE (desk.type ("warm synth pads"));
    // The pointer goes to a corner, off the measured text.
    ASSERT_TRUE (desk.pointerAway());
    ASSERT_TRUE (waitForStillScreen (desk.display, desk.screen));
    {
        std::vector<Measured> areas;
        const auto nodes = desk.tree();
        for (auto* id : { "prompt", "instrumental", "status", "backend", "lyrics", "generate", "bpm" })
            if (const int n = shownNode (nodes, id); n >= 0)
                areas.push_back ({ id, nodes[(size_t) n].bounds.reduced (3) });
        EXPECT_GE (countOf (areas, "prompt") + countOf (areas, "instrumental") + countOf (areas, "status") + countOf (areas, "backend")
                       + countOf (areas, "bpm"),
                   5);
        EXPECT_TRUE (desk.shot ("light-generate-panel"));
        EXPECT_EQ (unreadableText (desk, areas), juce::String()) << desk.shots.getChildFile ("light-generate-panel.png").getFullPathName();
    }

    // Tools > Generate Music (ACE-Step)..., a prompt typed into its field (the dialog's 520 by
    // 380 content sits at the bottom of its window, centred; the field is 72 high, 72 down).
    // Tools is the menu right of File: Generation Engine AI, Veri Zudoz, Kavro Jam, AI Chat,
    // then Generate Music (ACE-Step)...
    ASSERT_TRUE (desk.chooseFromFile ({ "Right", "Down", "Down", "Down", "Down", "Down" })) << desk.display.describeWindows (folder) << desk.log();
    const juce::String pattern ("^Generate Music \\(ACE-Step\\)$");
    const auto dialog = desk.driver.waitForWindow (pattern, 30000);
    ASSERT_TRUE (dialog.isNotEmpty()) << desk.display.describeWindows (folder);
    const auto window = desk.driver.settledContent (dialog);
    ASSERT_GE (window.getWidth(), 520);
    const int side = (window.getWidth() - 520) / 2;
    const auto content = juce::Point<int> (window.getX() + side, window.getBottom() - side - 380);
    const auto field = juce::Rectangle<int> (20, 72, 480, 72) + content;
    ASSERT_TRUE (desk.driver.clickIn (dialog, { field.getX() + 20, field.getY() + 10 }));
    ASSERT_TRUE (desk.driver.typeTo (dialog, "slow piano ballad"));
    ASSERT_TRUE (desk.pointerAway());
    ASSERT_TRUE (waitForStillScreen (desk.display, desk.screen));
    EXPECT_TRUE (desk.shot ("light-ace-step-dialog"));
    // The track name field (its text given when the dialog opens) is 24 high, 222 down, after a 100 wide label.
    EXPECT_EQ (unreadableText (desk, { { "the ACE-Step prompt", field.reduced (3) },
                                       { "the ACE-Step track name", (juce::Rectangle<int> (120, 222, 380, 24) + content).reduced (3) } }),
               juce::String())
        << desk.shots.getChildFile ("light-ace-step-dialog.png").getFullPathName();
    ASSERT_TRUE (desk.driver.keysTo (dialog, "Escape"));
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
namespace themedesk
{
    /** The children of a node, in the tree's order. */
    std::vector<const TreeNode*> childrenOf (const std::vector<TreeNode>& nodes, int parent)
    {
        std::vector<const TreeNode*> children;
        for (const auto& node : nodes)
            if (node.parent == parent)
                children.push_back (&node);
        return children;
    }

    const TreeNode* childLabelled (const std::vector<TreeNode>& nodes, int parent, const juce::String& label)
    {
        for (const auto* child : childrenOf (nodes, parent))
            if (child->label == label && child->visible)
                return child;
        return nullptr;
    }

    /** The texts of the track headers and of the open mixer: each track's level readout (the
        right end of its level bar, where the number is), an empty instrument slot's
        "INSTRUMENT", "+  Add Track" and the arrangement's Snap button; each mixer strip's name,
        its INSERTS (or INST) row, its M and S, and on the strip of a track with an arm button its
        two send rows and SENDS; the master column's Meters and Inline. The painted rows are where
        the strip's layout puts them, in lengths at 100 % that grow with the UI scale: the insert
        row 26 below the strip's top, 21 high; the send rows 99 above the M button, 16 high every
        18, SENDS 33 below them. Small body text (the readouts, the send rows, the strip names) is
        to reach 4.5. Beside them: the "+" of each strip's first insert slot when it is empty (51
        below the strip's top, 18 high, 8 in from each side), a VCA strip's track count at its foot
        and the transport's grid division ("1/16"), the last two small body text. */
    std::vector<Measured> headerAndMixerTexts (const std::vector<TreeNode>& nodes, float scale)
    {
        const auto px = [scale] (int length) { return ui::Theme::scaleMetric (length, scale); };
        std::vector<Measured> areas;
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            const auto& node = nodes[i];
            const auto& b = node.bounds;
            if (! node.visible || b.isEmpty())
                continue;
            if (node.label == "track.volume")
                areas.push_back ({ "the level readout", { b.getRight() - 26, b.getY() + 1, 25, b.getHeight() - 2 }, 4.5 });
            if (node.label == "track.instrument" || node.label == "+  Add Track" || node.label == "Snap: ON")
                areas.push_back ({ node.label, b });
            if (node.label == "Meters" || node.label == "Inline")
                areas.push_back ({ "the master column's " + node.label, b });
            if (node.label == "transport.quantizeGrid")
                areas.push_back ({ "the grid division readout", b.reduced (1), 4.5 });
            // A VCA strip says VCA in a band 14 high under its 4 pixel colour bar (bold letters)
            // and counts its tracks in the 14 pixels at its foot.
            if (node.label == "mixer.vcaStrip")
            {
                areas.push_back ({ "the VCA strip's header", { b.getX() + 2, b.getY() + px (4), b.getWidth() - 4, px (14) } });
                areas.push_back ({ "the VCA strip's track count", { b.getX() + 2, b.getBottom() - px (14), b.getWidth() - 4, px (14) }, 4.5 });
            }
            if (! node.label.startsWith ("ChannelStrip: "))
                continue;
            // A bus strip's name starts with AUX or BUS; only a track's strip has sends.
            const auto isTrackStrip = node.label != "ChannelStrip: MASTER" && ! node.label.startsWith ("ChannelStrip: AUX ")
                                   && ! node.label.startsWith ("ChannelStrip: BUS ");

            const auto strip = node.label.fromFirstOccurrenceOf ("ChannelStrip: ", false, false);
            const auto children = childrenOf (nodes, (int) i);
            if (! children.empty() && children.front()->visible)
                areas.push_back ({ strip + "'s name", children.front()->bounds, 4.5 });
            areas.push_back ({ strip + "'s insert row", { b.getX() + px (4), b.getY() + px (26), b.getWidth() - px (8), px (21) } });
            // The demo song's first insert slots are empty: each shows its "+" (an icon) inside its outline.
            areas.push_back ({ strip + "'s empty insert's +", { b.getX() + px (11), b.getY() + px (54), b.getWidth() - px (22), px (12) } });
            const auto* mute = childLabelled (nodes, (int) i, "M");
            const auto* solo = childLabelled (nodes, (int) i, "S");
            for (const auto* button : { mute, solo })
                if (button != nullptr)
                    areas.push_back ({ strip + "'s " + button->label, button->bounds });
            if (mute == nullptr || ! isTrackStrip)
                continue;
            const auto armed = std::any_of (children.begin(), children.end(), [mute, &px] (const TreeNode* c)
                                            { return c->visible && c->bounds.getX() == mute->bounds.getX() && c->bounds.getHeight() == px (22)
                                                     && c->bounds.getBottom() == mute->bounds.getY() - (px (49) - px (24) - px (22)); });
            if (! armed)
                continue;
            const int sendTop = mute->bounds.getY() - (px (74) + px (49) - px (24));
            for (int row = 0; row < 2; ++row)
                areas.push_back ({ strip + "'s send row " + juce::String (row + 1),
                                   { b.getX() + px (4), sendTop + px (18) * row + px (2), b.getWidth() - px (8), px (16) }, 4.5 });
            areas.push_back ({ strip + "'s SENDS", { b.getX() + px (4), sendTop + px (33), b.getWidth() - px (8), px (10) } });
        }
        return areas;
    }

    int countStartingWith (const std::vector<Measured>& areas, const juce::String& start)
    {
        return (int) std::count_if (areas.begin(), areas.end(), [&start] (const Measured& m) { return m.what.startsWith (start); });
    }

    int countEndingWith (const std::vector<Measured>& areas, const juce::String& end)
    {
        return (int) std::count_if (areas.begin(), areas.end(), [&end] (const Measured& m) { return m.what.endsWith (end); });
    }

    /** Whether the windows are drawn through OpenGL, as the program logs it. */
    bool drawnThroughOpenGl (const juce::String& log)
    {
        return log.contains ("OpenGLContextManager: constructed (enabled=true)") && log.contains ("OpenGLContextManager: attached");
    }

    /** Whether GLX is there for OpenGL to use. */
    bool displayOffersOpenGl()
    {
        return juce::File ("/usr/bin/glxinfo").existsAsFile() || juce::File ("/usr/lib/x86_64-linux-gnu/libGLX_mesa.so.0").existsAsFile();
    }

    /** The colour most of the area of the picture has. */
    juce::Colour commonestColour (const juce::Image& picture, juce::Rectangle<int> area, juce::Colour except = {})
    {
        std::map<juce::uint32, int> counts;
        area = area.getIntersection (picture.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto argb = picture.getPixelAt (x, y).getARGB(); argb != except.getARGB())
                    ++counts[argb];
        if (counts.empty())
            return except;
        return juce::Colour (std::max_element (counts.begin(), counts.end(), [] (const auto& a, const auto& b) { return a.second < b.second; })->first);
    }

    /** The inside of the chat bubble in the part of the message list (on the screen): the box
        of the pixels of the colour most common there after the list's own background (the
        bubble's fill), less its rounded ends, so that only the fill and the letters on it are
        inside. Empty when the part shows no bubble. */
    juce::Rectangle<int> bubbleIn (ThemeDesk& desk, juce::Rectangle<int> list, juce::Rectangle<int> part, int radius)
    {
        const auto picture = desk.display.grab (list.getIntersection (desk.screen));
        if (! picture.isValid())
            return {};
        const auto inPicture = (part - list.getPosition()).getIntersection (picture.getBounds());
        const auto background = commonestColour (picture, picture.getBounds());
        const auto fill = commonestColour (picture, inPicture, background);
        if (fill == background)
            return {};
        int left = inPicture.getRight(), top = inPicture.getBottom(), right = -1, bottom = -1, pixels = 0;
        for (int y = inPicture.getY(); y < inPicture.getBottom(); ++y)
            for (int x = inPicture.getX(); x < inPicture.getRight(); ++x)
                if (picture.getPixelAt (x, y) == fill)
                {
                    left = std::min (left, x);
                    right = std::max (right, x);
                    top = std::min (top, y);
                    bottom = std::max (bottom, y);
                    ++pixels;
                }
        if (pixels < 400)
            return {};
        return juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1).reduced (radius, 1) + list.getPosition();
    }

    /** The chat's two bubbles: the user's prompt (on the right of the list) and the error that
        answered it (on the left); both body text. */
    std::vector<Measured> chatBubbleTexts (ThemeDesk& desk, const std::vector<TreeNode>& nodes, float scale)
    {
        std::vector<Measured> areas;
        const int listNode = shownNode (nodes, "chat.messages");
        if (listNode < 0)
            return areas;
        auto list = nodes[(size_t) listNode].bounds;
        if (const int parent = nodes[(size_t) listNode].parent; parent >= 0)
            list = list.getIntersection (nodes[(size_t) parent].bounds);
        const int radius = juce::roundToInt (10.0f * scale);
        const auto user = bubbleIn (desk, list, list.withTrimmedLeft (list.getWidth() / 2), radius);
        const auto error = bubbleIn (desk, list, list.withWidth (list.getWidth() / 2), radius);
        if (! user.isEmpty())
            areas.push_back ({ "the user's chat bubble", user, 4.5 });
        if (! error.isEmpty())
            areas.push_back ({ "the chat's error bubble", error, 4.5 });
        return areas;
    }

    /** The texts of the Debug Tools window on its AI Trace tab (content on the screen, UI scale):
        the inactive tabs' names (in a bar 30 high, each tab as wide as the UI scale makes it,
        above the bar's shadow), the search box's and the command line's placeholders, the turn's
        header ([-], time and prompt, its counts) and, on each of its first event rows, the kind's
        tag, the label and the payload's first line (the preview column, from 276 to 8 short of
        the right), and the hint above the command line. The tab's page lies 1 in and 30 down;
        its list 30 further down, its first row 4 down in it, every row 22 high. */
    std::vector<Measured> debugWindowTexts (juce::Rectangle<int> content, float scale, int eventRows)
    {
        std::vector<Measured> areas;
        const int step = std::max (30, juce::roundToInt (42.0f * scale)) + 1;
        const char* const inactive[] { "Logs", "Inspector", "Auth", "Flags", "Spatial", "MCP" };
        for (int i = 0; i < 6; ++i)
            areas.push_back ({ juce::String ("the inactive tab ") + inactive[i], { content.getX() + step * (i + 1) + 2, content.getY() + 3, step - 4, 21 }, 4.5 });
        const auto page = content.withTrimmedLeft (1).withTrimmedRight (1).withTrimmedTop (30).withTrimmedBottom (1);
        const int w = page.getWidth(), h = page.getHeight();
        const auto at = [&page] (int x, int y, int width, int height) { return juce::Rectangle<int> (x, y, width, height) + page.getPosition(); };
        areas.push_back ({ "the trace's search placeholder", at (4, 4, w - 212, 22).reduced (3), 4.5 });
        areas.push_back ({ "the trace's command placeholder", at (0, h - 30, w, 30).reduced (3), 4.5 });
        areas.push_back ({ "the trace's hint", at (4, h - 32 - 22, w - 8, 22), 4.5 });
        const int listTop = 30 + 4;
        areas.push_back ({ "the trace turn's [-]", at (8, listTop + 2, 28, 18) });
        areas.push_back ({ "the trace turn's prompt", at (40, listTop + 2, w - 200, 18), 4.5 });
        areas.push_back ({ "the trace turn's counts", at (w - 158, listTop + 2, 150, 18), 4.5 });
        for (int row = 1; row <= eventRows; ++row)
        {
            const int y = listTop + 22 * row + 2;
            const auto name = "the trace's row " + juce::String (row);
            areas.push_back ({ name + " tag", at (22, y, 42, 18) });
            areas.push_back ({ name + " label", at (68, y, 200, 18), 4.5 });
            areas.push_back ({ name + " preview", at (276, y, w - 284, 18), 4.5 });
        }
        return areas;
    }

    /** Opens Settings > Key Bindings... (the menu's twelfth item) from the menu bar; the dialog's
        content on the screen (750 x 560 at the bottom of its window, centred), empty when it did
        not show. */
    juce::Rectangle<int> openKeyBindings (ThemeDesk& desk)
    {
        juce::StringArray toItem { "Right", "Right" };
        for (int i = 0; i < 12; ++i)
            toItem.add ("Down");
        if (! desk.chooseFromFile (toItem))
            return {};
        desk.keyBindingsWindow = desk.driver.waitForWindow ("^Key Bindings$", 30000);
        // Read where the dialog settles: it may show at the screen's corner first.
        const auto window = desk.driver.settledContent (desk.keyBindingsWindow);
        if (window.getWidth() < 750)
            return {};
        const int side = (window.getWidth() - 750) / 2;
        return { window.getX() + side, window.getBottom() - side - 560, 750, 560 };
    }
} // namespace themedesk

// The real program with the demo song in each of the four themes, at UI scale 100 % and 150 %,
// drawn in software and as users get it (through OpenGL): the track headers' texts (the level
// readouts, "INSTRUMENT", "+  Add Track", Snap), the transport's grid division and the open
// mixer's (each strip's name, insert row, empty insert's "+", send rows, M and S; a VCA strip's
// track count; Meters and Inline); the chat's bubbles (the user's prompt and the error that
// answers it); the Debug Tools window's AI trace of that prompt (its inactive tabs, placeholders,
// rows and preview column) and the Key Bindings dialog's search placeholder read on the screen.
// The figures of each run go to $KAVRO_THEME_SHOTS with its pictures.
TEST (KavroOnItsOwnDisplay, TheViewsTheChatAndTheToolWindowsReadInEveryThemeAtBothScalesOnBothRenderers)
{
    using namespace themedesk;
    if (! themeToolsPresent())
        GTEST_SKIP() << "Xvfb, openbox, xdotool, xwininfo and xprop are needed";
    DesktopTurn turn;
    if (const auto holder = waitForNoOtherKavro (turn.held ? 120000 : 0); holder != 0)
        GTEST_SKIP() << "another Kavro (" << describeProcess (holder) << ") holds the machine's single-instance lock";

    for (const bool openGL : { false, true })
    {
        if (openGL && ! themedesk::displayOffersOpenGl())
        {
            std::cout << "[          ] no OpenGL on this display: the software renderer only" << std::endl;
            continue;
        }
        for (const float scale : { 1.0f, 1.5f })
        {
            for (const auto* theme : { "dark", "nocrix", "midnight", "light" })
            {
                const auto step = juce::String (theme) + "-" + juce::String (juce::roundToInt (scale * 100.0f)) + (openGL ? "-opengl" : "-software");
                SCOPED_TRACE (step);
                ThemeDesk desk;
                ASSERT_TRUE (desk.display.isUp());
                ASSERT_TRUE (desk.start (theme, scale, openGL)) << desk.log();
                if (openGL)
                {
                    ASSERT_TRUE (askUntil (10000, [&desk] { return drawnThroughOpenGl (desk.log()); })) << "not drawn through OpenGL\n" << desk.log();
                }
                const auto folder = desk.appData.getRoot();
                juce::String figures;
                const auto measure = [&desk, &figures, &step] (const juce::String& part, const std::vector<Measured>& areas)
                {
                    const auto picture = "texts-" + step + "-" + part;
                    EXPECT_TRUE (desk.shot (picture));
                    for (const auto& a : areas)
                        figures << a.what << " at " << a.area.toString() << ": " << juce::String (screenContrast (desk, a.area), 2) << "\n";
                    EXPECT_EQ (unreadableText (desk, areas), juce::String()) << desk.shots.getChildFile (picture + ".png").getFullPathName();
                };

                // The headers and the mixer, a VCA group of one track among its strips.
                ASSERT_TRUE ((bool) desk.tool ("create_vca_group", R"({"name":"Group","track_names":["Bass"]})")["success"]) << desk.log();
                ASSERT_TRUE ((bool) desk.tool ("ui/toggleMixer")["success"]);
                // The pointer rests off the window, so that nothing is drawn hovered.
                ASSERT_TRUE (desk.pointerAway());
                ASSERT_TRUE (askUntil (10000, [&desk] { return shownNode (desk.tree(), "mixer.panel") >= 0; })) << desk.log();
                ASSERT_TRUE (waitForStillScreen (desk.display, desk.screen));
                {
                    const auto areas = headerAndMixerTexts (desk.tree(), scale);
                    EXPECT_GE (countOf (areas, "the level readout"), scale > 1.0f ? 3 : 5) << "the demo song's tracks";
                    EXPECT_GE (countOf (areas, "track.instrument"), scale > 1.0f ? 2 : 3);
                    EXPECT_EQ (countOf (areas, "+  Add Track"), 1);
                    EXPECT_EQ (countOf (areas, "Snap: ON"), 1);
                    EXPECT_EQ (countOf (areas, "the grid division readout"), 1);
                    EXPECT_EQ (countOf (areas, "the VCA strip's track count"), 1);
                    EXPECT_GE (countEndingWith (areas, "'s name"), 8) << "the strips of the tracks, the bus and the master";
                    EXPECT_GE (countEndingWith (areas, "'s empty insert's +"), 8);
                    EXPECT_GE (countEndingWith (areas, "'s send row 1"), 5);
                    EXPECT_EQ (countStartingWith (areas, "the master column's "), 2);
                    measure ("mixer", areas);
                }
                ASSERT_TRUE ((bool) desk.tool ("ui/toggleMixer")["success"]);
                ASSERT_TRUE (askUntil (10000, [&desk] { return shownNode (desk.tree(), "mixer.panel") < 0; })) << desk.log();

                // The chat: a prompt that only the model would answer, and the model's service
                // (the scripted server, which knows no route) failing it.
                ASSERT_TRUE ((bool) desk.tool ("ui/toggleAIChat")["success"]);
                ASSERT_TRUE (desk.waitForLog ("AIChatPanel: shown")) << desk.log();
                ASSERT_TRUE (desk.type ("write a bass line for the verse"));
                ASSERT_TRUE (desk.keys ("Return"));
                ASSERT_TRUE (desk.waitForLog ("AIChatPanel: error shown")) << desk.log();
                ASSERT_TRUE (desk.pointerAway());
                ASSERT_TRUE (waitForStillScreen (desk.display, desk.screen));
                {
                    const auto areas = chatBubbleTexts (desk, desk.tree(), scale);
                    EXPECT_EQ (countOf (areas, "the user's chat bubble"), 1);
                    EXPECT_EQ (countOf (areas, "the chat's error bubble"), 1);
                    measure ("chat", areas);
                }

                // The Debug Tools window (Ctrl+Shift+D's road) on its AI Trace tab, the failed prompt's trace in it.
                ASSERT_TRUE ((bool) desk.tool ("ui/toggleDebugWindow")["success"]);
                const auto debugTools = desk.driver.waitForWindow ("^Debug Tools$", 30000);
                ASSERT_TRUE (debugTools.isNotEmpty()) << desk.display.describeWindows (folder);
                ASSERT_TRUE (waitForStillScreen (desk.display, desk.screen));
                {
                    const auto content = desk.driver.settledContent (debugTools);
                    ASSERT_GE (content.getWidth(), 600);
                    measure ("debug", debugWindowTexts (content, scale, 4));
                }
                ASSERT_TRUE ((bool) desk.tool ("ui/toggleDebugWindow")["success"]);
                ASSERT_TRUE (desk.driver.waitUntilNoWindow ("^Debug Tools$", 15000));

                // Settings > Key Bindings..., its search box empty.
                const auto keyBindings = openKeyBindings (desk);
                ASSERT_FALSE (keyBindings.isEmpty()) << desk.display.describeWindows (folder);
                ASSERT_TRUE (desk.pointerAway());
                ASSERT_TRUE (waitForStillScreen (desk.display, desk.screen));
                measure ("key-bindings", { { "the Key Bindings search placeholder", (juce::Rectangle<int> (183, 40, 375, 28) + keyBindings.getPosition()).reduced (3), 4.5 } });
                ASSERT_TRUE (desk.driver.keysTo (desk.keyBindingsWindow, "Escape"));

                (void) desk.shots.getChildFile ("texts-" + step + ".txt").replaceWithText (figures);
            }
        }
    }
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
namespace themedesk
{
    /** What the open mixer's round toggle covers of the master strip (its name at its top),
        Meters, Inline and, where the panel leaves the ruler's row showing, the arrangement's
        tools in it, as the program's tree places them, and whether it lies hidden under the
        panel; one a line. */
    juce::String coveredByTheMixerToggle (const std::vector<TreeNode>& nodes)
    {
        const int toggle = shownNode (nodes, "mixer.toggle");
        const int master = shownNode (nodes, "ChannelStrip: MASTER");
        const int panel = shownNode (nodes, "mixer.panel");
        const int ruler = shownNode (nodes, "timeline.ruler");
        if (toggle < 0 || master < 0 || panel < 0 || ruler < 0)
            return "the toggle, the mixer, its master strip or the ruler does not show\n";
        const auto place = nodes[(size_t) toggle].bounds;
        std::vector<Measured> clear;
        clear.push_back ({ "the master strip", nodes[(size_t) master].bounds });
        if (const auto children = childrenOf (nodes, master); ! children.empty())
            clear.push_back ({ "the master strip's name", children.front()->bounds });
        juce::StringArray labels { "Meters", "Inline" };
        const bool rulerShows = nodes[(size_t) panel].bounds.getY() >= nodes[(size_t) ruler].bounds.getBottom();
        if (rulerShows)
            labels.addArray ({ "Sel", "Cut", "Snap: ON", "-", "+" });
        for (const auto& label : labels)
            if (const int n = shownNode (nodes, label); n >= 0)
                clear.push_back ({ label, nodes[(size_t) n].bounds });
        juce::String covered;
        if ((int) clear.size() < labels.size() + 2)
            covered << "only " << (int) clear.size() << " of the " << (labels.size() + 2) << " places to keep clear show\n";
        for (const auto& c : clear)
            if (place.intersects (c.area))
                covered << "the toggle at " << place.toString() << " covers " << c.what << " at " << c.area.toString() << "\n";
        // Siblings come in the tree in their order from back to front.
        if (place.intersects (nodes[(size_t) panel].bounds) && toggle < panel)
            covered << "the toggle at " << place.toString() << " lies under the mixer panel\n";
        return covered;
    }
} // namespace themedesk

// The real program with the demo song and the mixer slide open, at UI scale 100 % and 150 %:
// the round mixer toggle covers neither the master strip's name (nor Meters and Inline) nor the
// arrangement's tools, at the usual window, the smallest (1100 x 640, after the larger one and
// opened there) and a large one (1920 wide). Pictures go to $KAVRO_THEME_SHOTS.
TEST (KavroOnItsOwnDisplay, TheOpenMixersToggleLeavesTheMasterStripsNameClearAtEverySizeAndScale)
{
    using namespace themedesk;
    if (! themeToolsPresent())
        GTEST_SKIP() << "Xvfb, openbox, xdotool, xwininfo and xprop are needed";
    DesktopTurn turn;
    if (const auto holder = waitForNoOtherKavro (turn.held ? 120000 : 0); holder != 0)
        GTEST_SKIP() << "another Kavro (" << describeProcess (holder) << ") holds the machine's single-instance lock";

    for (const float scale : { 1.0f, 1.5f })
    {
        const auto percent = juce::String (juce::roundToInt (scale * 100.0f));
        SCOPED_TRACE (percent + " %");
        ThemeDesk desk (1920, 1080);
        ASSERT_TRUE (desk.display.isUp());
        ASSERT_TRUE (desk.start ("dark", scale)) << desk.log();
        ASSERT_TRUE (desk.pointerAway());

        const auto resize = [&desk] (int width, int height)
        {
            const auto answer = desk.tool ("ui/resizeMainWindow", "{\"width\":" + juce::String (width) + ",\"height\":" + juce::String (height) + "}");
            return (bool) answer["success"] && waitForStillScreen (desk.display, desk.screen);
        };
        const auto toggleMixer = [&desk]
        {
            const auto shown = shownNode (desk.tree(), "mixer.panel") >= 0;
            return (bool) desk.tool ("ui/toggleMixer")["success"]
                   && askUntil (10000, [&desk, shown] { return (shownNode (desk.tree(), "mixer.panel") >= 0) != shown; })
                   && waitForStillScreen (desk.display, desk.screen);
        };
        const auto check = [&desk, &percent] (const juce::String& step)
        {
            SCOPED_TRACE (step);
            const auto picture = "mixer-toggle-" + percent + "-" + step;
            EXPECT_TRUE (desk.shot (picture));
            const auto nodes = desk.tree();
            ASSERT_GE (shownNode (nodes, "mixer.panel"), 0) << "the mixer is open";
            EXPECT_EQ (coveredByTheMixerToggle (nodes), juce::String()) << desk.shots.getChildFile (picture + ".png").getFullPathName();
        };

        ASSERT_TRUE (resize (1600, 1000));
        ASSERT_TRUE (toggleMixer());
        check ("1600x1000");
        ASSERT_TRUE (resize (1100, 640));
        check ("1100x640-after-1600x1000");
        ASSERT_TRUE (resize (1920, 1080));
        check ("large");
        ASSERT_TRUE (resize (1100, 640));
        ASSERT_TRUE (toggleMixer()); // closed
        ASSERT_TRUE (toggleMixer()); // opened at the smallest size
        check ("1100x640");
        desk.stop();
    }
}
} // namespace kavrodaw::test
