#include "DesktopDriver.h"

#include "app/AppSettings.h"

#include "library/catalogue/SampleLibraryDatabase.h"
#include "model/Clip.h"
#include "ui/Theme.h"
#include "model/Project.h"
#include "model/Track.h"
#include "plugins/PluginManager.h"
#include "backend/RawHttp.h"
#include "mcp/McpHarness.h"
#include "support/DemoProject.h"
#include "support/FindNode.h"
#include "support/ScriptedHttpServer.h"
#include "support/ShotFiles.h"
#include "support/SongParts.h"
#include "onboarding/UserProfileStore.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <tuple>
#include <cmath>
#include <functional>
#include <set>

#include <fcntl.h>
#include <sys/socket.h>

// The real program on a display of its own, driven by keys as a user drives it.
namespace kavrodaw::test
{
namespace
{
    using namespace desktop;

    bool toolsPresent()
    {
        for (auto* tool : { "Xvfb", "openbox", "xdotool" })
            if (! juce::File::createFileWithoutCheckingPath ("/usr/bin").getChildFile (tool).existsAsFile())
                return false;
        return true;
    }

    /** Only one Kavro may run on a machine (the framework's instance lock); these tests wait for each other. */
    using OneInstance = DesktopTurn;

    inline pid_t desktopLockHolder() { return instanceLockHolder(); }

    /** A backend session that is still valid: Kavro opens its main window without a sign-in. */
    void storeValidSession()
    {
        AppSettings::setBackendAuth ("access-1", "refresh-1", juce::Time::currentTimeMillis() + 3600000);
    }

    /** Everything a test needs: a home, a display, an update server that says 404. */
    struct Desk
    {
        Desk (int width = 1600, int height = 1000)
            : display (appData.getRoot(), width, height), driver (display, appData.getRoot()), screen (width, height)
        {
            storeValidSession();
            // A returning user: the starter project belongs to the very first launch only.
            onboarding::UserProfileStore::setStarterProjectLoaded (true);
        }

        /** Starts Kavro and waits for its main window and its first start-up questions (the
            first plug-in scan, as no plug-in cache exists, and "What's New"), which Escape
            answers ("Skip", "Close"); a question about recovery is left to the test. Nothing
            is clicked: each question has the keyboard while it shows, and the main window
            has it again once the last one has closed. */
        std::unique_ptr<RunningKavro> start (const juce::String& tag, bool openGL = false, int questionsExpected = 2)
        {
            auto app = std::make_unique<RunningKavro> (display, appData.getRoot(), tag, server.getBaseUrl(), openGL);
            (void) app->waitForMainWindow (60000);
            // Nothing is clicked: each question has the keyboard while it shows, and the main
            // window has it again once the last one has closed.
            if (answerStartupQuestions (display, app->err, appData.getRoot(), app->process, { "Plugin Scan", "What's New" },
                                        questionsExpected > 0 ? 30000 : 5000, juce::jmax (1, questionsExpected)))
                (void) driver.waitForKeyboard (mainWindow = driver.mainWindow());
            return app;
        }

        /** The main window shown now (the program started last, or its next window). */
        juce::String main()
        {
            if (mainWindow.isEmpty() || ! driver.shownWindows ("^Kavro \\[BETA\\]").contains (mainWindow))
                mainWindow = driver.mainWindow();
            return mainWindow;
        }

        /** Keys to the main window once it holds the keyboard. */
        bool keysToMain (const juce::String& combo) { return driver.keysTo (main(), combo); }

        /** The File menu opened with the mouse on "File", walked with the keys (each waiting for its
            effect), and the item reached taken with Return, its menus gone. */
        bool chooseFromFile (const juce::StringArray& menuKeys)
        {
            const auto file = driver.openMenuIn (main(), { 20, 10 });
            const auto menu = file.isNotEmpty() ? driver.walkMenu (file, menuKeys) : juce::String();
            return menu.isNotEmpty() && driver.chooseInMenu (menu);
        }

        /** A question of the program (a start-up question, say) answered with a key once its
            window shows and holds the keyboard; true when its window has gone. */
        bool answerWithKey (const juce::String& namePattern, const juce::String& key, int timeoutMs = 60000)
        {
            const auto question = driver.waitForWindow (namePattern, timeoutMs);
            return question.isNotEmpty()
                   && driver.pressUntil (question, key, [&] (int ms) { return driver.waitUntilGone (question, namePattern, ms); }, 2);
        }

        /** Ctrl+T (a new audio track) until the title marks unsaved changes. A key typed while the
            window manager is still handing the keyboard back from a closed question reaches no
            window, so the main window is made active first, as a click on it would, and the key
            is typed again if no edit followed. */
        bool newTrackUntilUnsaved()
        {
            return driver.pressUntil (main(), "ctrl+t", [this] (int timeoutMs) { return waitForUnsavedMark (timeoutMs); });
        }

        /** Waits until the main window's title marks unsaved changes: the edit has been made. */
        bool waitForUnsavedMark (int timeoutMs = 60000) { return driver.waitForWindow ("Kavro \\[BETA\\].* \\*$", timeoutMs).isNotEmpty(); }

        juce::File recoveryFolder() const { return appData.getKavroFolder().getChildFile ("Recovery"); }

        /** The whole screen, beside the tests, to see what a failed step left there. */
        void screenshot (const juce::String& name)
        {
            (void) display.savePicture (screen, juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile (name + ".png"));
        }

        TempAppData appData;
        ScriptedHttpServer server;
        PrivateDisplay display;
        DesktopDriver driver;
        juce::String mainWindow;
        juce::Rectangle<int> screen;
    };

    /** Types a path into the chooser of that title once it is up, and confirms it. */
    bool typeIntoChooser (Desk& desk, const juce::String& title, const juce::File& file)
    {
        const auto chooser = desk.driver.waitForWindow (title, 60000);
        return chooser.isNotEmpty() && desk.driver.typeTo (chooser, file.getFullPathName(), 15) && desk.driver.keysTo (chooser, "Return");
    }

#define KAVRO_NEEDS_A_DESKTOP()                                                                                    \
    if (! toolsPresent())                                                                                          \
        GTEST_SKIP() << "Xvfb, openbox and xdotool are needed";                                                    \
    OneInstance turn;                                                                                              \
    if (const auto holder = waitForNoOtherKavro (turn.held ? 120000 : 0); holder != 0)                           \
        GTEST_SKIP() << "another Kavro (" << describeProcess (holder) << ") holds the machine's single-instance lock"  \
                     << (turn.held ? "" : "; the desktop tests' turn did not come within two minutes");

} // namespace

TEST (KavroOnItsOwnDisplay, CtrlQQuitsAsTheFileMenuSays)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    auto app = desk.start ("quit");
    ASSERT_TRUE (app->hasMainWindow()) << app->log();
    ASSERT_FALSE (app->process.poll());

    ASSERT_TRUE (desk.keysToMain ("ctrl+q"));
    ASSERT_TRUE (app->process.waitForExit (30000)) << "Ctrl+Q did not end the program\n" << app->log();
    EXPECT_EQ (app->process.status, 0);
    EXPECT_TRUE (app->log().contains ("Shutdown: main window closed")) << app->log();
}

TEST (KavroOnItsOwnDisplay, TerminationKeepsUnsavedWorkAndTheNextStartOffersIt)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    {
        auto app = desk.start ("terminated");
        // A new audio track: unsaved work in a never-saved project.
        ASSERT_TRUE (desk.newTrackUntilUnsaved()) << "the new track was not made\n" << app->log();

        app->process.kill (SIGTERM);
        ASSERT_TRUE (app->process.waitForExit (30000)) << "SIGTERM did not end the program\n" << app->log();
        EXPECT_EQ (app->process.status, 0);
        EXPECT_TRUE (app->log().contains ("Unsaved work kept for the next start")) << app->log();
    }
    EXPECT_TRUE (desk.recoveryFolder().getChildFile ("pending.txt").existsAsFile());
    EXPECT_TRUE (desk.recoveryFolder().getChildFile ("Unsaved Project.kdaw").loadFileAsString().contains ("Audio 1"));

    auto next = desk.start ("after-termination");
    EXPECT_TRUE (next->waitForLog ("Startup question: Recover unsaved work", 60000)) << next->log();
    // "Recover": the copy opens as the unsaved project it was.
    ASSERT_TRUE (desk.answerWithKey ("Recover unsaved work", "Return")) << desk.display.describeWindows (desk.appData.getRoot());
    EXPECT_TRUE (next->waitForLog ("Project open OK", 60000)) << next->log();
    // Opened, the copy is no longer offered (forgotten right after the open).
    const auto pending = desk.recoveryFolder().getChildFile ("pending.txt");
    (void) DesktopDriver::waitUntil (60000, [&] { return ! pending.existsAsFile(); });
    EXPECT_FALSE (pending.existsAsFile()) << next->log();
}

TEST (KavroOnItsOwnDisplay, ALostDisplayEndsTheProgramPromptlyAndTheNextStartOffersTheWork)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    {
        auto app = desk.start ("lost-display", true); // with OpenGL where the display offers it
        // The display goes the moment the edit shows: the edit must be in the copy.
        ASSERT_TRUE (desk.newTrackUntilUnsaved()) << "the new track was not made\n" << app->log();

        desk.display.killServer();
        ASSERT_TRUE (app->process.waitForExit (30000)) << "the program outlived its display by 30 s\n" << app->log();
        EXPECT_TRUE (app->log().contains ("The connection to the display was lost")) << app->log();
    }
    EXPECT_TRUE (desk.recoveryFolder().getChildFile ("Unsaved Project.kdaw").loadFileAsString().contains ("Audio 1"));

    PrivateDisplay another (desk.appData.getRoot());
    ASSERT_TRUE (another.isUp());
    RunningKavro next (another, desk.appData.getRoot(), "after-lost-display", desk.server.getBaseUrl());
    // The first start's "Skip" of the plug-in scan is remembered: the work is the only question.
    EXPECT_TRUE (next.waitForLog ("Startup question: Recover unsaved work", 60000)) << next.log();
    EXPECT_FALSE (next.log().contains ("Startup question: Plugin Scan")) << next.log();
}

TEST (KavroOnItsOwnDisplay, AChooserOpenedFromTheMenuTakesATypedPathAndReturnOpensTheFile)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const auto typed = desk.appData.getRoot().getChildFile ("songs/Typed Song.kdaw");
    ASSERT_TRUE (typed.getParentDirectory().createDirectory().wasOk());
    {
        model::Project song ("Typed Song");
        song.addTrack ("Typed Track", model::TrackType::audio, -1);
        ASSERT_TRUE (song.save (typed));
    }

    auto app = desk.start ("chooser");
    // File > Open Project... with the mouse and the menu's keys, as a user would: each
    // step waits until what it acts on is on the screen.
    ASSERT_TRUE (desk.chooseFromFile ({ "Down", "Down" })) << "File > Open Project... was not chosen\n" << app->log();
    ASSERT_TRUE (typeIntoChooser (desk, "Open Kavro project", typed)) << "the chooser did not open or take the path\n" << app->log();
    const bool opened = app->waitForLog ("Project open: \"Typed Song.kdaw\"", 60000);
    if (! opened)
        desk.screenshot ("chooser-failure");
    EXPECT_TRUE (opened) << "picture: " << KAVRO_TEST_OUTPUT_DIR << "/chooser-failure.png\n" << app->log();
    ASSERT_TRUE (app->waitForLog ("Project open OK", 60000)) << app->log();

    // The chooser gone, the main window holds the keyboard without being asked for it, and a key
    // typed once, to wherever the keyboard is, reaches the song: Ctrl+T adds a track to it.
    const auto main = desk.main();
    EXPECT_TRUE (desk.driver.waitForKeyboard (main, 10000))
        << "the keyboard is on " << desk.driver.keyboardHolder() << ", the main window is " << main << "\n"
        << desk.display.describeWindows (desk.appData.getRoot());
    ASSERT_TRUE (desk.driver.run ({ "key", "--clearmodifiers", "ctrl+t" }).ok);
    const bool reached = desk.waitForUnsavedMark (10000);
    if (! reached)
        desk.screenshot ("chooser-keyboard-failure");
    EXPECT_TRUE (reached) << "Ctrl+T right after the open reached no window\n" << app->log();
}

TEST (KavroOnItsOwnDisplay, StartUpQuestionsComeOneAtATimeAfterTheSplash)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());

    // Work left unsaved by an earlier run: this start has two questions, the first
    // plug-in scan and the recovery. The second waits until the first is answered,
    // and both come after the splash has gone.
    const auto folder = desk.recoveryFolder();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (model::Project ("Left").saveAutosaveCopy (folder.getChildFile ("Unsaved Project.kdaw")));
    ASSERT_TRUE (folder.getChildFile ("pending.txt").replaceWithText ("\n" + folder.getChildFile ("Unsaved Project.kdaw").getFullPathName() + "\n"));

    RunningKavro app (desk.display, desk.appData.getRoot(), "questions", desk.server.getBaseUrl());
    ASSERT_TRUE (app.waitForLog ("Startup question: Plugin Scan", 60000)) << app.log();
    const auto log = app.log();
    const int splashGone = log.indexOf ("Startup: splash gone");
    EXPECT_GE (splashGone, 0) << log;
    EXPECT_LT (splashGone, log.indexOf ("Startup question: ")) << log;
    EXPECT_TRUE (log.contains ("Would you like to scan") == false); // the text is in the box, not the log
    // Watched for two seconds: no second question opens over the first.
    EXPECT_TRUE (keepsFor (2000, [&] { return ! app.log().contains ("Startup question: Recover unsaved work"); }))
        << "a second question opened over the first\n" << app.log();

    // "Skip", once the question holds the keyboard. Its answer is the next question: the scan's box
    // may stay on the screen beneath it until that is answered too (its answer opens the next in
    // the box's own closing), so the box's going is not waited for.
    const auto scanQuestion = desk.driver.waitForWindow ("Plugin Scan");
    ASSERT_TRUE (scanQuestion.isNotEmpty()) << desk.display.describeWindows (desk.appData.getRoot());
    EXPECT_TRUE (desk.driver.pressUntil (scanQuestion, "Escape",
                                         [&] (int ms) { return app.waitForLog ("Startup question: Recover unsaved work", ms); }, 2))
        << desk.display.describeWindows (desk.appData.getRoot()) << "\n" << app.log();
}

namespace
{
    /** A port nothing listens on now (the kernel's pick for a socket that is then closed). */
    int freeLoopbackPort()
    {
        juce::StreamingSocket probe;
        if (! probe.createListener (0, "127.0.0.1"))
            return 0;
        const int port = probe.getBoundPort();
        probe.close();
        return port;
    }
} // namespace

// An agent reaches the running program: the MCP server starts with the main window
// on the ports the settings give, answers over WebSocket and HTTP, and a tool call
// changes the open project.
TEST (KavroOnItsOwnDisplay, AnAgentConnectsToTheRunningProgramAndCallsTools)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
    ASSERT_GT (wsPort, 0);
    ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));

    auto app = desk.start ("mcp");
    ASSERT_TRUE (app->waitForLog ("MCP Server started -- WebSocket port " + juce::String (wsPort) + ", HTTP port "
                                      + juce::String (httpPort), 60000))
        << app->log();

    WsClient agent;
    ASSERT_TRUE (agent.connect (wsPort));
    EXPECT_EQ (agent.call (initializeRequest (1, "smoke-agent"), 1)["result"]["serverInfo"]["name"].toString(), "Kavro");
    ASSERT_TRUE (agent.sendText (R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));

    const auto tempo = toolPayload (agent.call (toolCall (2, "set_tempo", R"({"bpm":133})"), 2));
    EXPECT_TRUE ((bool) tempo["success"]) << juce::JSON::toString (tempo);
    const auto state = toolPayload (agent.call (toolCall (3, "daw/getProjectState"), 3));
    EXPECT_DOUBLE_EQ ((double) state["result"]["tempo"], 133.0) << juce::JSON::toString (state);
    const auto tree = toolPayload (agent.call (toolCall (4, "ui/getComponentTree"), 4));
    EXPECT_TRUE (tree["result"].toString().contains ("\n  MainEditor [")) << juce::JSON::toString (tree).substring (0, 400);

    // The HTTP transport answers too, and only local callers.
    EXPECT_EQ (postMcp (httpPort, initializeRequest (1, "smoke-http")).status, 200);
    EXPECT_EQ (rawHttp (httpPort, "POST", "/mcp", "Host: example.com\r\nContent-Type: application/json\r\nContent-Length: 2\r\n", "{}")
                   .status,
               403);
    agent.close();
    EXPECT_FALSE (app->process.poll()) << "the program ended\n" << app->log();
}

// An agent that went on changing the song as the program was told to end had changes answered
// as done after the copy of unsaved work was made: the next start offered the song without
// them. Calls end before the copy is made; each answered as done is in it.
TEST (KavroOnItsOwnDisplay, EveryAgentChangeAnsweredBeforeATerminationIsInTheWorkKept)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
    ASSERT_GT (wsPort, 0);
    ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
    auto app = desk.start ("terminated-while-written");
    ASSERT_TRUE (app->waitForLog ("MCP Server started -- WebSocket port " + juce::String (wsPort), 60000)) << app->log();

    WsClient agent;
    ASSERT_TRUE (agent.connect (wsPort));
    ASSERT_TRUE (agent.call (initializeRequest (1, "writer"), 1)["result"].isObject());
    ASSERT_TRUE (agent.sendText (R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));

    // One change after another, each waiting for its answer, until the program ends.
    std::atomic<int> done { 0 };
    std::atomic<double> lastDone { 0.0 };
    juce::String refusal;
    std::thread writer ([&]
    {
        for (int id = 2; id < 20000; ++id)
        {
            const double bpm = 70.0 + (id % 90);
            const auto answer = toolPayload (agent.call (toolCall (id, "set_tempo", "{\"bpm\":" + juce::String (bpm) + "}"), id, 10000));
            if (! (bool) answer["success"])
            {
                refusal = juce::JSON::toString (answer);
                return;
            }
            lastDone.store (bpm);
            ++done;
        }
    });
    for (const auto until = juce::Time::getMillisecondCounter() + 30000u; done.load() < 30 && juce::Time::getMillisecondCounter() < until;)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const int beforeTheEnd = done.load();
    app->process.kill (SIGTERM);
    writer.join();
    ASSERT_GE (beforeTheEnd, 30) << "the agent's changes were not answered\n" << refusal << "\n" << app->log().getLastCharacters (2000);
    ASSERT_TRUE (app->process.waitForExit (30000)) << "SIGTERM did not end the program\n" << app->log();
    EXPECT_EQ (app->process.status, 0);
    ASSERT_TRUE (app->log().contains ("Unsaved work kept for the next start")) << app->log();

    model::Project kept;
    ASSERT_TRUE (kept.load (desk.recoveryFolder().getChildFile ("Unsaved Project.kdaw")));
    EXPECT_DOUBLE_EQ (kept.getTempo(), lastDone.load())
        << "a change answered as done is not in the work kept (" << done.load() << " answered, then: " << refusal << ")";
}

// An agent's project_new over an open song kept the song's file: the title still named the
// song, and the agent's project_save then wrote the empty project over it. The new project
// is untitled and has no file: its save is refused, and the song stays as it was.
TEST (KavroOnItsOwnDisplay, AnAgentsNewProjectThenSaveNeverOverwritesTheSong)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
    ASSERT_GT (wsPort, 0);
    ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "full"));
    const auto song = desk.appData.getRoot().getChildFile ("songs/song.kdaw");
    ASSERT_TRUE (song.getParentDirectory().createDirectory().wasOk());
    int clips = 0;
    {
        auto demo = makeDemoProject (nullptr, desk.appData.getRoot().getChildFile ("song-audio"));
        for (const auto& track : demo->getTracks())
            clips += track->getNumClips();
        ASSERT_TRUE (demo->save (song));
    }
    ASSERT_GT (clips, 0);
    const auto songBytes = song.loadFileAsString();

    auto app = desk.start ("new-then-save");
    ASSERT_TRUE (app->waitForLog ("MCP Server started -- WebSocket port " + juce::String (wsPort), 60000)) << app->log();
    WsClient agent;
    ASSERT_TRUE (agent.connect (wsPort));
    ASSERT_TRUE (agent.call (initializeRequest (1, "new-then-save"), 1)["result"].isObject());
    ASSERT_TRUE (agent.sendText (R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));

    const auto loaded = toolPayload (agent.call (toolCall (2, "project_load", "{\"path\":" + juce::JSON::toString (song.getFullPathName()) + "}"), 2));
    ASSERT_TRUE ((bool) loaded["success"]) << juce::JSON::toString (loaded);
    ASSERT_TRUE (desk.display.waitUntilXdotool ({ "search", "--onlyvisible", "--name", "Kavro \\[BETA\\] - song" }, desk.appData.getRoot()))
        << app->log().getLastCharacters (2000);

    const auto created = toolPayload (agent.call (toolCall (3, "project_new"), 3));
    EXPECT_TRUE ((bool) created["success"]) << juce::JSON::toString (created);
    EXPECT_TRUE (created["result"].toString().contains ("\"song.kdaw\" stays on the disk as it was")) << juce::JSON::toString (created);
    // The title says what the project now is: a new one, not the song.
    EXPECT_TRUE (desk.display.waitUntilXdotool ({ "search", "--onlyvisible", "--name", "Kavro \\[BETA\\] - Untitled \\*$" },
                                                desk.appData.getRoot(), 15000))
        << app->log().getLastCharacters (2000);

    const auto saved = toolPayload (agent.call (toolCall (4, "project_save"), 4));
    EXPECT_FALSE ((bool) saved["success"]) << juce::JSON::toString (saved);
    EXPECT_TRUE (saved["error"].toString().contains ("Project has not been saved before")) << juce::JSON::toString (saved);
    agent.close();

    EXPECT_EQ (song.loadFileAsString(), songBytes) << "the song is as it was";
    model::Project reread;
    ASSERT_TRUE (reread.load (song));
    int clipsAfter = 0;
    for (const auto& track : reread.getTracks())
        clipsAfter += track->getNumClips();
    EXPECT_EQ (clipsAfter, clips);
    EXPECT_FALSE (app->process.poll()) << "the program ended\n" << app->log();
}

// Save As "Song" in a folder holding another project's Song.kdaw replaced it unasked: the
// chooser asked about "Song", which is not there, and ".kdaw" was added after; a whole path
// typed and confirmed with Return was not asked about at all. On both roads the program asks
// about Song.kdaw, and "no" leaves it byte for byte as it was.
TEST (KavroOnItsOwnDisplay, SaveAsOfANameWithoutItsExtensionAsksBeforeReplacingTheProjectThere)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const auto folder = desk.appData.getRoot().getChildFile ("songs");
    const auto theirs = folder.getChildFile ("Song.kdaw");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    {
        model::Project other ("Song");
        for (const auto* name : { "Their Drums", "Their Bass", "Their Keys" })
            other.addTrack (name, model::TrackType::audio, -1);
        ASSERT_TRUE (other.save (theirs));
    }
    juce::MemoryBlock before;
    ASSERT_TRUE (theirs.loadFileAsData (before));

    auto app = desk.start ("save-as-asks");
    ASSERT_TRUE (desk.newTrackUntilUnsaved()) << app->log().getLastCharacters (2000); // something of this project's own
    const auto asked = [&app, &theirs]
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (app->log()))
            n += line.contains ("Write: \"" + theirs.getFullPathName() + "\" is there; asking before replacing it") ? 1 : 0;
        return n;
    };
    const auto waitForAsked = [&] (int count)
    {
        for (const auto until = juce::Time::getMillisecondCounter() + 30000u; juce::Time::getMillisecondCounter() < until;)
        {
            if (asked() >= count)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        return asked() >= count;
    };
    /** Escape to each chooser or question of Save As, once it holds the keyboard, until it has gone and none is left. */
    const auto closeEverything = [&desk]
    {
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            const auto shown = desk.driver.shownWindows ("Save project as");
            if (shown.isEmpty())
                return true;
            (void) desk.driver.pressUntil (shown[0], "Escape", [&] (int timeoutMs) { return desk.driver.waitUntilGone (shown[0], "Save project as", timeoutMs); }, 2);
        }
        return desk.driver.shownWindows ("Save project as").isEmpty();
    };

    const struct
    {
        const char* road;
        juce::StringArray typed; // each confirmed with Return
    } roads[] = {
        { "the folder, then the name without its extension", { folder.getFullPathName(), "Song" } },
        { "the whole path without the extension", { folder.getChildFile ("Song").getFullPathName() } },
    };
    int round = 0;
    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.road);
        ++round;
        juce::String chooser;
        ASSERT_TRUE (desk.driver.pressUntil (desk.main(), "ctrl+shift+s", [&] (int timeoutMs)
                                             { return (chooser = desk.driver.waitForWindow ("Save project as", timeoutMs)).isNotEmpty(); }))
            << "the chooser did not open\n" << app->log().getLastCharacters (2000);
        for (const auto& text : road.typed)
        {
            ASSERT_TRUE (desk.driver.typeTo (chooser, text, 15));
            ASSERT_TRUE (desk.driver.keysTo (chooser, "Return"));
        }
        const bool wasAsked = waitForAsked (round);
        if (! wasAsked)
            desk.screenshot ("save-as-not-asked-" + juce::String (round));
        EXPECT_TRUE (wasAsked) << "picture: " << KAVRO_TEST_OUTPUT_DIR << "/save-as-not-asked-" << round << ".png\n"
                               << app->log().getLastCharacters (3000);
        if (wasAsked)
        {
            // "No": Escape on the question once it holds the keyboard; the chooser comes back, and Escape closes it too.
            juce::String question;
            ASSERT_TRUE (DesktopDriver::waitUntil (30000, [&]
            {
                const auto holder = desk.driver.keyboardHolder();
                return holder != chooser && desk.driver.shownWindows ("Save project as").contains (question = holder);
            })) << app->log().getLastCharacters (3000);
            ASSERT_TRUE (desk.driver.keysTo (question, "Escape"));
            EXPECT_TRUE (app->waitForLog ("Write: \"" + theirs.getFullPathName() + "\" kept as it is", 30000))
                << app->log().getLastCharacters (3000);
            (void) desk.driver.waitUntil (30000, [&]
            {
                const auto shown = desk.driver.shownWindows ("Save project as");
                return ! shown.isEmpty() && ! shown.contains (question);
            });
        }
        EXPECT_TRUE (closeEverything()) << app->log().getLastCharacters (3000);
        juce::MemoryBlock now;
        ASSERT_TRUE (theirs.loadFileAsData (now));
        EXPECT_TRUE (now == before) << "Song.kdaw changed: " << before.getSize() << " -> " << now.getSize() << " bytes";
    }
    EXPECT_EQ (asked(), 2) << "asked once on each road";
    // The project is still the unsaved new one.
    EXPECT_FALSE (desk.driver.shownWindows ("New Project \\*$").isEmpty());
    EXPECT_FALSE (app->process.poll()) << "the program ended\n" << app->log();
}

// Ctrl+B with an Output typed without its extension, where the mix Song.wav is, and the
// stems ticked, replaced Song.wav without a question (with the stems off the same Output
// asked). The program asks about the mix it writes; Cancel at the question brings the Bounce
// dialog back, and Song.wav stays byte for byte as it was.
TEST (KavroOnItsOwnDisplay, ABounceWithATypedOutputAndStemsAsksAboutTheMixThere)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const auto folder = desk.appData.getRoot().getChildFile ("mixes");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto mix = folder.getChildFile ("Song.wav");
    ASSERT_TRUE (mix.replaceWithText ("the mix of an earlier session"));
    juce::MemoryBlock before;
    ASSERT_TRUE (mix.loadFileAsData (before));

    auto app = desk.start ("bounce-asks");
    ASSERT_TRUE (desk.newTrackUntilUnsaved()) << app->log().getLastCharacters (2000); // a track to give a stem
    const auto dialogShown = [&] (int timeoutMs) { return desk.driver.waitForWindow ("^Bounce to Audio File$", timeoutMs); };
    juce::String dialog;
    ASSERT_TRUE (desk.driver.pressUntil (desk.main(), "ctrl+b", [&] (int timeoutMs) { return (dialog = dialogShown (timeoutMs)).isNotEmpty(); }))
        << "the dialog did not open\n" << app->log().getLastCharacters (2000);
    (void) desk.driver.waitForKeyboard (dialog, 10000);

    // The keyboard starts on "Cancel"; Tab goes "Bounce", Range, Start, End, Format, Sample Rate,
    // Bit Depth, then Output. The stems switch is two further on; Return ticks it. Two more
    // (round past the last field to "Cancel") reach "Bounce".
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (desk.driver.keysTo (dialog, "Tab"));
    ASSERT_TRUE (desk.driver.keysTo (dialog, "ctrl+a"));
    ASSERT_TRUE (desk.driver.typeTo (dialog, folder.getChildFile ("Song").getFullPathName(), 15));
    for (const auto* key : { "Tab", "Tab", "Return", "Tab", "Tab", "Return" })
        ASSERT_TRUE (desk.driver.keysTo (dialog, key));

    // The stems ticked: the bounce writes a stem beside the mix.
    EXPECT_TRUE (app->waitForLog ("Bounce: writes Song_", 60000)) << app->log().getLastCharacters (3000);
    EXPECT_TRUE (app->log().fromLastOccurrenceOf ("Bounce: writes ", false, false).upToFirstOccurrenceOf ("\n", false, false)
                     .contains (", Song.wav in \"" + folder.getFullPathName() + "\""))
        << app->log().getLastCharacters (3000);
    const auto asked = "Write: \"" + mix.getFullPathName() + "\"";
    const bool wasAsked = app->waitForLog (asked, 60000) && app->log().fromLastOccurrenceOf (asked, true, false).contains ("asking before replacing");
    if (! wasAsked)
        desk.screenshot ("bounce-not-asked");
    EXPECT_TRUE (wasAsked) << "picture: " << KAVRO_TEST_OUTPUT_DIR << "/bounce-not-asked.png\n" << app->log().getLastCharacters (3000);
    if (wasAsked)
    {
        // Cancel (Escape) at the question: the dialog comes back; Escape closes it.
        const auto question = desk.driver.waitForWindow ("^Bounce$", 30000);
        ASSERT_TRUE (question.isNotEmpty()) << app->log().getLastCharacters (3000);
        ASSERT_TRUE (desk.driver.keysTo (question, "Escape"));
        EXPECT_TRUE (app->waitForLog ("kept as", 30000)) << app->log().getLastCharacters (3000);
        EXPECT_TRUE (app->waitForLog ("Bounce: files there kept; back to the dialog", 30000)) << app->log().getLastCharacters (3000);
        const auto again = dialogShown (30000);
        EXPECT_TRUE (again.isNotEmpty()) << "the Bounce dialog again";
        (void) desk.driver.pressUntil (again, "Escape", [&] (int timeoutMs) { return desk.driver.waitUntilGone (again, "^Bounce to Audio File$", timeoutMs); });
    }
    EXPECT_TRUE (desk.driver.waitUntilNoWindow ("^Bounce to Audio File$", 10000));
    juce::MemoryBlock now;
    ASSERT_TRUE (mix.loadFileAsData (now));
    EXPECT_TRUE (now == before) << "Song.wav changed: " << before.getSize() << " -> " << now.getSize() << " bytes";
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no stem was written";
    EXPECT_FALSE (app->process.poll()) << "the program ended\n" << app->log();
}

