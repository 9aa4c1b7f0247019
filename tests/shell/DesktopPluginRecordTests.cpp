#include "DesktopApp.h"
#include "DesktopDriver.h"

#include "app/AppSettings.h"
#include "mcp/McpHarness.h"
#include "model/Project.h"
#include "onboarding/UserProfileStore.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

// The real program with a song whose track plays Kavro Delay: what is changed in the delay's own
// window is the project's (the title marks it, New asks about it), and a delete of the track and
// Ctrl+Z bring back what was heard, which the save then writes.
namespace kavrodaw::test::recorddesk
{
namespace
{
    using namespace desktop;

    bool toolsPresent()
    {
        for (auto* tool : { "Xvfb", "openbox", "xdotool", "xwininfo" })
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

    /** The bounds of the first visible component of the tree (ui/getComponentTree) whose label
        is the text, in its top-level window. */
    juce::Rectangle<int> componentNamed (const juce::String& tree, const juce::String& label)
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
            if (line.trim().upToLastOccurrenceOf (" [", false, false) == label && parts[4] == "visible" && bounds.getWidth() > 40)
                return bounds;
        }
        return {};
    }

    /** Kavro Delay's feedback in percent that the song's file gives a new delay; -1 when it holds none. */
    float savedFeedback (const juce::File& song)
    {
        model::Project project;
        if (! project.load (song))
            return -1.0f;
        const auto* track = project.getTrackByName ("Echo");
        if (track == nullptr || track->getPlugins().empty())
            return -1.0f;
        plugins::PluginManager manager;
        const auto& record = *track->getPlugins().front();
        const auto description = manager.findPluginForState (record);
        plugins::PluginHost delay;
        if (! description.has_value() || ! delay.loadPlugin (manager, *description, 48000.0, 512))
            return -1.0f;
        delay.setState (record.getState());
        auto* feedback = dynamic_cast<juce::RangedAudioParameter*> (delay.getParameter ("Feedback"));
        return feedback != nullptr ? feedback->convertFrom0to1 (feedback->getValue()) : -1.0f;
    }

    /** The real program with a saved song, "song", whose one track "Echo" plays Kavro Delay at its
        own Feedback of 30 %; an agent on its MCP server has opened the song, and the mixer's slot
        has opened the delay's window (windowId; its content on the screen in content). */
    class KavroPluginRecordOnItsOwnDisplay : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (! toolsPresent())
                GTEST_SKIP() << "Xvfb, openbox, xdotool and xwininfo are needed";
            if (const auto holder = waitForNoOtherKavro (turn.held ? 120000 : 0); holder != 0)
                GTEST_SKIP() << "another Kavro (" << describeProcess (holder) << ") holds the machine's single-instance lock";

            display = std::make_unique<PrivateDisplay> (appData.getRoot());
            ASSERT_TRUE (display->isUp());
            driver = std::make_unique<DesktopDriver> (*display, folder);
            AppSettings::setBackendAuth ("access-1", "refresh-1", juce::Time::currentTimeMillis() + 3600000);
            onboarding::UserProfileStore::setStarterProjectLoaded (true);

