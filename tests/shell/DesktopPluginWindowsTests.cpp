#include "DesktopApp.h"
#include "DesktopDriver.h"

#include "app/AppSettings.h"
#include "mcp/McpHarness.h"
#include "onboarding/UserProfileStore.h"
#include "plugins/PluginManager.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <set>

// The real program's plug-in windows on a display of their own: an LV2 plug-in's editor opened
// again after its plug-in went while it was open, where the keyboard goes when an editor closes,
// and the first start's scan window.
namespace kavrodaw::test::pluginwindowsdesk
{
namespace
{
    using namespace desktop;

    bool toolsPresent()
    {
        for (auto* tool : { "Xvfb", "openbox", "xdotool", "xwininfo", "xprop" })
            if (! juce::File ("/usr/bin").getChildFile (tool).existsAsFile())
                return false;
        return true;
    }

    /** A home, a display and an update server that says 404, for a returning, signed-in user. */
    struct Desk
    {
        Desk() : display (appData.getRoot())
        {
            AppSettings::setBackendAuth ("access-1", "refresh-1", juce::Time::currentTimeMillis() + 3600000);
            onboarding::UserProfileStore::setStarterProjectLoaded (true);
        }

        juce::File folder() const { return appData.getRoot(); }

        /** The whole screen beside the tests, to see what a failed step left there. */
        void screenshot (const juce::String& name)
        {
            (void) display.savePicture ({ 0, 0, 1600, 1000 }, juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile (name + ".png"));
        }

        TempAppData appData;
        ScriptedHttpServer server;
        PrivateDisplay display;
        DesktopDriver driver { display, appData.getRoot() };
    };

    juce::String shownWindowNamed (const Desk& desk, const juce::String& pattern) { return desk.driver.shownWindows (pattern)[0]; }

    /** The window manager's stacking order of its managed windows, bottom first (decimal ids). */
    juce::StringArray stackingOrder (const Desk& desk)
    {
        const auto out = desk.folder().getChildFile ("xprop.out");
        Child tool (spawnWith ({ "xprop", "-root", "_NET_CLIENT_LIST_STACKING" }, { ("DISPLAY=" + desk.display.name).toStdString() }, out,
                               desk.folder().getChildFile ("xprop.err")));
        juce::StringArray ids;
        if (! tool.waitForExit (60000) || tool.status != 0)
            return ids;
        for (const auto& token : juce::StringArray::fromTokens (out.loadFileAsString().fromFirstOccurrenceOf ("#", false, false), ",", ""))
            if (const auto hex = token.trim(); hex.startsWithIgnoreCase ("0x"))
                ids.add (juce::String ((juce::int64) hex.substring (2).getHexValue64()));
        return ids;
    }

    /** True when the window (its own id, or the frame that holds it) is stacked above the other. */
    bool isAbove (const Desk& desk, const juce::String& upper, const juce::String& lower)
    {
        const auto order = stackingOrder (desk);
        const int u = order.indexOf (upper), l = order.indexOf (lower);
        return u >= 0 && l >= 0 && u > l;
    }

    /** Waits until the shown window of that name is stacked above the other window. */
    bool aboveWithin (const Desk& desk, const juce::String& namePattern, const juce::String& lower, int timeoutMs)
    {
        return askUntil (timeoutMs, [&] { return isAbove (desk, shownWindowNamed (desk, namePattern), lower); });
    }

    /** A new folder in the machine's file system in memory (/dev/shm) while this lives, or none
        where there is no such place. */
    struct FolderInMemory
    {
        FolderInMemory()
        {
            if (const juce::File shared ("/dev/shm"); shared.isDirectory() && shared.hasWriteAccess())
                if (const auto candidate = shared.getChildFile ("kavro-test-" + juce::Uuid().toString()); candidate.createDirectory())
                    folder = candidate;
        }
        ~FolderInMemory()
        {
            if (folder != juce::File())
                (void) folder.deleteRecursively();
        }
        FolderInMemory (const FolderInMemory&) = delete;
        FolderInMemory& operator= (const FolderInMemory&) = delete;

        juce::File folder;
    };

    /** A port nothing listens on now. */
    int freeLoopbackPort()
    {
        juce::StreamingSocket probe;
        if (! probe.createListener (0, "127.0.0.1"))
            return 0;
        const int port = probe.getBoundPort();
        probe.close();
        return port;
    }

    /** How much the pixels of a picture differ: the largest spread of one colour channel. */
    int colourSpread (const juce::Image& picture)
    {
        int low[3] = { 255, 255, 255 }, high[3] = { 0, 0, 0 };
        for (int y = 0; y < picture.getHeight(); y += 2)
            for (int x = 0; x < picture.getWidth(); x += 2)
            {
                const auto c = picture.getPixelAt (x, y);
                const int v[3] = { c.getRed(), c.getGreen(), c.getBlue() };
                for (int i = 0; i < 3; ++i)
                    low[i] = std::min (low[i], v[i]), high[i] = std::max (high[i], v[i]);
            }
        return std::max ({ high[0] - low[0], high[1] - low[1], high[2] - low[2] });
    }