// Cancel in the progress window of a long bounce waited on the message thread for the
// render, whose clean-up waits for the message thread: ten seconds later the render's
// thread was killed, and the program ended ("exception not rethrown"). Cancel now ends the
// bounce at once, under a window manager and without one: the notice says so, and the mix
// that was there stays as it was.
TEST (KavroOnItsOwnDisplay, CancelDuringALongBounceEndsItWithAndWithoutAWindowManager)
{
    KAVRO_NEEDS_A_DESKTOP();
    for (const bool withWindowManager : { true, false })
    {
        SCOPED_TRACE (withWindowManager ? "with a window manager" : "without a window manager");
        Desk desk;
        ASSERT_TRUE (desk.display.isUp());
        const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
        ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
        ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
        ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "full"));

        // A song of 10 minutes: one track playing a tone from 0 to beat 1200 at 120 BPM.
        const auto folder = desk.appData.getRoot().getChildFile ("songs");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        const auto tone = folder.getChildFile ("tone.wav");
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (tone.createOutputStream().release(), 48000.0, 2, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            juce::AudioBuffer<float> block (2, 48000);
            for (int i = 0; i < 48000; ++i)
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 48000.0));
            for (int second = 0; second < 600; ++second)
                ASSERT_TRUE (writer->writeFromAudioSampleBuffer (block, 0, 48000));
        }
        const auto song = folder.getChildFile ("long.kdaw");
        {
            model::Project project ("long");
            auto* track = project.addTrack ("Tone", model::TrackType::audio);
            model::Clip clip ("Tone", model::ClipType::audio, { 0.0, 0, 1200.0, 0 });
            model::AudioClipData audio;
            audio.sourceFilePath = tone.getFullPathName();
            clip.setAudioData (audio);
            track->addClip (std::make_unique<model::Clip> (clip));
            ASSERT_TRUE (project.save (song));
        }
        const auto mix = folder.getChildFile ("mix.wav");
        ASSERT_TRUE (mix.replaceWithText ("the mix of an earlier session"));

        auto app = desk.start (withWindowManager ? "cancel-bounce-wm" : "cancel-bounce-no-wm");
        ASSERT_TRUE (app->waitForLog ("MCP Server started -- WebSocket port " + juce::String (wsPort), 60000)) << app->log();
        {
            WsClient agent;
            ASSERT_TRUE (agent.connect (wsPort));
            ASSERT_TRUE (agent.call (initializeRequest (1, "cancel-bounce"), 1)["result"].isObject());
            ASSERT_TRUE (agent.sendText (R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
            const auto loaded = toolPayload (agent.call (toolCall (2, "project_load", "{\"path\":" + juce::JSON::toString (song.getFullPathName()) + "}"), 2));
            ASSERT_TRUE ((bool) loaded["success"]) << juce::JSON::toString (loaded);
            agent.close();
        }
        const auto main = desk.driver.waitForWindow ("Kavro \\[BETA\\] - long");
        ASSERT_TRUE (main.isNotEmpty()) << app->log().getLastCharacters (2000);
        if (! withWindowManager)
        {
            // The windows stay, managed by nobody: the X server alone hands the keyboard over.
            desk.display.stopWindowManager();
            desk.driver.windowManaged = false;
        }

        // Each key once the window it is for holds the keyboard: the main window, then the dialog.
        juce::String dialog;
        ASSERT_TRUE (desk.driver.pressUntil (main, "ctrl+b", [&] (int timeoutMs)
                                             { return (dialog = desk.driver.waitForWindow ("^Bounce to Audio File$", timeoutMs)).isNotEmpty(); }))
            << "the dialog did not open\n" << app->log().getLastCharacters (2000);
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE (desk.driver.keysTo (dialog, "Tab"));
        ASSERT_TRUE (desk.driver.keysTo (dialog, "ctrl+a"));
        ASSERT_TRUE (desk.driver.typeTo (dialog, folder.getChildFile ("mix").getFullPathName(), 15));
        for (const auto* key : { "Tab", "Tab", "Tab", "Tab" })
            ASSERT_TRUE (desk.driver.keysTo (dialog, key));
        // "Bounce": given again while the dialog shows and the program has not asked.
        ASSERT_TRUE (desk.driver.pressUntil (dialog, "Return", [&] (int timeoutMs) { return app->waitForLog ("asking before replacing it", timeoutMs); }))
            << app->log().getLastCharacters (3000);

        // mix.wav is there: the question, answered "Replace".
        ASSERT_TRUE (desk.answerWithKey ("^Bounce$", "Return")) << app->log().getLastCharacters (3000);
        ASSERT_TRUE (app->waitForLog ("to be replaced", 30000)) << app->log().getLastCharacters (3000);

        // The progress window, then Cancel (its Escape) as soon as it holds the keyboard.
        ASSERT_TRUE (desk.answerWithKey ("^Bouncing...$", "Escape")) << app->log().getLastCharacters (3000);
        const bool ended = desk.driver.waitForWindow ("^Bounce (failed|complete)$", 60000).isNotEmpty();
        if (! ended)
            desk.screenshot (withWindowManager ? "cancel-bounce-wm" : "cancel-bounce-no-wm");
        ASSERT_TRUE (ended) << "no notice within 60 s of Cancel\n" << app->log().getLastCharacters (3000);
        EXPECT_TRUE (desk.driver.shownWindows ("^Bounce complete$").isEmpty()) << "the bounce ended before Cancel";
        EXPECT_TRUE (app->log().contains ("was cancelled")) << app->log().getLastCharacters (3000);
        EXPECT_EQ (mix.loadFileAsString(), "the mix of an earlier session");
        EXPECT_FALSE (app->process.poll()) << "the program ended\n" << app->log();
    }
}