            // The stock plug-ins' catalogue, so that the program starts without asking for a scan, and
            // the song.
            ASSERT_TRUE (song.getParentDirectory().createDirectory().wasOk());
            {
                plugins::PluginManager manager;
                manager.savePluginCache();
                std::optional<juce::PluginDescription> delay;
                for (const auto& d : manager.getAllPlugins())
                    if (d.name == "Kavro Delay")
                        delay = d;
                ASSERT_TRUE (delay.has_value());
                model::Project project ("song");
                auto* echo = project.addTrack ("Echo", model::TrackType::audio);
                auto record = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (*delay), delay->name,
                                                                    delay->pluginFormatName);
                record->setSlotIndex (0);
                echo->addPlugin (std::move (record));
                ASSERT_TRUE (project.save (song));
            }
            ASSERT_NEAR (savedFeedback (song), 30.0f, 0.01f);

            const int wsPort = freeLoopbackPort(), httpPort = freeLoopbackPort();
            ASSERT_TRUE (AppSettings::setValue ("mcpWebSocketPort", wsPort));
            ASSERT_TRUE (AppSettings::setValue ("mcpHttpPort", httpPort));
            ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "full"));
            app = std::make_unique<RunningKavro> (*display, folder, "plugin-record", server.getBaseUrl());
            ASSERT_TRUE (app->waitForMainWindow (60000)) << app->log();
            if (answerStartupQuestions (*display, app->err, folder, app->process, { "What's New" }, 30000, 1))
                (void) display->waitForActiveWindow ("Kavro [BETA]", folder);
            ASSERT_TRUE (app->waitForLog ("MCP Server started", 60000)) << app->log();

            ASSERT_TRUE (agent.connect (wsPort));
            (void) agent.call (initializeRequest (1, "plugin-record"), 1);
            ASSERT_TRUE (agent.sendText (R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
            const auto loaded = call ("project_load", "{\"path\":" + juce::JSON::toString (song.getFullPathName()) + "}");
            ASSERT_TRUE ((bool) loaded["success"]) << juce::JSON::toString (loaded);
            mainWindowId = driver->waitForWindow ("Kavro \\[BETA\\] - song$", 30000);
            ASSERT_TRUE (mainWindowId.isNotEmpty()) << app->log().getLastCharacters (2000);

            // The mixer's strip of "Echo": its first insert slot, 51 pixels down, opens the delay's window.
            const auto mainWindow = driver->contentOf (mainWindowId);
            ASSERT_FALSE (mainWindow.isEmpty());
            // The strip where it stays: the same place at two looks in a row.
            bool toggled = false;
            juce::Rectangle<int> strip, lastLook;
            (void) askUntil (30000, [&]
            {
                lastLook = std::exchange (strip, componentNamed (call ("ui/getComponentTree", "{}")["result"].toString(), "ChannelStrip: Echo"));
                if (strip.isEmpty() && ! toggled)
                    toggled = (bool) call ("ui/toggleMixer", "{}")["success"];
                return ! strip.isEmpty() && strip == lastLook;
            });
            ASSERT_FALSE (strip.isEmpty()) << "the mixer shows no strip of Echo";
            (void) driver->clickUntil ({ mainWindow.getX() + strip.getCentreX(), mainWindow.getY() + strip.getY() + 51 + 9 }, [&] (int timeoutMs)
            {
                return askUntil (timeoutMs, [&]
                {
                    if (app->log().contains ("Opened plugin editor for slot 0"))
                        windowId = driver->shownWindows ("^Kavro Delay")[0];
                    return windowId.isNotEmpty();
                });
            });
            ASSERT_TRUE (windowId.isNotEmpty()) << display->describeWindows (folder) << "\n" << app->log().getLastCharacters (3000);
            // The delay's editor is 880 x 450, below the window's 26-pixel header. Each look takes the
            // shown windows of its name afresh: the first found may be one the toolkit had mapped
            // before the window it shows.
            ASSERT_TRUE (askUntil (30000, [&]
            {
                for (const auto& id : driver->shownWindows ("^Kavro Delay"))
                {
                    content = driver->contentOf (id.trim());
                    if (content.getHeight() >= 26 + 450)
                    {
                        windowId = id.trim();
                        return true;
                    }
                }
                return false;
            }))
                << "the delay's window has no room for its editor: " << content.toString() << "\n" << display->describeWindows (folder);
        }

        void TearDown() override
        {
            agent.close();
            if (app == nullptr)
                return;
            EXPECT_FALSE (app->process.poll()) << "the program ended\n" << app->log();
            app->process.kill (SIGTERM);
            EXPECT_TRUE (app->process.waitForExit (30000));
        }

        /** An agent's tool call: its payload, or void without one. */
        juce::var call (const juce::String& tool, const juce::String& args)
        {
            ++id;
            const auto answer = agent.call (toolCall (id, tool, args), id);
            return answer["result"]["content"].isArray() ? toolPayload (answer) : juce::var();
        }

        /** Keys in the main window, once it holds the keyboard. */
        bool keysToMain (const juce::String& combo) { return driver->keysTo (mainWindowId, combo); }

        bool titleMarked (int timeoutMs) { return driver->waitForWindow ("Kavro \\[BETA\\] - song \\*$", timeoutMs).isNotEmpty(); }

        /** The title shows the song unchanged for the whole time (several of the engine's ticks). */
        bool staysSaved (int ms)
        {
            return keepsFor (ms, [&] { return driver->shownWindows ("Kavro \\[BETA\\] - song$").contains (mainWindowId); });
        }

        /** Ctrl+N in the main window: true when it asked "Unsaved changes"; Cancel keeps the song open. */
        bool newAsks() { return keysToMain ("ctrl+n") && cancelQuestion(); }

        /** True when "Unsaved changes" is asked; Escape (Cancel) once it holds the keyboard, until the question is gone. */
        bool cancelQuestion()
        {
            const auto question = driver->waitForWindow ("^Unsaved changes$", 30000);
            if (question.isNotEmpty())
            {
                (void) driver->waitForKeyboard (question, 10000);
                EXPECT_TRUE (driver->pressUntil (question, "Escape", [&] (int timeoutMs)
                                                 { return driver->waitUntilGone (question, "^Unsaved changes$", timeoutMs); }))
                    << display->describeWindows (folder);
            }
            return question.isNotEmpty();
        }

        /** Ctrl+S in the main window until the title marks the song saved. */
        bool saveWithKeys()
        {
            return driver->pressUntil (mainWindowId, "ctrl+s", [&] (int timeoutMs)
                                       { return driver->waitForWindow ("Kavro \\[BETA\\] - song$", timeoutMs) == mainWindowId; });
        }

        /** The delay's Feedback knob (its editor's second), turned up by the wheel over it as a user
            turns it, until the editor shows it turned: the plug-in has then taken the turn. A turn
            still on its way to the program has been heard by nobody, and what the test does next
            (a signal, another program's hand-over) may reach the program before it. */
        bool turnFeedback (int notches)
        {
            const auto knob = content.getTopLeft() + juce::Point<int> (221, 26 + 292);
            const auto around = juce::Rectangle<int> (100, 100).withCentre (knob).getIntersection (content);
            // The picture before is taken with the pointer already over the knob, so that a hover is not taken for the turn.
            (void) driver->windowAt (knob);
            if (! waitForStillScreen (*display, around))
                return false;
            const auto before = display->grab (around);
            return driver->wheel (windowId, knob, notches) && waitForStillScreen (*display, around, &before);
        }

        DesktopTurn turn;
        TempAppData appData;
        ScriptedHttpServer server;
        std::unique_ptr<PrivateDisplay> display;
        std::unique_ptr<DesktopDriver> driver;
        const juce::File folder = appData.getRoot();
        const juce::File song = folder.getChildFile ("songs/song.kdaw");
        std::unique_ptr<RunningKavro> app;
        WsClient agent;
        int id = 1;
        juce::String mainWindowId, windowId;
        juce::Rectangle<int> content;
    };
} // namespace

