#include "DesktopApp.h"
#include "DesktopDriver.h"

#include "app/AppSettings.h"
#include "mcp/McpHarness.h"
#include "onboarding/UserProfileStore.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

// The real program's text boxes on a display of their own, typed into as a musician types:
// a track renamed from its header's menu right after a tempo was typed takes every letter
// of the name, and none of them acts as the main window's command.
namespace kavrodaw::test
{
namespace textboxdesk
{
    using namespace desktop;

    bool textBoxDeskToolsPresent()
    {
        for (auto* tool : { "Xvfb", "openbox", "xdotool" })
            if (! juce::File ("/usr/bin").getChildFile (tool).existsAsFile())
                return false;
        return true;
    }

    int freeLoopbackPort()
    {
        juce::StreamingSocket probe;
        if (! probe.createListener (0, "127.0.0.1"))
            return 0;
        const int port = probe.getBoundPort();
        probe.close();
        return port;
    }

    /** Asks again every tenth of a second until the answer is yes or the time is up; the last answer. */
    bool pollUntil (const std::function<bool()>& yes, int timeoutMs = 30000)
    {
        for (const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;;)
        {
            if (yes())
                return true;
            if (juce::Time::getMillisecondCounter() >= until)
                return false;
            juce::Thread::sleep (100);
        }
    }

    /** A component of the main window as the agents' component tree describes it. */
    struct TreeEntry
    {
        bool found = false;
        bool showing = false;            // it and every parent visible
        bool hasChildren = false;
        juce::Rectangle<int> bounds;     // in the window's own coordinates
    };

    /** The first component of that name or id in the tree ("<indent>name [x,y wxh visible|hidden]",
        two spaces of indent a level, positions in the parent's coordinates). */
    TreeEntry findInTree (const juce::String& tree, const juce::String& name)
    {
        struct Level
        {
            juce::Point<int> origin;
            bool showing;
        };
        std::vector<Level> path;
        TreeEntry found;
        size_t foundDepth = 0;
        for (const auto& line : juce::StringArray::fromLines (tree))
        {
            const int open = line.lastIndexOf (" [");
            if (open < 0)
                continue;
            const auto depth = (size_t) (line.length() - line.trimStart().length()) / 2;
            const auto label = line.substring (0, open).trim();
            const auto numbers = line.substring (open + 2).upToFirstOccurrenceOf ("]", false, false);
            const auto position = juce::StringArray::fromTokens (numbers.upToFirstOccurrenceOf (" ", false, false), ",", "");
            const auto size = juce::StringArray::fromTokens (numbers.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false), "x", "");
            if (position.size() != 2 || size.size() != 2 || depth > path.size())
                continue;
            if (found.found)
            {
                found.hasChildren = depth > foundDepth;
                return found;
            }
            path.resize (depth);
            const juce::Point<int> own (position[0].getIntValue(), position[1].getIntValue());
            const auto origin = depth == 0 ? juce::Point<int>() : path.back().origin + own;
            const bool showing = numbers.endsWith ("visible") && (depth == 0 || path.back().showing);
            path.push_back ({ origin, showing });
            if (label == name)
            {
                found = { true, showing, false, { origin.x, origin.y, size[0].getIntValue(), size[1].getIntValue() } };
                foundDepth = depth;
            }
        }
        return found;
    }

    /** The middle of each line of text in a picture of a menu, top to bottom: runs of rows with
        light pixels (the items' text on the dark theme), the edges left out. */
    std::vector<int> textLineMiddles (const juce::Image& picture)
    {
        std::vector<int> middles;
        int start = -1;
        for (int y = 3; y <= picture.getHeight() - 3; ++y)
        {
            bool text = false;
            for (int x = 4; y < picture.getHeight() - 3 && x < picture.getWidth() - 4 && ! text; ++x)
                text = picture.getPixelAt (x, y).getBrightness() > 0.55f;
            if (text && start < 0)
                start = y;
            if (! text && start >= 0)
            {
                middles.push_back ((start + y - 1) / 2);
                start = -1;
            }
        }
        return middles;
    }