// An agent's export onto a user's files in the running program: a file there, or a link
// there to another file, is refused without "overwrite" by the name of the file it would
// replace, and stays byte for byte as it was; with "overwrite" the link's target is written,
// the link stays a link, and the answer names the file written. A name typed with a dot of
// its own gets the format's extension after it.
TEST (KavroOnItsOwnDisplay, AnAgentsExportReplacesAUsersFileOnlyWithOverwriteAndNamesIt)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
    ASSERT_GT (wsPort, 0);
    ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "full"));
    const auto song = desk.appData.getRoot().getChildFile ("songs/song.kdaw");
    ASSERT_TRUE (song.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (makeDemoProject (nullptr, desk.appData.getRoot().getChildFile ("song-audio"))->save (song));

    const auto folder = desk.appData.getRoot().getChildFile ("exports");
    const auto mix = folder.getChildFile ("Mix.wav"), link = folder.getChildFile ("link.wav");
    const auto theirs = desk.appData.getRoot().getChildFile ("elsewhere/Their Mix.wav");
    ASSERT_TRUE (theirs.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (mix.replaceWithText ("the mix of an earlier session"));
    ASSERT_TRUE (theirs.replaceWithText ("someone else's mix"));
    ASSERT_TRUE (theirs.createSymbolicLink (link, true));

    auto app = desk.start ("agent-export");
    ASSERT_TRUE (app->waitForLog ("MCP Server started -- WebSocket port " + juce::String (wsPort), 60000)) << app->log();
    WsClient agent;
    ASSERT_TRUE (agent.connect (wsPort));
    ASSERT_TRUE (agent.call (initializeRequest (1, "agent-export"), 1)["result"].isObject());
    ASSERT_TRUE (agent.sendText (R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    int id = 2;
    const auto call = [&] (const juce::String& name, const juce::String& json)
    {
        const int n = id++;
        return toolPayload (agent.call (toolCall (n, name, json), n, 180000));
    };
    const auto loaded = call ("project_load", "{\"path\":" + juce::JSON::toString (song.getFullPathName()) + "}");
    ASSERT_TRUE ((bool) loaded["success"]) << juce::JSON::toString (loaded);

    const auto exportTo = [&] (const juce::File& file, const char* more)
    { return call ("project_export_audio", "{\"path\":" + juce::JSON::toString (file.getFullPathName()) + more + "}"); };
    const auto isWav = [] (const juce::File& f) { return f.getSize() > 44 && f.loadFileAsString().startsWith ("RIFF"); };

    // Without overwrite: refused by the file replaced, nothing changed.
    for (const auto& [named, replaced, text] : { std::tuple { mix, mix, "the mix of an earlier session" },
                                                 std::tuple { link, theirs, "someone else's mix" } })
    {
        SCOPED_TRACE (named.getFileName());
        const auto refused = exportTo (named, "");
        EXPECT_FALSE ((bool) refused["success"]) << juce::JSON::toString (refused);
        EXPECT_TRUE (refused["error"].toString().startsWith ("A file already exists at " + replaced.getFullPathName() + ";"))
            << juce::JSON::toString (refused);
        EXPECT_EQ (replaced.loadFileAsString(), text);
    }
    EXPECT_EQ (link.getLinkedTarget(), theirs);

    // With overwrite through the link: the target is written, the link stays, the answer names it.
    const auto replacedThere = exportTo (link, ",\"overwrite\":true");
    EXPECT_TRUE ((bool) replacedThere["success"]) << juce::JSON::toString (replacedThere);
    EXPECT_TRUE (replacedThere["result"].toString().contains (theirs.getFullPathName())) << juce::JSON::toString (replacedThere);
    EXPECT_TRUE (isWav (theirs));
    EXPECT_TRUE (link.isSymbolicLink() && link.getLinkedTarget() == theirs) << "the link stays a link";
    EXPECT_EQ (mix.loadFileAsString(), "the mix of an earlier session");

    agent.close();
    EXPECT_FALSE (app->process.poll()) << "the program ended\n" << app->log();
}

namespace
{
    /** True when this test runs in a mount namespace of its own (as run-apart.sh starts it), where it may mount. */
    bool hasOwnMounts()
    {
        const auto mine = juce::File ("/proc/self/ns/mnt").getLinkedTarget(), first = juce::File ("/proc/1/ns/mnt").getLinkedTarget();
        return mine != juce::File() && first != juce::File() && mine != first;
    }

    /** A small tmpfs at folder, made read-only when asked, unmounted when it goes. */
    struct SmallDisk
    {
        SmallDisk (const juce::File& where, const char* options) : folder (where)
        {
            mounted = folder.createDirectory().wasOk()
                      && std::system (("mount -t tmpfs -o " + juce::String (options) + " kavro-small-disk '" + folder.getFullPathName() + "'")
                                          .toRawUTF8())
                             == 0;
        }
        ~SmallDisk()
        {
            if (mounted)
                (void) std::system (("umount '" + folder.getFullPathName() + "'").toRawUTF8());
        }
        juce::File folder;
        bool mounted = false;
    };
} // namespace

// An export onto a disk it cannot be written to. A disk too small, or a read-only one: a
// bounce of the stems and the mix, and an agent's export, are each refused once, before
// their first file, by a reason that names the files and why (on the read-only disk the
// bounce said only "Export failed or was cancelled."). Nothing is left on either disk.
TEST (KavroOnItsOwnDisplay, AnExportThatCannotBeWrittenIsRefusedBeforeItsFirstFile)
{
    KAVRO_NEEDS_A_DESKTOP();
    if (! hasOwnMounts())
        GTEST_SKIP() << "needs a mount namespace of its own (run-apart.sh) to mount a small disk";
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
    ASSERT_GT (wsPort, 0);
    ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "full"));
    const auto song = desk.appData.getRoot().getChildFile ("songs/song.kdaw");
    ASSERT_TRUE (song.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (makeDemoProject (nullptr, desk.appData.getRoot().getChildFile ("song-audio"))->save (song));
    SmallDisk small (desk.appData.getRoot().getChildFile ("small"), "size=2m");
    SmallDisk readOnly (desk.appData.getRoot().getChildFile ("read-only"), "size=256m,ro");
    ASSERT_TRUE (small.mounted && readOnly.mounted);

    auto app = desk.start ("small-disk");
    ASSERT_TRUE (app->waitForLog ("MCP Server started -- WebSocket port " + juce::String (wsPort), 60000)) << app->log();
    WsClient agent;
    ASSERT_TRUE (agent.connect (wsPort));
    ASSERT_TRUE (agent.call (initializeRequest (1, "small-disk"), 1)["result"].isObject());
    ASSERT_TRUE (agent.sendText (R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    int id = 2;
    const auto call = [&] (const juce::String& name, const juce::String& json)
    {
        const int n = id++;
        return toolPayload (agent.call (toolCall (n, name, json), n, 180000));
    };
    const auto loaded = call ("project_load", "{\"path\":" + juce::JSON::toString (song.getFullPathName()) + "}");
    ASSERT_TRUE ((bool) loaded["success"]) << juce::JSON::toString (loaded);
    ASSERT_TRUE (desk.display.waitUntilXdotool ({ "search", "--onlyvisible", "--name", "Kavro \\[BETA\\] - song" }, desk.appData.getRoot()))
        << app->log().getLastCharacters (2000);

    // The agent's export, on each disk.
    for (const auto& [disk, reason] : { std::pair { small.folder, "Not enough free disk space" },
                                        std::pair { readOnly.folder, "cannot be written (Read-only file system). Nothing was written." } })
    {
        SCOPED_TRACE (disk.getFileName());
        const auto file = disk.getChildFile ("Mix.wav");
        const auto answer = call ("project_export_audio", "{\"path\":" + juce::JSON::toString (file.getFullPathName()) + "}");
        const auto text = juce::JSON::toString (answer);
        EXPECT_FALSE ((bool) answer["success"]) << text;
        EXPECT_TRUE (text.contains (file.getFileName())) << "the answer names the file: " << text;
        EXPECT_TRUE (text.contains (reason)) << text;
        EXPECT_EQ (disk.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << text;
    }
    agent.close();

    // Ctrl+B: Output typed onto each disk, stems ticked (the dialog keeps the tick the second time), Bounce.
    for (const auto& [disk, reason] : { std::pair { small.folder, "Bounce: Not enough free disk space to write Song_" },
                                        std::pair { readOnly.folder, "Bounce: Could not write Song_" } })
    {
        SCOPED_TRACE (disk.getFileName());
        const bool first = disk == small.folder;
        juce::String dialog;
        ASSERT_TRUE (desk.driver.pressUntil (desk.main(), "ctrl+b", [&] (int timeoutMs)
                                             { return (dialog = desk.driver.waitForWindow ("^Bounce to Audio File$", timeoutMs)).isNotEmpty(); }))
            << "the dialog did not open\n" << app->log().getLastCharacters (2000);
        (void) desk.driver.waitForKeyboard (dialog, 10000);
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE (desk.driver.keysTo (dialog, "Tab"));
        ASSERT_TRUE (desk.driver.keysTo (dialog, "ctrl+a"));
        ASSERT_TRUE (desk.driver.typeTo (dialog, disk.getChildFile ("Song").getFullPathName(), 15));
        for (const auto* key : first ? std::vector<const char*> { "Tab", "Tab", "Return", "Tab", "Tab", "Return" }
                                     : std::vector<const char*> { "Tab", "Tab", "Tab", "Tab", "Return" })
            ASSERT_TRUE (desk.driver.keysTo (dialog, key));
        EXPECT_TRUE (app->waitForLog ("Bounce: writes Song_", 60000)) << app->log().getLastCharacters (3000);
        const bool refused = app->waitForLog (reason, 60000);
        desk.screenshot ("cannot-write-bounce-" + disk.getFileName());
        EXPECT_TRUE (refused) << app->log().getLastCharacters (3000);
        EXPECT_TRUE (app->log().fromLastOccurrenceOf (reason, false, false).upToFirstOccurrenceOf ("\n", false, false)
                         .contains (", Song.wav in \"" + disk.getFullPathName() + "\""))
            << "the refusal names every file: " << app->log().getLastCharacters (3000);
        EXPECT_EQ (disk.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << "not one stem";
        // Each notice and dialog of the bounce answered with Return once it holds the keyboard, until it has gone.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            const auto shown = desk.driver.shownWindows ("^Bounce");
            if (shown.isEmpty())
                break;
            (void) desk.driver.pressUntil (shown[0], "Return", [&] (int timeoutMs) { return desk.driver.waitUntilGone (shown[0], "^Bounce", timeoutMs); }, 2);
        }
    }
    EXPECT_FALSE (app->process.poll()) << "the program ended\n" << app->log();
}

// The official MCP client drives the running program over HTTP: it lists the tools,
// opens a song, lists its tracks, starts playback, sets the tempo and saves; the
// saved file opens again with the agent's tempo.
TEST (KavroOnItsOwnDisplay, TheOfficialMcpClientOpensPlaysAndSavesASongInTheRunningProgram)
{
    KAVRO_NEEDS_A_DESKTOP();
    const auto node = findNode();
    const juce::File clientDir (KAVRO_MCP_CLIENT_CHECK_DIR);
    if (node.isEmpty() || ! clientDir.getChildFile ("node_modules/@modelcontextprotocol/sdk/package.json").existsAsFile())
        GTEST_SKIP() << "node and the MCP client packages (scripts/bootstrap.sh) drive this test";

    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
    ASSERT_GT (httpPort, 0);
    ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "full")); // opening and saving files
    const auto song = desk.appData.getRoot().getChildFile ("Agent Song.kdaw");
    ASSERT_TRUE (makeDemoProject (nullptr, desk.appData.getRoot().getChildFile ("demo"))->save (song));

    auto app = desk.start ("mcp-client");
    ASSERT_TRUE (app->waitForLog ("MCP Server started -- WebSocket port " + juce::String (wsPort) + ", HTTP port "
                                      + juce::String (httpPort), 10000))
        << app->log();

    juce::ChildProcess client;
    ASSERT_TRUE (client.start (juce::StringArray { node, clientDir.getChildFile ("check-client.mjs").getFullPathName(),
                                                   juce::String (wsPort), juce::String (httpPort), "--project",
                                                   song.getFullPathName() }));
    if (! client.waitForProcessToFinish (120000))
        client.kill();
    const auto output = client.readAllProcessOutput();
    EXPECT_EQ (client.getExitCode(), 0u) << output << "\n" << app->log();
    EXPECT_TRUE (output.contains ("ALL CHECKS PASSED")) << output;

    model::Project reopened;
    ASSERT_TRUE (reopened.load (song));
    EXPECT_DOUBLE_EQ (reopened.getTempo(), 133.0);
    EXPECT_GE (reopened.getNumTracks(), 5);
    EXPECT_FALSE (app->process.poll()) << "the program ended\n" << app->log();
}
} // namespace kavrodaw::test

#include "support/DemoProject.h"

namespace kavrodaw::test
{
namespace
{
    /** settings.json with the UI scale and theme a run starts with (the rest kept). */
    void writeLookSettings (const TempAppData& appData, float scale, const juce::String& theme)
    {
        const auto settings = appData.getKavroFolder().getChildFile ("settings.json");
        auto parsed = juce::JSON::parse (settings.loadFileAsString());
        auto* object = parsed.getDynamicObject() != nullptr ? parsed.getDynamicObject() : new juce::DynamicObject();
        if (parsed.getDynamicObject() == nullptr)
            parsed = juce::var (object);
        object->setProperty ("uiScale", scale);
        object->setProperty ("themeName", theme);
        ASSERT_TRUE (settings.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (settings.replaceWithText (juce::JSON::toString (parsed)));
    }
} // namespace

// The real window with the demo song at the smallest size, a usual and a large one, at
// UI scale 100 % and 150 %, in a dark and the light theme. The pictures go to
// $KAVRO_WINDOW_SHOTS (or beside the test) for a person to look at.
TEST (KavroOnItsOwnDisplay, TheWindowWithTheDemoSongAtEverySizeScaleAndTheme)
{
    KAVRO_NEEDS_A_DESKTOP();
    if (! juce::File ("/usr/bin/import").existsAsFile())
        GTEST_SKIP() << "ImageMagick's import takes the pictures";

    const auto shots = juce::SystemStats::getEnvironmentVariable ("KAVRO_WINDOW_SHOTS", KAVRO_TEST_OUTPUT_DIR "/window-shots");
    ASSERT_TRUE (juce::File (shots).createDirectory().wasOk());

    TempAppData appData;
    ScriptedHttpServer server;
    const auto song = appData.getRoot().getChildFile ("Demo Song.kdaw");
    ASSERT_TRUE (makeDemoProject (nullptr, appData.getRoot().getChildFile ("demo"))->save (song));
    PrivateDisplay display (appData.getRoot(), 2600, 1500);
    ASSERT_TRUE (display.isUp());
    storeValidSession();

    struct Size
    {
        int w, h;
    };
    for (const auto& theme : { juce::String ("dark"), juce::String ("light") })
    {
        for (const float scale : { 1.0f, 1.5f })
        {
            writeLookSettings (appData, scale, theme);
            const auto tag = theme + "_" + juce::String (juce::roundToInt (scale * 100));
            // The project opens from the command line.
            ::setenv ("KAVRO_UPDATE_BASE_URL", server.getBaseUrl().toRawUTF8(), 1);
            Child kavro (spawnWith ({ KAVRO_APP_BINARY, "--no-sentry", song.getFullPathName().toStdString() },
                                    { ("DISPLAY=" + display.name).toStdString(), "KAVRO_OPENGL=0",
                                      ("KAVRODAW_BACKEND_URL=" + server.getBaseUrl()).toStdString() },
                                    appData.getRoot().getChildFile (tag + ".out"), appData.getRoot().getChildFile (tag + ".err")));
            const auto err = appData.getRoot().getChildFile (tag + ".err");
            for (int i = 0; i < 600 && ! (err.loadFileAsString().contains ("Startup: splash gone") && err.loadFileAsString().contains ("Project open OK"))
                                 && ! kavro.poll(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
            ASSERT_TRUE (err.loadFileAsString().contains ("Project open OK")) << err.loadFileAsString();
            ASSERT_TRUE (err.loadFileAsString().contains ("Startup: splash gone")) << err.loadFileAsString();

            const DesktopDriver driver (display, appData.getRoot());
            const auto mainWindow = driver.mainWindow();
            for (const Size size : { Size { 1100, 640 }, Size { 1600, 1000 }, Size { 2560, 1440 } })
            {
                // At its size, laid out and drawn: the picture still.
                ASSERT_TRUE (driver.place (mainWindow, {}, size.w, size.h)) << display.describeWindows (appData.getRoot());
                ASSERT_TRUE (waitForStillScreen (display, driver.contentOf (mainWindow)));
                const auto file = juce::File (shots).getChildFile ("window_" + tag + "_" + juce::String (size.w) + "x"
                                                                   + juce::String (size.h) + ".png");
                Child grab (spawnWith ({ "import", "-display", display.name.toStdString(), "-window", "root", "-crop",
                                         (juce::String (size.w + 10) + "x" + juce::String (size.h + 40) + "+0+0").toStdString(),
                                         file.getFullPathName().toStdString() },
                                       {}, appData.getRoot().getChildFile ("import.out"), appData.getRoot().getChildFile ("import.err")));
                ASSERT_TRUE (grab.waitForExit (30000));
                const auto image = juce::ImageFileFormat::loadFrom (file);
                ASSERT_TRUE (image.isValid()) << file.getFullPathName();
            }
            kavro.kill (SIGTERM);
            ASSERT_TRUE (kavro.waitForExit (15000));
        }
    }
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// The bars at the top of the real window (toolbar, transport bar) and the "What's New"
// box that greets a start, with the demo song: at the smallest window, a large one and
// UI scale 150 %. Pictures of the box and of the whole window go to $KAVRO_WINDOW_SHOTS
// (or beside the test) for a person to look at; the box lies whole inside the screen.
TEST (KavroOnItsOwnDisplay, TheBarsAndWhatsNewAtTheSmallestALargeWindowAndAtOneHundredFiftyPercent)
{
    KAVRO_NEEDS_A_DESKTOP();
    if (! juce::File ("/usr/bin/import").existsAsFile())
        GTEST_SKIP() << "ImageMagick's import takes the pictures";
    const auto shots = juce::SystemStats::getEnvironmentVariable ("KAVRO_WINDOW_SHOTS", KAVRO_TEST_OUTPUT_DIR "/window-shots");
    ASSERT_TRUE (juce::File (shots).createDirectory().wasOk());

    struct Look
    {
        const char* name;
        float scale;
        int screenWidth, screenHeight, windowWidth, windowHeight; // 1 x 1: as small as the window goes
    };
    for (const auto& look : { Look { "smallest", 1.0f, 1280, 720, 1, 1 }, Look { "large", 1.0f, 2600, 1500, 2560, 1400 },
                              Look { "smallest_150", 1.5f, 1280, 720, 1, 1 }, Look { "large_150", 1.5f, 2600, 1500, 2560, 1400 } })
    {
        SCOPED_TRACE (look.name);
        Desk desk (look.screenWidth, look.screenHeight);
        ASSERT_TRUE (desk.display.isUp());
        writeLookSettings (desk.appData, look.scale, "dark");
        const auto song = desk.appData.getRoot().getChildFile ("Demo Song.kdaw");
        ASSERT_TRUE (makeDemoProject (nullptr, desk.appData.getRoot().getChildFile ("demo"))->save (song));
        const auto err = desk.appData.getRoot().getChildFile (juce::String ("bars-") + look.name + ".err");
        Child kavro (spawnWith ({ KAVRO_APP_BINARY, "--no-sentry", song.getFullPathName().toStdString() },
                                { ("DISPLAY=" + desk.display.name).toStdString(), "KAVRO_OPENGL=0",
                                  ("KAVRO_UPDATE_BASE_URL=" + desk.server.getBaseUrl()).toStdString(),
                                  ("KAVRODAW_BACKEND_URL=" + desk.server.getBaseUrl()).toStdString() },
                                desk.appData.getRoot().getChildFile ("bars.out"), err));
        const auto logHas = [&err, &kavro] (const juce::String& text)
        {
            (void) DesktopDriver::waitUntil (60000, [&] { return err.loadFileAsString().contains (text) || kavro.poll(); });
            return err.loadFileAsString().contains (text);
        };
        const auto grab = [&desk, &shots, &look] (const juce::String& what, const juce::StringArray& where)
        {
            const auto file = juce::File (shots).getChildFile ("bars_" + juce::String (look.name) + "_" + what + ".png");
            std::vector<std::string> argv { "import", "-display", desk.display.name.toStdString() };
            for (const auto& a : where)
                argv.push_back (a.toStdString());
            argv.push_back (file.getFullPathName().toStdString());
            Child import (spawnWith (argv, {}, desk.appData.getRoot().getChildFile ("import.out"), desk.appData.getRoot().getChildFile ("import.err")));
            return import.waitForExit (30000) && juce::ImageFileFormat::loadFrom (file).isValid();
        };

        // The first start's questions: the scan is skipped, "What's New" is looked at, then closed.
        ASSERT_TRUE (logHas ("Project open OK")) << err.loadFileAsString();
        ASSERT_TRUE (logHas ("Startup question: Plugin Scan")) << err.loadFileAsString();
        ASSERT_TRUE (desk.answerWithKey ("Plugin Scan", "Escape")) << desk.display.describeWindows (desk.appData.getRoot());
        ASSERT_TRUE (logHas ("Startup question: What's New")) << err.loadFileAsString();
        // Shown, holding the keyboard, and where it settles: the window manager may give it the
        // keyboard a moment before its frame is mapped, and the program move it to its own place after.
        const auto whatsNew = desk.driver.waitForWindow ("^What's New$");
        ASSERT_TRUE (desk.driver.waitForKeyboard (whatsNew)) << desk.display.describeWindows (desk.appData.getRoot()) << "\n" << err.loadFileAsString();
        const auto box = desk.driver.settledContent (whatsNew);
        ASSERT_FALSE (box.isEmpty()) << desk.display.describeWindows (desk.appData.getRoot());
        EXPECT_TRUE (juce::Rectangle<int> (0, 0, look.screenWidth, look.screenHeight).contains (box)) << box.toString();
        EXPECT_TRUE (grab ("whats_new", { "-window", whatsNew }));
        ASSERT_TRUE (desk.answerWithKey ("^What's New$", "Escape")) << desk.display.describeWindows (desk.appData.getRoot());

        // Asked for its size (1 x 1: as small as it goes), then laid out and drawn: the picture still.
        const auto mainWindow = desk.driver.mainWindow();
        const auto asked = desk.driver.contentOf (mainWindow);
        ASSERT_TRUE (desk.driver.run ({ "windowsize", mainWindow, juce::String (look.windowWidth), juce::String (look.windowHeight), "windowmove",
                                        mainWindow, "0", "0" }).ok);
        ASSERT_TRUE (DesktopDriver::waitUntil (30000, [&] { return desk.driver.contentOf (mainWindow) != asked; }) || asked.getWidth() == look.windowWidth)
            << desk.display.describeWindows (desk.appData.getRoot());
        ASSERT_TRUE (waitForStillScreen (desk.display, desk.screen));
        EXPECT_TRUE (grab ("window", { "-window", "root" }));
        kavro.kill (SIGTERM);
        ASSERT_TRUE (kavro.waitForExit (15000));
    }
}
} // namespace kavrodaw::test

#include <juce_audio_formats/juce_audio_formats.h>

namespace kavrodaw::test
{
namespace
{
    /** A library folder of short named tones for the sample browser's pictures. */
    void writeLibraryFolder (const juce::File& folder)
    {
        const char* names[] = { "Kick Punchy 128", "Kick Sub Am", "Snare Crack", "Snare Brush", "Hat Closed Tight", "Hat Open",
                                "Clap Wide", "Perc Rim", "Bass Growl Fm 140", "Bass Reese Cm", "Pad Warm Am", "Lead Saw Gm 128",
                                "FX Riser", "FX Impact", "Vocal Chop Em", "Loop Drums 90", "Loop Amen 170", "Tom Low" };
        juce::WavAudioFormat wav;
        int n = 0;
        for (const auto* name : names)
        {
            const auto file = folder.getChildFile (juce::String (n % 3 == 0 ? "Drums" : "Melodic")).getChildFile (juce::String (name) + ".wav");
            file.getParentDirectory().createDirectory();
            const int samples = 8000 + 3000 * n;
            juce::AudioBuffer<float> b (1, samples);
            for (int i = 0; i < samples; ++i)
                b.setSample (0, i, 0.5f * (float) std::sin (0.01 * (n + 3) * i) * (float) std::exp (-i / (2000.0 + 500.0 * n)));
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            stream.release();
            writer->writeFromAudioSampleBuffer (b, 0, samples);
            ++n;
        }
    }

    /** The program's last word on the sample browser: 1 when it opens, -1 when it closes, 0 before either. */
    int browserLastWord (const juce::String& log)
    {
        return log.lastIndexOf ("Sample browser: opening") > log.lastIndexOf ("Sample browser: closing") ? 1
             : log.contains ("Sample browser: closing")                                                   ? -1
                                                                                                           : 0;
    }

    /** Ctrl+Shift+B for the main window, once it holds the keyboard, until the program's last word
        on the sample browser is that it opens. The key toggles the browser, and a key that arrives
        late after another was typed closes it again: so the key is typed again only while that
        word is not "opening", and each time after its earlier keys have had their effect. The
        window had the keyboard, so a key is more likely late than lost: a busy program is given a
        minute for it, and a key still on its way is watched for a moment and a half. */
    bool openTheSampleBrowser (const DesktopDriver& driver, const juce::String& mainWindow, const std::function<juce::String()>& log)
    {
        const auto lastWord = [&] { return browserLastWord (log()); };
        for (int attempt = 0; attempt < 6 && lastWord() != 1; ++attempt)
        {
            const auto before = lastWord();
            if (! driver.keysTo (mainWindow, "ctrl+shift+b"))
                return false;
            (void) DesktopDriver::waitUntil (60000, [&] { return lastWord() != before; });
            const auto now = lastWord();
            (void) keepsFor (1500, [&] { return lastWord() == now; });
        }
        return lastWord() == 1;
    }
} // namespace

// The sample browser docked in the real window over the demo song, with a scanned
// library: the smallest window, a large one and UI scale 150 %; at each, the menu of
// the first row where the program says that row is, then the browser popped out into
// a window of its own.
TEST (KavroOnItsOwnDisplay, TheSampleBrowserDockedWithItsRowMenu)
{
    KAVRO_NEEDS_A_DESKTOP();
    if (! juce::File ("/usr/bin/import").existsAsFile())
        GTEST_SKIP() << "ImageMagick's import takes the pictures";

    const auto shots = juce::SystemStats::getEnvironmentVariable ("KAVRO_LIBRARY_SHOTS", KAVRO_TEST_OUTPUT_DIR "/library-shots");
    ASSERT_TRUE (juce::File (shots).createDirectory().wasOk());

    TempAppData appData;
    ScriptedHttpServer server;
    const auto song = appData.getRoot().getChildFile ("Demo Song.kdaw");
    ASSERT_TRUE (makeDemoProject (nullptr, appData.getRoot().getChildFile ("demo"))->save (song));
    const auto library = appData.getRoot().getChildFile ("Samples");
    writeLibraryFolder (library);
    PrivateDisplay display (appData.getRoot(), 2600, 1500);
    ASSERT_TRUE (display.isUp());
    storeValidSession();
    AppSettings::setSampleLibraryRoots ({ library.getFullPathName() });
    {
        // The feature is switched on in the settings the application reads at start.
        const auto settings = appData.getKavroFolder().getChildFile ("settings.json");
        auto parsed = juce::JSON::parse (settings.loadFileAsString());
        auto* flags = new juce::DynamicObject();
        flags->setProperty ("sample_library", true);
        parsed.getDynamicObject()->setProperty ("featureFlags", juce::var (flags));
        ASSERT_TRUE (settings.replaceWithText (juce::JSON::toString (parsed)));
    }

    auto grab = [&] (const juce::String& name, int w, int h)
    {
        const auto file = juce::File (shots).getChildFile (name + ".png");
        Child import (spawnWith ({ "import", "-display", display.name.toStdString(), "-window", "root", "-crop",
                                   (juce::String (w + 10) + "x" + juce::String (h + 40) + "+0+0").toStdString(),
                                   file.getFullPathName().toStdString() },
                                 {}, appData.getRoot().getChildFile ("import.out"), appData.getRoot().getChildFile ("import.err")));
        ASSERT_TRUE (import.waitForExit (30000));
        ASSERT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid()) << file.getFullPathName();
    };

    struct Run
    {
        float scale;
        int w, h;
        const char* tag;
    };
    for (const auto& run : { Run { 1.0f, 1100, 640, "browser_smallest_1100x640" }, Run { 1.0f, 2560, 1440, "browser_large_2560x1440" },
                             Run { 1.5f, 1600, 1000, "browser_scale150_1600x1000" } })
    {
        writeLookSettings (appData, run.scale, "dark");
        ::setenv ("KAVRO_UPDATE_BASE_URL", server.getBaseUrl().toRawUTF8(), 1);
        Child kavro (spawnWith ({ KAVRO_APP_BINARY, "--no-sentry", song.getFullPathName().toStdString() },
                                { ("DISPLAY=" + display.name).toStdString(), "KAVRO_OPENGL=0",
                                  ("KAVRODAW_BACKEND_URL=" + server.getBaseUrl()).toStdString() },
                                appData.getRoot().getChildFile (juce::String (run.tag) + ".out"),
                                appData.getRoot().getChildFile (juce::String (run.tag) + ".err")));
        const auto err = appData.getRoot().getChildFile (juce::String (run.tag) + ".err");
        const auto log = [&err] { return err.loadFileAsString(); };
        const auto waitFor = [&] (const juce::String& text)
        {
            (void) DesktopDriver::waitUntil (60000, [&] { return log().contains (text) || kavro.poll(); });
            return log().contains (text);
        };
        (void) waitFor ("Project open OK");
        (void) waitFor ("Startup: splash gone");
        ASSERT_TRUE (err.loadFileAsString().contains ("Project open OK")) << err.loadFileAsString();
        ASSERT_TRUE (err.loadFileAsString().contains ("Startup: splash gone")) << err.loadFileAsString();
        // The first start's questions ("Plugin Scan", "What's New") are answered with Escape.
        ASSERT_TRUE (answerStartupQuestions (display, err, appData.getRoot(), kavro)) << err.loadFileAsString();

        const DesktopDriver driver (display, appData.getRoot());
        const auto mainWindow = driver.mainWindow();
        ASSERT_TRUE (driver.place (mainWindow, {}, run.w, run.h)) << display.describeWindows (appData.getRoot());
        // (The browser has been seen to close again after it opened: the check before the pop-out says it.)
        ASSERT_TRUE (openTheSampleBrowser (driver, mainWindow, log)) << err.loadFileAsString().getLastCharacters (3000);
        // The dock shows once its first page of rows has arrived.
        ASSERT_TRUE (waitFor ("Sample browser: 18 rows loaded")) << err.loadFileAsString().getLastCharacters (3000);
        // The program logs where the first row and the pop-out button are on the screen once the slide has ended.
        (void) waitFor ("Sample browser docked: ");
        grab (run.tag, run.w, run.h);
        (void) err.copyFileTo (juce::File (shots).getChildFile (juce::String (run.tag) + ".log"));
        EXPECT_TRUE (err.loadFileAsString().contains ("SampleLibraryManager")) << err.loadFileAsString().getLastCharacters (3000);
        EXPECT_FALSE (err.loadFileAsString().contains ("sample browser overlay is null")) << err.loadFileAsString().getLastCharacters (3000);

        const auto places = err.loadFileAsString().fromLastOccurrenceOf ("Sample browser docked: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
        const auto firstRow = places.fromFirstOccurrenceOf ("first row \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        const auto rowPoint = juce::StringArray::fromTokens (places.fromFirstOccurrenceOf ("\" at ", false, false).upToFirstOccurrenceOf (" ", false, false).trimCharactersAtEnd (","), ",", "");
        const auto popOutPoint = juce::StringArray::fromTokens (places.fromFirstOccurrenceOf ("pop-out button at ", false, false).trim(), ",", "");
        ASSERT_EQ (firstRow, "Bass Growl Fm 140") << places;
        ASSERT_EQ (rowPoint.size(), 2) << places;
        ASSERT_EQ (popOutPoint.size(), 2) << places;

        // A right-click on that point, once the main window is the one under it, opens the menu
        // of that very row; the menu shown and drawn before its picture.
        const bool large = run.w > 2000;
        const auto name = [&] (const char* what) { return large ? juce::String ("browser_") + what : juce::String (run.tag) + "_" + what; };
        const auto menu = driver.openMenuOf (mainWindow, { rowPoint[0].getIntValue(), rowPoint[1].getIntValue() });
        (void) waitFor ("Sample row menu: ");
        EXPECT_TRUE (err.loadFileAsString().contains ("Sample row menu: " + firstRow + "\n")) << places << "\n" << err.loadFileAsString().getLastCharacters (600);
        EXPECT_TRUE (menu.isNotEmpty()) << display.describeWindows (appData.getRoot());
        grab (name ("row_menu"), run.w, run.h);
        // A click while the menu is still open only closes the menu: Escape, until the menu's
        // window has gone and the program says the menu has closed.
        const auto menuClosed = [&] { return err.loadFileAsString().contains ("Sample row menu closed: " + firstRow + "\n"); };
        ASSERT_TRUE (menu.isEmpty() || driver.closeMenu (menu)) << display.describeWindows (appData.getRoot());
        ASSERT_TRUE (DesktopDriver::waitUntil (30000, menuClosed)) << err.loadFileAsString().getLastCharacters (600);

        // The pop-out button moves the browser into a window of its own: clicked once the main
        // window holds the keyboard again and is the one under it, and again while no pop-out followed.
        const auto poppedOut = [&] (int timeoutMs)
        {
            return DesktopDriver::waitUntil (timeoutMs, [&] { return err.loadFileAsString().contains ("Sample browser: popped out"); });
        };
        ASSERT_EQ (browserLastWord (log()), 1) << "the browser closed again after it opened\n" << err.loadFileAsString().getLastCharacters (600);
        const juce::Point<int> popOut (popOutPoint[0].getIntValue(), popOutPoint[1].getIntValue());
        ASSERT_TRUE (driver.focus (mainWindow) && driver.waitUntilUnderPointer (mainWindow, popOut) && driver.clickUntil (popOut, poppedOut))
            << places << "\n" << err.loadFileAsString().getLastCharacters (600);
        const auto windowId = driver.waitForWindow ("Kavro - Sample Browser");
        ASSERT_TRUE (windowId.isNotEmpty()) << places << "\n" << err.loadFileAsString().getLastCharacters (600);
        // On a busy machine the window is mapped before it reaches its size: the size waited for,
        // then the window drawn at that size before its picture.
        const auto windowSize = [&] { return driver.contentOf (windowId); };
        (void) DesktopDriver::waitUntil (60000, [&] { return windowSize().getWidth() >= 1200 && windowSize().getHeight() >= 800; });
        EXPECT_TRUE (waitForStillScreen (display, driver.contentOf (windowId))) << display.describeWindows (appData.getRoot());
        {
            const auto file = juce::File (shots).getChildFile (name ("window") + ".png");
            Child import (spawnWith ({ "import", "-display", display.name.toStdString(), "-frame", "-window", windowId.toStdString(),
                                       file.getFullPathName().toStdString() },
                                     {}, appData.getRoot().getChildFile ("import.out"), appData.getRoot().getChildFile ("import.err")));
            ASSERT_TRUE (import.waitForExit (30000));
            const auto image = juce::ImageFileFormat::loadFrom (file);
            ASSERT_TRUE (image.isValid()) << file.getFullPathName();
            EXPECT_GE (image.getWidth(), 1200) << "window " << windowId << " now " << windowSize().toString();
            EXPECT_GE (image.getHeight(), 800) << "window " << windowId << " now " << windowSize().toString();
        }
        (void) err.copyFileTo (juce::File (shots).getChildFile (name ("window") + ".log"));
        // The program ends itself at most ten seconds after the request, whatever holds it.
        kavro.kill (SIGTERM);
        const bool ended = kavro.waitForExit (30000);
        (void) err.copyFileTo (juce::File (shots).getChildFile (name ("end") + ".log"));
        ASSERT_TRUE (ended) << err.loadFileAsString().getLastCharacters (3000);
    }
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// One drag of a sample from the docked browser onto the arrangement made two clips in two
// undo steps. A press on the first row, a drag over the arrangement and a release: one clip.
TEST (KavroOnItsOwnDisplay, OneDragFromTheSampleBrowserGivesOneClip)
{
    KAVRO_NEEDS_A_DESKTOP();
    constexpr int w = 1600, h = 1000;

    TempAppData appData;
    ScriptedHttpServer server;
    const auto song = appData.getRoot().getChildFile ("Drop Song.kdaw");
    {
        model::Project project ("Drop Song");
        ASSERT_NE (project.addTrack ("Audio", model::TrackType::audio), nullptr);
        ASSERT_TRUE (project.save (song));
    }
    const auto library = appData.getRoot().getChildFile ("Samples");
    writeLibraryFolder (library);
    PrivateDisplay display (appData.getRoot(), w + 200, h + 200);
    ASSERT_TRUE (display.isUp());
    storeValidSession();
    AppSettings::setSampleLibraryRoots ({ library.getFullPathName() });
    {
        const auto settings = appData.getKavroFolder().getChildFile ("settings.json");
        auto parsed = juce::JSON::parse (settings.loadFileAsString());
        auto* flags = new juce::DynamicObject();
        flags->setProperty ("sample_library", true);
        parsed.getDynamicObject()->setProperty ("featureFlags", juce::var (flags));
        ASSERT_TRUE (settings.replaceWithText (juce::JSON::toString (parsed)));
    }
    writeLookSettings (appData, 1.0f, "dark");
    ::setenv ("KAVRO_UPDATE_BASE_URL", server.getBaseUrl().toRawUTF8(), 1);

    const auto err = appData.getRoot().getChildFile ("drop.err");
    Child kavro (spawnWith ({ KAVRO_APP_BINARY, "--no-sentry", song.getFullPathName().toStdString() },
                            { ("DISPLAY=" + display.name).toStdString(), "KAVRO_OPENGL=0",
                              ("KAVRODAW_BACKEND_URL=" + server.getBaseUrl()).toStdString() },
                            appData.getRoot().getChildFile ("drop.out"), err));
    const auto log = [&] { return err.loadFileAsString(); };
    const auto waitFor = [&] (const juce::String& text, int timeoutMs = 60000)
    {
        (void) DesktopDriver::waitUntil (timeoutMs, [&] { return log().contains (text) || kavro.poll(); });
        return log().contains (text);
    };
    ASSERT_TRUE (waitFor ("Project open OK")) << log();
    ASSERT_TRUE (waitFor ("Startup: splash gone")) << log();
    ASSERT_TRUE (answerStartupQuestions (display, err, appData.getRoot(), kavro)) << log();
    const DesktopDriver driver (display, appData.getRoot());
    const auto mainWindow = driver.mainWindow();
    ASSERT_TRUE (driver.place (mainWindow, {}, w, h)) << display.describeWindows (appData.getRoot());

    ASSERT_TRUE (openTheSampleBrowser (driver, mainWindow, log)) << log().getLastCharacters (3000);
    ASSERT_TRUE (waitFor ("Sample browser: 18 rows loaded")) << log().getLastCharacters (3000);
    ASSERT_TRUE (waitFor ("Sample browser docked: ")) << log().getLastCharacters (3000);
    const auto places = log().fromLastOccurrenceOf ("Sample browser docked: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    const auto row = juce::StringArray::fromTokens (
        places.fromFirstOccurrenceOf ("\" at ", false, false).upToFirstOccurrenceOf (" ", false, false).trimCharactersAtEnd (","), ",", "");
    ASSERT_EQ (row.size(), 2) << places;
    const juce::Point<int> rowAt (row[0].getIntValue(), row[1].getIntValue());

    // The arrangement lies above the docked browser, right of the track headers.
    const juce::Point<int> dropAt (w * 3 / 5, juce::jmax (200, rowAt.y / 3));
    const auto imports = [&]
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (log()))
            n += line.contains ("Arrangement: imported ") ? 1 : 0;
        return n;
    };
    ASSERT_EQ (imports(), 0);
    // Pressed on the row once the main window is the one under it, moved past the drag's
    // threshold and over the arrangement, each move once the pointer is there; let go once the
    // dragged sample is drawn at the drop point (the drag is over the arrangement), and again a
    // few pixels on, so that the arrangement has had a move inside it.
    ASSERT_TRUE (driver.focus (mainWindow) && driver.waitUntilUnderPointer (mainWindow, rowAt)) << display.describeWindows (appData.getRoot());
    ASSERT_TRUE (driver.button (true));
    ASSERT_TRUE (driver.movePointer (rowAt + juce::Point<int> (12, -12)));
    ASSERT_TRUE (driver.movePointer (rowAt + juce::Point<int> (40, -60)));
    const auto dropArea = juce::Rectangle<int> (300, 120).withCentre (dropAt);
    ASSERT_TRUE (driver.drawnAfter (dropArea, [&] { return driver.movePointer (dropAt); })) << log().getLastCharacters (3000);
    ASSERT_TRUE (driver.drawnAfter (dropArea, [&] { return driver.movePointer (dropAt + juce::Point<int> (4, 0)); }))
        << log().getLastCharacters (3000);
    ASSERT_TRUE (driver.button (false));
    ASSERT_TRUE (waitFor ("Arrangement: imported ", 30000)) << places << "\n" << log().getLastCharacters (3000);
    // Whatever else the drag would still deliver arrives well within a few seconds: watched for three, one import all along.
    EXPECT_TRUE (keepsFor (3000, [&] { return imports() == 1; })) << log().getLastCharacters (3000);
    EXPECT_EQ (imports(), 1) << log().getLastCharacters (3000);
    EXPECT_TRUE (log().contains ("Arrangement: imported 1 audio file(s) of 1")) << log().getLastCharacters (3000);

    // Saved, the song holds the one clip of that sample.
    const auto savesBefore = log().length();
    ASSERT_TRUE (driver.pressUntil (mainWindow, "ctrl+s", [&] (int timeoutMs)
    {
        return DesktopDriver::waitUntil (timeoutMs, [&] { return log().substring (savesBefore).contains ("Project save OK"); });
    })) << log().getLastCharacters (3000);
    model::Project saved;
    ASSERT_TRUE (saved.load (song, nullptr));
    int clips = 0;
    for (const auto& track : saved.getTracks())
        clips += track != nullptr ? track->getNumClips() : 0;
    EXPECT_EQ (clips, 1);

    kavro.kill (SIGTERM);
    ASSERT_TRUE (kavro.waitForExit (30000)) << log().getLastCharacters (3000);
}

// The unsaved-changes question (File > New over a changed project) at UI scale 100 % and
// 150 %: the box grows with its texts and buttons; Escape cancels and keeps the project.
// The pictures go to $KAVRO_QUESTION_SHOTS (or beside the test) for a person to look at.
TEST (KavroOnItsOwnDisplay, TheUnsavedChangesQuestionGrowsWithTheUiScale)
{
    KAVRO_NEEDS_A_DESKTOP();
    if (! juce::File ("/usr/bin/import").existsAsFile())
        GTEST_SKIP() << "ImageMagick's import takes the pictures";
    const auto shots = juce::SystemStats::getEnvironmentVariable ("KAVRO_QUESTION_SHOTS", KAVRO_TEST_OUTPUT_DIR "/question-shots");
    ASSERT_TRUE (juce::File (shots).createDirectory().wasOk());

    juce::Rectangle<int> boxes[2];
    for (const int percent : { 100, 150 })
    {
        Desk desk;
        ASSERT_TRUE (desk.display.isUp());
        writeLookSettings (desk.appData, (float) percent / 100.0f, "dark");
        const auto tag = "question_scale" + juce::String (percent);
        auto app = desk.start (tag);
        ASSERT_TRUE (desk.newTrackUntilUnsaved()) << app->log().getLastCharacters (2000); // something to save
        juce::String question;
        ASSERT_TRUE (desk.driver.pressUntil (desk.main(), "ctrl+n", [&] (int timeoutMs)
                                             { return (question = desk.driver.waitForWindow ("Unsaved changes", timeoutMs)).isNotEmpty(); }))
            << app->log().getLastCharacters (2000);
        // Measured where it settles (a question may show where the window manager put it and be moved a moment later).
        auto& box = boxes[percent == 100 ? 0 : 1];
        box = desk.driver.settledContent (question);
        ASSERT_FALSE (box.isEmpty()) << desk.display.describeWindows (desk.appData.getRoot());
        ASSERT_TRUE (waitForStillScreen (desk.display, box.getIntersection (desk.screen))); // drawn

        // The box over the window it belongs to, and the box alone.
        for (const auto& [name, args] : { std::pair { juce::String ("_window"), juce::StringArray { "-window", "root", "-crop", "1600x1000+0+0" } },
                                          std::pair { juce::String ("_box"), juce::StringArray { "-window", question } } })
        {
            const auto file = juce::File (shots).getChildFile (tag + name + ".png");
            std::vector<std::string> argv { "import", "-display", desk.display.name.toStdString() };
            for (const auto& a : args)
                argv.push_back (a.toStdString());
            argv.push_back (file.getFullPathName().toStdString());
            Child import (spawnWith (argv, {}, desk.appData.getRoot().getChildFile ("import.out"), desk.appData.getRoot().getChildFile ("import.err")));
            ASSERT_TRUE (import.waitForExit (30000));
            EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid()) << file.getFullPathName();
        }

        // "Cancel": the changed project stays open.
        ASSERT_TRUE (desk.answerWithKey ("Unsaved changes", "Escape")) << desk.display.describeWindows (desk.appData.getRoot());
        EXPECT_FALSE (desk.driver.shownWindows ("New Project \\*$").isEmpty()) << desk.display.describeWindows (desk.appData.getRoot());
        app->process.kill (SIGTERM);
        ASSERT_TRUE (app->process.waitForExit (15000));
    }
    // Title, message and buttons follow the scale, so the box grows with them (its icon
    // column and the 350-pixel least width stay: at 100 % it is at that least width).
    EXPECT_GE (boxes[1].getHeight() * 100, boxes[0].getHeight() * 120) << boxes[0].toString() << " / " << boxes[1].toString();
    EXPECT_GT (boxes[1].getWidth(), boxes[0].getWidth()) << boxes[0].toString() << " / " << boxes[1].toString();
}
} // namespace kavrodaw::test

// What a musician met in the real program: where its first window opens, the first-scan
// question after "Skip", choosers opened from a popup menu, audio import and a moved file.
namespace kavrodaw::test
{
namespace
{
    /** A window's content on the screen as the X server has it (xwininfo). */
    juce::Rectangle<int> contentOf (const PrivateDisplay& display, const juce::File& folder, const juce::String& id)
    {
        Child info (spawnWith ({ "xwininfo", "-id", id.toStdString() }, { ("DISPLAY=" + display.name).toStdString() },
                               folder.getChildFile ("xwininfo.out"), folder.getChildFile ("xwininfo.err")));
        if (id.isEmpty() || ! info.waitForExit (60000) || info.status != 0)
            return {};
        juce::StringPairArray values;
        for (const auto& line : juce::StringArray::fromLines (folder.getChildFile ("xwininfo.out").loadFileAsString()))
            if (line.containsChar (':'))
                values.set (line.upToFirstOccurrenceOf (":", false, false).trim(), line.fromFirstOccurrenceOf (":", false, false).trim());
        return { values["Absolute upper-left X"].getIntValue(), values["Absolute upper-left Y"].getIntValue(),
                 values["Width"].getIntValue(), values["Height"].getIntValue() };
    }

    /** The main window's content as the window system has it: x, y, width, height. */
    juce::Rectangle<int> mainWindowGeometry (const PrivateDisplay& display, const juce::File& folder)
    {
        // Once it is shown. xdotool's geometry counts openbox's frame twice; xwininfo gives the
        // content's place on the screen as the X server has it.
        const DesktopDriver driver (display, folder);
        return driver.contentOf (driver.mainWindow());
    }

    /** Runs xprop on the display and gives the numbers after its "=" ("_NET_WORKAREA(CARDINAL) = 0, 0, 1600, 1000"). */
    juce::Array<int> xpropNumbers (const PrivateDisplay& display, const juce::File& folder, const juce::StringArray& args)
    {
        std::vector<std::string> argv { "xprop" };
        for (const auto& a : args)
            argv.push_back (a.toStdString());
        Child tool (spawnWith (argv, { ("DISPLAY=" + display.name).toStdString() }, folder.getChildFile ("xprop.out"),
                               folder.getChildFile ("xprop.err")));
        juce::Array<int> numbers;
        if (! tool.waitForExit (60000) || tool.status != 0)
            return numbers;
        const auto text = folder.getChildFile ("xprop.out").loadFileAsString();
        if (! text.contains ("="))
            return numbers;
        for (const auto& token : juce::StringArray::fromTokens (text.fromFirstOccurrenceOf ("=", false, false), ",", ""))
            numbers.add (token.trim().getIntValue());
        return numbers;
    }

    /** The id of the first shown window whose name matches, "" when none (a look that met a window going away is made again). */
    juce::String shownWindowNamed (const PrivateDisplay& display, const juce::File& folder, const juce::String& pattern)
    {
        return DesktopDriver (display, folder).shownWindows (pattern)[0];
    }

    /** A window's content with the frame the window manager put around it (_NET_FRAME_EXTENTS:
        left, right, top, bottom); the content alone when the window has no frame. */
    juce::Rectangle<int> wholeWindowOf (const PrivateDisplay& display, const juce::File& folder, const juce::String& id)
    {
        const auto content = contentOf (display, folder, id);
        const auto frame = xpropNumbers (display, folder, { "-id", id, "_NET_FRAME_EXTENTS" });
        if (frame.size() != 4)
            return content;
        return juce::BorderSize<int> (frame[2], frame[0], frame[3], frame[1]).addedTo (content);
    }

    /** The work area the window manager gives windows (_NET_WORKAREA), the whole screen when it names none. */
    juce::Rectangle<int> workAreaOf (const PrivateDisplay& display, const juce::File& folder, juce::Rectangle<int> screen)
    {
        const auto area = xpropNumbers (display, folder, { "-root", "_NET_WORKAREA" });
        return area.size() >= 4 ? juce::Rectangle<int> (area[0], area[1], area[2], area[3]) : screen;
    }

    /** Stores settings values as a previous run would have left them, before the program starts. */
    void writeSettingsValues (const TempAppData& appData, const juce::NamedValueSet& values)
    {
        const auto settings = appData.getKavroFolder().getChildFile ("settings.json");
        auto parsed = juce::JSON::parse (settings.loadFileAsString());
        auto* object = parsed.getDynamicObject() != nullptr ? parsed.getDynamicObject() : new juce::DynamicObject();
        if (parsed.getDynamicObject() == nullptr)
            parsed = juce::var (object);
        for (const auto& value : values)
            object->setProperty (value.name, value.value);
        ASSERT_TRUE (settings.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (settings.replaceWithText (juce::JSON::toString (parsed)));
    }

    /** A stereo WAV of a tone, the given seconds long at 44.1 kHz. */
    juce::File writeTone (const juce::File& file, double seconds)
    {
        (void) file.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        const int n = (int) (44100.0 * seconds);
        juce::AudioBuffer<float> b (2, n);
        for (int i = 0; i < n; ++i)
            b.setSample (0, i, 0.3f * (float) std::sin (0.05 * i)), b.setSample (1, i, b.getSample (0, i));
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
        if (writer == nullptr)
            return {};
        stream.release();
        writer->writeFromAudioSampleBuffer (b, 0, n);
        return file;
    }


    /** How many lines of the log hold the text. */
    int linesWith (const juce::String& log, const juce::String& text)
    {
        int lines = 0;
        for (const auto& line : juce::StringArray::fromLines (log))
            lines += line.contains (text) ? 1 : 0;
        return lines;
    }

    /** File > Import > Audio File... with the mouse on "File" and the menu's keys. */
    bool openImportAudioFromTheFileMenu (Desk& desk)
    {
        // New, Open, Save, Save As, Import; its first item is "Audio File...".
        return desk.chooseFromFile ({ "Down", "Down", "Down", "Down", "Down", "Right" });
    }
} // namespace

TEST (KavroOnItsOwnDisplay, TheFirstWindowFitsTheScreenAndSkipIsRemembered)
{
    KAVRO_NEEDS_A_DESKTOP();
    for (const auto& screen : { juce::Point<int> (1600, 1000), juce::Point<int> (1280, 720) })
    {
        SCOPED_TRACE (screen.toString());
        Desk desk (screen.x, screen.y);
        ASSERT_TRUE (desk.display.isUp());
        {
            auto app = desk.start ("first-" + juce::String (screen.x));
            ASSERT_TRUE (app->hasMainWindow()) << app->log();
            EXPECT_TRUE (app->log().contains ("Startup question: Plugin Scan")) << app->log();
            const auto window = mainWindowGeometry (desk.display, desk.appData.getRoot());
            EXPECT_FALSE (window.isEmpty());
            // Whole on the screen, with room above it for the title bar.
            EXPECT_TRUE (juce::Rectangle<int> (0, 1, screen.x, screen.y - 1).contains (window)) << window.toString();
            // The frame the window manager put around it too, inside the work area it gives windows.
            const auto id = shownWindowNamed (desk.display, desk.appData.getRoot(), "Kavro \\[BETA\\]");
            const auto whole = wholeWindowOf (desk.display, desk.appData.getRoot(), id);
            const auto workArea = workAreaOf (desk.display, desk.appData.getRoot(), { screen.x, screen.y });
            EXPECT_GT (whole.getHeight(), window.getHeight()) << "openbox gives the window a title bar";
            EXPECT_TRUE (workArea.contains (whole)) << whole.toString() << " in " << workArea.toString();
            desk.screenshot ("first-window-" + juce::String (screen.x) + "x" + juce::String (screen.y));
            ASSERT_TRUE (desk.keysToMain ("ctrl+q"));
            ASSERT_TRUE (app->process.waitForExit (15000)) << app->log();
        }

        // The next start: "Skip" holds, nothing is asked.
        auto again = desk.start ("again-" + juce::String (screen.x), false, 0);
        ASSERT_TRUE (again->hasMainWindow()) << again->log();
        EXPECT_TRUE (again->waitForLog ("the first scan was skipped and the plugin folders are unchanged", 10000)) << again->log();
        EXPECT_FALSE (again->log().contains ("Startup question: Plugin Scan")) << again->log();
        const auto window = mainWindowGeometry (desk.display, desk.appData.getRoot());
        EXPECT_TRUE (juce::Rectangle<int> (0, 1, screen.x, screen.y - 1).contains (window)) << window.toString();
    }
}

TEST (KavroOnItsOwnDisplay, ASavedSizeLargerThanTheScreenOpensAsTheFirstWindowDoes)
{
    KAVRO_NEEDS_A_DESKTOP();
    const juce::Rectangle<int> screen (1280, 720);
    Desk desk (screen.getWidth(), screen.getHeight());
    ASSERT_TRUE (desk.display.isUp());
    writeSettingsValues (desk.appData, { { "mainWindowWidth", 5000 }, { "mainWindowHeight", 4000 } });
    auto app = desk.start ("saved-size");
    ASSERT_TRUE (app->hasMainWindow()) << app->log();
    const auto folder = desk.appData.getRoot();
    const auto whole = wholeWindowOf (desk.display, folder, shownWindowNamed (desk.display, folder, "Kavro \\[BETA\\]"));
    const auto workArea = workAreaOf (desk.display, folder, screen);
    EXPECT_TRUE (workArea.contains (whole)) << whole.toString() << " in " << workArea.toString();
    juce::StringArray placement;
    for (const auto& line : juce::StringArray::fromLines (app->log()))
        if (line.contains ("Window placement"))
            placement.add (line);
    EXPECT_GE (whole.getWidth(), workArea.getWidth() - 2) << whole.toString() << "\n" << placement.joinIntoString ("\n");
    EXPECT_GE (whole.getHeight(), workArea.getHeight() - 2) << whole.toString();
}

TEST (KavroOnItsOwnDisplay, QuestionsAndToolWindowsOpenCentredOnTheMainWindow)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const auto folder = desk.appData.getRoot();
    // A main window smaller than the screen and away from its centre, as a user leaves it.
    writeSettingsValues (desk.appData, { { "mainWindowWidth", 1200 }, { "mainWindowHeight", 700 } });
    auto app = desk.start ("centred");
    ASSERT_TRUE (app->hasMainWindow()) << app->log();
    const auto mainId = desk.main();
    const auto size = desk.driver.settledContent (mainId);
    ASSERT_TRUE (desk.driver.place (mainId, { 20, 30 }, size.getWidth(), size.getHeight())) << desk.display.describeWindows (folder);
    const auto workArea = workAreaOf (desk.display, folder, desk.screen);

    // A window manager busy elsewhere may put a new window where it likes, whatever the window
    // asked for; the program then moves it back within its first second. What the user is left
    // with is what counts: looked at until it holds, for two seconds at most.
    const auto expectCentred = [&] (const juce::String& name)
    {
        const auto main = contentOf (desk.display, folder, mainId);
        const auto id = shownWindowNamed (desk.display, folder, name);
        juce::Rectangle<int> first, content, whole;
        for (const auto until = juce::Time::getMillisecondCounter() + 2000u;;)
        {
            content = contentOf (desk.display, folder, id);
            whole = wholeWindowOf (desk.display, folder, id);
            if (first.isEmpty())
                first = content;
            const bool centred = content.getCentre().getDistanceFrom (main.getCentre()) <= 40.0f && workArea.contains (whole);
            if (centred || juce::Time::getMillisecondCounter() >= until)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        ASSERT_FALSE (content.isEmpty()) << name;
        EXPECT_LE (content.getCentre().getDistanceFrom (main.getCentre()), 40.0f)
            << name << " at " << content.toString() << " (first seen at " << first.toString() << "), the main window at "
            << main.toString();
        EXPECT_TRUE (workArea.contains (whole)) << name << " " << whole.toString() << " in " << workArea.toString();
    };

    ASSERT_TRUE (desk.newTrackUntilUnsaved()) << app->log().getLastCharacters (2000);
    juce::String question;
    ASSERT_TRUE (desk.driver.pressUntil (mainId, "ctrl+n", [&] (int timeoutMs)
                                         { return (question = desk.driver.waitForWindow ("Unsaved changes", timeoutMs)).isNotEmpty(); }))
        << app->log().getLastCharacters (2000);
    (void) desk.driver.waitForKeyboard (question, 10000);
    expectCentred ("Unsaved changes");
    desk.screenshot ("unsaved-changes-centred");
    ASSERT_TRUE (desk.answerWithKey ("Unsaved changes", "Escape")) << desk.display.describeWindows (folder); // "Cancel"

    // Ctrl+Shift+U opens the window and closes it again: given a second time only when no window came in 30 s.
    ASSERT_TRUE (desk.driver.pressUntil (mainId, "ctrl+shift+u", [&] (int) { return desk.driver.waitForWindow ("^Undo History$", 30000).isNotEmpty(); }, 2))
        << desk.display.describeWindows (folder);
    expectCentred ("^Undo History$");
    desk.screenshot ("undo-history-centred");
}

namespace
{
    /** The windows a property of the root window lists ("_NET_CLIENT_LIST_STACKING(WINDOW): window
        id # 0x400005, 0x600003"), as decimal ids like xdotool's; bottom first for the stacking list. */
    juce::StringArray xpropWindowIds (const PrivateDisplay& display, const juce::File& folder, const juce::String& property)
    {
        Child tool (spawnWith ({ "xprop", "-root", property.toStdString() }, { ("DISPLAY=" + display.name).toStdString() },
                               folder.getChildFile ("xprop.out"), folder.getChildFile ("xprop.err")));
        juce::StringArray ids;
        if (! tool.waitForExit (60000) || tool.status != 0)
            return ids;
        const auto text = folder.getChildFile ("xprop.out").loadFileAsString();
        for (const auto& token : juce::StringArray::fromTokens (text.fromFirstOccurrenceOf ("#", false, false), ",", ""))
            if (token.trim().startsWith ("0x"))
                ids.add (juce::String (token.trim().substring (2).getHexValue64()));
        return ids;
    }

    /** Where a shown window stands in the window manager's stacking (higher is above), -1 when it is not listed. */
    int stackingIndexOf (const PrivateDisplay& display, const juce::File& folder, const juce::String& id)
    {
        return xpropWindowIds (display, folder, "_NET_CLIENT_LIST_STACKING").indexOf (id);
    }

    /** Waits until the window is the topmost of all and the active one (it has the keyboard); what
        the window manager says when it did not become so. */
    juce::String waitUntilTopmostWithTheKeyboard (PrivateDisplay& display, const juce::File& folder, const juce::String& id)
    {
        juce::StringArray stacking, active;
        if (DesktopDriver::waitUntil (30000, [&]
            {
                stacking = xpropWindowIds (display, folder, "_NET_CLIENT_LIST_STACKING");
                active = xpropWindowIds (display, folder, "_NET_ACTIVE_WINDOW");
                return id.isNotEmpty() && stacking.size() > 0 && stacking[stacking.size() - 1] == id && active[0] == id;
            }))
            return {};
        return "window " + id + ": stacking (bottom first) " + stacking.joinIntoString (" ") + ", active " + active.joinIntoString (" ") + "; "
               + display.describeWindows (folder);
    }
} // namespace

TEST (KavroOnItsOwnDisplay, EveryDialogOpensCentredOnTopWithTheKeyboardAfterTheToolWindowsWereUsed)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const auto folder = desk.appData.getRoot();
    auto& driver = desk.driver;
    // A main window smaller than the screen and away from its centre, as a user leaves it.
    writeSettingsValues (desk.appData, { { "mainWindowWidth", 1200 }, { "mainWindowHeight", 700 } });
    auto app = desk.start ("dialogs");
    ASSERT_TRUE (app->hasMainWindow()) << app->log();
    const auto mainId = desk.main();
    const auto size = driver.settledContent (mainId);
    ASSERT_TRUE (driver.place (mainId, { 20, 30 }, size.getWidth(), size.getHeight())) << desk.display.describeWindows (folder);
    const auto workArea = workAreaOf (desk.display, folder, desk.screen);

    const auto expectCentredOnTop = [&] (const juce::String& pattern, const juce::String& shot) -> juce::String
    {
        const auto id = driver.waitForWindow (pattern, 30000);
        if (id.isEmpty())
        {
            desk.screenshot (shot + "-missing");
            ADD_FAILURE() << pattern << " did not open: " << desk.display.describeWindows (folder) << "\n" << app->log().getLastCharacters (3000);
            return {};
        }
        EXPECT_EQ (waitUntilTopmostWithTheKeyboard (desk.display, folder, id), juce::String()) << pattern;
        // Where the dialog settles: on a busy machine the window manager may report the place it
        // mapped the window at before the program's own placement reaches it.
        juce::Rectangle<int> main, content;
        (void) DesktopDriver::waitUntil (30000, [&]
        {
            main = driver.contentOf (mainId);
            content = driver.contentOf (id);
            return content.getCentre().getDistanceFrom (main.getCentre()) <= 40.0f;
        });
        const auto whole = wholeWindowOf (desk.display, folder, id);
        EXPECT_LE (content.getCentre().getDistanceFrom (main.getCentre()), 40.0f)
            << pattern << " at " << content.toString() << ", the main window at " << main.toString();
        EXPECT_TRUE (workArea.contains (whole)) << pattern << " " << whole.toString() << " in " << workArea.toString();
        desk.screenshot (shot);
        return id;
    };
    // A tool window's key (it toggles the window) once the main window holds the keyboard, and
    // the window shown or gone after it.
    const auto toggleToolWindow = [&] (const juce::String& combo, const juce::String& pattern, bool shown)
    {
        return driver.keysTo (mainId, combo) && (shown ? driver.waitForWindow (pattern).isNotEmpty() : driver.waitUntilNoWindow (pattern));
    };
    // A click on the main window where no tool window covers it (its right edge, beside the
    // timeline), once it is the window under the pointer there, and the main window then holding the keyboard.
    const auto clickTheMainWindow = [&]
    {
        const auto main = driver.contentOf (mainId);
        const juce::Point<int> at (main.getRight() - 12, main.getY() + 400);
        return driver.waitUntilUnderPointer (mainId, at) && driver.click (at) && driver.waitForKeyboard (mainId);
    };
    // A click at a point of a dialog's content (its place read when the click is given), and the dialog drawing what it does.
    const auto clickAndDrawn = [&] (const juce::String& id, juce::Point<int> inWindow)
    {
        const auto area = driver.contentOf (id);
        return ! area.isEmpty() && driver.drawnAfter (area, [&] { return driver.clickIn (id, area.getTopLeft() + inWindow); });
    };

    // The tool windows, opened by their keys, stay above the main window when it is clicked
    // (on its title bar, which the window manager draws), as tool windows do.
    ASSERT_TRUE (toggleToolWindow ("ctrl+shift+u", "^Undo History$", true)) << desk.display.describeWindows (folder);
    ASSERT_TRUE (toggleToolWindow ("ctrl+shift+d", "^Debug Tools$", true)) << desk.display.describeWindows (folder);
    const auto undoId = driver.waitForWindow ("^Undo History$");
    const auto debugId = driver.waitForWindow ("^Debug Tools$");
    EXPECT_TRUE (clickTheMainWindow()) << desk.display.describeWindows (folder);
    EXPECT_GT (stackingIndexOf (desk.display, folder, undoId), stackingIndexOf (desk.display, folder, mainId));
    EXPECT_GT (stackingIndexOf (desk.display, folder, debugId), stackingIndexOf (desk.display, folder, mainId));
    desk.screenshot ("tool-windows-above-the-main-window");
    ASSERT_TRUE (toggleToolWindow ("ctrl+shift+u", "^Undo History$", false)) << desk.display.describeWindows (folder);
    ASSERT_TRUE (toggleToolWindow ("ctrl+shift+d", "^Debug Tools$", false)) << desk.display.describeWindows (folder);

    // Settings > Key Bindings...: the File menu by the mouse, two menus right, its last item.
    ASSERT_TRUE (desk.chooseFromFile ({ "Right", "Right", "Up" })) << app->log().getLastCharacters (2000);
    const auto bindingsId = expectCentredOnTop ("^Key Bindings$", "key-bindings-centred");
    ASSERT_TRUE (bindingsId.isNotEmpty());

    // A key already taken: "Zoom Back" found by the search, its key clicked, then the key of
    // "Optimize Width". The question opens over the editor with the keyboard.
    // (The editor's content starts inside its 1-pixel edge, under its 26-pixel title bar.)
    // The typing and the click on the key wait until the editor has drawn what they did (the
    // list showing what was found, the key waiting for its new key).
    const juce::Point<int> origin (1, 27);
    const auto bindings = driver.contentOf (bindingsId);
    ASSERT_TRUE (driver.clickIn (bindingsId, bindings.getTopLeft() + origin + juce::Point<int> (183 + 60, 40 + 14)))
        << desk.display.describeWindows (folder);
    ASSERT_TRUE (driver.drawnAfter (bindings, [&] { return driver.typeTo (bindingsId, "Zoom Back", 30); })) << desk.display.describeWindows (folder);
    ASSERT_TRUE (clickAndDrawn (bindingsId, origin + juce::Point<int> (183 + 330, 76 + 28 + 16))) << desk.display.describeWindows (folder);
    ASSERT_TRUE (driver.keysTo (bindingsId, "w"));
    (void) expectCentredOnTop ("^Key Conflict$", "key-conflict-question");
    ASSERT_TRUE (desk.answerWithKey ("^Key Conflict$", "Escape")) << desk.display.describeWindows (folder); // "Cancel"
    ASSERT_TRUE (driver.clickIn (bindingsId, driver.contentOf (bindingsId).getTopLeft() + origin + juce::Point<int> (750 - 92 + 35, 40 + 14))); // "Close"
    ASSERT_TRUE (driver.waitUntilNoWindow ("^Key Bindings$")) << desk.display.describeWindows (folder);

    // An edit, so that a new project asks about it later.
    ASSERT_TRUE (desk.newTrackUntilUnsaved()) << app->log().getLastCharacters (2000);

    // Help > Help & Documentation, then a link of an article with no web browser on the machine:
    // the notice opens over the help window, with the keyboard.
    ASSERT_TRUE (desk.chooseFromFile ({ "Right", "Right", "Right", "Down" }));
    const auto helpId = expectCentredOnTop ("^Kavro Help$", "help-centred");
    ASSERT_TRUE (helpId.isNotEmpty());
    // "Free Resources" in the navigator (the window's 4-pixel edge and 26-pixel title bar above
    // it), once its article is drawn.
    ASSERT_TRUE (clickAndDrawn (helpId, { 64, 531 })) << desk.display.describeWindows (folder);
    // Its first link, "Surge XT": no web browser opens it here, and the notice says so.
    ASSERT_TRUE (driver.clickIn (helpId, driver.contentOf (helpId).getTopLeft() + juce::Point<int> (314, 534)));
    (void) expectCentredOnTop ("^No web browser was found$", "no-browser-notice");
    ASSERT_TRUE (desk.answerWithKey ("^No web browser was found$", "Escape")) << desk.display.describeWindows (folder); // "Close"
    ASSERT_TRUE (desk.answerWithKey ("^Kavro Help$", "Escape")) << desk.display.describeWindows (folder);

    // After the help window: "Unsaved changes", asked when the user goes back to the main window.
    ASSERT_TRUE (clickTheMainWindow()) << desk.display.describeWindows (folder);
    ASSERT_TRUE (driver.keysTo (mainId, "ctrl+n"));
    (void) expectCentredOnTop ("^Unsaved changes$", "unsaved-changes-after-help");
    ASSERT_TRUE (desk.answerWithKey ("^Unsaved changes$", "Escape")) << desk.display.describeWindows (folder); // "Cancel"
}

TEST (KavroOnItsOwnDisplay, AReboundKeyActsAndItsOldKeyDoesNothingAfterARestartToo)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const auto folder = desk.appData.getRoot();
    // Keys with Ctrl and with Ctrl+Shift, as Settings > Key Bindings stores them: "Add Audio Track"
    // from Ctrl+T to Ctrl+U, "Toggle Debug Window" from Ctrl+Shift+D to Ctrl+Shift+J.
    auto* overrides = new juce::DynamicObject(); // owned by the var below
    overrides->setProperty ("Add_Audio_Track", "cmd+u");
    overrides->setProperty ("Toggle_Debug_Window", "cmd+shift+j");
    writeSettingsValues (desk.appData, { { "hotkeyOverrides", juce::var (overrides) } });

    auto& driver = desk.driver;
    // A key once the window holds the keyboard, given again while its effect is not seen. The tool
    // windows' keys open and close them: a second press is given only when 30 s brought nothing.
    const auto keyUntilShown = [&] (const juce::String& id, const juce::String& combo, const juce::String& pattern)
    { return driver.pressUntil (id, combo, [&] (int) { return driver.waitForWindow (pattern, 30000).isNotEmpty(); }, 2); };
    const auto keyUntilGone = [&] (const juce::String& pattern, const juce::String& combo)
    {
        const auto id = driver.waitForWindow (pattern, 30000);
        return driver.pressUntil (id, combo, [&] (int) { return driver.waitUntilGone (id, pattern, 30000); }, 2);
    };

    for (const auto run : { 1, 2 })
    {
        SCOPED_TRACE (run == 1 ? "first start" : "after a restart");
        auto app = desk.start ("rebound-" + juce::String (run), false, run == 1 ? 2 : 0);
        ASSERT_TRUE (app->hasMainWindow()) << app->log();
        const auto main = desk.main();
        ASSERT_TRUE (driver.focus (main)) << desk.display.describeWindows (folder);

        // The old keys, each given while the main window holds the keyboard: no track, so no
        // unsaved mark, and no Debug Tools, all along a while that the new keys need far less than.
        ASSERT_TRUE (driver.keysTo (main, "ctrl+t"));
        ASSERT_TRUE (driver.keysTo (main, "ctrl+shift+d"));
        EXPECT_TRUE (keepsFor (4000, [&] { return driver.shownWindows ("Kavro \\[BETA\\].* \\*$").isEmpty() && driver.shownWindows ("^Debug Tools$").isEmpty(); }))
            << "an old key acted: " << desk.display.describeWindows (folder);

        EXPECT_TRUE (driver.pressUntil (main, "ctrl+u", [&] (int timeoutMs) { return desk.waitForUnsavedMark (timeoutMs); }))
            << app->log().getLastCharacters (2000);
        EXPECT_TRUE (keyUntilShown (main, "ctrl+shift+j", "^Debug Tools$")) << desk.display.describeWindows (folder);

        // The tool windows answer their own key while they have the keyboard: Debug Tools its
        // new one, Undo History Ctrl+Shift+U.
        EXPECT_TRUE (keyUntilGone ("^Debug Tools$", "ctrl+shift+j")) << desk.display.describeWindows (folder);
        ASSERT_TRUE (keyUntilShown (main, "ctrl+shift+u", "^Undo History$")) << desk.display.describeWindows (folder);
        EXPECT_TRUE (keyUntilGone ("^Undo History$", "ctrl+shift+u")) << desk.display.describeWindows (folder);
        if (HasFailure())
            desk.screenshot ("rebound-keys-" + juce::String (run));

        // The track is of no interest: the program goes, and the work it kept for recovery with it.
        app->process.kill (SIGKILL);
        ASSERT_TRUE (desk.recoveryFolder().deleteRecursively());
    }
    const auto stored = juce::JSON::parse (desk.appData.getKavroFolder().getChildFile ("settings.json").loadFileAsString());
    EXPECT_EQ (stored["hotkeyOverrides"]["Add_Audio_Track"].toString(), "cmd+u") << "the bindings are kept as they were";
    EXPECT_EQ (stored["hotkeyOverrides"]["Toggle_Debug_Window"].toString(), "cmd+shift+j");
}

TEST (KavroOnItsOwnDisplay, TwoAudioFilesImportAndAChooserFromAPopupMenuTakesTyping)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const auto kick = writeTone (desk.appData.getRoot().getChildFile ("audio/Kick Tone.wav"), 1.0);
    const auto pad = writeTone (desk.appData.getRoot().getChildFile ("audio/Pad Tone.wav"), 2.0);
    const auto third = writeTone (desk.appData.getRoot().getChildFile ("audio/Third Tone.wav"), 0.5);
    ASSERT_TRUE (kick.existsAsFile() && pad.existsAsFile() && third.existsAsFile());

    auto app = desk.start ("import");
    ASSERT_TRUE (app->hasMainWindow()) << app->log();

    // File > Import > Audio File..., twice: each file on a track of its own. The chooser
    // takes several files; a typed path chooses one.
    int imported = 0;
    for (const auto& file : { kick, pad })
    {
        ASSERT_TRUE (openImportAudioFromTheFileMenu (desk)) << app->log();
        const bool typed = typeIntoChooser (desk, "Import Audio File", file);
        if (! typed)
            desk.screenshot ("import-failure");
        ASSERT_TRUE (typed) << app->log();
        ++imported;
        for (const auto until = juce::Time::getMillisecondCounter() + 30000u;
             linesWith (app->log(), "Import audio: 1 of 1 file(s)") < imported && juce::Time::getMillisecondCounter() < until;)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        ASSERT_EQ (linesWith (app->log(), "Import audio: 1 of 1 file(s)"), imported) << app->log();
        // The main window has the keyboard again before the next menu is opened.
        ASSERT_TRUE (desk.driver.waitForKeyboard (desk.main(), 60000)) << app->log();
    }

    // A popup menu's chooser: a right click in the empty arrangement below the tracks,
    // Import > Audio File..., then the path typed at once.
    const auto window = mainWindowGeometry (desk.display, desk.appData.getRoot());
    ASSERT_FALSE (window.isEmpty());
    const auto menu = desk.driver.openMenuOf (desk.main(), { window.getX() + window.getWidth() / 2, window.getBottom() - 120 });
    ASSERT_TRUE (menu.isNotEmpty()) << "the arrangement's menu did not open\n" << app->log();
    // Add Track, Import; its second item is "Audio File...".
    const auto item = desk.driver.walkMenu (menu, { "Down", "Down", "Right", "Down" });
    ASSERT_TRUE (item.isNotEmpty() && desk.driver.chooseInMenu (item)) << desk.display.describeWindows (desk.appData.getRoot());
    const bool typed = typeIntoChooser (desk, "Import Audio File", third);
    const bool arrived = typed && app->waitForLog ("Arrangement: imported 1 audio file(s)", 30000);
    if (! arrived)
        desk.screenshot ("popup-chooser-failure");
    EXPECT_TRUE (arrived) << "picture: " << KAVRO_TEST_OUTPUT_DIR << "/popup-chooser-failure.png\n" << app->log();
}

// "Add Marker Here" from the arrangement's menu, at two places: two markers, each with an id and a
// name of its own ("Marker", "Marker 2": an agent lists them), both drawn on the marker lane the menu shows.
TEST (KavroOnItsOwnDisplay, AMarkerAddedFromTheArrangementMenuTwiceGivesTwoMarkersOnTheLane)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
    ASSERT_GT (wsPort, 0);
    ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
    auto app = desk.start ("markers");
    ASSERT_TRUE (app->waitForLog ("MCP Server started", 60000)) << app->log();

    const auto window = desk.driver.contentOf (desk.main());
    ASSERT_FALSE (window.isEmpty());
    const int markerX[] = { window.getX() + window.getWidth() / 3, window.getX() + 2 * window.getWidth() / 3 };
    for (int i = 0; i < 2; ++i)
    {
        const auto menu = desk.driver.openMenuOf (desk.main(), { markerX[i], window.getBottom() - 120 });
        ASSERT_TRUE (menu.isNotEmpty()) << "the arrangement's menu did not open\n" << app->log();
        // Add Track, Import, then "Add Marker Here".
        const auto walked = desk.driver.walkMenu (menu, { "Down", "Down", "Down" });
        ASSERT_TRUE (walked.isNotEmpty()) << app->log();
        ASSERT_TRUE (desk.driver.chooseInMenu (walked)) << app->log();
        (void) DesktopDriver::waitUntil (30000, [&] { return linesWith (app->log(), "Marker added at beat") > i; });
        ASSERT_EQ (linesWith (app->log(), "Marker added at beat"), i + 1) << app->log();
    }

    WsClient agent;
    ASSERT_TRUE (agent.connect (wsPort));
    ASSERT_TRUE (agent.call (initializeRequest (1, "markers-agent"), 1)["result"].isObject());
    ASSERT_TRUE (agent.sendText (R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    const auto payload = toolPayload (agent.call (toolCall (2, "list_clips"), 2));
    const auto listing = payload["result"].isString() ? payload["result"].toString() : juce::JSON::toString (payload);
    // "  marker_id=<id> name="Marker" position_beats=..." for each marker; the song's "End" is one too.
    juce::StringArray ids, names;
    auto rest = listing.replace ("\\\"", "\"");
    while (rest.contains ("marker_id="))
    {
        rest = rest.fromFirstOccurrenceOf ("marker_id=", false, false);
        const auto entry = rest.upToFirstOccurrenceOf ("marker_id=", false, false);
        const auto name = entry.fromFirstOccurrenceOf ("name=\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        if (name.startsWith ("Marker"))
        {
            ids.addIfNotAlreadyThere (entry.upToFirstOccurrenceOf (" ", false, false));
            names.add (name);
        }
    }
    EXPECT_EQ (ids.size(), 2) << listing;
    EXPECT_EQ (names.joinIntoString (", "), "Marker, Marker 2") << listing;
    EXPECT_FALSE (ids.contains (juce::Uuid::null().toString())) << listing;
    agent.close();

    // Each marker is a yellow line on the lane at the place it was added.
    ASSERT_TRUE (desk.driver.movePointer ({ 5, 5 }));
    (void) waitForStillScreen (desk.display, window);
    const auto picture = desk.display.grab (window);
    desk.screenshot ("two-markers");
    ASSERT_TRUE (picture.isValid());
    // The menu's beat is snapped to the grid (a beat is some 20 pixels here), so a marker lies
    // up to half a beat from the click.
    int linesFound = 0;
    for (const auto x : markerX)
    {
        int yellow = 0;
        for (int dx = -14; dx <= 14; ++dx)
            for (int y = 0; y < picture.getHeight() / 3; ++y)
                if (const auto c = picture.getPixelAt (x - window.getX() + dx, y); c.getRed() > 240 && c.getGreen() > 240 && c.getBlue() < 40)
                    ++yellow;
        linesFound += yellow >= 10 ? 1 : 0;
    }
    EXPECT_EQ (linesFound, 2) << "picture: " << KAVRO_TEST_OUTPUT_DIR << "/two-markers.png";
    EXPECT_FALSE (app->process.poll()) << "the program ended\n" << app->log();
}

TEST (KavroOnItsOwnDisplay, LocateFindsAMovedFileForEveryClipOfItAndTheClipsPlayIt)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    // What the program now plays is read back through an export an agent asks for.
    const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
    ASSERT_GT (wsPort, 0);
    ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "full"));
    const auto moved = writeTone (desk.appData.getRoot().getChildFile ("new place/Drums Loop.wav"), 2.0);
    const auto gone = desk.appData.getRoot().getChildFile ("old place/Drums Loop.wav").getFullPathName();
    const auto song = desk.appData.getRoot().getChildFile ("songs/Moved.kdaw");
    ASSERT_TRUE (song.getParentDirectory().createDirectory().wasOk());
    {
        model::Project project ("Moved");
        auto* track = project.addTrack ("Drums", model::TrackType::audio, -1);
        for (const double start : { 0.0, 8.0 })
        {
            model::Clip clip ("Loop", model::ClipType::audio, { start, 0, start + 4.0, 0 });
            model::AudioClipData audio;
            audio.sourceFilePath = gone;
            clip.setAudioData (audio);
            track->addClip (std::make_unique<model::Clip> (clip));
        }
        ASSERT_TRUE (project.save (song));
    }

    // File > Open with a typed path, as a user would.
    auto app = desk.start ("locate");
    ASSERT_TRUE (desk.chooseFromFile ({ "Down", "Down" })) << app->log();
    ASSERT_TRUE (typeIntoChooser (desk, "Open Kavro project", song)) << app->log();

    // "Missing audio files": Locate... (its first button, Return), then the file's new place.
    const auto missing = desk.driver.waitForWindow ("Missing audio files");
    ASSERT_TRUE (missing.isNotEmpty()) << app->log();
    ASSERT_TRUE (desk.driver.keysTo (missing, "Return")) << desk.display.describeWindows (desk.appData.getRoot());
    const bool typed = typeIntoChooser (desk, "Locate Drums Loop.wav", moved);
    const bool located = typed && app->waitForLog ("Locate: " + gone + " -> " + moved.getFullPathName() + " (2 clip(s))", 30000);
    if (! located)
        desk.screenshot ("locate-failure");
    ASSERT_TRUE (located) << app->log();

    // Both clips now play the file: the export holds the tone where each clip lies (beats
    // 0-4 and 8-12 at 120 BPM) and silence between them.
    ASSERT_TRUE (app->waitForLog ("MCP Server started -- WebSocket port " + juce::String (wsPort), 60000)) << app->log();
    WsClient agent;
    ASSERT_TRUE (agent.connect (wsPort));
    ASSERT_EQ (agent.call (initializeRequest (1, "locate-check"), 1)["result"]["serverInfo"]["name"].toString(), "Kavro");
    ASSERT_TRUE (agent.sendText (R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    const auto exported = desk.appData.getRoot().getChildFile ("located.wav");
    auto* arguments = new juce::DynamicObject();
    arguments->setProperty ("path", exported.getFullPathName());
    const auto answer = toolPayload (agent.call (toolCall (2, "project_export_audio", juce::JSON::toString (juce::var (arguments), true)), 2, 120000));
    ASSERT_TRUE ((bool) answer["success"]) << juce::JSON::toString (answer) << "\n" << app->log();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (exported.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr) << exported.getFullPathName();
    const auto peakBetween = [&reader] (double from, double to)
    {
        const auto start = (juce::int64) (from * reader->sampleRate);
        const auto length = (juce::int64) ((to - from) * reader->sampleRate);
        juce::Range<float> range[2];
        reader->readMaxLevels (start, length, range, 2);
        return juce::jmax (range[0].getEnd(), -range[0].getStart(), range[1].getEnd(), -range[1].getStart());
    };
    EXPECT_GT (peakBetween (0.1, 1.9), 0.1f) << "the first clip is silent";
    EXPECT_LT (peakBetween (2.2, 3.8), 0.001f) << "sound between the clips";
    EXPECT_GT (peakBetween (4.1, 5.9), 0.1f) << "the second clip is silent";
    agent.close();
}
// A song missing a plug-in and an audio file showed "Missing plugins" over "Missing audio
// files", the hidden one holding the keyboard: Return closed it unseen.
TEST (KavroOnItsOwnDisplay, ASongMissingAPluginAndAnAudioFileTellsOfThemOneAtATimeEachHoldingTheKeyboard)
{
    KAVRO_NEEDS_A_DESKTOP();
    struct Case
    {
        const char* name;
        bool samplerSample; // else a clip's file ("Missing audio files" is then a question)
    };
    for (const auto& c : { Case { "sampler sample", true }, Case { "clip file", false } })
    {
        SCOPED_TRACE (c.name);
        Desk desk;
        ASSERT_TRUE (desk.display.isUp());
        const auto gone = desk.appData.getRoot().getChildFile ("old place/Kick.wav").getFullPathName();
        const auto song = desk.appData.getRoot().getChildFile ("songs/Misses.kdaw");
        ASSERT_TRUE (song.getParentDirectory().createDirectory().wasOk());
        {
            model::Project project ("Misses");
            auto* track = project.addTrack ("Drums", c.samplerSample ? model::TrackType::instrument : model::TrackType::audio, -1);
            track->addPlugin (std::make_unique<model::PluginState> ("VST3-Zorblax-1a2b3c4d-5e6f7a8b", "Zorblax", "VST3"));
            if (c.samplerSample)
            {
                auto state = samplerStateNaming ({ { "layer", 0, gone } });
                ASSERT_NE (state, nullptr);
                track->setInstrumentPlugin (std::move (state));
            }
            else
            {
                addAudioClip (*track, "Kick", gone);
            }
            ASSERT_TRUE (project.save (song));
        }

        auto app = desk.start (c.samplerSample ? "misses-sample" : "misses-clip");
        ASSERT_TRUE (desk.chooseFromFile ({ "Down", "Down" })) << app->log();
        ASSERT_TRUE (typeIntoChooser (desk, "Open Kavro project", song)) << app->log();

        // "Missing plugins" alone, holding the keyboard by itself; the other waits for its OK.
        const auto plugins = desk.driver.waitForWindow ("Missing plugins");
        ASSERT_TRUE (plugins.isNotEmpty()) << app->log();
        EXPECT_TRUE (desk.driver.waitForKeyboard (plugins)) << desk.display.describeWindows (desk.appData.getRoot());
        EXPECT_TRUE (desk.driver.waitForWindow ("Missing audio files", 2000).isEmpty())
            << desk.display.describeWindows (desk.appData.getRoot());
        ASSERT_TRUE (desk.driver.keysTo (plugins, "Return"));
        ASSERT_TRUE (desk.driver.waitUntilGone (plugins, "Missing plugins")) << desk.display.describeWindows (desk.appData.getRoot());

        // Then "Missing audio files", shown and holding the keyboard in its turn.
        const auto media = desk.driver.waitForWindow ("Missing audio files");
        ASSERT_TRUE (media.isNotEmpty()) << desk.display.describeWindows (desk.appData.getRoot()) << app->log();
        EXPECT_TRUE (desk.driver.waitForKeyboard (media)) << desk.display.describeWindows (desk.appData.getRoot());
    }
}
TEST (KavroOnItsOwnDisplay, AnAgentsMasterGateIsHeardAtOnceAndSurvivesSaveQuitAndReopenWithItsSetting)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const auto root = desk.appData.getRoot();
    const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
    ASSERT_GT (wsPort, 0);
    ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "full"));

    // A tone on one track, four seconds (eight beats at 120 BPM), well below 0 dBFS.
    const auto tone = writeTone (root.getChildFile ("audio/Tone.wav"), 4.0);
    const auto song = root.getChildFile ("songs/Master Gate.kdaw");
    ASSERT_TRUE (song.getParentDirectory().createDirectory().wasOk());
    {
        model::Project project ("Master Gate");
        auto* track = project.addTrack ("Tone", model::TrackType::audio, -1);
        model::Clip clip ("Tone", model::ClipType::audio, { 0.0, 0, 8.0, 0 });
        model::AudioClipData audio;
        audio.sourceFilePath = tone.getFullPathName();
        clip.setAudioData (audio);
        track->addClip (std::make_unique<model::Clip> (clip));
        ASSERT_TRUE (project.save (song));
    }
    const auto exports = root.getChildFile ("exports");
    ASSERT_TRUE (exports.createDirectory().wasOk());

    /** The RMS of the export's left channel over the tone (0.1 s to 3.9 s); -1 when unreadable. */
    const auto rmsOf = [] (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return -1.0;
        const auto start = (juce::int64) (0.1 * reader->sampleRate);
        const auto length = (int) (3.8 * reader->sampleRate);
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, length);
        if (! reader->read (&buffer, 0, length, start, true, true))
            return -1.0;
        return (double) buffer.getRMSLevel (0, 0, length);
    };

    // One run of the program: opened on the song, an agent connected; `run` drives it.
    const auto session = [&] (const juce::String& tag, int questionsExpected, const std::function<void (std::function<juce::var (const juce::String&, const juce::String&)>, RunningKavro&)>& run)
    {
        auto app = desk.start (tag, false, questionsExpected);
        ASSERT_TRUE (app->hasMainWindow()) << app->log();
        ASSERT_TRUE (app->waitForLog ("MCP Server started -- WebSocket port " + juce::String (wsPort), 60000)) << app->log();
        WsClient agent;
        ASSERT_TRUE (agent.connect (wsPort));
        ASSERT_EQ (agent.call (initializeRequest (1, tag), 1)["result"]["serverInfo"]["name"].toString(), "Kavro");
        ASSERT_TRUE (agent.sendText (R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
        int id = 10;
        const auto call = [&] (const juce::String& tool, const juce::String& arguments)
        {
            ++id;
            return toolPayload (agent.call (toolCall (id, tool, arguments), id, 120000));
        };
        auto* arguments = new juce::DynamicObject();
        arguments->setProperty ("path", song.getFullPathName());
        const auto loaded = call ("project_load", juce::JSON::toString (juce::var (arguments), true));
        ASSERT_TRUE ((bool) loaded["success"]) << juce::JSON::toString (loaded) << "\n" << app->log().getLastCharacters (3000);
        run (call, *app);
        agent.close();
        // File > Quit (Ctrl+Q): nothing is unsaved, so nothing is asked.
        ASSERT_FALSE (app->process.poll()) << "the program ended\n" << app->log();
        ASSERT_TRUE (desk.keysToMain ("ctrl+q"));
        ASSERT_TRUE (app->process.waitForExit (30000)) << "Ctrl+Q did not end the program\n" << app->log().getLastCharacters (3000);
        EXPECT_EQ (app->process.status, 0);
    };
    const auto exportTo = [&] (const std::function<juce::var (const juce::String&, const juce::String&)>& call, const juce::String& name)
    {
        const auto file = exports.getChildFile (name);
        auto* arguments = new juce::DynamicObject();
        arguments->setProperty ("path", file.getFullPathName());
        const auto answer = call ("project_export_audio", juce::JSON::toString (juce::var (arguments), true));
        EXPECT_TRUE ((bool) answer["success"]) << juce::JSON::toString (answer);
        return rmsOf (file);
    };

    double dry = 0.0;
    session ("master-gate", 2, [&] (auto call, RunningKavro& app)
    {
        dry = exportTo (call, "dry.wav");
        ASSERT_GT (dry, 0.1) << app.log().getLastCharacters (3000);

        // The gate on the master bus, its threshold at 0 dB: the tone falls below it at once.
        const auto added = call ("add_plugin", R"({"bus_name":"master","plugin_name":"Kavro Gate"})");
        ASSERT_TRUE ((bool) added["success"]) << juce::JSON::toString (added);
        const auto set = call ("set_plugin_parameters", R"({"bus_name":"master","plugin_name":"Kavro Gate","parameters":{"threshold_db":0}})");
        ASSERT_TRUE ((bool) set["success"]) << juce::JSON::toString (set);
        const auto gated = exportTo (call, "gated.wav");
        EXPECT_GE (gated, 0.0);
        EXPECT_LT (gated, dry * 0.25) << "the master gate is not heard: " << gated << " against " << dry;

        const auto saved = call ("project_save", "{}");
        ASSERT_TRUE ((bool) saved["success"]) << juce::JSON::toString (saved) << "\n" << app.log().getLastCharacters (3000);
    });
    ASSERT_FALSE (HasFatalFailure());

    // Started again and opened on the saved file: the master lists the gate, and it still gates.
    session ("master-gate-again", 0, [&] (auto call, RunningKavro& app)
    {
        const auto context = juce::JSON::parse (call ("daw/getSessionContext", "{}")["result"].toString());
        juce::StringArray masterInserts;
        if (const auto* buses = context["buses"].getArray())
            for (const auto& bus : *buses)
                if ((bool) bus["isMaster"])
                    if (const auto* inserts = bus["inserts"].getArray())
                        for (const auto& insert : *inserts)
                            masterInserts.add (insert["name"].toString());
        EXPECT_EQ (masterInserts.joinIntoString (", "), "Kavro Gate") << juce::JSON::toString (context);
        const auto reopened = exportTo (call, "reopened.wav");
        EXPECT_GE (reopened, 0.0);
        EXPECT_LT (reopened, dry * 0.25) << "the reopened master gate is not heard: " << reopened << " against " << dry << "\n"
                                         << app.log().getLastCharacters (3000);
    });
}
namespace
{
    bool hasPythonWebsockets (const juce::File& python)
    {
        juce::ChildProcess check;
        return check.start (juce::StringArray { python.getFullPathName(), "-c", "import websockets" })
               && check.waitForProcessToFinish (30000) && check.getExitCode() == 0;
    }

    /** The companion stream (and window capture when asked) on, on free ports that the log
        names, with the MCP server's HTTP transport at full permission. */
    bool setUpCompanionStream (bool windowCapture)
    {
        juce::DynamicObject::Ptr flags = new juce::DynamicObject();
        flags->setProperty ("spatial_visualization", true);
        if (windowCapture)
            flags->setProperty ("spatial_window_capture", true);
        bool ok = AppSettings::setValue ("featureFlags", juce::var (flags.get()));
        for (const auto* key : { "spatialWsPort", "spatialDiscoveryPort", "mcpHttpPort" })
            ok = AppSettings::setValue (key, 0) && ok;
        ok = AppSettings::setValue ("mcpWebSocketPort", -1) && ok;
        return AppSettings::setValue ("mcpPermissionLevel", "full") && ok;
    }
} // namespace

TEST (KavroOnItsOwnDisplay, ACompanionFindsTheStreamAndIsClosedWhenItIsSwitchedOff)
{
    KAVRO_NEEDS_A_DESKTOP();
    const juce::File python ("/usr/bin/python3");
    if (! hasPythonWebsockets (python))
        GTEST_SKIP() << "python3-websockets is not installed (scripts/bootstrap.sh installs it)";

    Desk desk;
    // The stream on, on free ports read back from the log; the MCP server lets the peer switch it off.
    ASSERT_TRUE (setUpCompanionStream (false));

    auto app = desk.start ("companion");
    ASSERT_TRUE (app->hasMainWindow()) << app->log();
    ASSERT_TRUE (app->waitForLog ("DiscoveryBeacon: listening on UDP port ", 60000)) << app->log();
    ASSERT_TRUE (app->waitForLog ("HTTP port ", 60000)) << app->log();
    const auto log = app->log();
    const auto udpPort = log.fromFirstOccurrenceOf ("DiscoveryBeacon: listening on UDP port ", false, false).getIntValue();
    const auto httpPort = log.fromFirstOccurrenceOf ("MCP Server started", false, false)
                              .fromFirstOccurrenceOf ("HTTP port ", false, false).getIntValue();
    ASSERT_GT (udpPort, 0) << log;
    ASSERT_GT (httpPort, 0) << log;

    // The peer discovers the stream, connects, reads a level frame and then waits for the close.
    juce::ChildProcess peer;
    ASSERT_TRUE (peer.start (juce::StringArray { python.getFullPathName(), KAVRO_SPATIAL_PEER_SCRIPT, "discover",
                                                 juce::String (udpPort), "60" }));
    ASSERT_TRUE (app->waitForLog ("VisualizationEventServer: client connected", 60000)) << app->log();
    ASSERT_TRUE (app->waitForLog ("VisualizationAnalysisThread: started", 60000)) << app->log();

    juce::ChildProcess off;
    ASSERT_TRUE (off.start (juce::StringArray { python.getFullPathName(), KAVRO_SPATIAL_PEER_SCRIPT, "mcp-off", juce::String (httpPort) }));
    ASSERT_TRUE (off.waitForProcessToFinish (60000));
    EXPECT_TRUE (off.readAllProcessOutput().contains ("\\\"spatialEnabled\\\": false"));

    ASSERT_TRUE (peer.waitForProcessToFinish (90000));
    const auto said = peer.readAllProcessOutput();
    EXPECT_EQ (peer.getExitCode(), 0u) << said;
    EXPECT_TRUE (said.contains ("reply KAVRO_DAW_HERE:")) << said;
    EXPECT_TRUE (said.contains ("frame {\"type\":\"audio.frame\"")) << said;
    EXPECT_TRUE (said.contains ("closed")) << said;
    EXPECT_TRUE (app->waitForLog ("AudioEngine: spatial subsystem disabled at runtime", 30000)) << app->log();
}

TEST (KavroOnItsOwnDisplay, ACompanionWatchesTheMainWindowAndClicksPlay)
{
    KAVRO_NEEDS_A_DESKTOP();
    const juce::File python ("/usr/bin/python3");
    if (! hasPythonWebsockets (python))
        GTEST_SKIP() << "python3-websockets is not installed (scripts/bootstrap.sh installs it)";

    // Where the transport bar puts its play button in the main window of a desk of the default size
    // (1592 x 956 on a 1600 x 1000 screen), read off the companion's first frame of it.
    constexpr int playButtonX = 382, playButtonY = 50;

    Desk desk;
    // The stream and window capture on, on free ports read back from the log.
    ASSERT_TRUE (setUpCompanionStream (true));

    auto app = desk.start ("companion-video");
    ASSERT_TRUE (app->hasMainWindow()) << app->log();
    ASSERT_TRUE (app->waitForLog ("SpatialManager: subsystem running (WS port ", 60000)) << app->log();
    ASSERT_TRUE (app->waitForLog ("HTTP port ", 60000)) << app->log();
    const auto log = app->log();
    const auto wsPort = log.fromFirstOccurrenceOf ("SpatialManager: subsystem running (WS port ", false, false).getIntValue();
    const auto httpPort = log.fromFirstOccurrenceOf ("MCP Server started", false, false)
                              .fromFirstOccurrenceOf ("HTTP port ", false, false).getIntValue();
    ASSERT_GT (wsPort, 0) << log;
    ASSERT_TRUE (log.contains ("WindowCaptureServer: started at 30 fps")) << log;

    const auto transportMode = [&]
    {
        juce::ChildProcess call;
        if (! call.start (juce::StringArray { python.getFullPathName(), KAVRO_SPATIAL_PEER_SCRIPT, "mcp-call", juce::String (httpPort),
                                              "get_transport_state" }))
            return juce::String();
        const auto said = call.readAllProcessOutput();
        return said.fromFirstOccurrenceOf ("mode: ", false, false).initialSectionContainingOnly ("abcdefghijklmnopqrstuvwxyz");
    };
    ASSERT_EQ (transportMode(), "stopped") << log;

    // The companion sees the main window listed, receives its video, and clicks the
    // transport's play button in it (where the bar puts it in a window of this size).
    const auto folder = desk.appData.getRoot();
    juce::ChildProcess peer;
    ASSERT_TRUE (peer.start (juce::StringArray { python.getFullPathName(), KAVRO_SPATIAL_PEER_SCRIPT, "window-video", juce::String (wsPort),
                                                 folder.getFullPathName(), juce::String (playButtonX), juce::String (playButtonY) }));
    ASSERT_TRUE (peer.waitForProcessToFinish (120000));
    const auto said = peer.readAllProcessOutput();
    ASSERT_EQ (peer.getExitCode(), 0u) << said << app->log();

    const auto window = juce::JSON::parse (said.fromFirstOccurrenceOf ("window ", false, false).upToFirstOccurrenceOf ("\n", false, false));
    EXPECT_TRUE (window.getProperty ("title", {}).toString().startsWith ("Kavro")) << said;
    // OpenH264 is installed by the bootstrap: the window comes as H.264, and ffmpeg's decoder
    // turns the first key frame and the stream's last frame into pictures.
    EXPECT_EQ (window.getProperty ("codec", {}).toString(), "h264") << said;
    const int width = window.getProperty ("width", {});
    const int height = window.getProperty ("height", {});
    EXPECT_TRUE (said.contains ("h264 key frame")) << said;

    const auto shots = juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("companion-shots");
    (void) shots.createDirectory();
    for (const auto* name : { "main", "after" })
    {
        // -update 1 writes every decoded frame over the one picture: the last one stays.
        const auto picture = folder.getChildFile (juce::String (name) + ".png");
        juce::ChildProcess decode;
        ASSERT_TRUE (decode.start (juce::StringArray { "/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "h264", "-i",
                                                       folder.getChildFile (juce::String (name) + ".h264").getFullPathName(), "-update", "1",
                                                       picture.getFullPathName() }));
        const auto decoderSaid = decode.readAllProcessOutput();
        ASSERT_TRUE (decode.waitForProcessToFinish (60000));
        ASSERT_EQ (decode.getExitCode(), 0u) << name << ": " << decoderSaid;
        const auto image = juce::ImageFileFormat::loadFrom (picture);
        ASSERT_TRUE (image.isValid()) << name;
        // 4:2:0 pictures have even sides: an odd side is encoded one pixel longer, its edge repeated.
        EXPECT_EQ (image.getWidth(), (width + 1) / 2 * 2);
        EXPECT_EQ (image.getHeight(), (height + 1) / 2 * 2);
        EXPECT_TRUE (writePng (image, shots.getChildFile (juce::String ("companion-") + name + ".png")));
    }

    EXPECT_TRUE (said.contains ("clicked")) << said;
    EXPECT_EQ (transportMode(), "playing") << "pictures: " << shots.getFullPathName() << "\n" << app->log();
}
} // namespace kavrodaw::test