    /** The share of a picture's pixels that are black or nearly so. */
    double blackShare (const juce::Image& picture)
    {
        int black = 0, all = 0;
        for (int y = 0; y < picture.getHeight(); y += 2)
            for (int x = 0; x < picture.getWidth(); x += 2, ++all)
                if (const auto c = picture.getPixelAt (x, y); c.getRed() < 8 && c.getGreen() < 8 && c.getBlue() < 8)
                    ++black;
        return all > 0 ? (double) black / all : 0.0;
    }

    /** The number of distinct colours in a picture, up to a limit: a drawn interface has many. */
    int distinctColours (const juce::Image& picture, int limit = 64)
    {
        std::set<juce::uint32> seen;
        for (int y = 0; y < picture.getHeight() && (int) seen.size() < limit; y += 2)
            for (int x = 0; x < picture.getWidth() && (int) seen.size() < limit; x += 2)
                seen.insert (picture.getPixelAt (x, y).getARGB());
        return (int) seen.size();
    }

    /** The bounds of the first visible component of the tree (ui/getComponentTree) whose label
        is the text, or starts with it when `prefix`, in its top-level window. */
    juce::Rectangle<int> componentNamed (const juce::String& tree, const juce::String& label, bool prefix = false)
    {
        std::vector<juce::Point<int>> origins;
        for (const auto& line : juce::StringArray::fromLines (tree))
        {
            if (line.trim().isEmpty() || ! line.containsChar ('['))
                continue;
            const int depth = (line.length() - line.trimStart().length()) / 2;
            const auto inside = line.fromLastOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false);
            const auto parts = juce::StringArray::fromTokens (inside, " ,x", {});
            if (parts.size() < 5)
                continue;
            origins.resize ((size_t) depth + 1);
            const auto parent = depth > 0 ? origins[(size_t) depth - 1] : juce::Point<int>();
            const juce::Rectangle<int> bounds (parent.x + parts[0].getIntValue(), parent.y + parts[1].getIntValue(), parts[2].getIntValue(),
                                               parts[3].getIntValue());
            origins[(size_t) depth] = depth > 0 ? bounds.getPosition() : juce::Point<int>();
            const auto name = line.trim().upToLastOccurrenceOf (" [", false, false);
            if ((prefix ? name.startsWith (label) : name == label) && parts[4] == "visible" && bounds.getWidth() > 40)
                return bounds;
        }
        return {};
    }
} // namespace

#define KAVRO_PLUGIN_WINDOWS_NEED_A_DESKTOP()                                                                      \
    if (! toolsPresent())                                                                                          \
        GTEST_SKIP() << "Xvfb, openbox, xdotool, xwininfo and xprop are needed";                                   \
    DesktopTurn turn;                                                                                              \
    if (const auto holder = waitForNoOtherKavro (turn.held ? 120000 : 0); holder != 0)                           \
        GTEST_SKIP() << "another Kavro (" << describeProcess (holder) << ") holds the machine's single-instance lock";

