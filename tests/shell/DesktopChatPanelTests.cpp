#include "DesktopDriver.h"

#include "app/AppSettings.h"
#include "support/DemoProject.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

// The chat panel in the real program on a display of its own, typed into with xdotool,
// its answers coming from a scripted backend on 127.0.0.1. The pictures go to
// $KAVRO_CHAT_SHOTS (or beside the test) for a person to look at.
namespace kavrodaw::test
{
namespace
{
    using namespace desktop;

    constexpr const char* chatReplyPath = "/inference/llm/chat";

    ScriptedResponse scriptedModelText (const juce::String& text, int delayMs = 0)
    {
        auto* block = new juce::DynamicObject();
        block->setProperty ("type", "text");
        block->setProperty ("text", text);
        auto* data = new juce::DynamicObject();
        data->setProperty ("content", juce::Array<juce::var> { juce::var (block) });
        auto* root = new juce::DynamicObject();
        root->setProperty ("data", juce::var (data));
        auto response = ScriptedResponse::json (200, juce::JSON::toString (juce::var (root), true));
        response.delayBeforeHeadersMs = delayMs;
        return response;
    }

    const char* const chatLongAnswer =
        "## A bass line for the verse\n"
        "I wrote **eight bars** on *Bass* that follow the chords of the verse. The line keeps to the root on the "
        "downbeats and walks up through the fifth and the octave before each change, so the groove stays tight with "
        "the kick while the harmony moves underneath.\n\n"
        "### What changed\n"
        "- A new MIDI clip on **Bass** from bar 1 to bar 9\n"
        "- Velocity between 90 and 110, accents on beats 1 and 3\n"
        "  - ghost notes at 60 on the off-beats\n"
        "- The clip loops with the chorus\n\n"
        "> Tip: try the `Low Cut` at 35 Hz on the bass bus to keep the mix clean.\n\n"
        "If you want it busier, ask me to *double the notes in bar 4 and bar 8*, or to move the whole line an octave "
        "down for a heavier feel. I can also add a **sidechain** from the kick so the bass ducks on every beat.\n\n"
        "### For the chorus\n"
        "The chorus lifts when the bass moves to straight eighths on the root, with a short slide into the first beat "
        "of every second bar. Keep the release short so the notes do not smear into the kick, and let the last bar "
        "of the chorus rest on a long root note to hand the energy back to the verse.\n\n"
        "1. Eighths on the root in bars 1 to 7\n"
        "2. A slide from a fourth below into bar 3 and bar 7\n"
        "3. A long note in bar 8 that rings into the turnaround\n\n"
        "Say *play it back* to hear the whole section, or ask for a **different rhythm** and I will write another take "
        "on a new clip so you can compare the two side by side before you choose.";

    const char* const chatCodeAnswer =
        "Here is the drum pattern, one step per sixteenth:\n"
        "```\n"
        "kick  | x . . . x . . . x . . . x . . . |\n"
        "snare | . . . . x . . . . . . . x . . . |\n"
        "hats  | x . x . x . x . x . x . x . x . |\n"
        "```\n"
        "1. Kick on every beat\n"
        "2. Snare on **2** and **4**\n"
        "3. Hats on the eighths\n"
        "   - open hat on the last eighth of bar 4";

    bool chatToolsPresent()
    {
        for (auto* tool : { "Xvfb", "openbox", "xdotool" })
            if (! juce::File ("/usr/bin").getChildFile (tool).existsAsFile())
                return false;
        return true;
    }