#include "transcription/GroundTruth.h"
#include "ui/remix/VeriZudozPanel.h"

namespace kavrodaw::test
{
// A musician's conversion in the real program: a song whose only clip is a flute melody
// rendered from the General MIDI soundfont, opened from the File menu; a right click on the
// clip, Convert to MIDI > Fast (Local Preview); Ctrl+S. The saved song's new "(MIDI)" track
// holds the melody's notes.
TEST (KavroOnItsOwnDisplay, ConvertToMidiOnAFluteClipGivesATrackWithItsNotes)
{
    using namespace transcription::groundtruth;
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const auto root = desk.appData.getRoot();
    // What the new track plays is read back through an export an agent asks for.
    const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
    ASSERT_GT (wsPort, 0);
    ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "full"));
    const auto rendering = render (Melody::fluteDry, root.getChildFile ("render"));
    if (rendering.audio.getNumSamples() == 0)
        GTEST_SKIP() << rendering.problem;
    const auto wavFile = root.getChildFile ("audio/Flute.wav");
    ASSERT_TRUE (wavFile.getParentDirectory().createDirectory().wasOk());
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (wavFile);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rendering.sampleRate, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (rendering.audio, 0, rendering.audio.getNumSamples()));
    }
    const double secondsPerBeat = 0.5;
    const double seconds = rendering.audio.getNumSamples() / rendering.sampleRate;
    const auto song = root.getChildFile ("songs/Flute.kdaw");
    ASSERT_TRUE (song.getParentDirectory().createDirectory().wasOk());
    {
        model::Project project ("Flute");
        project.setTempo (60.0 / secondsPerBeat);
        auto* track = project.addTrack ("Flute", model::TrackType::audio, -1);
        model::Clip clip ("Flute", model::ClipType::audio, { 0.0, 0, seconds / secondsPerBeat, 0 });
        model::AudioClipData audio;
        audio.sourceFilePath = wavFile.getFullPathName();
        clip.setAudioData (audio);
        track->addClip (std::make_unique<model::Clip> (clip));
        ASSERT_TRUE (project.save (song));
    }

    auto app = desk.start ("convert");
    ASSERT_TRUE (desk.chooseFromFile ({ "Down", "Down" })) << app->log();
    ASSERT_TRUE (typeIntoChooser (desk, "Open Kavro project", song)) << app->log();
    ASSERT_TRUE (app->waitForLog ("Project open OK", 60000)) << app->log();
    ASSERT_TRUE (desk.display.waitUntilNoWindow ("Open Kavro project", root));

    // The clip is drawn, not a component: at UI scale 100 % the track column is 200 pixels wide
    // and the first track's row lies 104 to 168 pixels below the window's top (menu bar, tool
    // bar, ruler). Three beats in (a beat is 20 pixels) is a second and a half into the melody.
    const auto window = desk.driver.contentOf (desk.main());
    ASSERT_FALSE (window.isEmpty());
    const auto clipPoint = window.getPosition() + juce::Point<int> (200 + 3 * 20, 136);
    const auto menu = desk.driver.openMenuOf (desk.main(), clipPoint);
    ASSERT_TRUE (menu.isNotEmpty()) << "the clip's menu did not open\n" << app->log();
    // From the menu's end: Change Color..., Rename Clip, Veri Zudoz, Separate Stems..., then
    // Convert to MIDI, whose first item is "Fast (Local Preview)".
    const auto walked = desk.driver.walkMenu (menu, { "Up", "Up", "Up", "Up", "Up", "Right" });
    ASSERT_TRUE (walked.isNotEmpty() && walked != menu) << "Convert to MIDI's menu did not open\n" << app->log();
    ASSERT_TRUE (desk.driver.chooseInMenu (walked)) << app->log();
    const bool converted = app->waitForLog ("AudioToMIDI: complete", 120000);
    if (! converted)
        desk.screenshot ("convert-failure");
    ASSERT_TRUE (converted) << "picture: " << KAVRO_TEST_OUTPUT_DIR << "/convert-failure.png\n" << app->log();
    EXPECT_TRUE (app->log().contains ("performAudioToMidi: " + wavFile.getFullPathName())) << app->log();
    ASSERT_TRUE (desk.waitForUnsavedMark()) << app->log();
    desk.screenshot ("convert-done");

    // Saved, the song has the new track beside the flute's.
    std::vector<transcription::MidiNote> found;
    bool saved = false, fluteMuted = false;
    // Ctrl+S is given again while the saved song does not yet have the new track.
    (void) desk.driver.pressUntil (desk.main(), "ctrl+s", [&] (int timeoutMs)
    {
        for (const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs; ! saved && juce::Time::getMillisecondCounter() < until;)
        {
            model::Project reopened;
            if (reopened.load (song))
                for (int t = 0; t < reopened.getNumTracks() && ! saved; ++t)
                {
                    auto* track = reopened.getTrackByIndex (t);
                    if (track->getName() == "Flute")
                        fluteMuted = track->isMuted();
                    if (track->getName() == "Flute (MIDI)" && track->getClips().size() == 1)
                    {
                        saved = true;
                        for (const auto& n : track->getClips().front()->getMidiData()->notes)
                            found.push_back ({ n.noteNumber, (float) (n.startBeat * secondsPerBeat),
                                               (float) ((n.startBeat + n.lengthBeats) * secondsPerBeat), 0.8f, 1.0f });
                    }
                }
            if (! saved)
                std::this_thread::sleep_for (std::chrono::milliseconds (200));
        }
        return saved;
    });
    ASSERT_TRUE (saved) << app->log();
    const auto s = score (notesOf (Melody::fluteDry), found);
    EXPECT_GE (s.strictF1(), 0.9f) << s.strictMatches << " of " << s.played << " played notes found among " << s.found;

    // The new track sounds: with the flute muted by the conversion, the export holds only its instrument.
    ASSERT_TRUE (fluteMuted) << "the source track still plays, so the export would not tell";
    ASSERT_TRUE (app->waitForLog ("MCP Server started -- WebSocket port " + juce::String (wsPort), 60000)) << app->log();
    WsClient agent;
    ASSERT_TRUE (agent.connect (wsPort));
    ASSERT_EQ (agent.call (initializeRequest (1, "convert-check"), 1)["result"]["serverInfo"]["name"].toString(), "Kavro");
    ASSERT_TRUE (agent.sendText (R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    const auto exported = root.getChildFile ("converted.wav");
    auto* arguments = new juce::DynamicObject();
    arguments->setProperty ("path", exported.getFullPathName());
    const auto answer = toolPayload (agent.call (toolCall (2, "project_export_audio", juce::JSON::toString (juce::var (arguments), true)), 2, 120000));
    ASSERT_TRUE ((bool) answer["success"]) << juce::JSON::toString (answer) << "\n" << app->log();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (exported.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr) << exported.getFullPathName();
    juce::Range<float> range[2];
    reader->readMaxLevels (0, reader->lengthInSamples, range, (int) juce::jmin (2u, reader->numChannels));
    const auto peak = juce::jmax (range[0].getEnd(), -range[0].getStart(), range[1].getEnd(), -range[1].getStart());
    EXPECT_GT (peak, juce::Decibels::decibelsToGain (-30.0f)) << "the converted track is silent";
    agent.close();
    EXPECT_FALSE (app->process.poll()) << "the program ended\n" << app->log();
}

// Hostile agents against the running program's MCP server: a full table of idle HTTP
// sessions gives way to a newcomer, a 1 MB track name is refused at once, and clients
// that trickle their request heads or read none of their answers lock nobody else out.
// A sample catalogue with one 33 MB row: the running program's library tools answer an
// agent, the flood of roles is refused, and the row is named once in the log.
TEST (KavroOnItsOwnDisplay, AHostileSampleCatalogueLeavesTheLibraryToolsAnsweringAgents)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
    ASSERT_GT (httpPort, 0);
    ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
    {
        const auto settings = desk.appData.getKavroFolder().getChildFile ("settings.json");
        auto parsed = juce::JSON::parse (settings.loadFileAsString());
        ASSERT_TRUE (parsed.isObject());
        auto* flags = new juce::DynamicObject(); // owned by the var
        flags->setProperty ("sample_library", true);
        parsed.getDynamicObject()->setProperty ("featureFlags", juce::var (flags));
        ASSERT_TRUE (settings.replaceWithText (juce::JSON::toString (parsed)));
    }
    const auto catalogue = AppSettings::getSampleLibraryDatabaseFile();
    {
        library::SampleLibraryDatabase db;
        ASSERT_TRUE (db.open (catalogue));
        for (const char* name : { "Kick Punchy", "Snare Crack", "Hat Closed" })
        {
            library::SampleRecord record;
            record.name = name;
            record.path = desk.appData.getRoot().getChildFile (juce::String (name) + ".wav").getFullPathName();
            record.tags = juce::String (name).upToFirstOccurrenceOf (" ", false, false).toLowerCase();
            record.source = "user";
            ASSERT_GT (db.upsertSample (record), 0);
        }
        sqlite3* raw = nullptr;
        sqlite3_open_v2 (catalogue.getFullPathName().toRawUTF8(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        EXPECT_EQ (sqlite3_exec (raw, "INSERT INTO samples (path, name, source, tags) VALUES ('/lib/kick huge.wav', 'kick ' || "
                                      "hex(zeroblob(16500000)), 'user', 'kick, snare, hat, ' || hex(zeroblob(16500000)))",
                                 nullptr, nullptr, nullptr),
                   SQLITE_OK);
        sqlite3_close_v2 (raw);
    }

    auto app = desk.start ("hostile-catalogue");
    ASSERT_TRUE (app->waitForLog ("MCP Server started -- WebSocket port " + juce::String (wsPort) + ", HTTP port "
                                      + juce::String (httpPort), 60000))
        << app->log();
    ASSERT_TRUE (app->waitForLog ("SampleLibraryDatabase: opened " + catalogue.getFullPathName(), 60000)) << app->log();

    const auto session = initialiseHttp (httpPort, "library-agent");
    ASSERT_TRUE (session.isNotEmpty());
    int id = 10;
    const auto call = [&] (const juce::String& tool, const juce::String& args)
    {
        const auto reply = postMcp (httpPort, toolCall (++id, tool, args), session);
        EXPECT_EQ (reply.status, 200) << reply.body.substring (0, 300);
        return toolPayload (reply.json());
    };

    const auto listed = postMcp (httpPort, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", session).json();
    EXPECT_GT (listed["result"]["tools"].size(), 0);

    const auto search = call ("search_sample_library", R"({"query":"kick"})");
    EXPECT_TRUE (juce::JSON::toString (search["result"], true).contains ("Kick Punchy")) << juce::JSON::toString (search).substring (0, 400);

    juce::StringArray roles;
    for (int i = 0; i < 1000; ++i)
        roles.add ("\"kick\"");
    const auto flood = call ("create_drum_kit_from_library", R"({"style":"x","roles":[)" + roles.joinIntoString (",") + "]}");
    EXPECT_TRUE (juce::JSON::toString (flood, true).contains ("A drum kit has at most 5 roles")) << juce::JSON::toString (flood).substring (0, 400);

    const auto kit = call ("create_drum_kit_from_library", R"({"style":"trap","bpm":0})");
    const auto kitText = juce::JSON::toString (kit["result"], true);
    EXPECT_TRUE (kitText.contains ("Kick Punchy") && kitText.contains ("Hat Closed")) << kitText.substring (0, 400);
    EXPECT_LT (kitText.length(), 4096);

    EXPECT_GT (postMcp (httpPort, R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})", session).json()["result"]["tools"].size(), 0);
    const auto log = app->log();
    int named = 0;
    for (int at = log.indexOf ("passed over sample 4 (/lib/kick huge.wav)"); at >= 0; at = log.indexOf (at + 1, "passed over sample 4 (/lib/kick huge.wav)"))
        ++named;
    EXPECT_EQ (named, 1) << log.getLastCharacters (3000);
    EXPECT_FALSE (app->process.poll()) << "the program ended\n" << app->log();
}

TEST (KavroOnItsOwnDisplay, HostileAgentsLeaveTheRunningProgramsMcpServerServingOthers)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
    ASSERT_GT (wsPort, 0);
    ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
    auto app = desk.start ("mcp-hostile");
    ASSERT_TRUE (app->waitForLog ("MCP Server started -- WebSocket port " + juce::String (wsPort) + ", HTTP port "
                                      + juce::String (httpPort), 60000))
        << app->log();
    const mcp::MCPServer::Options limits;

    {
        SCOPED_TRACE ("idle HTTP sessions");
        juce::StringArray idle;
        for (int i = 0; i < limits.maxSessions; ++i)
            idle.add (initialiseHttp (httpPort, "idle-" + juce::String (i)));
        ASSERT_FALSE (idle.contains ({})) << idle.joinIntoString (",");
        // Every agent but the second works on: the second is the one idle longest.
        for (int i = 0; i < idle.size(); ++i)
            if (i != 1)
            {
                EXPECT_EQ (postMcp (httpPort, R"({"jsonrpc":"2.0","id":5,"method":"ping"})", idle[i]).status, 200);
            }
        const auto newcomer = initialiseHttp (httpPort, "newcomer");
        EXPECT_TRUE (newcomer.isNotEmpty()) << "a table full of idle sessions locks new agents out\n" << app->log();
        EXPECT_EQ (postMcp (httpPort, R"({"jsonrpc":"2.0","id":6,"method":"ping"})", idle[1]).status, 404) << "the idlest one ended";
        EXPECT_EQ (postMcp (httpPort, R"({"jsonrpc":"2.0","id":7,"method":"ping"})", idle[0]).status, 200);
        EXPECT_EQ (postMcp (httpPort, R"({"jsonrpc":"2.0","id":8,"method":"ping"})", newcomer).status, 200);
        idle.add (newcomer);
        for (const auto& id : idle)
            (void) rawHttp (httpPort, "DELETE", "/mcp", "Mcp-Session-Id: " + id + "\r\n", {});
        EXPECT_TRUE (app->log().contains ("MCP Server: session table full; closed the HTTP session idle longest (idle-1)")) << app->log();
    }

    {
        SCOPED_TRACE ("a 1 MB track name");
        const auto session = initialiseHttp (httpPort, "long-names");
        ASSERT_TRUE (session.isNotEmpty());
        const auto stateBefore = toolPayload (postMcp (httpPort, toolCall (2, "daw/getProjectState"), session).json());
        ASSERT_TRUE ((bool) stateBefore["success"]) << juce::JSON::toString (stateBefore).substring (0, 300);
        const auto huge = juce::String::repeatedString ("all ", 250000);
        std::vector<double> ms;
        for (int i = 0; i < 7; ++i)
        {
            const auto tool = i % 2 == 0 ? "reorder_track" : "duplicate_track";
            const auto started = juce::Time::getMillisecondCounterHiRes();
            const auto reply = postMcp (httpPort, toolCall (10 + i, tool, R"({"track_name":")" + huge + R"(","to_index":0})"), session);
            ms.push_back (juce::Time::getMillisecondCounterHiRes() - started);
            ASSERT_EQ (reply.status, 200) << reply.body.substring (0, 300);
            const auto payload = toolPayload (reply.json());
            EXPECT_EQ (payload["code"].toString(), "invalid_arguments");
            // Refused by the tool's schema before the tool runs, naming the argument and its bound.
            EXPECT_TRUE (payload["error"].toString().contains ("track_name is at most 1024 characters long")) << payload["error"].toString().substring (0, 300);
        }
        std::sort (ms.begin(), ms.end());
        std::cout << "[          ] a 1 MB track name refused over HTTP by the running program: median " << ms[ms.size() / 2]
                  << " ms, slowest " << ms.back() << " ms (the whole exchange on a new connection)" << std::endl;
        const auto stateAfter = toolPayload (postMcp (httpPort, toolCall (20, "daw/getProjectState"), session).json());
        EXPECT_EQ (juce::JSON::toString (stateAfter["result"]), juce::JSON::toString (stateBefore["result"])) << "the project changed";
        (void) rawHttp (httpPort, "DELETE", "/mcp", "Mcp-Session-Id: " + session + "\r\n", {});
    }

    {
        SCOPED_TRACE ("slow clients");
        // Three times each transport's connections trickle their heads, and more agents than the
        // server has workers, and as many as the HTTP transport has connections, ask for tool
        // lists in batches and read none of the answers.
        TricklingClients httpFlood (httpPort, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string (4000, 'a'),
                                    3 * limits.maxConnectionsPerTransport);
        TricklingClients wsFlood (wsPort, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nX-Slow: " + std::string (4000, 'a'),
                                  3 * limits.maxConnectionsPerTransport);
        juce::StringArray batch;
        for (int i = 0; i < 50; ++i)
            batch.add (R"({"jsonrpc":"2.0","id":)" + juce::String (100 + i) + R"(,"method":"tools/list"})");
        const auto batchText = "[" + batch.joinIntoString (",") + "]";

        std::vector<std::unique_ptr<WsClient>> deaf;
        for (int c = 0; c < limits.workerThreads + 2; ++c)
        {
            auto client = std::make_unique<WsClient>();
            ASSERT_TRUE (client->connect (wsPort)) << client->handshakeAnswer.substring (0, 100);
            client->limitReceiveBuffer (4096);
            ASSERT_EQ (client->call (initializeRequest (1, "deaf-" + juce::String (c)), 1)["result"]["serverInfo"]["name"].toString(), "Kavro");
            for (int b = 0; b < 4; ++b)
                ASSERT_TRUE (client->sendText (batchText));
            deaf.push_back (std::move (client));
        }
        // A session whose request is being handled keeps its place in the table. On a busy
        // machine the workers may still be at the deaf agents' batches, every session is in use
        // and there is no room until one is answered: a refused agent asks again, as agents do.
        const auto openSession = [httpPort] (const juce::String& agent)
        {
            for (const auto until = juce::Time::getMillisecondCounter() + 30000;;)
            {
                const auto reply = postMcp (httpPort, initializeRequest (1, agent));
                if (reply.status == 200 && reply.headers.count ("mcp-session-id") > 0)
                    return juce::String (reply.headers.at ("mcp-session-id"));
                if (reply.status != 503 || juce::Time::getMillisecondCounter() >= until)
                {
                    ADD_FAILURE() << agent << ": " << reply.status << " " << reply.body.substring (0, 300);
                    return juce::String();
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (200));
            }
        };
        std::vector<int> deafHttp;
        for (int c = 0; c < limits.maxConnectionsPerTransport; ++c)
        {
            const auto session = openSession ("deaf-http-" + juce::String (c));
            ASSERT_TRUE (session.isNotEmpty());
            const int fd = connectLoopback (httpPort);
            ASSERT_GE (fd, 0);
            deafHttp.push_back (fd);
            const int small = 4096;
            ::setsockopt (fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof (small));
            const auto post = ("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nMcp-Session-Id: " + session
                               + "\r\nContent-Length: " + juce::String ((int) batchText.getNumBytesAsUTF8()) + "\r\n\r\n" + batchText)
                                  .toStdString();
            for (int b = 0; b < 4; ++b)
                ASSERT_EQ (::send (fd, post.data(), post.size(), MSG_NOSIGNAL), (ssize_t) post.size());
        }

        int asked = 0, answered = 0;
        const auto until = juce::Time::getMillisecondCounter() + 12000; // past the deadline for a request head
        while (juce::Time::getMillisecondCounter() < until)
        {
            ++asked;
            const auto session = openSession ("http-agent-" + juce::String (asked));
            // A call refused while every connection is in use (503, to be asked again shortly)
            // is asked again, as agents do.
            HttpReply call;
            for (const auto callUntil = juce::Time::getMillisecondCounter() + 10000; session.isNotEmpty();)
            {
                call = postMcp (httpPort, toolCall (2, "daw/getProjectState"), session);
                if (call.status != 503 || juce::Time::getMillisecondCounter() >= callUntil)
                    break;
                std::this_thread::sleep_for (std::chrono::milliseconds (200));
            }
            const bool overHttp = session.isNotEmpty() && call.json()["result"].isObject();
            (void) rawHttp (httpPort, "DELETE", "/mcp", "Mcp-Session-Id: " + session + "\r\n", {});
            // Over the WebSocket a full table refuses the upgrade (503): asked again too.
            auto agentHolder = std::make_unique<WsClient>();
            bool connected = false;
            for (const auto connectUntil = juce::Time::getMillisecondCounter() + 30000;;)
            {
                connected = agentHolder->connect (wsPort);
                if (connected || ! agentHolder->handshakeAnswer.startsWith ("HTTP/1.1 503")
                    || juce::Time::getMillisecondCounter() >= connectUntil)
                    break;
                agentHolder = std::make_unique<WsClient>();
                std::this_thread::sleep_for (std::chrono::milliseconds (200));
            }
            auto& agent = *agentHolder;
            juce::var wsOpened, wsAnswer; // void: no answer within the 10 s
            const auto wsStarted = juce::Time::getMillisecondCounter();
            const bool overWs = connected
                                && (wsOpened = agent.call (initializeRequest (1, "ws-agent-" + juce::String (asked)), 1, 10000))["result"]["serverInfo"]["name"]
                                       == juce::var ("Kavro")
                                && (wsAnswer = agent.call (toolCall (2, "daw/getProjectState"), 2, 10000))["result"].isObject();
            EXPECT_TRUE (overWs) << agent.handshakeAnswer.substring (0, 100) << "\ninitialize answered: "
                                 << juce::JSON::toString (wsOpened, true).substring (0, 300) << "\ntool call answered: "
                                 << juce::JSON::toString (wsAnswer, true).substring (0, 300) << "\nafter "
                                 << (int) (juce::Time::getMillisecondCounter() - wsStarted) << " ms";
            EXPECT_TRUE (overHttp) << "session " << session << "; tool call answered " << call.status << ": " << call.body.substring (0, 300);
            if (overHttp && overWs)
                ++answered;
            agent.close();
        }
        EXPECT_GT (asked, 0);
        EXPECT_EQ (answered, asked);
        EXPECT_GT (httpFlood.timesCutOff() + wsFlood.timesCutOff(), 0) << "slow clients are closed, not kept";

        // The agents that read nothing have lost their connections.
        for (auto& client : deaf)
            EXPECT_TRUE (client->waitForServerToEnd (60000)) << "the server still holds a WebSocket connection that reads nothing";
        for (const int fd : deafHttp)
        {
            EXPECT_TRUE (waitForServerToEnd (fd, 60000)) << "the server still holds an HTTP connection that reads nothing";
            ::close (fd);
        }
    }
    EXPECT_FALSE (app->process.poll()) << "the program ended\n" << app->log();
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// The remix panel in the real program: a song whose clip is a melody rendered from the
// General MIDI soundfont; a right click on the clip, Veri Zudoz > Set as analysis source.
// The panel docks below the arrangement, analyses the clip and shows chords and bass; R
// builds them again (and leaves the transport alone), a click on a chord opens the picker,
// the expand button fills the window, Escape closes it and Ctrl+Shift+L brings it back as
// it was. Each step is read from the program's log; pictures docked, with the picker,
// expanded, in a large and in the smallest window, at UI scale 100 % and 150 %, go to
// $KAVRO_WINDOW_SHOTS.
TEST (KavroOnItsOwnDisplay, VeriZudozOpensOnAClipAndShowsItsAnalysisAtTwoSizesAndOneHundredFiftyPercent)
{
    using namespace transcription::groundtruth;
    KAVRO_NEEDS_A_DESKTOP();
    const auto shots = juce::File (juce::SystemStats::getEnvironmentVariable ("KAVRO_WINDOW_SHOTS", KAVRO_TEST_OUTPUT_DIR "/window-shots"));
    ASSERT_TRUE (shots.createDirectory().wasOk());
    Desk desk (1800, 1100);
    ASSERT_TRUE (desk.display.isUp());
    const auto root = desk.appData.getRoot();
    const auto rendering = render (Melody::fluteDry, root.getChildFile ("render"));
    if (rendering.audio.getNumSamples() == 0)
        GTEST_SKIP() << rendering.problem;
    const auto wavFile = root.getChildFile ("audio/Flute.wav");
    ASSERT_TRUE (wavFile.getParentDirectory().createDirectory().wasOk());
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (wavFile);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rendering.sampleRate, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (rendering.audio, 0, rendering.audio.getNumSamples()));
    }
    const double seconds = rendering.audio.getNumSamples() / rendering.sampleRate;
    const auto song = root.getChildFile ("songs/Flute.kdaw");
    ASSERT_TRUE (song.getParentDirectory().createDirectory().wasOk());
    {
        model::Project project ("Flute");
        project.setTempo (120.0);
        auto* track = project.addTrack ("Flute", model::TrackType::audio, -1);
        model::Clip clip ("Flute", model::ClipType::audio, { 0.0, 0, seconds * 2.0, 0 });
        model::AudioClipData audio;
        audio.sourceFilePath = wavFile.getFullPathName();
        clip.setAudioData (audio);
        track->addClip (std::make_unique<model::Clip> (clip));
        ASSERT_TRUE (project.save (song));
    }

    const auto picture = [&] (const juce::String& name)
    {
        // The log line comes before the paint: the window has drawn what it says once the screen holds still.
        (void) waitForStillScreen (desk.display, desk.screen);
        desk.screenshot ("veri_zudoz_" + name);
        const auto file = juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("veri_zudoz_" + name + ".png");
        (void) file.copyFileTo (shots.getChildFile (file.getFileName()));
        return juce::ImageFileFormat::loadFrom (file);
    };
    const auto waitForLines = [] (RunningKavro& app, const juce::String& text, int count)
    {
        (void) DesktopDriver::waitUntil (60000, [&] { return linesWith (app.log(), text) >= count || app.process.poll(); });
        return linesWith (app.log(), text) >= count;
    };
    // The main window at the screen's top left at that size, as the X server shows it.
    const auto resizeTo = [&] (int width, int height) { return desk.driver.place (desk.main(), {}, width, height); };
    const juce::String chords = "Veri Zudoz: chords ", shown = "Veri Zudoz: shown, with the keys";

    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE ("UI scale " + std::to_string (scale));
        writeLookSettings (desk.appData, scale, "dark");
        const auto tag = juce::String (juce::roundToInt (scale * 100));
        auto app = desk.start ("veri" + tag);
        ASSERT_TRUE (resizeTo (1280, 800)) << desk.display.describeWindows (root);
        const bool chosen = desk.chooseFromFile ({ "Down", "Down" });
        if (! chosen)
            desk.screenshot ("veri_zudoz_no_file_menu_" + tag);
        ASSERT_TRUE (chosen) << app->log();
        ASSERT_TRUE (typeIntoChooser (desk, "Open Kavro project", song)) << app->log();
        ASSERT_TRUE (app->waitForLog ("Project open OK", 60000)) << app->log();
        ASSERT_TRUE (desk.driver.waitUntilNoWindow ("Open Kavro project"));

        const auto window = desk.driver.contentOf (desk.main());
        ASSERT_FALSE (window.isEmpty());
        ASSERT_EQ (window.getWidth(), 1280);

        // The clip is drawn, not a component: the first track's row lies below the transport
        // and the ruler, right of the track column, 104 to 168 pixels below the window's top at
        // UI scale 100 % and 210 to 306 at 150 %, where the transport takes two rows.
        const auto clipPoint = window.getPosition() + (scale == 1.0f ? juce::Point<int> (260, 136) : juce::Point<int> (390, 258));
        const auto clipMenu = desk.driver.openMenuOf (desk.main(), clipPoint);
        if (clipMenu.isEmpty())
            desk.screenshot ("veri_zudoz_no_clip_menu_" + tag);
        ASSERT_TRUE (clipMenu.isNotEmpty()) << app->log();
        // From the menu's end: Change Color..., Rename Clip, then Veri Zudoz, whose last item
        // is "Set as analysis source". Each key waits for the item or the submenu it moves to.
        const auto source = desk.driver.walkMenu (clipMenu, { "Up", "Up", "Up", "Right", "Up" });
        ASSERT_TRUE (source.isNotEmpty() && desk.driver.chooseInMenu (source)) << desk.display.describeWindows (root);
        const bool sourceSet = app->waitForLog ("Veri Zudoz: source Flute.wav", 30000);
        if (! sourceSet)
            desk.screenshot ("veri_zudoz_no_source_" + tag);
        ASSERT_TRUE (sourceSet) << app->log();
        ASSERT_TRUE (app->waitForLog ("Veri Zudoz: analysis complete", 60000)) << app->log();
        ASSERT_TRUE (waitForLines (*app, chords, 1)) << app->log();
        ASSERT_EQ (linesWith (app->log(), shown), 1) << "the panel did not take the keys when it opened\n" << app->log();
        const auto docked = picture ("docked_1280x800_" + tag);
        ASSERT_TRUE (docked.isValid());

        // R builds the chords again in the panel; the transport's R (record) does not run.
        const auto regenerate = [&] (const char* when)
        {
            SCOPED_TRACE (when);
            const int before = linesWith (app->log(), chords);
            ASSERT_TRUE (desk.keysToMain ("r"));
            EXPECT_TRUE (waitForLines (*app, chords, before + 1)) << app->log();
            EXPECT_FALSE (app->log().contains ("Recording prepared") || app->log().contains ("Recording refused")) << app->log();
        };
        regenerate ("R in the docked panel");

        // The panel's top is its accent strip (full accent at its left end, right of the
        // left column, 200 pixels at UI scale 100 %); its expand button lies 54 pixels left of the window's right
        // edge, in the header's middle.
        const auto accent = ui::Theme::createDarkTheme (scale).accent;
        const int column = juce::roundToInt (200 * scale); // the left column beside the panel
        const int voiceStrip = 44; // the voice pill's strip below the docked views, at every UI scale
        const int stripX = window.getX() + column + 4;
        // The strip lies under the grip, which darkens it a little.
        const auto nearAccent = [&] (int y)
        {
            const auto pixel = docked.getPixelAt (stripX, y);
            return std::abs (pixel.getRed() - accent.getRed()) + std::abs (pixel.getGreen() - accent.getGreen())
                       + std::abs (pixel.getBlue() - accent.getBlue()) < 110;
        };
        int panelTop = -1;
        for (int y = window.getBottom() - 100; y > window.getY() + window.getHeight() / 3 && panelTop < 0; --y)
            if (nearAccent (y) && nearAccent (y - 1))
                panelTop = y - 1;
        ASSERT_GT (panelTop, 0) << "no accent strip of the docked panel";

        // The chord view: below the header and four rows (190 pixels), above the bottom row
        // (44) and the ideas box, under the input lanes; its chords start below a 20-pixel
        // ruler, left of the 172-pixel export strip.
        {
            using Panel = ui::VeriZudozPanel;
            const int s = juce::roundToInt (scale * 6.0f);
            const int rest = window.getBottom() - voiceStrip - panelTop - 190 - 44;
            const int ideas = juce::jlimit (0, 80, rest - (Panel::minChordViewHeight + Panel::minBassViewHeight + Panel::minInputViewHeight + 4));
            const int v = rest - (ideas >= Panel::minIdeasHeight ? ideas : 0) - 4;
            const int chordHeight = juce::jmin (v, juce::jmax ((int) (0.3 * v), Panel::minChordViewHeight));
            const int bassHeight = juce::jmin (v - chordHeight, juce::jmax (v - (int) (0.55 * v) - (int) (0.3 * v), Panel::minBassViewHeight));
            const int chordTop = panelTop + 190 + 2 + (v - chordHeight - bassHeight);
            const int timeline = window.getWidth() - column - 2 * s - 172;
            const juce::Point<int> secondChord (window.getX() + column + s + timeline * 3 / 8, chordTop + 20 + (chordHeight - 20) / 2);
            // (A click that came while the window was still busy with the analysis it has just shown is given again.)
            ASSERT_TRUE (desk.driver.waitUntilUnderPointer (desk.main(), secondChord)
                         && desk.driver.clickUntil (secondChord, [&app] (int timeoutMs)
                                                    { return app->waitForLog ("Veri Zudoz: chord picker on chord 2 ", timeoutMs); }))
                << "clicked at " << secondChord.toString() << " (panel top " << panelTop << ", window " << window.toString() << ")\n" << app->log();
            EXPECT_TRUE (picture ("picker_1280x800_" + tag).isValid());
            ASSERT_TRUE (desk.keysToMain ("Escape"));
            regenerate ("R after the picker closed");
        }

        // The expand button toggles: it is clicked again only while the program's last word is not "expanded".
        const auto expanded = [&app] (int timeoutMs)
        {
            return DesktopDriver::waitUntil (timeoutMs, [&]
            {
                const auto log = app->log();
                return log.lastIndexOf ("Veri Zudoz: expanded") > log.lastIndexOf ("Veri Zudoz: docked");
            });
        };
        const juce::Point<int> expandButton (window.getRight() - 54, panelTop + 23);
        ASSERT_TRUE (desk.driver.waitUntilUnderPointer (desk.main(), expandButton) && desk.driver.clickUntil (expandButton, expanded))
            << app->log();
        EXPECT_TRUE (picture ("expanded_1280x800_" + tag).isValid());
        regenerate ("R in the expanded panel");

        // Escape closes it (docked again next time); Ctrl+Shift+L shows it as it was.
        const int built = linesWith (app->log(), chords);
        ASSERT_TRUE (desk.keysToMain ("Escape"));
        ASSERT_TRUE (app->waitForLog ("Veri Zudoz: closed", 30000)) << app->log();
        EXPECT_TRUE (picture ("closed_" + tag).isValid());
        ASSERT_TRUE (desk.keysToMain ("ctrl+shift+l"));
        ASSERT_TRUE (waitForLines (*app, shown, 2)) << app->log();
        EXPECT_EQ (linesWith (app->log(), chords), built) << "reopening built the chords again";
        regenerate ("R in the reopened panel");

        if (scale == 1.0f)
        {
            ASSERT_TRUE (resizeTo (1760, 1060));
            EXPECT_TRUE (picture ("large_1760x1060_" + tag).isValid());
        }
        // The smallest window the program allows, with the panel docked.
        ASSERT_TRUE (resizeTo (1100, 640));
        EXPECT_TRUE (picture ("small_1100x640_" + tag).isValid());
        regenerate ("R in the smallest window");

        app->process.kill (SIGTERM);
        ASSERT_TRUE (app->process.waitForExit (15000));
    }
}