// x42's equalizer as an insert of the real program: its editor is open when its plug-in is
// removed over MCP, and again when File > New Project drops the project (Don't Save); each
// time the same equalizer is inserted again and its editor opens and draws its interface, and
// the program still answers. Its interface's libraries were unloaded with the plug-in and hung
// or crashed the program the next time they were loaded.
TEST (KavroPluginWindowsOnItsOwnDisplay, AnLv2EditorOpensAgainAfterItsPluginWentWhileItWasOpen)
{
    KAVRO_PLUGIN_WINDOWS_NEED_A_DESKTOP();
    constexpr const char* equalizerUri = "http://gareus.org/oss/lv2/fil4#stereo";
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());

    // The catalogue a scan leaves behind, so that the program starts without asking for one.
    juce::String equalizerName;
    {
        plugins::PluginManager manager;
        auto* lv2 = manager.findFormat ("LV2");
        ASSERT_NE (lv2, nullptr);
        juce::OwnedArray<juce::PluginDescription> found;
        lv2->findAllTypesForFile (found, equalizerUri);
        if (found.isEmpty())
            GTEST_SKIP() << "Debian's x42-plugins are not installed";
        manager.addPluginToKnownList (*found[0]);
        equalizerName = found[0]->name;
        manager.savePluginCache();
    }

    const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
    ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
    RunningKavro app (desk.display, desk.folder(), "lv2-reopen", desk.server.getBaseUrl());
    ASSERT_TRUE (app.waitForMainWindow (60000)) << app.log();
    // A catalogue exists: "What's New" is the one question.
    if (answerStartupQuestions (desk.display, app.err, desk.folder(), app.process, { "What's New" }, 30000, 1))
        (void) desk.display.waitForActiveWindow ("Kavro [BETA]", desk.folder());
    ASSERT_TRUE (app.waitForLog ("MCP Server started", 60000)) << app.log();

    WsClient agent;
    ASSERT_TRUE (agent.connect (wsPort));
    (void) agent.call (initializeRequest (1, "lv2-reopen"), 1);
    ASSERT_TRUE (agent.sendText (R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    int id = 1;
    // The tool's answer; nothing when the program did not answer in time.
    const auto call = [&] (const juce::String& tool, const juce::String& args)
    {
        ++id;
        const auto answer = agent.call (toolCall (id, tool, args), id);
        return answer["result"]["content"].isArray() ? toolPayload (answer) : juce::var();
    };

    const auto mainWindowId = desk.driver.waitForWindow ("Kavro \\[BETA\\]", 30000);
    const auto mainWindow = desk.driver.contentOf (mainWindowId);
    ASSERT_FALSE (mainWindow.isEmpty());
    int opened = 0;

    // The equalizer on a new track of that name, its editor opened from the mixer's first slot,
    // and its interface drawn in it: the window's id.
    const auto insertAndOpen = [&] (const juce::String& round, const juce::String& track) -> juce::String
    {
        const auto created = call ("create_tracks", R"({"count":1,"track_type":"audio","names":[)" + juce::JSON::toString (track) + "]}");
        EXPECT_TRUE ((bool) created["success"]) << round << ": " << juce::JSON::toString (created);
        const auto added = call ("add_plugin", R"({"track_names":[)" + juce::JSON::toString (track) + R"(],"plugin_name":)"
                                                   + juce::JSON::toString (equalizerName) + "}");
        EXPECT_TRUE ((bool) added["success"]) << round << ": " << juce::JSON::toString (added);
        if (! (bool) created["success"] || ! (bool) added["success"])
            return {};

        // The mixer shows the track's strip; its first insert slot is 51 pixels down, 20 high.
        const auto openedSoFar = [&]
        {
            int lines = 0;
            for (const auto& line : juce::StringArray::fromLines (app.log()))
                lines += line.contains ("Opened plugin editor for slot 0") ? 1 : 0;
            return lines;
        };
        const int openedBefore = opened;
        // The strip where it stays: the same place at two looks in a row (the docked views make
        // room for the voice pill's strip once it shows, and the mixer moves with them).
        bool toggled = false, answers = true;
        juce::Rectangle<int> strip, lastLook;
        (void) askUntil (30000, [&]
        {
            const auto answer = call ("ui/getComponentTree", "{}");
            if (answer.isVoid())
                return ! (answers = false);
            const auto tree = answer["result"].toString();
            lastLook = std::exchange (strip, componentNamed (tree, "ChannelStrip: " + track));
            if (strip.isEmpty() && ! toggled && componentNamed (tree, "ChannelStrip: ", true).isEmpty())
                toggled = (bool) call ("ui/toggleMixer", "{}")["success"]; // the mixer is not shown
            return ! strip.isEmpty() && strip == lastLook;
        });
        if (! answers)
        {
            ADD_FAILURE() << round << ": the program does not answer";
            return {};
        }
        EXPECT_FALSE (strip.isEmpty()) << round << ": the mixer shows no strip of " << track;
        juce::String window;
        if (strip.isEmpty()
            || ! desk.driver.clickUntil ({ mainWindow.getX() + strip.getCentreX(), mainWindow.getY() + strip.getY() + 51 + 9 }, [&] (int timeoutMs)
                                         {
                                             return askUntil (timeoutMs, [&]
                                             {
                                                 if (openedSoFar() > openedBefore)
                                                     window = shownWindowNamed (desk, "^" + equalizerName);
                                                 return window.isNotEmpty();
                                             });
                                         }))
            return {};
        opened = openedBefore + 1;

        // Its own interface, drawn: its response plot on black takes almost half of it; the
        // parameters' view and a window not drawn yet have no black.
        juce::Image picture;
        (void) askUntil (30000, [&]
        {
            const auto content = desk.driver.contentOf (window);
            if (content.getHeight() <= 60 || content.getWidth() <= 100)
                return false;
            picture = desk.display.grab (content.withTrimmedTop (26).reduced (4));
            return picture.isValid() && distinctColours (picture) >= 8 && colourSpread (picture) >= 64 && blackShare (picture) >= 0.25;
        });
        desk.screenshot ("lv2-reopen-" + round);
        EXPECT_TRUE (picture.isValid()) << round;
        EXPECT_GE (distinctColours (picture), 8) << round << ": the editor is blank";
        EXPECT_GE (blackShare (picture), 0.25) << round << ": not the equalizer's own interface";
        // The program answers.
        EXPECT_TRUE ((bool) call ("get_project_info", "{}")["success"]) << round;
        return window;
    };

    // First: the editor opens, then the plug-in is removed while it is open.
    auto window = insertAndOpen ("first", "ProbeA");
    ASSERT_TRUE (window.isNotEmpty()) << app.log();
    const auto removed = call ("remove_plugin", R"({"track_names":["ProbeA"],"slot_index":0})");
    ASSERT_TRUE ((bool) removed["success"]) << juce::JSON::toString (removed);
    EXPECT_TRUE (desk.driver.waitUntilNoWindow ("^" + equalizerName, 30000)) << "the editor stayed on a removed plug-in";

    // Inserted again (on a second track), its editor opens and draws; then a new project
    // drops it while the editor is open: "Don't Save", the middle answer.
    window = insertAndOpen ("after-remove", "ProbeB");
    ASSERT_TRUE (window.isNotEmpty()) << app.log();
    EXPECT_FALSE (app.log().contains ("cannot register existing type")) << app.log();
    ASSERT_TRUE (desk.driver.keysTo (mainWindowId, "ctrl+n")) << desk.display.describeWindows (desk.folder());
    ASSERT_TRUE (desk.driver.answerQuestion ("^Unsaved changes$", DesktopDriver::middleAnswer)) // "Don't Save"
        << desk.display.describeWindows (desk.folder()) << "\n" << app.log().getLastCharacters (4000);
    EXPECT_TRUE (desk.driver.waitUntilNoWindow ("^" + equalizerName, 30000)) << "the editor stayed after its project closed";
    EXPECT_TRUE (desk.driver.waitForWindow ("Kavro \\[BETA\\] - Untitled$", 30000).isNotEmpty());
    ASSERT_TRUE ((bool) call ("get_project_info", "{}")["success"]) << "the program does not answer\n" << app.log().getLastCharacters (4000);

    window = insertAndOpen ("after-new-project", "ProbeC");
    ASSERT_TRUE (window.isNotEmpty()) << app.log();
    EXPECT_FALSE (app.log().contains ("cannot register existing type")) << app.log();
    EXPECT_FALSE (app.log().contains ("Failed to create plugin editor")) << app.log();

    agent.close();
    EXPECT_FALSE (app.process.poll()) << "the program ended\n" << app.log();
    app.process.kill (SIGTERM);
    EXPECT_TRUE (app.process.waitForExit (30000));
}

// Three stock effects added over MCP, the first removed: the delay stays in slot 1 of the
// mixer and the gate in slot 2. slot_index 1 set the gate's parameters (the second insert of
// the list), an empty slot answered "Action execution failed", and the listing showed no slots.
TEST (KavroPluginWindowsOnItsOwnDisplay, AnAgentsSlotIndexAfterARemovalIsTheSlotTheMixerShows)
{
    KAVRO_PLUGIN_WINDOWS_NEED_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    {
        // A catalogue of the stock plug-ins, so that the program starts without asking for a scan.
        plugins::PluginManager manager;
        manager.savePluginCache();
    }

    const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
    ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
    RunningKavro app (desk.display, desk.folder(), "insert-slots", desk.server.getBaseUrl());
    ASSERT_TRUE (app.waitForMainWindow (60000)) << app.log();
    if (answerStartupQuestions (desk.display, app.err, desk.folder(), app.process, { "What's New" }, 30000, 1))
        (void) desk.display.waitForActiveWindow ("Kavro [BETA]", desk.folder());
    ASSERT_TRUE (app.waitForLog ("MCP Server started", 60000)) << app.log();

    WsClient agent;
    ASSERT_TRUE (agent.connect (wsPort));
    (void) agent.call (initializeRequest (1, "insert-slots"), 1);
    ASSERT_TRUE (agent.sendText (R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    int id = 1;
    const auto call = [&] (const juce::String& tool, const juce::String& args)
    {
        ++id;
        const auto answer = agent.call (toolCall (id, tool, args), id);
        return answer["result"]["content"].isArray() ? toolPayload (answer) : juce::var();
    };

    ASSERT_TRUE ((bool) call ("create_tracks", R"({"count":1,"track_type":"audio","names":["Slots"]})")["success"]);
    for (auto* name : { "Kavro Compressor", "Kavro Delay", "Kavro Gate" })
    {
        const auto added = call ("add_plugin", R"({"track_names":["Slots"],"plugin_name":")" + juce::String (name) + R"("})");
        ASSERT_TRUE ((bool) added["success"]) << juce::JSON::toString (added);
    }
    const auto removed = call ("remove_plugin", R"({"track_names":["Slots"],"slot_index":0})");
    ASSERT_TRUE ((bool) removed["success"]) << juce::JSON::toString (removed);

    const auto set = call ("set_plugin_parameters", R"({"track_names":["Slots"],"slot_index":1,"parameters":{"mix":0.6}})");
    ASSERT_TRUE ((bool) set["success"]) << juce::JSON::toString (set);
    EXPECT_TRUE (set["result"].toString().contains ("Kavro Delay")) << juce::JSON::toString (set);
    const auto empty = call ("bypass_plugin", R"({"track_names":["Slots"],"slot_index":0,"bypass":true})");
    EXPECT_FALSE ((bool) empty["success"]);
    EXPECT_TRUE (empty["error"].toString().contains ("Slot 0 holds no insert")) << juce::JSON::toString (empty);

    // The agents' listing shows each insert with its slot.
    const auto context = call ("daw/getSessionContext", "{}");
    const auto parsed = juce::JSON::parse (context["result"].toString());
    juce::StringArray listed;
    if (const auto* tracks = parsed["tracks"].getArray())
        for (const auto& track : *tracks)
            if (track["name"].toString() == "Slots")
                for (const auto& insert : *track["inserts"].getArray())
                    listed.add (insert["slot"].toString() + ":" + insert["name"].toString());
    EXPECT_EQ (listed.joinIntoString (" "), "1:Kavro Delay 2:Kavro Gate") << juce::JSON::toString (context);

    // The mixer's slot 1 (20 pixels below the first, 51 pixels down the strip) opens the delay.
    const auto mainWindow = desk.driver.contentOf (shownWindowNamed (desk, "Kavro \\[BETA\\]"));
    ASSERT_FALSE (mainWindow.isEmpty());
    // The strip logs the plug-in whose editor the slot opens (or that it has none to show).
    const auto openedSlot1 = [&] { return app.log().contains ("editor for slot 1: ") || app.log().contains ("editor for slot 1 shows nothing: "); };
    // The strip where it stays: the same place at two looks in a row.
    bool toggled = false;
    juce::Rectangle<int> strip, lastLook;
    (void) askUntil (30000, [&]
    {
        const auto tree = call ("ui/getComponentTree", "{}")["result"].toString();
        lastLook = std::exchange (strip, componentNamed (tree, "ChannelStrip: Slots"));
        if (strip.isEmpty() && ! toggled && componentNamed (tree, "ChannelStrip: ", true).isEmpty())
            toggled = (bool) call ("ui/toggleMixer", "{}")["success"];
        return ! strip.isEmpty() && strip == lastLook;
    });
    ASSERT_FALSE (strip.isEmpty()) << "the mixer shows no strip of Slots";
    (void) desk.driver.clickUntil ({ mainWindow.getX() + strip.getCentreX(), mainWindow.getY() + strip.getY() + 51 + 20 + 9 },
                                   [&] (int timeoutMs) { return askUntil (timeoutMs, openedSlot1); });
    desk.screenshot ("insert-slots");
    EXPECT_TRUE (app.log().contains ("editor for slot 1: Kavro Delay") || app.log().contains ("editor for slot 1 shows nothing: Kavro Delay"))
        << app.log().getLastCharacters (4000);

    agent.close();
    EXPECT_FALSE (app.process.poll()) << "the program ended\n" << app.log();
    app.process.kill (SIGTERM);
    EXPECT_TRUE (app.process.waitForExit (30000));
}

// A stock effect's editor opened from its slot in the main window's mixer, holding the keyboard,
// and closed as a window manager closes it (its close button's request): the keyboard is with
// the main window again, and Space starts playback there, with a window manager and without
// one. Without one the keyboard was left with no window, and Space did nothing until the main
// window was clicked.
TEST (KavroPluginWindowsOnItsOwnDisplay, AClosedEditorGivesTheKeyboardBackToTheMainWindow)
{
    KAVRO_PLUGIN_WINDOWS_NEED_A_DESKTOP();
    for (const bool withWindowManager : { false, true })
    {
        SCOPED_TRACE (withWindowManager ? "with a window manager" : "without a window manager");
        Desk desk;
        ASSERT_TRUE (desk.display.isUp());
        {
            // A catalogue of the stock plug-ins, so that the program starts without asking for a scan.
            plugins::PluginManager manager;
            manager.savePluginCache();
        }
        const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
        ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
        ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
        const juce::String name (withWindowManager ? "editor-keyboard-wm" : "editor-keyboard-no-wm");
        RunningKavro app (desk.display, desk.folder(), name, desk.server.getBaseUrl());
        ASSERT_TRUE (app.waitForMainWindow (60000)) << app.log();
        if (answerStartupQuestions (desk.display, app.err, desk.folder(), app.process, { "What's New" }, 30000, 1))
            (void) desk.display.waitForActiveWindow ("Kavro [BETA]", desk.folder());
        ASSERT_TRUE (app.waitForLog ("MCP Server started", 60000)) << app.log();

        WsClient agent;
        ASSERT_TRUE (agent.connect (wsPort));
        (void) agent.call (initializeRequest (1, name), 1);
        ASSERT_TRUE (agent.sendText (R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
        int id = 1;
        const auto call = [&] (const juce::String& tool, const juce::String& args)
        {
            ++id;
            const auto answer = agent.call (toolCall (id, tool, args), id);
            return answer["result"]["content"].isArray() ? toolPayload (answer) : juce::var();
        };
        const auto transportSays = [&] (const juce::String& text) { return call ("get_transport_state", "{}")["result"].toString().contains (text); };
        ASSERT_TRUE ((bool) call ("create_tracks", R"({"count":1,"track_type":"audio","names":["Keys"]})")["success"]);
        const auto added = call ("add_plugin", R"({"track_names":["Keys"],"plugin_name":"Kavro Delay"})");
        ASSERT_TRUE ((bool) added["success"]) << juce::JSON::toString (added);

        const auto mainWindowId = desk.driver.waitForWindow ("Kavro \\[BETA\\]", 30000);
        const auto mainWindow = desk.driver.contentOf (mainWindowId);
        ASSERT_FALSE (mainWindow.isEmpty());

        // The strip where it stays: the same place at two looks in a row.
        bool toggled = false;
        juce::Rectangle<int> strip, lastLook;
        (void) askUntil (30000, [&]
        {
            const auto tree = call ("ui/getComponentTree", "{}")["result"].toString();
            lastLook = std::exchange (strip, componentNamed (tree, "ChannelStrip: Keys"));
            if (strip.isEmpty() && ! toggled && componentNamed (tree, "ChannelStrip: ", true).isEmpty())
                toggled = (bool) call ("ui/toggleMixer", "{}")["success"];
            return ! strip.isEmpty() && strip == lastLook;
        });
        ASSERT_FALSE (strip.isEmpty()) << "the mixer shows no strip of Keys";
        // The first insert slot is 51 pixels down the strip, 20 high: its click opens the editor.
        juce::String editor;
        ASSERT_TRUE (desk.driver.clickUntil ({ mainWindow.getX() + strip.getCentreX(), mainWindow.getY() + strip.getY() + 51 + 9 }, [&] (int timeoutMs)
                                            { return (editor = desk.driver.waitForWindow ("^Kavro Delay", timeoutMs)).isNotEmpty(); }))
            << desk.display.describeWindows (desk.folder()) << "\n" << app.log().getLastCharacters (3000);
        if (! withWindowManager)
        {
            // The windows stay, managed by nobody (their frames gone, they are where the frames
            // had them): the X server alone hands the keyboard over.
            desk.display.stopWindowManager();
            desk.driver.windowManaged = false;
        }
        ASSERT_TRUE (desk.driver.focus (editor)) << desk.display.describeWindows (desk.folder());
        ASSERT_TRUE (transportSays ("mode: stopped")) << call ("get_transport_state", "{}")["result"].toString();

        ASSERT_TRUE (desk.display.askToClose (editor));
        ASSERT_TRUE (desk.driver.waitUntilGone (editor, "^Kavro Delay", 30000)) << "the editor did not close";
        const bool mainHasKeyboard = desk.driver.waitForKeyboard (mainWindowId, 10000);
        desk.screenshot (name);
        EXPECT_TRUE (mainHasKeyboard) << "the keyboard did not go back to the main window\n" << desk.display.describeWindows (desk.folder());
        // Space as the user presses it, to whichever window the keyboard is with, the pointer
        // below the main window: keys left with the display's root go to the window under the pointer.
        const auto main = desk.driver.contentOf (mainWindowId);
        if (const juce::Point<int> away { main.getCentreX(), main.getBottom() + 12 }; ! main.isEmpty() && away.y < 1000)
            EXPECT_TRUE (desk.driver.movePointer (away));
        ASSERT_TRUE (desk.driver.run ({ "key", "--clearmodifiers", "space" }).ok);
        EXPECT_TRUE (askUntil (10000, [&] { return transportSays ("mode: playing"); }))
            << "Space did not start playback\n" << call ("get_transport_state", "{}")["result"].toString();

        agent.close();
        EXPECT_FALSE (app.process.poll()) << "the program ended\n" << app.log();
        app.process.kill (SIGTERM);
        EXPECT_TRUE (app.process.waitForExit (30000));
    }
}

// The first start's plug-in scan, started with "Scan Now": "What's New" opens over its window
// and closes; the window stays above the main window until it is closed, also when the main
// window is clicked, and its title says when the scan has ended. It used to fall behind the
// main window, so that its end, its summary and "Close" were never seen.
TEST (KavroPluginWindowsOnItsOwnDisplay, TheFirstStartsScanWindowStaysAboveTheMainWindowUntilClosed)
{
    KAVRO_PLUGIN_WINDOWS_NEED_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());

    // A short scan: every LV2 plug-in but two is on the blacklist, which the scan passes over.
    {
        plugins::PluginManager manager;
        if (auto* lv2 = manager.findFormat ("LV2"))
        {
            const auto ids = lv2->searchPathsForPlugins (lv2->getDefaultLocationsToSearch(), true, false);
            for (int i = 2; i < ids.size(); ++i)
                manager.blacklistPlugin (ids[i], "kept out of the test's scan");
        }
    }

    RunningKavro app (desk.display, desk.folder(), "first-scan", desk.server.getBaseUrl());
    ASSERT_TRUE (app.waitForMainWindow (60000)) << app.log();
    ASSERT_TRUE (app.waitForLog ("Startup question: Plugin Scan", 60000)) << app.log();
    // "Scan Now", the question's first answer, is its Return key.
    {
        const auto question = desk.driver.waitForWindow ("^Plugin Scan$", 60000);
        ASSERT_TRUE (question.isNotEmpty()) << desk.display.describeWindows (desk.folder());
        (void) desk.driver.waitForKeyboard (question, 10000);
        EXPECT_TRUE (desk.driver.pressUntil (question, "Return", [&] (int timeoutMs) { return app.waitForLog ("Starting plugin scan", timeoutMs); }))
            << desk.display.describeWindows (desk.folder());
    }
    ASSERT_TRUE (app.log().contains ("Starting plugin scan")) << app.log();

    const auto mainWindow = desk.driver.waitForWindow ("Kavro \\[BETA\\]", 60000);
    ASSERT_TRUE (mainWindow.isNotEmpty()) << desk.display.describeWindows (desk.folder());
    const juce::String scanWindowName ("^(Scanning Plugins\\.\\.\\.|Plugin Scan Complete)$");

    // "What's New" comes next, over the scan window, which stays above the main window.
    ASSERT_TRUE (app.waitForLog ("Startup question: What's New", 60000)) << app.log();
    // The window manager may leave the keyboard with the scan window when both come up at once:
    // what counts here is that the question shows; it is given the keyboard before Escape.
    ASSERT_TRUE (desk.driver.waitForWindow ("^What's New", 60000).isNotEmpty())
        << desk.display.describeWindows (desk.folder()) << "\n" << app.log().getLastCharacters (3000);
    ASSERT_TRUE (desk.driver.waitForWindow (scanWindowName, 60000).isNotEmpty());
    EXPECT_TRUE (aboveWithin (desk, scanWindowName, mainWindow, 10000)) << "under the main window while asked";
    // Escape goes to the question's own window: a key sent to whichever window has the keyboard
    // may reach the scan window, which the window manager can still be raising, and cancel the scan.
    {
        const auto question = shownWindowNamed (desk, "^What's New");
        (void) desk.driver.waitForKeyboard (question, 10000);
        EXPECT_TRUE (desk.driver.sendKeysUntil (question, "Escape", [&] (int timeoutMs) { return desk.driver.waitUntilGone (question, "^What's New", timeoutMs); }))
            << desk.display.describeWindows (desk.folder());
    }
    ASSERT_TRUE (desk.driver.waitUntilNoWindow ("^What's New", 10000));

    // The end: the title says so, and the window is above the main window.
    const bool ended = desk.driver.waitForWindow ("^Plugin Scan Complete$", 240000).isNotEmpty();
    if (! ended)
        desk.screenshot ("first-scan-not-ended");
    ASSERT_TRUE (ended) << desk.display.describeWindows (desk.folder()) << "\n" << app.log().getLastCharacters (6000);
    const auto scanWindow = shownWindowNamed (desk, "^Plugin Scan Complete$");
    const bool above = aboveWithin (desk, "^Plugin Scan Complete$", mainWindow, 10000);
    desk.screenshot ("first-scan-finished");
    EXPECT_TRUE (above) << "the finished scan window is under the main window";

    // A click into the main window (beside the scan window, which is centred over it) leaves it above.
    const auto main = desk.driver.contentOf (mainWindow);
    const auto scan = desk.driver.contentOf (scanWindow);
    ASSERT_FALSE (main.isEmpty());
    ASSERT_FALSE (scan.isEmpty());
    // The click makes the main window the active one; the scan window stays above it all along.
    ASSERT_TRUE (desk.driver.clickUntil ({ main.getX() + 60, main.getCentreY() }, [&] (int timeoutMs)
                                        { return askUntil (timeoutMs, [&] { return desk.driver.activeWindow() == mainWindow; }); }))
        << desk.display.describeWindows (desk.folder());
    const bool keptAbove = keepsFor (2000, [&] { return isAbove (desk, scanWindow, mainWindow); });
    desk.screenshot ("first-scan-after-click");
    EXPECT_TRUE (keptAbove) << "the scan window fell behind the main window when it was clicked";
    EXPECT_TRUE (desk.driver.shownWindows ("^Plugin Scan Complete$").contains (scanWindow));

    // "Close" (centred, 160 pixels down its content, below the window's own 26-pixel title bar and
    // 1-pixel border) hides it.
    EXPECT_TRUE (desk.driver.clickUntil ({ scan.getCentreX(), scan.getY() + 1 + 26 + 175 }, [&] (int timeoutMs)
                                        { return desk.driver.waitUntilGone (scanWindow, "^Plugin Scan Complete$", timeoutMs); }));
    EXPECT_FALSE (app.process.poll()) << "the program ended\n" << app.log();
    app.process.kill (SIGTERM);
    EXPECT_TRUE (app.process.waitForExit (30000));
}
// At a first start "What's New" opens while the scan runs, and is modal: the scan window's
// Cancel still stops the scan (and hides the window), with "What's New" left open.
TEST (KavroPluginWindowsOnItsOwnDisplay, TheFirstStartsScanStopsAtCancelWhileWhatsNewIsOpen)
{
    KAVRO_PLUGIN_WINDOWS_NEED_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());

    // Many folders to list before the scan shows its window: "What's New" has mostly opened by
    // then, and keeps the keyboard whichever came first. They are made in memory where the
    // machine has a place for it (the home's folder is a link to them, which the scan follows):
    // on a disk mounted with discard each folder's removal waits for the disk, and 30,000 of
    // them took about 145 s of this test's time on a busy machine.
    FolderInMemory tree;
    const auto plugInFolder = desk.folder().getChildFile (".vst3");
    if (tree.folder != juce::File())
        ASSERT_TRUE (tree.folder.createSymbolicLink (plugInFolder, false));
    for (int i = 0; i < 3000; ++i)
        for (int j = 0; j < 10; ++j)
            ASSERT_TRUE (plugInFolder.getChildFile ("d" + juce::String (i)).getChildFile ("e" + juce::String (j)).createDirectory());
    RunningKavro app (desk.display, desk.folder(), "first-scan-cancel", desk.server.getBaseUrl());
    ASSERT_TRUE (app.waitForMainWindow (60000)) << app.log();
    ASSERT_TRUE (app.waitForLog ("Startup question: Plugin Scan", 60000)) << app.log();
    {
        const auto question = desk.driver.waitForWindow ("^Plugin Scan$", 60000);
        ASSERT_TRUE (question.isNotEmpty()) << desk.display.describeWindows (desk.folder());
        (void) desk.driver.waitForKeyboard (question, 10000);
        EXPECT_TRUE (desk.driver.pressUntil (question, "Return", [&] (int timeoutMs) { return app.waitForLog ("Starting plugin scan", timeoutMs); }))
            << desk.display.describeWindows (desk.folder());
    }
    ASSERT_TRUE (app.log().contains ("Starting plugin scan")) << app.log();

    ASSERT_TRUE (app.waitForLog ("Startup question: What's New", 60000)) << app.log();
    const auto question = desk.driver.waitForWindow ("^What's New", 60000);
    ASSERT_TRUE (desk.driver.waitForKeyboard (question, 60000))
        << desk.display.describeWindows (desk.folder()) << "\n" << app.log().getLastCharacters (6000);
    const auto scanWindow = desk.driver.waitForWindow ("^Scanning Plugins\\.\\.\\.$", 60000);
    ASSERT_TRUE (scanWindow.isNotEmpty()) << desk.display.describeWindows (desk.folder());
    // Once the scan window shows and is stacked above the main window (brought to the front
    // again), the question still has the keyboard.
    const auto scan = desk.driver.contentOf (scanWindow);
    ASSERT_FALSE (scan.isEmpty());
    (void) aboveWithin (desk, "^Scanning Plugins\\.\\.\\.$", shownWindowNamed (desk, "Kavro \\[BETA\\]"), 10000);
    EXPECT_TRUE (desk.driver.waitForKeyboard (question, 10000))
        << "the scan window took the keyboard from What's New\n" << desk.display.describeWindows (desk.folder()) << "\n"
        << app.log().getLastCharacters (3000);
    // The window manager handing the scan window the keyboard (as one may when it maps or raises
    // it) does not keep it there: What's New takes it back, so that its Escape cannot cancel the scan.
    ASSERT_TRUE (desk.driver.run ({ "windowactivate", scanWindow }).ok) << desk.display.describeWindows (desk.folder());
    // Seen active, or given time enough to have been made so.
    (void) askUntil (2000, [&] { return desk.driver.activeWindow() == scanWindow; });
    EXPECT_TRUE (desk.driver.waitForKeyboard (question, 10000))
        << "the scan window kept the keyboard the window manager gave it while What's New was open\n"
        << desk.display.describeWindows (desk.folder());

    const auto filesScanned = [&app]
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (app.log()))
            n += line.contains ("Scanning (child process): ") ? 1 : 0;
        return n;
    };

    // "Cancel": 55 pixels right of the content's centre, 147 down it, below the window's own
    // 26-pixel title bar and 1-pixel border.
    const bool stopped = desk.driver.clickUntil ({ scan.getCentreX() + 55, scan.getY() + 1 + 26 + 147 }, [&] (int timeoutMs)
                                                { return desk.driver.waitUntilNoWindow ("^Scanning Plugins", timeoutMs); });
    desk.screenshot ("first-scan-cancelled");
    ASSERT_TRUE (stopped) << "Cancel did nothing while What's New was open\n" << desk.display.describeWindows (desk.folder());
    EXPECT_TRUE (shownWindowNamed (desk, "^What's New").isNotEmpty()) << "What's New stays open";

    // No file is scanned after the cancel (one may have been starting as the click came), and
    // the scan had not come to its end by itself.
    const auto atCancel = filesScanned();
    const auto found = app.log().fromFirstOccurrenceOf ("Found ", false, false).upToFirstOccurrenceOf (" plugin files to scan", false, false);
    ASSERT_TRUE (found.containsOnly ("0123456789") && found.isNotEmpty()) << app.log().getLastCharacters (4000);
    EXPECT_LT (atCancel, found.getIntValue()) << "the scan ended before the click";
    // Looked at all along for long enough for several files of a running scan.
    EXPECT_TRUE (keepsFor (8000, [&] { return filesScanned() <= atCancel + 1; })) << app.log().getLastCharacters (4000);
    EXPECT_FALSE (app.process.poll()) << "the program ended\n" << app.log();
    app.process.kill (SIGTERM);
    EXPECT_TRUE (app.process.waitForExit (30000));
}
} // namespace kavrodaw::test::pluginwindowsdesk