    /** An agent on the running program's MCP server. */
    struct Agent
    {
        bool connect (int port)
        {
            if (! ws.connect (port))
                return false;
            if (ws.call (initializeRequest (1, "text-box-check"), 1)["result"]["serverInfo"]["name"].toString() != "Kavro")
                return false;
            return ws.sendText (R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        }

        /** The tool's answer as the text the agent reads. */
        juce::String text (const juce::String& tool, const juce::String& arguments = "{}")
        {
            const int id = ++lastId;
            return ws.call (toolCall (id, tool, arguments), id)["result"]["content"][0]["text"].toString();
        }

        juce::var json (const juce::String& tool, const juce::String& arguments = "{}") { return juce::JSON::parse (text (tool, arguments)); }

        WsClient ws;
        int lastId = 1;
    };
} // namespace textboxdesk

TEST (KavroOnItsOwnDisplay, ARenameFromTheTrackMenuRightAfterATypedTempoTakesEveryLetterAndNoLetterActs)
{
    using namespace desktop;
    namespace box = textboxdesk;
    if (! box::textBoxDeskToolsPresent())
        GTEST_SKIP() << "Xvfb, openbox and xdotool are needed";
    DesktopTurn turn;
    if (const auto holder = waitForNoOtherKavro (turn.held ? 120000 : 0); holder != 0)
        GTEST_SKIP() << "another Kavro (" << describeProcess (holder) << ") holds the machine's single-instance lock";

    TempAppData appData;
    const auto folder = appData.getRoot();
    // A returning, signed-in user; an agent may reach the program on ports of the test's choosing.
    AppSettings::setBackendAuth ("access-1", "refresh-1", juce::Time::currentTimeMillis() + 3600000);
    onboarding::UserProfileStore::setStarterProjectLoaded (true);
    const int wsPort = box::freeLoopbackPort(), httpPort = box::freeLoopbackPort();
    ASSERT_GT (wsPort, 0);
    ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));

    ScriptedHttpServer server;
    PrivateDisplay display (folder, 1600, 1000);
    ASSERT_TRUE (display.isUp());
    RunningKavro app (display, folder, "rename", server.getBaseUrl());
    ASSERT_TRUE (app.waitForMainWindow (60000)) << app.log();
    (void) answerStartupQuestions (display, app.err, folder, app.process, { "Plugin Scan", "What's New" }, 30000, 2);
    ASSERT_TRUE (display.waitForActiveWindow ("Kavro [BETA]", folder)) << display.describeWindows (folder);
    ASSERT_TRUE (app.waitForLog ("MCP Server started -- WebSocket port " + juce::String (wsPort), 60000)) << app.log();

    box::Agent agent;
    ASSERT_TRUE (agent.connect (wsPort));
    const auto created = agent.json ("create_tracks", R"({"count":1,"track_type":"audio","names":["Audio 1"]})");
    ASSERT_TRUE ((bool) created["success"]) << juce::JSON::toString (created);
    const auto trackNames = [&agent]
    {
        juce::StringArray names;
        const auto state = agent.json ("daw/getProjectState");
        if (const auto* tracks = state["result"]["tracks"].getArray())
            for (const auto& track : *tracks)
                names.add (track["name"].toString());
        return names;
    };
    ASSERT_TRUE (box::pollUntil ([&] { return trackNames() == juce::StringArray ({ "Audio 1" }); })) << trackNames().joinIntoString (", ");

    // Where the tempo and the track's name are in the window, once the new track's header shows.
    box::TreeEntry tempo, name;
    ASSERT_TRUE (box::pollUntil ([&]
    {
        const auto tree = agent.json ("ui/getComponentTree")["result"].toString();
        tempo = box::findInTree (tree, "transport.tempo");
        name = box::findInTree (tree, "track.name");
        return tempo.showing && name.showing;
    })) << agent.text ("ui/getComponentTree");

    // The clicks and the typing go at once, as a hand gives them: what is looked at is that the
    // boxes take them. Each click goes to a place of the main window, found once (a search at each
    // click would end on an error while a closing menu's window goes).
    const DesktopDriver driver (display, folder);
    const auto mainArea = driver.contentOf (driver.waitForWindow ("Kavro \\[BETA\\]", 30000));
    ASSERT_FALSE (mainArea.isEmpty()) << display.describeWindows (folder);
    const auto xdotool = [&] (const juce::StringArray& args) { return driver.run (args).ok; };
    const auto inWindow = [&] (juce::Point<int> p, juce::StringArray then)
    {
        juce::StringArray args { "mousemove", juce::String (mainArea.getX() + p.x), juce::String (mainArea.getY() + p.y) };
        args.addArray (then);
        return args;
    };
    const auto transportBefore = agent.text ("get_transport_state");
    ASSERT_TRUE (transportBefore.contains ("mode: stopped") && transportBefore.contains ("loop: off")) << transportBefore;

    const struct
    {
        const char* tempo;
        const char* name;
    } rounds[] = { { "97", "Mellow Drums 1" }, { "103", "Mellow Drums 2" }, { "111", "Mellow Drums 3" },
                   { "88", "Mellow Drums 4" }, { "125", "Mellow Drums 5" } };
    for (const auto& round : rounds)
    {
        SCOPED_TRACE (round.name);
        // The tempo, typed: a double-click opens its box (given again while the box has not opened:
        // a busy machine may take the clicks for two), Return sets it.
        const auto tempoBoxOpen = [&]
        {
            return box::pollUntil ([&] { return box::findInTree (agent.json ("ui/getComponentTree")["result"].toString(), "transport.tempo").hasChildren; },
                                   10000);
        };
        bool opened = false;
        for (int attempt = 0; attempt < 4 && ! opened; ++attempt)
        {
            ASSERT_TRUE (xdotool (inWindow (tempo.bounds.getCentre(), { "click", "--repeat", "2", "--delay", "80", "1" })));
            opened = tempoBoxOpen();
        }
        ASSERT_TRUE (opened) << "the tempo's box did not open";
        ASSERT_TRUE (xdotool ({ "type", "--delay", "40", juce::String (round.tempo) }));
        ASSERT_TRUE (xdotool ({ "key", "Return" }));

        // At once the header's menu and a click on its second item, "Rename Track" (the pointer
        // rests off the menu while it is read), and the name typed at once.
        ASSERT_TRUE (xdotool (inWindow (name.bounds.getCentre(), { "click", "3", "mousemove_relative", "--", "-40", "-40" })));
        const auto menu = driver.contentOf (driver.waitForWindow ("^menu$", 30000));
        ASSERT_FALSE (menu.isEmpty()) << display.describeWindows (folder);
        ASSERT_TRUE (waitForStillScreen (display, menu));
        const auto lines = box::textLineMiddles (display.grab (menu));
        ASSERT_GE (lines.size(), 2u) << "no items read in the menu at " << menu.toString();
        ASSERT_TRUE (xdotool ({ "mousemove", juce::String (menu.getX() + menu.getWidth() / 3), juce::String (menu.getY() + lines[1]),
                                "click", "1" }));
        ASSERT_TRUE (xdotool ({ "type", "--delay", "40", juce::String (round.name) }));
        ASSERT_TRUE (xdotool ({ "key", "Return" }));

        const bool renamed = box::pollUntil ([&] { return trackNames() == juce::StringArray (juce::String (round.name)); });
        const auto transport = agent.text ("get_transport_state");
        const auto mixer = box::findInTree (agent.json ("ui/getComponentTree")["result"].toString(), "mixer.panel");
        EXPECT_TRUE (renamed) << "the tracks: " << trackNames().joinIntoString (", ");
        EXPECT_TRUE (transport.contains ("mode: stopped")) << transport;
        EXPECT_TRUE (transport.contains ("loop: off")) << transport;
        EXPECT_TRUE (transport.contains ("tempo: " + juce::String (round.tempo) + ".0 BPM")) << transport;
        EXPECT_TRUE (mixer.found && ! mixer.showing) << "the mixer slid up";
        EXPECT_TRUE (driver.shownWindows ("^Kavro - Mixer$").isEmpty()) << "the mixer went to a window of its own";
        if (HasFailure())
        {
            (void) display.savePicture ({ 1600, 1000 }, juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("rename-after-tempo.png"));
            break;
        }
    }
    app.process.kill (SIGKILL);
}
} // namespace kavrodaw::test