// In the real program, after a new track (Ctrl+T): the remix panel's "+ Add to Arrangement"
// adds its chord and bass tracks as one step; Ctrl+Z takes back exactly those two (the new
// track stays) and Ctrl+Shift+Z brings them again. Each state is read from the saved song.
TEST (KavroOnItsOwnDisplay, VeriZudozAddToArrangementIsOneUndoStepInTheRealProgram)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk (1600, 1000);
    ASSERT_TRUE (desk.display.isUp());
    const auto root = desk.appData.getRoot();
    const auto song = root.getChildFile ("songs/Remix.kdaw");
    ASSERT_TRUE (song.getParentDirectory().createDirectory().wasOk());
    {
        model::Project project ("Remix");
        project.setTempo (120.0);
        project.addTrack ("Song", model::TrackType::audio, -1);
        ASSERT_TRUE (project.save (song));
    }
    const auto savedTracks = [&song]
    {
        juce::StringArray names;
        model::Project saved;
        if (saved.load (song))
            for (int t = 0; t < saved.getNumTracks(); ++t)
                names.add (saved.getTrackByIndex (t)->getName() + ":" + juce::String (saved.getTrackByIndex (t)->getNumClips()));
        return names.joinIntoString (",");
    };
    // Ctrl+S until the saved song reads as expected (a key typed while the window was busy is typed again).
    const auto saveUntil = [&] (const std::function<bool (const juce::String&)>& expected)
    {
        return desk.driver.pressUntil (desk.main(), "ctrl+s", [&] (int timeoutMs)
        {
            return DesktopDriver::waitUntil (timeoutMs, [&] { return expected (savedTracks()); });
        }, 3);
    };

    auto app = desk.start ("remix-undo");
    ASSERT_TRUE (desk.chooseFromFile ({ "Down", "Down" })) << app->log();
    ASSERT_TRUE (typeIntoChooser (desk, "Open Kavro project", song)) << app->log();
    ASSERT_TRUE (app->waitForLog ("Project open OK", 60000)) << app->log();
    ASSERT_TRUE (desk.driver.waitUntilNoWindow ("Open Kavro project"));
    ASSERT_TRUE (desk.newTrackUntilUnsaved()) << app->log();

    ASSERT_TRUE (desk.keysToMain ("ctrl+shift+l"));
    ASSERT_TRUE (app->waitForLog ("Veri Zudoz: shown", 30000)) << app->log();
    ASSERT_TRUE (desk.keysToMain ("r"));
    ASSERT_TRUE (app->waitForLog ("Veri Zudoz: chords ", 30000)) << app->log();

    // The button: the bottom row's third control, right of the play and stop buttons, in the
    // panel docked at the window's bottom right of the 200-pixel left column (UI scale 100 %).
    const auto window = desk.driver.contentOf (desk.main());
    ASSERT_FALSE (window.isEmpty());
    // The voice pill's strip (44 pixels) lies below the docked views.
    const juce::Point<int> button (window.getX() + 200 + 6 + 46 + 4 + 46 + 8 + 80, window.getBottom() - 44 - 22);
    // Clicked once the main window is the one under the button, and again while the window was too busy to take it.
    const bool added = desk.driver.waitUntilUnderPointer (desk.main(), button)
                       && desk.driver.clickUntil (button, [&app] (int timeoutMs)
                                                  { return app->waitForLog ("Veri Zudoz: added to the arrangement", timeoutMs); });
    if (! added)
        desk.screenshot ("remix_undo_no_add");
    ASSERT_TRUE (added) << app->log();
    EXPECT_EQ (linesWith (app->log(), "Veri Zudoz: added to the arrangement"), 1);

    const auto is = [] (const juce::String& wanted) { return [wanted] (const juce::String& found) { return found == wanted; }; };
    // The song, the new track (named by the program), then the two remix tracks with a clip each.
    const auto addedAfterTheNewTrack = [] (const juce::String& found)
    {
        return found.startsWith ("Song:0,") && found.endsWith (",SC Chords:1,SC Bass:1") && juce::StringArray::fromTokens (found, ",", {}).size() == 4;
    };
    ASSERT_TRUE (saveUntil (addedAfterTheNewTrack)) << savedTracks() << "\n" << app->log();
    const auto withRemix = savedTracks();
    const auto withoutRemix = withRemix.upToLastOccurrenceOf (",SC Chords:1", false, false);

    ASSERT_TRUE (desk.keysToMain ("ctrl+z"));
    EXPECT_TRUE (saveUntil (is (withoutRemix))) << savedTracks() << "\n" << app->log();
    ASSERT_TRUE (desk.keysToMain ("ctrl+shift+z"));
    EXPECT_TRUE (saveUntil (is (withRemix))) << savedTracks() << "\n" << app->log();

    app->process.kill (SIGTERM);
    ASSERT_TRUE (app->process.waitForExit (15000));
}
} // namespace kavrodaw::test