// Open a saved song whose delay is at Feedback 30 %, mixer > the delay's editor, turn Feedback
// there: the title kept no "*" and Ctrl+N made "Untitled" without a question. Then the track's
// delete and Ctrl+Z brought the delay back at 30 %, and the save wrote 30 %. The change marks
// the project, Ctrl+N asks, and the delay comes back as it was heard, which the save then writes.
TEST_F (KavroPluginRecordOnItsOwnDisplay, AnEditorsChangeIsAskedAboutAtNewAndComesBackWithItsTrackAfterDeleteAndUndo)
{
    ASSERT_TRUE (turnFeedback (8));
    const bool marked = titleMarked (30000);
    EXPECT_TRUE (marked) << "the change in the delay's window is not the project's\n" << app->log().getLastCharacters (3000);

    // Ctrl+N asks; Cancel keeps the song open, changed. (A song the title does not mark as
    // changed would be dropped without a question: the rest of the test needs it open.)
    if (marked)
    {
        EXPECT_TRUE (newAsks()) << "New dropped the change without a question\n" << display->describeWindows (folder);
        ASSERT_TRUE (titleMarked (15000)) << "the song is not open any more";
    }

    // An agent deletes the track; Ctrl+Z in the window brings it back; Ctrl+S saves the song.
    const auto deleted = call ("delete_track", R"({"track_names":["Echo"]})");
    ASSERT_TRUE ((bool) deleted["success"]) << juce::JSON::toString (deleted);
    ASSERT_TRUE (driver->waitUntilNoWindow ("^Kavro Delay", 30000)) << "the delay's window stayed on a deleted track";
    const auto hasEcho = [&] { return juce::JSON::toString (call ("get_project_info", "{}")).contains ("Echo"); };
    ASSERT_TRUE (askUntil (15000, [&] { return ! hasEcho(); }));
    bool back = false;
    for (int press = 0; press < 4 && ! back; ++press)
    {
        ASSERT_TRUE (keysToMain ("ctrl+z"));
        back = askUntil (10000, hasEcho);
    }
    ASSERT_TRUE (back) << "Ctrl+Z did not bring the track back\n" << app->log().getLastCharacters (3000);
    const auto songBefore = song.loadFileAsString();
    ASSERT_TRUE (saveWithKeys()) << app->log().getLastCharacters (3000);
    ASSERT_NE (song.loadFileAsString(), songBefore) << "nothing was saved";
    const auto feedback = savedFeedback (song);
    EXPECT_GT (std::abs (feedback - 30.0f), 1.0f) << "the save wrote the delay as it was before its window changed it: " << feedback << " %";
    EXPECT_GE (feedback, 0.0f);
}