    void writeChatPanelLook (const TempAppData& appData, float scale)
    {
        const auto settings = appData.getKavroFolder().getChildFile ("settings.json");
        auto parsed = juce::JSON::parse (settings.loadFileAsString());
        if (parsed.getDynamicObject() == nullptr)
            parsed = juce::var (new juce::DynamicObject());
        parsed.getDynamicObject()->setProperty ("uiScale", scale);
        parsed.getDynamicObject()->setProperty ("themeName", "dark");
        ASSERT_TRUE (settings.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (settings.replaceWithText (juce::JSON::toString (parsed)));
    }

    /** Kavro with the demo song on a private display, its first questions answered with Escape. */
    struct ChatDesk
    {
        ChatDesk() : display (appData.getRoot(), 2600, 1500), driver (display, appData.getRoot())
        {
            shots = juce::File (juce::SystemStats::getEnvironmentVariable ("KAVRO_CHAT_SHOTS", KAVRO_TEST_OUTPUT_DIR "/chat-shots"));
            (void) shots.createDirectory();
            song = appData.getRoot().getChildFile ("Demo Song.kdaw");
            (void) makeDemoProject (nullptr, appData.getRoot().getChildFile ("demo"))->save (song);
            AppSettings::setBackendAuth ("access-1", "refresh-1", juce::Time::currentTimeMillis() + 3600000);
        }

        bool start (const juce::String& tag, float scale)
        {
            writeChatPanelLook (appData, scale);
            err = appData.getRoot().getChildFile (tag + ".err");
            ::setenv ("KAVRO_UPDATE_BASE_URL", server.getBaseUrl().toRawUTF8(), 1);
            kavro = Child (spawnWith ({ KAVRO_APP_BINARY, "--no-sentry", song.getFullPathName().toStdString() },
                                      { ("DISPLAY=" + display.name).toStdString(), "KAVRO_OPENGL=0",
                                        ("KAVRODAW_BACKEND_URL=" + server.getBaseUrl()).toStdString() },
                                      appData.getRoot().getChildFile (tag + ".out"), err));
            (void) DesktopDriver::waitUntil (90000, [this]
            {
                const auto log = err.loadFileAsString();
                return (log.contains ("Startup: splash gone") && log.contains ("Project open OK")) || kavro.poll();
            });
            if (! err.loadFileAsString().contains ("Project open OK") || ! err.loadFileAsString().contains ("Startup: splash gone"))
                return false;
            // The first start's questions are answered with Escape ("Skip", "Close"); "Skip" is
            // remembered, so a later start asks at most about the work its predecessor left unsaved.
            (void) answerStartupQuestions (display, err, appData.getRoot(), kavro,
                                           { "Plugin Scan", "What's New", "Recover unsaved work" }, 30000, starts++ == 0 ? 2 : 1);
            // The main window made active and holding the keyboard: a hidden window of the same
            // name is no window to wait on.
            mainWindow = driver.mainWindow();
            return ! kavro.poll() && driver.focus (mainWindow);
        }

        void stop()
        {
            kavro.kill (SIGTERM);
            (void) kavro.waitForExit (15000);
        }

        /** A click on the empty lanes below the tracks gives the editor the keyboard. */
        bool focusEditor()
        {
            const auto content = driver.contentOf (mainWindow);
            return ! content.isEmpty() && driver.clickIn (mainWindow, content.getTopLeft() + juce::Point<int> (width * 3 / 4, height - 60));
        }

        /** Keys and text go to the main window once it holds the keyboard (the chat's composer is in it). */
        bool keys (const juce::String& combo) { return driver.keysTo (mainWindow, combo); }

        bool type (const juce::String& text) { return driver.typeTo (mainWindow, text); }

        bool resize (int w, int h)
        {
            // The picture: the window redrawn at its new size. A window that already has it shows
            // nothing new, so the picture before counts only when the size changes.
            const auto content = driver.contentOf (mainWindow);
            const bool sameSize = content.getWidth() == w && content.getHeight() == h;
            width = w;
            height = h;
            const auto before = grab();
            const bool ok = driver.place (mainWindow, {}, w, h);
            EXPECT_TRUE (settled (sameSize ? nullptr : &before)) << w << " x " << h;
            return ok;
        }

        /** What the pictures take in: the window and its title bar. */
        juce::Rectangle<int> shotArea() const { return { 0, 0, width + 10, height + 40 }; }

        juce::Image grab() const { return display.grab (shotArea()); }

        /** Waits until the window is drawn and still (and, given `before`, shows something else). */
        bool settled (const juce::Image* before = nullptr) const { return waitForStillScreen (display, shotArea(), before); }

        /** How many lines of this start's log hold the text. */
        int linesWith (const juce::String& text) const
        {
            int lines = 0;
            for (const auto& line : juce::StringArray::fromLines (err.loadFileAsString()))
                lines += line.contains (text) ? 1 : 0;
            return lines;
        }

        /** Waits until this start's log has that many lines with the text. */
        bool waitForLines (const juce::String& text, int count)
        {
            (void) DesktopDriver::waitUntil (60000, [&] { return linesWith (text) >= count || kavro.poll(); });
            return linesWith (text) >= count;
        }

        /** Ctrl+K with the editor focused; true once the panel says it is shown (its composer then has the keyboard). */
        bool openChat()
        {
            const int shownBefore = linesWith ("AIChatPanel: shown");
            return focusEditor() && keys ("ctrl+k") && waitForLines ("AIChatPanel: shown", shownBefore + 1);
        }

        /** The answers the panel has shown in this start (a failed request's error counts). */
        int answersShown() const { return linesWith ("AIChatPanel: answer shown") + linesWith ("AIChatPanel: error shown"); }

        bool waitForAnswers (int n)
        {
            (void) DesktopDriver::waitUntil (60000, [&] { return answersShown() >= n || kavro.poll(); });
            return answersShown() >= n;
        }

        /** The window as a PNG; true when the picture was written and reads back. */
        bool shot (const juce::String& name) const { return display.savePicture (shotArea(), shots.getChildFile ("chat_" + name + ".png")); }

        int chatRequests() const
        {
            int n = 0;
            for (const auto& r : server.getRequests())
                n += r.path == chatReplyPath ? 1 : 0;
            return n;
        }

        /** Waits until the backend has had that many chat requests. */
        bool waitForChatRequests (int n)
        {
            return DesktopDriver::waitUntil (60000, [&] { return chatRequests() >= n; });
        }

        TempAppData appData;
        ScriptedHttpServer server;
        PrivateDisplay display;
        DesktopDriver driver;
        juce::String mainWindow;
        juce::File shots, song, err;
        Child kavro;
        int width = 1600, height = 1000;
        int starts = 0;
    };
} // namespace

TEST (KavroChatPanelOnItsOwnDisplay, AConversationAtTheSmallestALargeWindowAndScale150)
{
    if (! chatToolsPresent())
        GTEST_SKIP() << "Xvfb, openbox and xdotool are needed";
    juce::InterProcessLock turn ("kavroTestDesktopInstance");
    if (! turn.enter (120000))
        GTEST_SKIP() << "another desktop test kept its turn for two minutes";

    ChatDesk desk;
    ASSERT_TRUE (desk.display.isUp());
    desk.server.addRoute ("POST", chatReplyPath, scriptedModelText (chatLongAnswer, 5000));
    desk.server.addRoute ("POST", chatReplyPath, scriptedModelText (chatCodeAnswer));
    desk.server.addRoute ("POST", chatReplyPath, scriptedModelText (chatCodeAnswer));

    ASSERT_TRUE (desk.start ("scale100", 1.0f)) << desk.err.loadFileAsString() << desk.appData.getRoot().getChildFile ("scale100.out").loadFileAsString()
                                                << " exit " << desk.kavro.status;
    ASSERT_TRUE (desk.resize (1100, 640));
    const auto withoutChat = desk.grab();
    ASSERT_TRUE (desk.openChat()) << desk.err.loadFileAsString();
    EXPECT_TRUE (desk.settled (&withoutChat));
    EXPECT_TRUE (desk.shot ("1100x640_welcome"));

    // A request the model takes five seconds over: the waiting bubble, then the reveal.
    ASSERT_TRUE (desk.type ("write a bass line for the verse"));
    EXPECT_TRUE (desk.settled()); // the text is in the composer
    const auto typed = desk.grab();
    ASSERT_TRUE (desk.keys ("Return"));
    // The backend holds its answer five seconds from the request's arrival; the reveal then takes a second.
    EXPECT_TRUE (desk.waitForChatRequests (1));
    const auto arrived = juce::Time::getMillisecondCounter();
    EXPECT_EQ (desk.chatRequests(), 1);
    // The question and the waiting bubble are drawn with the composer emptied, in one paint (the
    // bubble's dots keep moving: the window is not still while it waits).
    (void) DesktopDriver::waitUntil (30000, [&] { return ! looksTheSame (typed, desk.grab()); });
    EXPECT_TRUE (desk.shot ("1100x640_waiting"));
    // The reveal's picture, for a person to look at, is taken during the reveal: 5.3 s after the
    // request came, while the program runs.
    (void) keepsFor (juce::jmax (0, (int) (arrived + 5300 - juce::Time::getMillisecondCounter())), [&] { return ! desk.kavro.poll(); });
    EXPECT_TRUE (desk.shot ("1100x640_reveal"));
    EXPECT_TRUE (desk.waitForAnswers (1)) << desk.err.loadFileAsString();
    EXPECT_TRUE (desk.settled()); // the reveal has ended
    EXPECT_TRUE (desk.shot ("1100x640_whole"));

    ASSERT_TRUE (desk.type ("show me the drum pattern"));
    ASSERT_TRUE (desk.keys ("Return"));
    EXPECT_TRUE (desk.waitForChatRequests (2));
    EXPECT_TRUE (desk.waitForAnswers (2)) << desk.err.loadFileAsString();
    EXPECT_TRUE (desk.settled());
    EXPECT_TRUE (desk.shot ("1100x640_code_and_lists"));
    EXPECT_EQ (desk.chatRequests(), 2);

    ASSERT_TRUE (desk.resize (2560, 1440));
    EXPECT_TRUE (desk.shot ("2560x1440_code_and_lists"));

    // Forty exchanges the local parser answers at once, then scrolled up.
    ASSERT_TRUE (desk.resize (1600, 1000));
    for (int i = 0; i < 40; ++i)
    {
        // The next request is typed once the last is answered: a busy panel takes none.
        const int answered = desk.answersShown();
        ASSERT_TRUE (desk.type ("set tempo to " + juce::String (90 + i)));
        ASSERT_TRUE (desk.keys ("Return"));
        EXPECT_TRUE (desk.waitForAnswers (answered + 1)) << i;
    }
    EXPECT_TRUE (desk.settled());
    EXPECT_TRUE (desk.shot ("1600x1000_forty_exchanges_end"));
    const auto end = desk.grab();
    const auto content = desk.driver.contentOf (desk.mainWindow);
    ASSERT_TRUE (desk.driver.wheel (desk.mainWindow, content.getTopLeft() + juce::Point<int> (desk.width - 220, desk.height / 2), 25));
    EXPECT_TRUE (desk.settled (&end)); // scrolled up
    EXPECT_TRUE (desk.shot ("1600x1000_forty_exchanges_scrolled_up"));
    desk.stop();

    // UI scale 150 %.
    ASSERT_TRUE (desk.start ("scale150", 1.5f)) << desk.err.loadFileAsString();
    ASSERT_TRUE (desk.resize (1600, 1000));
    ASSERT_TRUE (desk.openChat()) << desk.err.loadFileAsString();
    ASSERT_TRUE (desk.type ("show me the drum pattern"));
    ASSERT_TRUE (desk.keys ("Return"));
    EXPECT_TRUE (desk.waitForChatRequests (3));
    EXPECT_TRUE (desk.waitForAnswers (1)) << desk.err.loadFileAsString();
    EXPECT_TRUE (desk.settled());
    EXPECT_TRUE (desk.shot ("1600x1000_scale150_code_and_lists"));
    EXPECT_EQ (desk.chatRequests(), 3);
    desk.stop();
    turn.exit();
}
} // namespace kavrodaw::test