// Debian's x42 LV2 plug-ins as inserts of the real program: an equalizer's editor window
// shows its interface or its parameters (a picture of the window is not blank), and the
// test signal generator, which has no interface, shows its parameters.
namespace kavrodaw::test
{
namespace
{
    /** One line of ui/getComponentTree, placed in the window's content. */
    struct TreeNode
    {
        juce::String label;
        int depth = 0;
        juce::Rectangle<int> bounds; // in the top-level window
        bool visible = false;
    };

    std::vector<TreeNode> parseComponentTree (const juce::String& tree)
    {
        std::vector<TreeNode> nodes;
        std::vector<juce::Point<int>> origins;
        for (const auto& line : juce::StringArray::fromLines (tree))
        {
            if (line.trim().isEmpty() || ! line.containsChar ('['))
                continue;
            TreeNode node;
            node.depth = (line.length() - line.trimStart().length()) / 2;
            node.label = line.trim().upToLastOccurrenceOf (" [", false, false);
            const auto inside = line.fromLastOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false);
            const auto parts = juce::StringArray::fromTokens (inside, " ,x", {});
            if (parts.size() < 5)
                continue;
            origins.resize ((size_t) node.depth + 1);
            const auto parent = node.depth > 0 ? origins[(size_t) node.depth - 1] : juce::Point<int>();
            node.bounds = { parent.x + parts[0].getIntValue(), parent.y + parts[1].getIntValue(), parts[2].getIntValue(), parts[3].getIntValue() };
            node.visible = parts[4] == "visible";
            origins[(size_t) node.depth] = node.depth > 0 ? node.bounds.getPosition() : juce::Point<int>();
            nodes.push_back (node);
        }
        return nodes;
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
} // namespace

TEST (KavroOnItsOwnDisplay, AnLv2InsertsEditorWindowIsNeverEmptyAndOneWithoutAnInterfaceShowsItsParameters)
{
    KAVRO_NEEDS_A_DESKTOP();
    constexpr const char* equalizerUri = "http://gareus.org/oss/lv2/fil4#stereo";
    constexpr const char* signalUri = "http://gareus.org/oss/lv2/testsignal";
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const auto root = desk.appData.getRoot();

    // The catalogue a scan leaves behind, so that the program starts without one.
    juce::StringArray names;
    {
        plugins::PluginManager manager;
        auto* lv2 = manager.findFormat ("LV2");
        ASSERT_NE (lv2, nullptr);
        for (const auto* uri : { equalizerUri, signalUri })
        {
            juce::OwnedArray<juce::PluginDescription> found;
            lv2->findAllTypesForFile (found, uri);
            if (found.isEmpty())
                GTEST_SKIP() << "Debian's x42-plugins are not installed";
            manager.addPluginToKnownList (*found[0]);
            names.add (found[0]->name);
        }
        manager.savePluginCache();
    }

    const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
    ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
    auto app = desk.start ("lv2-editors", false, 1); // a catalogue exists: "What's New" is the one question
    ASSERT_TRUE (app->waitForLog ("MCP Server started", 60000)) << app->log();

    WsClient agent;
    ASSERT_TRUE (agent.connect (wsPort));
    (void) agent.call (initializeRequest (1, "lv2-editors"), 1);
    ASSERT_TRUE (agent.sendText (R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    int id = 1;
    const auto call = [&] (const juce::String& tool, const juce::String& args)
    {
        ++id;
        return toolPayload (agent.call (toolCall (id, tool, args), id));
    };
    const auto created = call ("create_tracks", R"({"count":1,"track_type":"audio","names":["Probe"]})");
    ASSERT_TRUE ((bool) created["success"]) << juce::JSON::toString (created);
    for (const auto& name : names)
    {
        const auto added = call ("add_plugin", R"({"track_names":["Probe"],"plugin_name":)" + juce::JSON::toString (name) + "}");
        ASSERT_TRUE ((bool) added["success"]) << juce::JSON::toString (added);
    }
    ASSERT_TRUE ((bool) call ("ui/toggleMixer", "{}")["success"]);

    // The strip of the track: the mixer's strip that shows the track's name; its first
    // insert slots start 51 pixels down, 20 apart.
    const auto mainWindow = desk.main();
    const auto window = desk.driver.contentOf (mainWindow);
    ASSERT_FALSE (window.isEmpty());
    const auto findStrip = [&]
    {
        juce::Rectangle<int> found;
        (void) DesktopDriver::waitUntil (10000, [&]
        {
            const auto tree = parseComponentTree (call ("ui/getComponentTree", "{}")["result"].toString());
            for (size_t i = 0; i + 1 < tree.size() && found.isEmpty(); ++i)
                if (tree[i].label == "ChannelStrip: Probe" && tree[i].visible && tree[i].bounds.getWidth() > 40)
                    found = tree[i].bounds;
            return ! found.isEmpty();
        });
        return found;
    };
    ASSERT_FALSE (findStrip().isEmpty()) << call ("ui/getComponentTree", "{}")["result"].toString().substring (0, 6000);

    // The strip is looked up again before each click: the docked views make room for the
    // voice pill's strip once it shows, and the mixer moves up with them. Each click waits until
    // the main window is the one under the slot (an editor opened before may cover it).
    const auto openSlot = [&] (int slot, const juce::String& title, const juce::String& logLine)
    {
        for (int click = 0; click < 4; ++click)
        {
            const auto strip = findStrip();
            const juce::Point<int> at (window.getX() + strip.getX() + strip.getWidth() / 2, window.getY() + strip.getY() + 51 + 20 * slot + 9);
            if (! desk.driver.waitUntilUnderPointer (mainWindow, at) || ! desk.driver.click (at))
                return false;
            if (app->waitForLog (logLine, 15000) && desk.driver.waitForWindow (title, 15000).isNotEmpty())
                return true;
        }
        return false;
    };

    // The equalizer: its own interface (x42's OpenGL one, embedded in the window), drawn,
    // never an empty window, and not its parameters. Its response plot, on black, takes
    // almost half of it; the parameters' view and a window not drawn yet have no black.
    ASSERT_TRUE (openSlot (0, "^x42-eq", "Opened plugin editor for slot 0")) << app->log();
    EXPECT_TRUE (app->log().contains ("Successfully created plugin editor")) << app->log();
    EXPECT_FALSE (app->log().contains ("Showing the parameters of " + names[0])) << app->log();
    const auto equalizerWindow = desk.driver.waitForWindow ("^x42-eq");
    juce::Rectangle<int> content;
    juce::Image picture;
    // Looked at until it shows the interface drawn, for half a minute at most.
    (void) DesktopDriver::waitUntil (30000, [&]
    {
        content = desk.driver.contentOf (equalizerWindow);
        if (content.getHeight() <= 60 || content.getWidth() <= 100)
            return false;
        picture = desk.display.grab (content.withTrimmedTop (26).reduced (4));
        return picture.isValid() && distinctColours (picture) >= 8 && colourSpread (picture) >= 64 && blackShare (picture) >= 0.25;
    });
    desk.screenshot ("lv2-equalizer-editor");
    ASSERT_TRUE (picture.isValid()) << content.toString() << "\n" << app->log();
    EXPECT_GE (distinctColours (picture), 8) << "the window is blank: " << content.toString();
    EXPECT_GE (colourSpread (picture), 64);
    EXPECT_GE (blackShare (picture), 0.25) << "not the equalizer's own interface";
    EXPECT_FALSE (app->log().contains ("Failed to create plugin editor")) << app->log();
    EXPECT_FALSE (app->log().contains ("shows nothing")) << app->log();
    EXPECT_FALSE (app->log().contains ("took no size")) << app->log();

    // The test signal generator has no interface: its parameters, in a window that is not blank.
    ASSERT_TRUE (openSlot (1, "^" + names[1], "Opened plugin editor for slot 1")) << app->log();
    EXPECT_TRUE (app->waitForLog ("Showing the parameters of " + names[1], 30000)) << app->log();
    const auto signalWindow = desk.driver.waitForWindow ("^" + names[1]);
    juce::Image parameters;
    (void) DesktopDriver::waitUntil (30000, [&]
    {
        const auto area = desk.driver.contentOf (signalWindow);
        if (area.getHeight() > 40)
            parameters = desk.display.grab (area.withTrimmedTop (26).reduced (2));
        return parameters.isValid() && colourSpread (parameters) >= 64;
    });
    desk.screenshot ("lv2-generator-parameters");
    ASSERT_TRUE (parameters.isValid());
    EXPECT_GE (colourSpread (parameters), 64) << "the parameter editor is blank";
    EXPECT_LT (blackShare (parameters), 0.25) << "the parameters are told from an interface by their lack of black";

    agent.close();
    EXPECT_FALSE (app->process.poll()) << "the program ended\n" << app->log();
    app->process.kill (SIGTERM);
    EXPECT_TRUE (app->process.waitForExit (30000));
}
// Opening a project while the content of the one before is shown (an automation lane, the piano
// roll, an audio clip's inspector, the mixer) leaves no view on what went: opened again and
// again, by the menu's Ctrl+O and by an agent, with the machine busy, the program answers.
TEST (KavroOnItsOwnDisplay, ProjectsOpenedOverShownLanesClipsAndStripsLeaveTheProgramAnswering)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const auto root = desk.appData.getRoot();
    const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
    ASSERT_GT (wsPort, 0);
    ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "full"));