// A program chosen in the delay's own preset box, its window left open, and Ctrl+N at once: New
// made "Untitled" without a question, the song and its program dropped. The delay tells of its
// program through its parameters, which the engine took only at its next tick (a quarter of a
// second while all is still), and the question did not wait for it. New asks; the title marks
// the song; Ctrl+S writes the program (Long wash: Feedback 80 %) and leaves the song saved, the
// window still open.
TEST_F (KavroPluginRecordOnItsOwnDisplay, AProgramChosenInTheDelaysOpenWindowIsAskedAboutAtNewAtOnceAndSaved)
{
    // The preset box: the third item of the editor's 44-pixel header, 400 pixels in. Its menu
    // opens on the program chosen (Default, the first) and is walked with the keys, which the
    // delay's window (holding the keyboard) passes to it: Long wash is seven below it. Ctrl+N goes
    // to the main window as soon as the menu has gone.
    const auto box = content.getTopLeft() + juce::Point<int> (400 + 95, 26 + 22);
    ASSERT_TRUE (driver->focus (windowId)) << display->describeWindows (folder);
    const auto menu = driver->openMenu (box);
    ASSERT_TRUE (menu.isNotEmpty()) << "the preset box opened no menu\n" << display->describeWindows (folder);
    ASSERT_TRUE (driver->hasKeyboard (windowId)) << display->describeWindows (folder);
    ASSERT_TRUE (driver->stepInMenu (menu, "Down", 7)) << display->describeWindows (folder);
    ASSERT_TRUE (driver->chooseInMenu (menu)) << display->describeWindows (folder);
    ASSERT_TRUE (keysToMain ("ctrl+n")) << display->describeWindows (folder);
    EXPECT_TRUE (cancelQuestion()) << "New dropped the program chosen without a question\n" << display->describeWindows (folder);
    ASSERT_TRUE (titleMarked (30000)) << "the program chosen in the delay's window is not the project's, or the song is not open any more\n"
                                      << app->log().getLastCharacters (3000);
    EXPECT_TRUE (driver->shownWindows ("^Kavro Delay").contains (windowId)) << "the delay's window closed";

    ASSERT_TRUE (saveWithKeys()) << app->log().getLastCharacters (3000);
    EXPECT_NEAR (savedFeedback (song), 80.0f, 0.01f) << "the save did not write the program chosen";
    EXPECT_TRUE (staysSaved (1000)) << "the song reads as changed again after its save";
}