    // Two songs: an audio track with a clip, then an instrument track with a MIDI clip and a
    // shown volume lane of a few points.
    const auto tone = writeTone (root.getChildFile ("audio/Tone.wav"), 4.0);
    ASSERT_TRUE (tone.existsAsFile());
    const auto writeSong = [&] (const juce::String& name, float level)
    {
        model::Project song (name);
        auto* audio = song.addTrack ("Tone", model::TrackType::audio, -1);
        model::Clip clip ("Tone", model::ClipType::audio, { 0.0, 0, 8.0, 0 });
        model::AudioClipData data;
        data.sourceFilePath = tone.getFullPathName();
        clip.setAudioData (data);
        audio->addClip (std::make_unique<model::Clip> (clip));
        auto* keys = song.addTrack ("Keys", model::TrackType::instrument, -1);
        model::Clip notes ("Notes", model::ClipType::midi, { 0.0, 0, 8.0, 0 });
        notes.getOrCreateMidiData().notes = { { 60, 0.8f, 0.0, 1.0, 1 }, { 64, 0.8f, 2.0, 1.0, 1 } };
        keys->addClip (std::make_unique<model::Clip> (notes));
        for (const auto& target : keys->getAutomatableParameters())
            if (target.targetType == model::AutomationTargetType::volume)
                for (const auto beat : { 0.0, 4.0, 8.0 })
                    keys->getOrCreateLane (target)->addPoint (beat, beat == 4.0 ? level : 0.8f);
        const auto file = root.getChildFile ("songs/" + name + ".kdaw");
        (void) file.getParentDirectory().createDirectory();
        EXPECT_TRUE (song.save (file));
        return file;
    };
    const juce::File songs[] = { writeSong ("Lanes One", 0.2f), writeSong ("Lanes Two", 0.5f) };

    auto app = desk.start ("open-over-views");
    ASSERT_TRUE (app->waitForLog ("MCP Server started", 60000)) << app->log();
    ASSERT_TRUE (desk.driver.place (desk.main(), { 0, 0 }, 1280, 800)) << app->log().getLastCharacters (3000);
    WsClient agent;
    ASSERT_TRUE (agent.connect (wsPort));
    ASSERT_TRUE (agent.call (initializeRequest (1, "open-over-views"), 1)["result"].isObject());
    ASSERT_TRUE (agent.sendText (R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    int id = 10;
    const auto call = [&] (const juce::String& tool, const juce::String& arguments)
    {
        ++id;
        return toolPayload (agent.call (toolCall (id, tool, arguments), id, 60000));
    };

    // The machine is busy meanwhile, as the sessions that lost the program were.
    std::atomic<bool> busy { true };
    std::vector<std::thread> load;
    for (int i = 0; i < 2; ++i)
        load.emplace_back ([&busy]
        {
            volatile double x = 0.0;
            while (busy.load())
                x = x + std::sqrt (x + 1.0);
        });
    const struct Unload { std::atomic<bool>& busy; std::vector<std::thread>& load; ~Unload() { busy = false; for (auto& t : load) t.join(); } } unload { busy, load };

    const auto opensBefore = linesWith (app->log(), "Project open OK");
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE ("open " + juce::String (round + 1));
        const auto& song = songs[round % 2];
        // The view beside the lane: the piano roll, the audio inspector or the mixer.
        if (round > 0)
        {
            const auto window = desk.driver.contentOf (desk.main());
            ASSERT_FALSE (window.isEmpty());
            if (round % 3 == 2)
            {
                EXPECT_TRUE ((bool) call ("ui/toggleMixer", "{}")["success"]) << app->log().getLastCharacters (3000);
            }
            else
            {
                // Beat 3 of the first track's row (the audio clip) or of the second's (the MIDI clip).
                const auto at = window.getPosition() + juce::Point<int> (260, round % 3 == 1 ? 136 : 200);
                const auto pianoRolls = linesWith (app->log(), "Opening piano roll for MIDI clip");
                // Once the main window holds the keyboard and is the one under the clip.
                EXPECT_TRUE (desk.driver.focus (desk.main()) && desk.driver.waitUntilUnderPointer (desk.main(), at)
                             && desk.driver.run ({ "click", "--repeat", "2", "--delay", "90", "1" }).ok);
                if (round % 3 == 0)
                {
                    EXPECT_TRUE (askUntil (30000, [&] { return linesWith (app->log(), "Opening piano roll for MIDI clip") > pianoRolls; }))
                        << "the piano roll did not open\n" << app->log().getLastCharacters (3000);
                }
            }
        }

        if (round % 2 == 0)
        {
            // Given again while no chooser comes.
            ASSERT_TRUE (desk.driver.pressUntil (desk.main(), "ctrl+o", [&] (int timeoutMs)
                                                 { return desk.driver.waitForWindow ("Open Kavro project", timeoutMs).isNotEmpty(); }))
                << app->log().getLastCharacters (3000);
            const bool chosen = typeIntoChooser (desk, "Open Kavro project", song);
            if (! chosen)
                desk.screenshot ("open-over-views-no-chooser");
            ASSERT_TRUE (chosen) << app->log().getLastCharacters (3000);
        }
        else
        {
            auto* arguments = new juce::DynamicObject();
            arguments->setProperty ("path", song.getFullPathName());
            const auto loaded = call ("project_load", juce::JSON::toString (juce::var (arguments), true));
            ASSERT_TRUE ((bool) loaded["success"]) << juce::JSON::toString (loaded) << "\n" << app->log().getLastCharacters (3000);
        }
        ASSERT_TRUE (askUntil (60000, [&] { return linesWith (app->log(), "Project open OK") >= opensBefore + round + 1; }))
            << app->log().getLastCharacters (3000);
        EXPECT_TRUE (desk.display.waitUntilXdotool ({ "search", "--onlyvisible", "--name", "Kavro \\[BETA\\] - " + song.getFileNameWithoutExtension() + "$" },
                                                    root, 30000));

        // The new content is painted and played for a while; the program answers all along.
        for (int ask = 0; ask < 8; ++ask)
        {
            ASSERT_FALSE (app->process.poll()) << "the program ended (status " << app->process.status << ")\n"
                                               << app->log().getLastCharacters (4000);
            const auto info = call ("get_project_info", "{}");
            ASSERT_TRUE ((bool) info["success"]) << "the program does not answer: " << juce::JSON::toString (info) << "\n"
                                                 << app->log().getLastCharacters (4000);
            std::this_thread::sleep_for (std::chrono::milliseconds (250));
        }
    }

    agent.close();
    EXPECT_FALSE (app->process.poll()) << "the program ended\n" << app->log();
    app->process.kill (SIGTERM);
    EXPECT_TRUE (app->process.waitForExit (30000));
}
} // namespace kavrodaw::test

#include "engine/support/JackDummy.h"

// A take recording while the document is replaced, and a stack of loop takes under the mouse,
// in the real program.
namespace kavrodaw::test
{
namespace
{
    /** An agent on the running program's WebSocket port; call gives a tool's payload. */
    struct Agent
    {
        bool connect (int port, const juce::String& name)
        {
            return socket.connect (port) && socket.call (initializeRequest (1, name), 1)["result"].isObject()
                   && socket.sendText (R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        }

        juce::var call (const juce::String& tool, const juce::String& arguments = "{}")
        {
            ++id;
            return toolPayload (socket.call (toolCall (id, tool, arguments), id, 120000));
        }

        /** project_load of the file: its payload. */
        juce::var load (const juce::File& file)
        {
            return call ("project_load", "{\"path\":" + juce::JSON::toString (file.getFullPathName()) + "}");
        }

        WsClient socket;
        int id = 10;
    };

    /** The takes of the saved project's track whose files are there (a take cut by a later one
        over part of it is one take in several clips); -1 when the file or track cannot be read. */
    int takesIn (const juce::File& file, const juce::String& trackName)
    {
        model::Project saved;
        if (! saved.load (file) || saved.getTrackByName (trackName) == nullptr)
            return -1;
        std::set<juce::String> takes;
        for (const auto& clip : saved.getTrackByName (trackName)->getClips())
            if (clip->getAudioData() != nullptr && juce::File (clip->getAudioData()->sourceFilePath).existsAsFile())
                takes.insert (clip->getAudioData()->sourceFilePath);
        return (int) takes.size();
    }
} // namespace

namespace
{
    /** A desk whose program records through a JACK server of its own (the dummy driver, its
        first two inputs), with its MCP server on ports of its own at full permission. */
    struct RecordingDesk : Desk
    {
        explicit RecordingDesk (const juce::String& tag)
            : serverName (tag + "-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000))),
              jack (juce::File ("/usr/bin/jackd"), serverName)
        {
            ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
            ::setenv ("JACK_NO_START_SERVER", "1", 1);
        }

        ~RecordingDesk()
        {
            ::unsetenv ("JACK_DEFAULT_SERVER");
            ::unsetenv ("JACK_NO_START_SERVER");
        }

        /** The JACK server up, the display up, and the ports and the device stored for the program's start. */
        void prepare()
        {
            ASSERT_TRUE (jack.isRunning());
            ASSERT_TRUE (jack.waitUntilItTakesClients()) << "the JACK server " << serverName << " took no client; it said:\n" << jack.whatItSaid();
            ASSERT_TRUE (display.isUp());
            wsPort = freeLoopbackPort();
            const int httpPort = freeLoopbackPort();
            ASSERT_GT (wsPort, 0);
            ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
            ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
            ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "full"));
            ASSERT_TRUE (appData.getKavroFolder().createDirectory().wasOk());
            ASSERT_TRUE (appData.getKavroFolder().getChildFile ("audioDeviceState.xml").replaceWithText (
                R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system" audioDeviceRate="48000" audioDeviceBufferSize="512" audioDeviceInChans="11" audioDeviceOutChans="11"/>)"));
        }

        const juce::String serverName;
        JackServer jack;
        int wsPort = 0;
    };
} // namespace

// Opening another project, or a new one, while a take was recording left the take as a file
// of its own: the next project opened with the transport recording. On an agent's
// project_load, on Ctrl+N and on Ctrl+O the take ends into the project it was recorded in, is
// saved there ("Save" in the window, project_save for the agent), and the next document stands
// stopped; every recorded file is a clip of the song.
TEST (KavroOnItsOwnDisplay, AProjectReplacedWhileRecordingKeepsTheTakeInItsOwnProject)
{
    KAVRO_NEEDS_A_DESKTOP();
    if (! juce::File ("/usr/bin/jackd").existsAsFile())
        GTEST_SKIP() << "jackd runs the audio device";
    RecordingDesk desk ("kavro-record");
    ASSERT_NO_FATAL_FAILURE (desk.prepare());
    const auto root = desk.appData.getRoot();
    const int wsPort = desk.wsPort;

    // The song: an armed audio track on the first two inputs, a loop over beats 4 to 8.
    const auto song = root.getChildFile ("songs/Song.kdaw"), other = root.getChildFile ("songs/Other.kdaw");
    ASSERT_TRUE (song.getParentDirectory().createDirectory().wasOk());
    {
        model::Project p ("Song");
        auto* vox = p.addTrack ("Vox", model::TrackType::audio, -1);
        vox->setArmed (true);
        vox->setMonitorMode (model::Track::MonitorMode::off);
        vox->setAudioInputMode (model::Track::AudioInputMode::stereo);
        vox->setAudioInputChannelLeft (0);
        vox->setAudioInputChannelRight (1);
        p.getTransportState().setLooping (true);
        p.getTransportState().setLoopStartBeat (4.0);
        p.getTransportState().setLoopEndBeat (8.0);
        ASSERT_TRUE (p.save (song));
        model::Project o ("Other");
        o.addTrack ("Keys", model::TrackType::instrument, -1);
        ASSERT_TRUE (o.save (other));
    }
    const auto otherAsWritten = other.loadFileAsString();

    auto app = desk.start ("record-replace");
    ASSERT_TRUE (app->waitForLog ("MCP Server started", 60000)) << app->log();
    Agent agent;
    ASSERT_TRUE (agent.connect (wsPort, "record-replace"));
    const auto transportSays = [&] (const juce::String& text) { return agent.call ("get_transport_state")["result"].toString().contains (text); };
    const auto titled = [&] (const juce::String& name)
    { return desk.display.waitUntilXdotool ({ "search", "--onlyvisible", "--name", "Kavro \\[BETA\\] - " + name + "$" }, root, 60000); };

    // The song opened and recording for a second at least.
    const auto recordTheSong = [&]
    {
        const auto loaded = agent.load (song);
        ASSERT_TRUE ((bool) loaded["success"]) << juce::JSON::toString (loaded) << "\n" << app->log().getLastCharacters (3000);
        ASSERT_TRUE (titled ("Song"));
        const auto recording = agent.call ("transport_record", R"({"record":true})");
        ASSERT_TRUE ((bool) recording["success"]) << juce::JSON::toString (recording);
        ASSERT_TRUE (askUntil (60000, [&]
        {
            const auto state = agent.call ("get_transport_state")["result"].toString();
            return state.contains ("mode: recording")
                   && state.fromFirstOccurrenceOf ("playhead: beat ", false, false).getDoubleValue() >= 2.0;
        })) << agent.call ("get_transport_state")["result"].toString() << "\n" << app->log().getLastCharacters (3000);
    };
    // "Save" (the first answer, which has the keyboard) in the unsaved-changes question.
    const auto saveWhenAsked = [&]
    {
        const auto question = desk.driver.waitForWindow ("^Unsaved changes$");
        ASSERT_TRUE (desk.driver.waitForKeyboard (question)) << app->log().getLastCharacters (3000);
        ASSERT_TRUE (desk.driver.keysTo (question, "Return"));
        ASSERT_TRUE (desk.driver.waitUntilGone (question, "^Unsaved changes$")) << app->log().getLastCharacters (3000);
    };

    // An agent's project_load: refused while the take it ended is unsaved; saved, the load goes ahead.
    recordTheSong();
    ASSERT_FALSE (HasFatalFailure());
    const auto refused = agent.load (other);
    EXPECT_FALSE ((bool) refused["success"]) << juce::JSON::toString (refused);
    EXPECT_TRUE (refused["error"].toString().contains ("its take kept in \"Song\"")) << juce::JSON::toString (refused);
    EXPECT_TRUE (transportSays ("mode: stopped"));
    ASSERT_TRUE ((bool) agent.call ("project_save")["success"]) << app->log().getLastCharacters (3000);
    int takes = takesIn (song, "Vox");
    EXPECT_GE (takes, 1) << "the take is saved in the song";
    ASSERT_TRUE ((bool) agent.load (other)["success"]) << app->log().getLastCharacters (3000);
    EXPECT_TRUE (titled ("Other"));
    EXPECT_TRUE (transportSays ("mode: stopped"));

    // Ctrl+N, then Ctrl+O with the other project typed into the chooser: "Save" keeps the take in the song.
    for (const auto* road : { "ctrl+n", "ctrl+o" })
    {
        SCOPED_TRACE (road);
        recordTheSong();
        ASSERT_FALSE (HasFatalFailure());
        ASSERT_TRUE (desk.keysToMain (road)) << desk.display.describeWindows (root);
        saveWhenAsked();
        ASSERT_FALSE (HasFatalFailure());
        if (juce::String (road) == "ctrl+o")
            ASSERT_TRUE (typeIntoChooser (desk, "Open Kavro project", other)) << app->log().getLastCharacters (3000);
        EXPECT_TRUE (titled (juce::String (road) == "ctrl+o" ? "Other" : "Untitled")) << app->log().getLastCharacters (3000);
        EXPECT_TRUE (transportSays ("mode: stopped")) << "the next document opens stopped";
        const auto now = takesIn (song, "Vox");
        EXPECT_GT (now, takes) << "the take is saved in the song";
        takes = now;
    }
    EXPECT_EQ (other.loadFileAsString(), otherAsWritten) << "nothing went into the other project";

    // No recorded file is left outside the song.
    model::Project saved;
    ASSERT_TRUE (saved.load (song));
    std::set<juce::String> named;
    for (const auto& clip : saved.getTrackByName ("Vox")->getClips())
        named.insert (juce::File (clip->getAudioData()->sourceFilePath).getFileName());
    const auto recordings = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Kavro/recordings");
    const auto files = recordings.findChildFiles (juce::File::findFiles, false, "*.wav");
    EXPECT_EQ (files.size(), 3) << "one take a road";
    for (const auto& file : files)
        EXPECT_EQ (named.count (file.getFileName()), 1u) << file.getFullPathName() << " is no clip of the song";
    EXPECT_FALSE (app->process.poll()) << "the program ended\n" << app->log();
    agent.socket.close();
    app->process.kill (SIGTERM);
    EXPECT_TRUE (app->process.waitForExit (30000));
}

// Deleting the track that was recording dropped its take without a word: the transport
// recorded on, the stop committed nothing, Ctrl+Z brought the track back without the take and
// its WAV stayed in the recordings folder, named by no clip. In the real program, an agent's
// delete_track, an agent's delete_folder of the track's folder with its children, and two
// Ctrl+Z back past the agent's "create track" (the second removes the track) now end the take
// into the track, the transport plays on without recording, and Ctrl+Z (for the undone create:
// Ctrl+Shift+Z) brings the track back with its take, saved in the song.
TEST (KavroOnItsOwnDisplay, ATrackDeletedWhileItRecordsComesBackWithItsTake)
{
    KAVRO_NEEDS_A_DESKTOP();
    if (! juce::File ("/usr/bin/jackd").existsAsFile())
        GTEST_SKIP() << "jackd runs the audio device";
    RecordingDesk desk ("kavro-record-delete");
    ASSERT_NO_FATAL_FAILURE (desk.prepare());
    const auto root = desk.appData.getRoot();
    const int wsPort = desk.wsPort;

    // The song: an armed audio track on the first two inputs, and another track beside it.
    const auto song = root.getChildFile ("songs/Song.kdaw");
    ASSERT_TRUE (song.getParentDirectory().createDirectory().wasOk());
    {
        model::Project p ("Song");
        auto* vox = p.addTrack ("Vox", model::TrackType::audio, -1);
        vox->setArmed (true);
        vox->setMonitorMode (model::Track::MonitorMode::off);
        vox->setAudioInputChannelLeft (0);
        vox->setAudioInputChannelRight (1);
        p.addTrack ("Keys", model::TrackType::instrument, -1);
        ASSERT_TRUE (p.save (song));
    }

    auto app = desk.start ("record-delete");
    ASSERT_TRUE (app->waitForLog ("MCP Server started", 60000)) << app->log();
    Agent agent;
    ASSERT_TRUE (agent.connect (wsPort, "record-delete"));
    const auto loaded = agent.load (song);
    ASSERT_TRUE ((bool) loaded["success"]) << juce::JSON::toString (loaded) << "\n" << app->log().getLastCharacters (3000);
    ASSERT_TRUE (desk.display.waitUntilXdotool ({ "search", "--onlyvisible", "--name", "Kavro \\[BETA\\] - Song$" }, root, 60000));

    const auto transportSays = [&] (const juce::String& text) { return agent.call ("get_transport_state")["result"].toString().contains (text); };
    // The track's line in list_tracks ('name="Vox" type=audio armed'), empty without the track.
    const auto trackLine = [&] (const juce::String& name)
    {
        for (const auto& line : juce::StringArray::fromLines (agent.call ("list_tracks")["result"].toString()))
            if (line.contains ("name=\"" + name + "\""))
                return line.trim();
        return juce::String();
    };
    const auto hasTrack = [&] (const juce::String& name) { return trackLine (name).isNotEmpty(); };
    // Recording for two and a half seconds at least (five beats at 120 bpm).
    const auto record = [&]
    {
        const auto started = agent.call ("transport_record", R"({"record":true})");
        ASSERT_TRUE ((bool) started["success"]) << juce::JSON::toString (started);
        ASSERT_TRUE (askUntil (60000, [&]
        {
            const auto state = agent.call ("get_transport_state")["result"].toString();
            return state.contains ("mode: recording")
                   && state.fromFirstOccurrenceOf ("playhead: beat ", false, false).getDoubleValue() >= 5.0;
        })) << agent.call ("get_transport_state")["result"].toString() << "\n" << app->log().getLastCharacters (3000);
    };
    // A key in the main window, until the agent sees what it did. A key typed while the window
    // manager hands the keyboard around reaches no window: it is typed again.
    const auto keyUntil = [&] (const juce::String& combo, const std::function<bool()>& done)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (! desk.driver.keysTo (desk.main(), combo))
                return false;
            if (askUntil (15000, done))
                return true;
        }
        return false;
    };

    // An agent's delete_track while Vox records, then Ctrl+Z.
    record();
    ASSERT_FALSE (HasFatalFailure());
    const auto deleted = agent.call ("delete_track", R"({"track_names":["Vox"]})");
    ASSERT_TRUE ((bool) deleted["success"]) << juce::JSON::toString (deleted);
    EXPECT_TRUE (deleted["result"].toString().contains ("\"Vox\" ended as the track was removed; it is kept in the track"))
        << juce::JSON::toString (deleted);
    EXPECT_FALSE (hasTrack ("Vox"));
    EXPECT_TRUE (transportSays ("mode: playing")) << "nothing is left to record";
    ASSERT_TRUE (keyUntil ("ctrl+z", [&] { return hasTrack ("Vox"); })) << app->log().getLastCharacters (3000);
    ASSERT_TRUE ((bool) agent.call ("transport_stop")["success"]);
    ASSERT_TRUE ((bool) agent.call ("project_save")["success"]) << app->log().getLastCharacters (3000);
    EXPECT_EQ (takesIn (song, "Vox"), 1) << "Vox came back with its take";

    // An agent's delete_folder of the folder Vox records in, with its children, then Ctrl+Z.
    ASSERT_TRUE ((bool) agent.call ("create_folder_track", R"({"name":"Group"})")["success"]);
    ASSERT_TRUE ((bool) agent.call ("move_track_to_folder", R"({"track_name":"Vox","folder_name":"Group"})")["success"]);
    record();
    ASSERT_FALSE (HasFatalFailure());
    const auto folded = agent.call ("delete_folder", R"({"folder_name":"Group","mode":"cascade"})");
    ASSERT_TRUE ((bool) folded["success"]) << juce::JSON::toString (folded);
    EXPECT_TRUE (folded["result"].toString().contains ("\"Vox\" ended as the track was removed; it is kept in the track"))
        << juce::JSON::toString (folded);
    EXPECT_FALSE (hasTrack ("Vox"));
    ASSERT_TRUE (keyUntil ("ctrl+z", [&] { return hasTrack ("Vox"); })) << app->log().getLastCharacters (3000);
    ASSERT_TRUE ((bool) agent.call ("transport_stop")["success"]);
    ASSERT_TRUE ((bool) agent.call ("project_save")["success"]) << app->log().getLastCharacters (3000);
    EXPECT_EQ (takesIn (song, "Vox"), 2) << "Vox came back from its folder's removal with its second take";

    // Two armed tracks, the second one an agent's new track; two Ctrl+Z (its arm, then its add)
    // while both record. The second Ctrl+Z took the track and its take into the redo list, and
    // at Space the other take's "Record" step cleared it: the take was lost. Both are refused
    // now, saying why; both takes record on, Space keeps them in one step, and Ctrl+Z and
    // Ctrl+Shift+Z take that step back and bring it again.
    ASSERT_TRUE (trackLine ("Vox").endsWith (" armed")) << trackLine ("Vox");
    ASSERT_TRUE ((bool) agent.call ("create_tracks", R"({"count":1,"track_type":"audio","names":["Take"]})")["success"]);
    ASSERT_TRUE ((bool) agent.call ("arm_track", R"({"track_names":["Take"],"armed":true})")["success"]);
    ASSERT_TRUE (trackLine ("Take").endsWith (" armed")) << trackLine ("Take");
    record();
    ASSERT_FALSE (HasFatalFailure());
    const auto refusalCount = [&]
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (app->log()))
            n += line.contains ("was not done: a recording is running, and the step was made before it began") ? 1 : 0;
        return n;
    };
    for (int k = 1; k <= 2; ++k)
    {
        SCOPED_TRACE ("Ctrl+Z " + std::to_string (k));
        ASSERT_TRUE (keyUntil ("ctrl+z", [&] { return refusalCount() >= k; })) << app->log().getLastCharacters (3000);
        EXPECT_TRUE (trackLine ("Take").endsWith (" armed")) << trackLine ("Take");
        EXPECT_TRUE (transportSays ("mode: recording")) << "both takes record on";
    }
    ASSERT_TRUE (keyUntil ("space", [&] { return ! transportSays ("mode: recording"); })) << app->log().getLastCharacters (3000);
    ASSERT_TRUE ((bool) agent.call ("project_save")["success"]) << app->log().getLastCharacters (3000);
    EXPECT_EQ (takesIn (song, "Take"), 1) << "the take of the track the undos did not take away";
    EXPECT_EQ (takesIn (song, "Vox"), 3);
    ASSERT_TRUE (keyUntil ("ctrl+z", [&] { return trackLine ("Take").isNotEmpty() && (bool) agent.call ("project_save")["success"]
                                                   && takesIn (song, "Take") == 0; }))
        << app->log().getLastCharacters (3000);
    EXPECT_EQ (takesIn (song, "Vox"), 2) << "the recording's one step took both takes back";
    ASSERT_TRUE (keyUntil ("ctrl+shift+z", [&] { return (bool) agent.call ("project_save")["success"] && takesIn (song, "Take") == 1; }))
        << app->log().getLastCharacters (3000);
    EXPECT_EQ (takesIn (song, "Vox"), 3) << "the redo brought both takes back";

    // No recorded file is left outside the song.
    model::Project saved;
    ASSERT_TRUE (saved.load (song));
    std::set<juce::String> named;
    for (const auto& track : saved.getTracks())
        for (const auto& clip : track->getClips())
            if (clip->getAudioData() != nullptr)
                named.insert (juce::File (clip->getAudioData()->sourceFilePath).getFileName());
    const auto recordings = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Kavro/recordings");
    const auto files = recordings.findChildFiles (juce::File::findFiles, false, "*.wav");
    EXPECT_EQ (files.size(), 4) << "one file a take";
    for (const auto& file : files)
        EXPECT_EQ (named.count (file.getFileName()), 1u) << file.getFullPathName() << " is no clip of the song";
    EXPECT_FALSE (app->process.poll()) << "the program ended\n" << app->log();
    agent.socket.close();
    app->process.kill (SIGTERM);
    EXPECT_TRUE (app->process.waitForExit (30000));
}

namespace
{
    /** The longest run of indices whose count is at least `least`. */
    juce::Range<int> longestRun (const std::vector<int>& counts, int least)
    {
        juce::Range<int> best, run;
        for (int i = 0; i <= (int) counts.size(); ++i)
        {
            if (i < (int) counts.size() && counts[(size_t) i] >= least)
            {
                run = run.isEmpty() ? juce::Range<int> (i, i + 1) : run.withEnd (i + 1);
                continue;
            }
            if (run.getLength() > best.getLength())
                best = run;
            run = {};
        }
        return best;
    }

    /** The bounds of a clip drawn in a colour of its own: the longest run of rows where at
        least `acrossRow` pixels pass the test, and within those rows the longest run of
        columns where at least `downColumn` do (a line across the rows, such as the
        playhead, stands apart). Empty when there is none. */
    juce::Rectangle<int> areaOf (const juce::Image& picture, const std::function<bool (juce::Colour)>& passes, int acrossRow,
                                 int downColumn)
    {
        std::vector<int> rows ((size_t) picture.getHeight()), columns ((size_t) picture.getWidth());
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                rows[(size_t) y] += passes (picture.getPixelAt (x, y)) ? 1 : 0;
        const auto down = longestRun (rows, acrossRow);
        for (int y = down.getStart(); y < down.getEnd(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                columns[(size_t) x] += passes (picture.getPixelAt (x, y)) ? 1 : 0;
        const auto across = longestRun (columns, downColumn);
        return across.isEmpty() || down.isEmpty() ? juce::Rectangle<int>()
                                                  : juce::Rectangle<int> (across.getStart(), down.getStart(), across.getLength(), down.getLength());
    }

} // namespace

// A take recording when the program was told to end was in no file: the copy of unsaved work
// was written before the engine committed the take in the shutdown, and a song saved before
// the take had no copy at all. Told to end by SIGTERM, SIGHUP or SIGINT three seconds into a
// take (R in the main window), the program now ends the take into the song first: the copy
// holds it, and Recover at the next start brings it back, with the changes made before it.
// A take cut by SIGKILL leaves a WAV whose header readers take, holding all but its last second,
// and the next start says, once, which files hold the takes that are in no song.
// A display lost during a take (the end of an X session) keeps the take in the copy too.
TEST (KavroOnItsOwnDisplay, ATakeRecordingWhenTheProgramIsToldToEndIsRecoveredAtTheNextStart)
{
    KAVRO_NEEDS_A_DESKTOP();
    if (! juce::File ("/usr/bin/jackd").existsAsFile())
        GTEST_SKIP() << "jackd runs the audio device";
    RecordingDesk desk ("kavro-record-end");
    ASSERT_NO_FATAL_FAILURE (desk.prepare());
    const auto root = desk.appData.getRoot();
    const int wsPort = desk.wsPort;

    const auto song = root.getChildFile ("songs/Song.kdaw");
    ASSERT_TRUE (song.getParentDirectory().createDirectory().wasOk());
    const auto writeTheSong = [&]
    {
        model::Project p ("Song");
        auto* vox = p.addTrack ("Vox", model::TrackType::audio, -1);
        vox->setArmed (true);
        vox->setMonitorMode (model::Track::MonitorMode::off);
        vox->setAudioInputChannelLeft (0);
        vox->setAudioInputChannelRight (1);
        return p.save (song);
    };
    const auto recordings = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Kavro/recordings");

    // The song open in a started program, with an agent on it.
    int starts = 0;
    const auto startWithTheSong = [&] (std::unique_ptr<RunningKavro>& app, Agent& agent)
    {
        const bool first = ++starts == 1;
        app = desk.start ("record-end-" + juce::String (starts), false, first ? 2 : 0);
        ASSERT_TRUE (app->waitForLog ("MCP Server started", 60000)) << app->log();
        ASSERT_TRUE (agent.connect (wsPort, "record-end"));
        const auto loaded = agent.load (song);
        ASSERT_TRUE ((bool) loaded["success"]) << juce::JSON::toString (loaded) << "\n" << app->log().getLastCharacters (3000);
        ASSERT_TRUE (desk.driver.waitForWindow ("Kavro \\[BETA\\] - Song$", 60000).isNotEmpty()) << desk.display.describeWindows (root);
    };
    // R in the main window, until the take has run three seconds (six beats at 120 bpm).
    const auto recordThreeSeconds = [&] (RunningKavro& app, Agent& agent)
    {
        const auto beat = [&]
        {
            const auto state = agent.call ("get_transport_state")["result"].toString();
            return state.contains ("mode: recording") ? state.fromFirstOccurrenceOf ("playhead: beat ", false, false).getDoubleValue() : -1.0;
        };
        bool recording = false;
        for (int attempt = 0; attempt < 3 && ! recording; ++attempt)
        {
            ASSERT_TRUE (desk.keysToMain ("r")) << desk.display.describeWindows (root);
            recording = askUntil (15000, [&] { return beat() >= 0.0; });
        }
        ASSERT_TRUE (recording) << app.log().getLastCharacters (3000);
        ASSERT_TRUE (askUntil (60000, [&] { return beat() >= 6.0; })) << app.log().getLastCharacters (3000);
    };

    struct Case
    {
        const char* name;
        int signal;
        bool changedBefore; // an edit left unsaved before the take
    };
    for (const auto& c : { Case { "SIGTERM, the song saved", SIGTERM, false }, Case { "SIGTERM, with unsaved changes", SIGTERM, true },
                           Case { "SIGHUP, the song saved", SIGHUP, false }, Case { "SIGINT, with unsaved changes", SIGINT, true } })
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (writeTheSong());
        {
            std::unique_ptr<RunningKavro> app;
            Agent agent;
            startWithTheSong (app, agent);
            ASSERT_FALSE (HasFatalFailure());
            if (c.changedBefore)
                ASSERT_TRUE (desk.newTrackUntilUnsaved()) << app->log().getLastCharacters (3000);
            recordThreeSeconds (*app, agent);
            ASSERT_FALSE (HasFatalFailure());

            agent.socket.close();
            app->process.kill (c.signal);
            ASSERT_TRUE (app->process.waitForExit (30000)) << "the signal did not end the program\n" << app->log();
            EXPECT_EQ (app->process.status, 0);
            EXPECT_TRUE (app->log().contains ("Unsaved work kept for the next start")) << app->log().getLastCharacters (3000);
            // The take is in the song: nothing names it as left behind.
            EXPECT_FALSE (desk.recoveryFolder().getChildFile ("takes.txt").exists());
        }

        // The copy holds the take, three seconds of it at least, and the edit made before it.
        {
            model::Project copy;
            ASSERT_TRUE (copy.load (model::Project::getAutosaveFileForProjectFile (song)));
            ASSERT_NE (copy.getTrackByName ("Vox"), nullptr);
            const auto& clips = copy.getTrackByName ("Vox")->getClips();
            ASSERT_EQ (clips.size(), 1u);
            EXPECT_GE (clips.front()->getRange().getLengthBeats(), 5.5);
            EXPECT_TRUE (juce::File (clips.front()->getAudioData()->sourceFilePath).existsAsFile());
            EXPECT_EQ (copy.getTracks().size(), c.changedBefore ? 2u : 1u);
        }

        // "Recover" at the next start; saved, the song holds the take.
        auto next = desk.start ("record-end-recover-" + juce::String (++starts), false, 0);
        ASSERT_TRUE (next->waitForLog ("Startup question: Recover unsaved work", 60000)) << next->log();
        ASSERT_TRUE (desk.answerWithKey ("Recover unsaved work", "Return")) << desk.display.describeWindows (root);
        ASSERT_TRUE (next->waitForLog ("Project open OK", 60000)) << next->log();
        ASSERT_TRUE (next->waitForLog ("MCP Server started", 60000)) << next->log();
        Agent agent;
        ASSERT_TRUE (agent.connect (wsPort, "record-end-recovered"));
        ASSERT_TRUE ((bool) agent.call ("project_save")["success"]) << next->log().getLastCharacters (3000);
        EXPECT_EQ (takesIn (song, "Vox"), 1) << next->log().getLastCharacters (3000);
        model::Project saved;
        ASSERT_TRUE (saved.load (song));
        EXPECT_EQ (saved.getTracks().size(), c.changedBefore ? 2u : 1u);
        agent.socket.close();
        next->process.kill (SIGTERM);
        ASSERT_TRUE (next->process.waitForExit (30000)) << next->log();
    }

    // SIGKILL three seconds into a take: its WAV reads as two seconds at least.
    ASSERT_TRUE (writeTheSong());
    const auto before = recordings.findChildFiles (juce::File::findFiles, false, "*.wav");
    {
        std::unique_ptr<RunningKavro> app;
        Agent agent;
        startWithTheSong (app, agent);
        ASSERT_FALSE (HasFatalFailure());
        recordThreeSeconds (*app, agent);
        ASSERT_FALSE (HasFatalFailure());
        agent.socket.close();
        app->process.kill (SIGKILL);
        ASSERT_TRUE (app->process.waitForExit (30000));
    }
    juce::Array<juce::File> left;
    for (const auto& file : recordings.findChildFiles (juce::File::findFiles, false, "*.wav"))
        if (! before.contains (file))
            left.add (file);
    ASSERT_EQ (left.size(), 1);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (left[0].createInputStream().release(), true));
    ASSERT_NE (reader, nullptr) << left[0].getFullPathName();
    EXPECT_GE (reader->lengthInSamples, 2 * 48000) << left[0].getSize() << " bytes";
    EXPECT_LE (reader->lengthInSamples * (juce::int64) reader->numChannels * (juce::int64) reader->bitsPerSample / 8, left[0].getSize());

    // The killed take is in no song: the next start says so, naming its file, once.
    for (const bool told : { true, false })
    {
        SCOPED_TRACE (told ? "the start after the kill" : "the start after that");
        auto next = desk.start ("record-end-killed-" + juce::String (++starts), false, 0);
        if (told)
        {
            ASSERT_TRUE (next->waitForLog ("Startup question: Takes kept from a recording", 60000)) << next->log();
            EXPECT_TRUE (next->log().contains ("Vox: " + left[0].getFullPathName())) << next->log().getLastCharacters (3000);
            ASSERT_TRUE (desk.driver.waitForKeyboard (desk.driver.waitForWindow ("Takes kept from a recording"))) << desk.display.describeWindows (root);
            desk.screenshot ("takes-kept-from-a-recording");
            ASSERT_TRUE (desk.answerWithKey ("Takes kept from a recording", "Return")) << desk.display.describeWindows (root);
        }
        ASSERT_TRUE (next->waitForLog ("Startup: questions answered", 60000)) << next->log();
        EXPECT_EQ (next->log().contains ("Startup question: Takes kept from a recording"), told) << next->log().getLastCharacters (3000);
        EXPECT_FALSE (desk.recoveryFolder().getChildFile ("takes.txt").exists());
        EXPECT_TRUE (left[0].existsAsFile());
        next->process.kill (SIGTERM);
        ASSERT_TRUE (next->process.waitForExit (30000)) << next->log();
    }

    // The display lost three seconds into a take (a logout that ends the X server first): the
    // copy holds the take. Last, as the display goes with it.
    ASSERT_TRUE (writeTheSong());
    {
        std::unique_ptr<RunningKavro> app;
        Agent agent;
        startWithTheSong (app, agent);
        ASSERT_FALSE (HasFatalFailure());
        recordThreeSeconds (*app, agent);
        ASSERT_FALSE (HasFatalFailure());
        agent.socket.close();
        desk.display.killServer();
        ASSERT_TRUE (app->process.waitForExit (30000)) << "the program outlived its display by 30 s\n" << app->log();
        EXPECT_TRUE (app->log().contains ("Unsaved work kept for the next start")) << app->log().getLastCharacters (3000);
    }
    model::Project copy;
    ASSERT_TRUE (copy.load (model::Project::getAutosaveFileForProjectFile (song)));
    ASSERT_NE (copy.getTrackByName ("Vox"), nullptr);
    ASSERT_EQ (copy.getTrackByName ("Vox")->getClips().size(), 1u);
    EXPECT_GE (copy.getTrackByName ("Vox")->getClips().front()->getRange().getLengthBeats(), 5.5);
    EXPECT_TRUE (desk.recoveryFolder().getChildFile ("pending.txt").existsAsFile());
}

// A loop recording's takes lie stacked over the loop, the one heard among muted ones; the
// muted, cut-short last pass lies latest in the list. The take heard is drawn on top of the
// stack, whole, and a click acts on it; the muted takes beneath show nowhere. "Take Heard" in
// the clip menu makes the lowest take the one heard: it then lies on top, and a click acts on
// it. At UI scale 100 % and 150 %.
TEST (KavroOnItsOwnDisplay, TheTakeHeardLiesOnTopOfItsStackAndAClickActsOnIt)
{
    KAVRO_NEEDS_A_DESKTOP();
    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE ("UI scale " + juce::String (scale));
        const auto tag = "take-stack-" + juce::String (juce::roundToInt (scale * 100.0f));
        Desk desk;
        ASSERT_TRUE (desk.display.isUp());
        writeLookSettings (desk.appData, scale, "dark");
        const auto root = desk.appData.getRoot();
        const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
        ASSERT_GT (wsPort, 0);
        ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
        ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
        ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "full"));

        // Three passes of a loop over beats 8 to 24, the last cut short by the stop at 18: the
        // last whole pass heard. Each take in a colour of its own.
        const auto tone = writeTone (root.getChildFile ("audio/Pass.wav"), 9.0);
        ASSERT_TRUE (tone.existsAsFile());
        const auto song = root.getChildFile ("songs/Takes.kdaw");
        ASSERT_TRUE (song.getParentDirectory().createDirectory().wasOk());
        const juce::Colour red (0xffff2020), blue (0xff2040ff), green (0xff20ff40);
        {
            model::Project p ("Takes");
            // The loop's markers away from the stack, whose colours they would cross.
            p.getTransportState().setLoopStartBeat (40.0);
            p.getTransportState().setLoopEndBeat (44.0);
            auto* track = p.addTrack ("Loop", model::TrackType::audio, -1);
            for (const auto& [name, end, muted, colour] : { std::tuple { "Recording 1, Take 1", 24.0, true, green },
                                                            std::tuple { "Recording 1, Take 2", 24.0, false, blue },
                                                            std::tuple { "Recording 1, Take 3", 18.0, true, red } })
            {
                model::Clip clip (name, model::ClipType::audio, { 8.0, 0, end, 0 });
                model::AudioClipData audio;
                audio.sourceFilePath = tone.getFullPathName();
                clip.setAudioData (audio);
                clip.setMuted (muted);
                clip.setColor (colour);
                track->addClip (std::make_unique<model::Clip> (clip));
            }
            ASSERT_TRUE (p.save (song));
        }
        /** The takes heard in the saved song, by name. */
        const auto heard = [&song]
        {
            model::Project saved;
            juce::StringArray names;
            if (saved.load (song) && saved.getTrackByName ("Loop") != nullptr)
                for (const auto& clip : saved.getTrackByName ("Loop")->getClips())
                    if (! clip->isMuted())
                        names.add (clip->getName());
            return names.joinIntoString (", ");
        };

        auto app = desk.start (tag);
        ASSERT_TRUE (app->waitForLog ("MCP Server started", 60000)) << app->log();
        Agent agent;
        ASSERT_TRUE (agent.connect (wsPort, tag));
        ASSERT_TRUE ((bool) agent.load (song)["success"]) << app->log().getLastCharacters (3000);
        ASSERT_TRUE (desk.driver.waitForWindow ("Kavro \\[BETA\\] - Takes$").isNotEmpty()) << desk.display.describeWindows (root);

        const auto window = desk.driver.contentOf (desk.main());
        ASSERT_FALSE (window.isEmpty());
        const auto reddish = [] (juce::Colour c) { return c.getRed() > c.getGreen() + 50 && c.getRed() > c.getBlue() + 50; };
        const auto greenish = [] (juce::Colour c) { return c.getGreen() > c.getRed() + 50 && c.getGreen() > c.getBlue() + 40; };
        const auto bluish = [] (juce::Colour c) { return c.getBlue() > c.getRed() + 50 && c.getBlue() > c.getGreen() + 40; };

        // The heard (blue) take covers the whole stack; neither muted take shows in its colour.
        juce::Rectangle<int> stack;
        ASSERT_TRUE (askUntil (30000, [&]
        {
            stack = areaOf (desk.display.grab (window), bluish, 60, 20);
            return ! stack.isEmpty();
        })) << "the take heard is not drawn";
        desk.screenshot (tag);
        // What shows over the stack's place, in a colour.
        const auto overTheStack = [&stack] (const juce::Image& picture) { return picture.getClippedImage (stack); };
        {
            const auto picture = overTheStack (desk.display.grab (window));
            EXPECT_TRUE (areaOf (picture, reddish, 30, 10).isEmpty()) << "the muted last pass shows over the take heard";
            EXPECT_TRUE (areaOf (picture, greenish, 30, 10).isEmpty()) << "a muted take shows in its own colour";
        }
        // Where the cut-short last pass lies beneath (beat 12 of 8 to 24), and the whole stack.
        const auto inLastPass = window.getPosition() + juce::Point<int> (stack.getX() + stack.getWidth() / 4, stack.getCentreY());

        // The clip menu of the take on top: its last item, "Take Heard", lists the takes of the
        // stack; its first is the first take, which then lies on top across the whole stack.
        // Each key waits for the item or the submenu it moves to; Return for the menus to go.
        const auto clipMenu = desk.driver.openMenuOf (desk.main(), inLastPass);
        ASSERT_TRUE (clipMenu.isNotEmpty()) << "the clip menu did not open\n" << app->log().getLastCharacters (3000);
        const auto takes = desk.driver.walkMenu (clipMenu, { "Up", "Right" });
        ASSERT_TRUE (takes.isNotEmpty() && desk.driver.chooseInMenu (takes)) << desk.display.describeWindows (root);
        ASSERT_TRUE (desk.waitForUnsavedMark()) << app->log().getLastCharacters (3000);
        ASSERT_TRUE ((bool) agent.call ("project_save")["success"]);
        EXPECT_EQ (heard(), "Recording 1, Take 1");
        ASSERT_TRUE (desk.driver.waitUntilNoWindow ("Kavro \\[BETA\\].* \\*$")) << "the title still marks changes after the save";
        juce::Rectangle<int> chosen;
        EXPECT_TRUE (askUntil (30000, [&]
        {
            const auto picture = desk.display.grab (window);
            chosen = areaOf (picture, greenish, 60, 20);
            return std::abs (chosen.getX() - stack.getX()) <= 2 && std::abs (chosen.getRight() - stack.getRight()) <= 2
                && areaOf (overTheStack (picture), reddish, 30, 10).isEmpty() && areaOf (overTheStack (picture), bluish, 30, 10).isEmpty();
        })) << "the take chosen is not on top of the whole stack: " << chosen.toString() << " of " << stack.toString();
        desk.screenshot (tag + "-chosen");

        // A click where the last pass lies beneath selects the take heard on top: 0 mutes it,
        // and no other take changes. A click and key the busy window let pass are given again.
        bool muteToggled = false;
        for (int attempt = 0; attempt < 3 && ! muteToggled; ++attempt)
        {
            ASSERT_TRUE (desk.driver.clickIn (desk.main(), inLastPass)) << desk.display.describeWindows (root);
            ASSERT_TRUE (desk.keysToMain ("0"));
            muteToggled = desk.waitForUnsavedMark (20000);
        }
        if (! muteToggled)
            desk.screenshot (tag + "-after-click");
        ASSERT_TRUE (muteToggled) << app->log().getLastCharacters (3000);
        ASSERT_TRUE ((bool) agent.call ("project_save")["success"]);
        EXPECT_EQ (heard(), "") << "the click acted on a take other than the one heard";
        desk.screenshot (tag + "-all-muted");

        EXPECT_FALSE (app->process.poll()) << "the program ended\n" << app->log();
        agent.socket.close();
        app->process.kill (SIGTERM);
        EXPECT_TRUE (app->process.waitForExit (30000));
    }
}
} // namespace kavrodaw::test

// The Master strip's fader, moved with the mouse to -12 dB (the middle of its travel), is the
// master bus's level: saved with Ctrl+S, heard so in an export, and after a quit and a start
// opened and heard at that level again; File > New then starts at 0 dB. The fader used to move
// a stand-in track: the file kept 0 dB, the reopened song played at the old level, and a new
// project kept the lowered one.
namespace kavrodaw::test
{
namespace
{
    /** The RMS of a WAV's left channel from 0.1 s to 3.9 s; -1 when it cannot be read. */
    double toneRmsOf (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return -1.0;
        const auto start = (juce::int64) (0.1 * reader->sampleRate);
        const auto length = (int) (3.8 * reader->sampleRate);
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, length);
        if (! reader->read (&buffer, 0, length, start, true, true))
            return -1.0;
        return (double) buffer.getRMSLevel (0, 0, length);
    }

    /** The master bus's level as the project file stores it; NaN when it cannot be read. */
    float savedMasterLevel (const juce::File& file)
    {
        model::Project saved;
        if (! saved.load (file) || saved.getMasterBus() == nullptr)
            return std::nanf ("");
        return saved.getMasterBus()->getVolumeDb();
    }
} // namespace

TEST (KavroOnItsOwnDisplay, TheMasterFaderAtMinusTwelveDecibelsIsSavedHeardAndReopenedAndANewProjectStartsAtZero)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const auto root = desk.appData.getRoot();
    const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
    ASSERT_GT (wsPort, 0);
    ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
    ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "full")); // opening, saving and exporting files

    // A tone on one track, four seconds (eight beats at 120 BPM), well below 0 dBFS.
    const auto tone = writeTone (root.getChildFile ("audio/Tone.wav"), 4.0);
    const auto song = root.getChildFile ("songs/Master Fader.kdaw");
    ASSERT_TRUE (song.getParentDirectory().createDirectory().wasOk());
    {
        model::Project project ("Master Fader");
        auto* track = project.addTrack ("Tone", model::TrackType::audio, -1);
        model::Clip clip ("Tone", model::ClipType::audio, { 0.0, 0, 8.0, 0 });
        model::AudioClipData audio;
        audio.sourceFilePath = tone.getFullPathName();
        clip.setAudioData (audio);
        track->addClip (std::make_unique<model::Clip> (clip));
        ASSERT_TRUE (project.save (song));
    }
    const auto exports = root.getChildFile ("exports");
    ASSERT_TRUE (exports.createDirectory().wasOk());
    const auto exportTo = [&] (Agent& agent, const juce::String& name)
    {
        const auto file = exports.getChildFile (name);
        const auto answer = agent.call ("project_export_audio", "{\"path\":" + juce::JSON::toString (file.getFullPathName()) + "}");
        EXPECT_TRUE ((bool) answer["success"]) << juce::JSON::toString (answer);
        return toneRmsOf (file);
    };
    const auto quit = [&] (RunningKavro& app)
    {
        // File > Quit (Ctrl+Q): nothing is unsaved, so nothing is asked.
        ASSERT_FALSE (app.process.poll()) << "the program ended\n" << app.log();
        ASSERT_TRUE (desk.keysToMain ("ctrl+q"));
        ASSERT_TRUE (app.process.waitForExit (30000)) << "Ctrl+Q did not end the program\n" << app.log().getLastCharacters (3000);
        EXPECT_EQ (app.process.status, 0);
    };

    double dry = 0.0;
    float level = 0.0f;
    {
        auto app = desk.start ("master-fader");
        ASSERT_TRUE (app->waitForLog ("MCP Server started -- WebSocket port " + juce::String (wsPort), 60000)) << app->log();
        Agent agent;
        ASSERT_TRUE (agent.connect (wsPort, "master-fader"));
        ASSERT_TRUE ((bool) agent.load (song)["success"]) << app->log().getLastCharacters (3000);
        dry = exportTo (agent, "dry.wav");
        ASSERT_GT (dry, 0.1) << app->log().getLastCharacters (3000);

        // The master strip's fader, where it stays (the docked views make room for the voice
        // pill's strip once it shows, and the mixer moves with them): the same place twice.
        const auto window = desk.driver.contentOf (desk.main());
        ASSERT_FALSE (window.isEmpty());
        bool toggled = false;
        const auto findFader = [&]
        {
            juce::Rectangle<int> fader, lastLook;
            for (int look = 0; look < 50 && (fader.isEmpty() || fader != lastLook); ++look)
            {
                lastLook = fader;
                fader = {};
                const auto tree = parseComponentTree (agent.call ("ui/getComponentTree")["result"].toString());
                for (size_t i = 0; i < tree.size() && fader.isEmpty(); ++i)
                    if (tree[i].label == "ChannelStrip: MASTER" && tree[i].visible)
                        for (size_t j = i + 1; j < tree.size() && tree[j].depth > tree[i].depth && fader.isEmpty(); ++j)
                            if (tree[j].depth == tree[i].depth + 1 && tree[j].label == "Volume" && tree[j].visible)
                                fader = tree[j].bounds;
                if (fader.isEmpty() && ! toggled)
                    toggled = (bool) agent.call ("ui/toggleMixer")["success"]; // the mixer is not shown
                if (fader.isEmpty() || fader != lastLook)
                    std::this_thread::sleep_for (std::chrono::milliseconds (200));
            }
            return fader;
        };

        // A click at the middle of the fader's travel, where its scale puts -12 dB (the middle
        // pixel lies within a tenth of a decibel of it). A click the busy window let pass (no
        // change follows) is given again.
        bool moved = false;
        for (int attempt = 0; attempt < 4 && ! moved; ++attempt)
        {
            const auto fader = findFader();
            ASSERT_GT (fader.getHeight(), 60) << agent.call ("ui/getComponentTree")["result"].toString().substring (0, 8000) << "\n"
                                              << app->log().getLastCharacters (3000);
            ASSERT_TRUE (desk.driver.clickIn (desk.main(), window.getPosition() + juce::Point<int> (fader.getCentreX(), fader.getY() + fader.getHeight() / 2)));
            moved = desk.waitForUnsavedMark();
        }
        ASSERT_TRUE (moved) << app->log().getLastCharacters (3000);

        // Ctrl+S: the file keeps the master's level.
        // Given again while no save follows.
        const auto savesBefore = app->log().length();
        (void) desk.driver.pressUntil (desk.main(), "ctrl+s", [&] (int timeoutMs)
        { return DesktopDriver::waitUntil (timeoutMs, [&] { return app->log().substring (savesBefore).contains ("Project save OK"); }); });
        ASSERT_TRUE (app->log().substring (savesBefore).contains ("Project save OK")) << app->log().getLastCharacters (3000);
        level = savedMasterLevel (song);
        desk.screenshot ("master-fader");
        ASSERT_NEAR (level, -12.0f, 0.1f) << "the file does not keep the master fader's level\n" << app->log().getLastCharacters (3000);

        // Heard at the fader's level.
        const auto lowered = exportTo (agent, "lowered.wav");
        EXPECT_NEAR (juce::Decibels::gainToDecibels (lowered / dry), level, 0.1) << lowered << " against " << dry;
        agent.socket.close();
        quit (*app);
    }
    ASSERT_FALSE (HasFatalFailure());

    // Started again and opened on the saved song: heard at the saved level. Then File > New
    // and the tone imported into the new project: heard at 0 dB.
    {
        auto app = desk.start ("master-fader-again", false, 0); // the questions of a first start are answered
        ASSERT_TRUE (app->waitForLog ("MCP Server started -- WebSocket port " + juce::String (wsPort), 60000)) << app->log();
        Agent agent;
        ASSERT_TRUE (agent.connect (wsPort, "master-fader-again"));
        ASSERT_TRUE ((bool) agent.load (song)["success"]) << app->log().getLastCharacters (3000);
        const auto reopened = exportTo (agent, "reopened.wav");
        EXPECT_NEAR (juce::Decibels::gainToDecibels (reopened / dry), level, 0.1)
            << "the reopened song does not play at the master's level: " << reopened << " against " << dry;

        ASSERT_TRUE (desk.driver.pressUntil (desk.main(), "ctrl+n", [&] (int timeoutMs)
                                             { return desk.driver.waitForWindow ("Kavro \\[BETA\\] - Untitled$", timeoutMs).isNotEmpty(); }))
            << app->log().getLastCharacters (3000);
        ASSERT_TRUE (openImportAudioFromTheFileMenu (desk)) << app->log().getLastCharacters (3000);
        ASSERT_TRUE (typeIntoChooser (desk, "Import Audio File", tone)) << app->log().getLastCharacters (3000);
        ASSERT_TRUE (app->waitForLog ("Import audio: 1 of 1 file(s)", 30000)) << app->log().getLastCharacters (3000);
        const auto fresh = exportTo (agent, "new.wav");
        EXPECT_NEAR (juce::Decibels::gainToDecibels (fresh / dry), 0.0, 0.1) << "a new project does not play at 0 dB: " << fresh
                                                                                 << " against " << dry;
        agent.socket.close();
        EXPECT_FALSE (app->process.poll()) << "the program ended\n" << app->log();
        app->process.kill (SIGTERM);
        EXPECT_TRUE (app->process.waitForExit (30000));
    }
}
// A second `Kavro other.kdaw` while Kavro ran exited 0 and nothing opened: the framework's
// hand-over to the running instance does nothing on this system.
TEST (KavroOnItsOwnDisplay, ASecondStartHandsItsProjectToTheRunningProgram)
{
    KAVRO_NEEDS_A_DESKTOP();
    Desk desk;
    ASSERT_TRUE (desk.display.isUp());
    const auto root = desk.appData.getRoot();
    const auto songs = root.getChildFile ("songs");
    ASSERT_TRUE (songs.createDirectory().wasOk());
    for (const juce::String name : { "Song", "Other" })
    {
        model::Project p (name);
        p.addTrack (name + " Keys", model::TrackType::instrument, -1);
        ASSERT_TRUE (p.save (songs.getChildFile (name + ".kdaw")));
    }

    auto app = desk.start ("handover");
    ASSERT_TRUE (app->hasMainWindow()) << app->log();
    const auto titled = [&] (const juce::String& name) { return desk.driver.waitForWindow ("Kavro \\[BETA\\] - " + name + "$", 60000).isNotEmpty(); };

    // `Kavro <name>` typed in the songs folder, as a user starts it a second time.
    int starts = 0;
    juce::File lastErr;
    const auto startAgain = [&] (const juce::String& name)
    {
        const auto tag = "second-" + juce::String (++starts);
        lastErr = root.getChildFile (tag + ".err");
        return Child (spawnWith ({ "bash", "-c", "cd \"$1\" && exec \"$2\" --no-sentry \"$3\"", "bash",
                                   songs.getFullPathName().toStdString(), KAVRO_APP_BINARY, name.toStdString() },
                                 { ("DISPLAY=" + desk.display.name).toStdString() }, root.getChildFile (tag + ".out"), lastErr));
    };

    {
        SCOPED_TRACE ("a project that is not there: the second start says why and fails");
        auto second = startAgain ("Missing.kdaw");
        ASSERT_TRUE (second.waitForExit (90000));
        EXPECT_EQ (second.status, 1);
        EXPECT_TRUE (lastErr.loadFileAsString().contains ("could not be handed over to it: there is no project file "
                                                           + songs.getChildFile ("Missing.kdaw").getFullPathName()))
            << lastErr.loadFileAsString();
    }
    {
        SCOPED_TRACE ("nothing unsaved: the running program opens it");
        auto second = startAgain ("Song.kdaw");
        ASSERT_TRUE (second.waitForExit (90000));
        EXPECT_EQ (second.status, 0) << lastErr.loadFileAsString();
        EXPECT_TRUE (app->waitForLog ("Project open: \"Song.kdaw\"", 60000)) << app->log().getLastCharacters (3000);
        EXPECT_TRUE (titled ("Song"));
    }
    {
        SCOPED_TRACE ("unsaved changes: the running program asks first, as its own open does");
        ASSERT_TRUE (desk.newTrackUntilUnsaved());
        auto second = startAgain ("Other.kdaw");
        ASSERT_TRUE (second.waitForExit (90000));
        EXPECT_EQ (second.status, 0) << "the hand-over is taken before the question is answered\n" << lastErr.loadFileAsString();
        // The question takes the keyboard by itself; "Save", which has it, is answered with Return.
        const auto question = desk.driver.waitForWindow ("Unsaved changes", 60000);
        ASSERT_TRUE (desk.driver.waitForKeyboard (question, 60000)) << app->log().getLastCharacters (3000);
        ASSERT_TRUE (desk.answerWithKey ("Unsaved changes", "Return")) << app->log().getLastCharacters (3000);
        EXPECT_TRUE (app->waitForLog ("Project open: \"Other.kdaw\"", 60000)) << app->log().getLastCharacters (3000);
        EXPECT_TRUE (titled ("Other"));
        EXPECT_TRUE (songs.getChildFile ("Song.kdaw").loadFileAsString().contains ("Audio 2")) << "the song was saved with its new track";
    }
}

} // namespace kavrodaw::test