// Feedback turned in the delay's open window, then at once a second `Kavro song.kdaw`, an agent's
// project_new and project_load, and Ctrl+O: each asks or refuses, and the song stays open. Ctrl+S with the
// window still open writes what was heard; then Ctrl+N asks nothing (the song is saved), and the
// song opened again holds the feedback turned.
TEST_F (KavroPluginRecordOnItsOwnDisplay, AnOpenWindowsChangeStopsTheHandOverAndTheAgentsAndOnceSavedIsAskedAboutNoMore)
{
    ASSERT_TRUE (turnFeedback (8));

    // `Kavro song.kdaw` typed again, at once: the running program asks first.
    const auto secondErr = folder.getChildFile ("second.err");
    {
        Child second (spawnWith ({ KAVRO_APP_BINARY, "--no-sentry", song.getFullPathName().toStdString() },
                                 { ("DISPLAY=" + display->name).toStdString() }, folder.getChildFile ("second.out"), secondErr));
        EXPECT_TRUE (cancelQuestion()) << "the hand-over dropped the change without a question\n"
                                       << display->describeWindows (folder) << "\n" << app->log().getLastCharacters (3000);
        EXPECT_TRUE (second.waitForExit (90000)) << secondErr.loadFileAsString();
    }
    ASSERT_TRUE (titleMarked (30000)) << "the song is not open, changed, any more\n" << app->log().getLastCharacters (3000);

    // The agents are refused.
    const auto made = call ("project_new", "{}");
    EXPECT_FALSE ((bool) made["success"]) << juce::JSON::toString (made);
    EXPECT_TRUE (juce::JSON::toString (made).contains ("unsaved changes")) << juce::JSON::toString (made);
    const auto loaded = call ("project_load", "{\"path\":" + juce::JSON::toString (song.getFullPathName()) + "}");
    EXPECT_FALSE ((bool) loaded["success"]) << juce::JSON::toString (loaded);
    ASSERT_TRUE (titleMarked (15000)) << "the song is not open, changed, any more";

    // Ctrl+O asks before its file chooser; Cancel keeps the song open, changed.
    ASSERT_TRUE (keysToMain ("ctrl+o"));
    EXPECT_TRUE (cancelQuestion()) << "Open asked nothing\n" << display->describeWindows (folder);
    ASSERT_TRUE (titleMarked (15000)) << "the song is not open, changed, any more";

    // Ctrl+S with the window open writes what was heard and leaves the song saved.
    ASSERT_TRUE (saveWithKeys()) << app->log().getLastCharacters (3000);
    const auto feedback = savedFeedback (song);
    EXPECT_GT (feedback, 31.0f) << "the save did not write the feedback turned";
    EXPECT_TRUE (driver->shownWindows ("^Kavro Delay").contains (windowId)) << "the delay's window closed";
    EXPECT_TRUE (staysSaved (1000)) << "the song reads as changed again after its save";

    // Ctrl+N: nothing to ask; "Untitled" is made.
    ASSERT_TRUE (keysToMain ("ctrl+n"));
    EXPECT_TRUE (driver->waitForWindow ("Kavro \\[BETA\\] - Untitled$", 30000).isNotEmpty())
        << display->describeWindows (folder) << "\n" << app->log().getLastCharacters (3000);
    EXPECT_TRUE (driver->shownWindows ("^Unsaved changes$").isEmpty()) << "New asked about a saved song";

    // An agent opens the song again: nothing to refuse.
    const auto again = call ("project_load", "{\"path\":" + juce::JSON::toString (song.getFullPathName()) + "}");
    EXPECT_TRUE ((bool) again["success"]) << juce::JSON::toString (again);
}

// Feedback turned in the delay's open window and Ctrl+Q at once: the quit
// asks; "Save" (which has the keyboard) writes what was heard, and the program ends.
TEST_F (KavroPluginRecordOnItsOwnDisplay, AQuitAtOnceAfterAnOpenWindowsChangeAsksAndItsSaveWritesWhatWasHeard)
{
    ASSERT_TRUE (turnFeedback (8));
    ASSERT_TRUE (keysToMain ("ctrl+q"));
    const auto question = driver->waitForWindow ("^Unsaved changes$", 30000);
    ASSERT_TRUE (question.isNotEmpty()) << "the quit asked nothing\n" << display->describeWindows (folder) << "\n"
                                        << app->log().getLastCharacters (3000);
    (void) driver->waitForKeyboard (question, 10000);
    // "Save", which has the keyboard: the question goes as the program ends.
    ASSERT_TRUE (driver->pressUntil (question, "Return", [&] (int timeoutMs) { return app->process.waitForExit (timeoutMs); }))
        << display->describeWindows (folder);
    ASSERT_TRUE (app->process.waitForExit (60000)) << "the program did not end after the save\n" << app->log().getLastCharacters (3000);
    app.reset();
    EXPECT_GT (savedFeedback (song), 31.0f) << "the save at the quit did not write the feedback turned";
}

// Feedback turned in the delay's open window and the program told to end at once (SIGTERM, as a
// logout ends it): it asks nothing, and the copy it keeps for the next start holds what was heard.
TEST_F (KavroPluginRecordOnItsOwnDisplay, AnEndAtOnceAfterAnOpenWindowsChangeKeepsWhatWasHeardForTheNextStart)
{
    ASSERT_TRUE (turnFeedback (8));
    app->process.kill (SIGTERM);
    ASSERT_TRUE (app->process.waitForExit (60000)) << app->log().getLastCharacters (3000);
    const auto log = app->log();
    app.reset();
    EXPECT_TRUE (log.contains ("Unsaved work kept for the next start")) << log.getLastCharacters (3000);
    const auto copy = model::Project::getAutosaveFileForProjectFile (song);
    ASSERT_TRUE (copy.existsAsFile()) << log.getLastCharacters (3000);
    EXPECT_GT (savedFeedback (copy), 31.0f) << "the copy kept for the next start holds the delay as it was before its window changed it";
    EXPECT_NEAR (savedFeedback (song), 30.0f, 0.01f) << "the song itself was written unasked";
}

// Feedback turned in the delay's open window, Ctrl+N, "Don't Save": the song is dropped as it was
// saved, and nothing of it is asked about later (an agent's project_new then goes through).
TEST_F (KavroPluginRecordOnItsOwnDisplay, DontSaveAfterAnOpenWindowsChangeDropsItAndNothingIsAskedLater)
{
    ASSERT_TRUE (turnFeedback (8));
    ASSERT_TRUE (titleMarked (30000)) << app->log().getLastCharacters (3000);
    ASSERT_TRUE (keysToMain ("ctrl+n"));
    ASSERT_TRUE (driver->answerQuestion ("^Unsaved changes$", DesktopDriver::middleAnswer)) // "Don't Save"
        << display->describeWindows (folder) << "\n" << app->log().getLastCharacters (3000);
    ASSERT_TRUE (driver->waitForWindow ("Kavro \\[BETA\\] - Untitled$", 30000).isNotEmpty()) << display->describeWindows (folder);
    EXPECT_TRUE (driver->waitUntilNoWindow ("^Kavro Delay", 30000)) << "the delay's window stayed after its song closed";
    EXPECT_NEAR (savedFeedback (song), 30.0f, 0.01f) << "Don't Save wrote the song";

    const auto made = call ("project_new", "{}");
    EXPECT_TRUE ((bool) made["success"]) << "something of the dropped song is still asked about: " << juce::JSON::toString (made);
}
} // namespace kavrodaw::test::recorddesk
