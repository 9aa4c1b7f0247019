#include "DesktopDriver.h"

#include "app/AppSettings.h"
#include "onboarding/UserProfileStore.h"
#include "support/DemoProject.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

// Onboarding in the real program on a display of its own: each step is started with
// "--onboarding-step", its song suggestions come from a scripted backend on 127.0.0.1,
// and the pictures go to $KAVRO_ONBOARDING_SHOTS (or beside the test) for a person to look at.
namespace kavrodaw::test
{
namespace onboarding_desk
{
    using namespace desktop;

    constexpr const char* chatReplyPath = "/inference/llm/chat";

    ScriptedResponse modelText (const juce::String& text)
    {
        auto* block = new juce::DynamicObject();
        block->setProperty ("type", "text");
        block->setProperty ("text", text);
        auto* data = new juce::DynamicObject();
        data->setProperty ("content", juce::Array<juce::var> { juce::var (block) });
        auto* root = new juce::DynamicObject();
        root->setProperty ("data", juce::var (data));
        return ScriptedResponse::json (200, juce::JSON::toString (juce::var (root), true));
    }

    const char* const fourSongs = R"({"songs": [
        {"title": "Midnight Drive", "artist": "Nova Lane"},
        {"title": "Glass Hearts", "artist": "The Static Bloom"},
        {"title": "Concrete Garden", "artist": "Rue Vega"},
        {"title": "Low Tide", "artist": "Marlow"}]})";

    // Where things are on the display, from the pictures of a 1600 x 1000 window at (0, 0).
    // The level rows are below the genres: the card's list is scrolled down first.
    constexpr juce::Point<int> trapChip { 983, 237 }, beginnerRowScrolled { 798, 769 }, startSession { 1097, 951 },
        chatInput { 1355, 965 }, cardMiddle { 800, 540 };

    bool toolsPresent()
    {
        for (auto* tool : { "Xvfb", "openbox", "xdotool" })
            if (! juce::File ("/usr/bin").getChildFile (tool).existsAsFile())
                return false;
        return true;
    }

    /** Kavro on a private display and home, signed in to the scripted backend. */
    struct OnboardingDesk
    {
        explicit OnboardingDesk (bool returningUser = true) : display (appData.getRoot(), 1700, 1100), driver (display, appData.getRoot())
        {
            shots = juce::File (juce::SystemStats::getEnvironmentVariable ("KAVRO_ONBOARDING_SHOTS",
                                                                           KAVRO_TEST_OUTPUT_DIR "/onboarding-shots"));
            (void) shots.createDirectory();
            AppSettings::setBackendAuth ("access-1", "refresh-1", juce::Time::currentTimeMillis() + 3600000);
            if (returningUser)
                onboarding::UserProfileStore::setStarterProjectLoaded (true);
        }

        /** Starts Kavro with the arguments; true once its main window is up, its start-up
            questions are answered and it is at (0, 0) in 1600 x 1000. */
        bool start (const juce::String& tag, const juce::StringArray& args)
        {
            err = appData.getRoot().getChildFile (tag + ".err");
            std::vector<std::string> argv { KAVRO_APP_BINARY, "--no-sentry" };
            for (const auto& a : args)
                argv.push_back (a.toStdString());
            kavro = Child (spawnWith (argv,
                                      { ("DISPLAY=" + display.name).toStdString(), "KAVRO_OPENGL=0",
                                        ("KAVRO_UPDATE_BASE_URL=" + server.getBaseUrl()).toStdString(),
                                        ("KAVRODAW_BACKEND_URL=" + server.getBaseUrl()).toStdString() },
                                      appData.getRoot().getChildFile (tag + ".out"), err));
            if (! waitForLog ("Startup: splash gone", 90000))
                return false;
            const bool first = starts++ == 0;
            (void) answerStartupQuestions (display, err, appData.getRoot(), kavro, { "Plugin Scan", "What's New", "Recover unsaved work" },
                                           first ? 30000 : 6000, first ? 2 : 1);
            mainWindow = driver.mainWindow();
            return driver.place (mainWindow, {}, 1600, 1000);
        }

        bool waitForLog (const juce::String& text, int timeoutMs = 60000)
        {
            (void) DesktopDriver::waitUntil (timeoutMs, [&] { return err.loadFileAsString().contains (text) || kavro.poll(); });
            return err.loadFileAsString().contains (text);
        }

        /** Waits until the log holds the text after the first line that holds `after` (a step's
            entry, say): what that step reached, not what an earlier one did. */
        bool waitForLogAfter (const juce::String& after, const juce::String& text, int timeoutMs = 60000)
        {
            const auto reached = [&]
            {
                const auto log = err.loadFileAsString();
                return log.contains (after) && log.fromFirstOccurrenceOf (after, false, false).contains (text);
            };
            (void) DesktopDriver::waitUntil (timeoutMs, [&] { return reached() || kavro.poll(); });
            return reached();
        }

        /** What the pictures take in. */
        static juce::Rectangle<int> shotArea() { return { 0, 0, 1610, 1040 }; }

        juce::Image grab() const { return display.grab (shotArea()); }

        /** Waits until the window is drawn and still (and, given `before`, shows something else). */
        bool settled (const juce::Image* before = nullptr) const { return waitForStillScreen (display, shotArea(), before); }

        bool shot (const juce::String& name) const
        {
            return display.savePicture (shotArea(), shots.getChildFile ("onboarding_" + name + ".png"));
        }

        int chatRequests() const
        {
            int n = 0;
            for (const auto& r : server.getRequests())
                n += r.path == chatReplyPath ? 1 : 0;
            return n;
        }

        /** Waits until the backend has had that many chat requests. */
        bool waitForChatRequests (int n, int timeoutMs = 30000) const
        {
            return DesktopDriver::waitUntil (timeoutMs, [&] { return chatRequests() >= n; });
        }

        void stop()
        {
            kavro.kill (SIGTERM);
            (void) kavro.waitForExit (15000);
        }

        TempAppData appData;
        ScriptedHttpServer server;
        PrivateDisplay display;
        DesktopDriver driver;
        juce::String mainWindow;
        juce::File shots, err;
        Child kavro;
        int starts = 0;
    };

    /** Waits for the desktop turn; empty, with the reason, when the tools are missing or
        another test kept the turn. */
    std::unique_ptr<juce::InterProcessLock> takeDesktopTurn (juce::String& why)
    {
        if (! toolsPresent())
        {
            why = "Xvfb, openbox and xdotool are needed";
            return nullptr;
        }
        auto turn = std::make_unique<juce::InterProcessLock> ("kavroTestDesktopInstance");
        if (! turn->enter (120000))
        {
            why = "another desktop test kept its turn for two minutes";
            return nullptr;
        }
        return turn;
    }

    /** The demo song saved in the desk's home, its songs scripted: the file to open. */
    juce::File demoSongWithFourSuggestions (OnboardingDesk& desk)
    {
        const auto song = desk.appData.getRoot().getChildFile ("Demo Song.kdaw");
        if (! makeDemoProject (nullptr, desk.appData.getRoot().getChildFile ("demo"))->save (song))
            ADD_FAILURE() << "the demo song was not saved";
        desk.server.addRoute ("POST", chatReplyPath, modelText (fourSongs));
        return song;
    }

/** Clicks at a point of the display (the window sits at (0, 0) in 1600 x 1000) once the main
    window holds the keyboard and is the one under the point. */
bool clickAt (OnboardingDesk& desk, int x, int y)
{
    return desk.driver.clickIn (desk.mainWindow, { x, y });
}

/** Types an answer into the chat's input and sends it, each key once the main window holds the keyboard. */
bool answerInChat (OnboardingDesk& desk, const juce::String& text)
{
    return clickAt (desk, chatInput.x, chatInput.y) && desk.driver.typeTo (desk.mainWindow, text, 20)
           && desk.driver.keysTo (desk.mainWindow, "Return");
}

TEST (KavroOnItsOwnDisplay, OnboardingStepsFromTheStartOption)
{
    juce::String why;
    auto turn = takeDesktopTurn (why);
    if (turn == nullptr)
        GTEST_SKIP() << why;

    OnboardingDesk desk;
    ASSERT_TRUE (desk.display.isUp());
    const auto song = demoSongWithFourSuggestions (desk);

    // The genre card: the calibration questions over the editor.
    ASSERT_TRUE (desk.start ("welcome", { song.getFullPathName(), "--onboarding-step", "welcome" })) << desk.err.loadFileAsString();
    ASSERT_TRUE (desk.waitForLog ("OnboardingCoordinator: entering step 1 (onboarding.creativeCalibration)"));
    EXPECT_TRUE (desk.waitForLog ("DialogHost: showing \"Dial in your first session\""));
    EXPECT_TRUE (desk.settled());
    EXPECT_TRUE (desk.shot ("1_genre_card"));
    desk.stop();

    // The songs from the scripted model, as a numbered list and as chips.
    onboarding::UserProfileStore::setMusicGenres ({ "Trap", "Phonk" });
    onboarding::UserProfileStore::setExperienceLevel (onboarding::ExperienceLevel::Beginner);
    ASSERT_TRUE (desk.start ("songs", { song.getFullPathName(), "--onboarding-step", "creative-prompt" }));
    ASSERT_TRUE (desk.waitForLog ("OnboardingCoordinator: entering step 3 (onboarding.creativePrompt)"));
    (void) desk.waitForChatRequests (1);
    EXPECT_EQ (desk.chatRequests(), 1);
    for (const auto& request : desk.server.getRequests())
    {
        if (request.path == chatReplyPath)
        {
            EXPECT_TRUE (request.getBodyAsString().contains ("Genres: Trap, Phonk\\nExperience: beginner"))
                << request.getBodyAsString().substring (0, 2000);
        }
    }
    // Beat 3 is paced by its length, then the list and the chips come.
    EXPECT_TRUE (desk.waitForLogAfter ("entering step 3", "ChatBridge: offering 5 choices")) << desk.err.loadFileAsString();
    EXPECT_TRUE (desk.settled());
    EXPECT_TRUE (desk.shot ("2_songs_and_chips"));
    desk.stop();

    // The three tours with their spotlights, and the farewell.
    const std::pair<const char*, const char*> tours[] = {
        { "transport", "TransportTutorialStep: entering core orientation" },
        { "timeline-tutorial", "TimelineTutorialStep: entering" },
        { "track-tutorial", "TrackTutorialStep: entering" },
    };
    int n = 3;
    for (const auto& [step, line] : tours)
    {
        ASSERT_TRUE (desk.start (step, { song.getFullPathName(), "--onboarding-step", step }));
        ASSERT_TRUE (desk.waitForLog (line)) << step;
        if (juce::String (step) == "track-tutorial") // its headers may come after the tour began
        {
            EXPECT_TRUE (desk.waitForLog ("Tutorial: lighting track.header.first", 9000)) << desk.err.loadFileAsString();
        }
        // The line is typed and paced; then "Next" and "Complete" show.
        EXPECT_TRUE (desk.waitForLogAfter (line, "ChatBridge: offering 2 choices (Next | Complete)")) << step;
        EXPECT_TRUE (desk.settled()) << step;
        EXPECT_TRUE (desk.shot (juce::String (n++) + "_" + step));
        desk.stop();
    }

    ASSERT_TRUE (desk.start ("completion", { song.getFullPathName(), "--onboarding-step", "completion" }));
    ASSERT_TRUE (desk.waitForLog ("CompletionStep: onboarding marked complete"));
    ASSERT_TRUE (desk.waitForLog ("OnboardingCoordinator: finished -- marking onboarding complete", 30000));
    EXPECT_TRUE (desk.settled());
    EXPECT_TRUE (desk.shot ("6_farewell"));
    desk.stop();
    EXPECT_TRUE (onboarding::UserProfileStore::isOnboardingCompleted());
}

TEST (KavroOnItsOwnDisplay, OnboardingSongsFallBackWhenTheModelFails)
{
    juce::String why;
    auto turn = takeDesktopTurn (why);
    if (turn == nullptr)
        GTEST_SKIP() << why;

    OnboardingDesk desk;
    ASSERT_TRUE (desk.display.isUp());
    desk.server.addRoute ("POST", chatReplyPath, ScriptedResponse::json (401, R"({"error": "signed out"})"));
    ASSERT_TRUE (desk.start ("fallback", { "--onboarding-step", "creative-prompt" }));
    ASSERT_TRUE (desk.waitForLog ("OnboardingCoordinator: entering step 3 (onboarding.creativePrompt)"));
    EXPECT_TRUE (desk.waitForLog ("CreativePromptStep: no songs to offer")) << desk.err.loadFileAsString();
    EXPECT_TRUE (desk.settled());
    EXPECT_TRUE (desk.shot ("7_songs_fallback"));
    desk.stop();
}

TEST (KavroOnItsOwnDisplay, TheFirstLaunchOpensTheStarterProjectAndTheSecondDoesNot)
{
    juce::String why;
    auto turn = takeDesktopTurn (why);
    if (turn == nullptr)
        GTEST_SKIP() << why;

    OnboardingDesk desk (false);
    ASSERT_TRUE (desk.display.isUp());
    ASSERT_TRUE (desk.start ("first", {})) << desk.err.loadFileAsString();
    EXPECT_TRUE (desk.err.loadFileAsString().contains ("MainEditor: first launch detected -- loading starter project"));
    EXPECT_TRUE (desk.driver.waitForWindow ("Kavro \\[BETA\\] - Starter", 30000).isNotEmpty());
    EXPECT_TRUE (desk.settled());
    EXPECT_TRUE (desk.shot ("0_first_launch_starter"));
    desk.stop();
    EXPECT_TRUE (onboarding::UserProfileStore::isStarterProjectLoaded());

    ASSERT_TRUE (desk.start ("second", {}));
    EXPECT_FALSE (desk.err.loadFileAsString().contains ("first launch detected"));
    EXPECT_TRUE (desk.driver.waitForWindow ("Kavro \\[BETA\\] - New Project", 30000).isNotEmpty());
    desk.stop();
}

TEST (KavroOnItsOwnDisplay, TheDeviceExplainerOpensTheAudioSettingsAndTurnsTheVoiceOnWhenTheyClose)
{
    juce::String why;
    auto turn = takeDesktopTurn (why);
    if (turn == nullptr)
        GTEST_SKIP() << why;

    OnboardingDesk desk;
    ASSERT_TRUE (desk.display.isUp());
    ASSERT_TRUE (desk.start ("device", { "--onboarding-step", "audio-device" })) << desk.err.loadFileAsString();
    ASSERT_TRUE (desk.waitForLog ("OnboardingCoordinator: entering step 0 (onboarding.audioDeviceSetup)"));
    ASSERT_TRUE (desk.waitForLog ("DialogHost: showing", 60000));
    EXPECT_TRUE (desk.settled());
    EXPECT_FALSE (desk.err.loadFileAsString().contains ("AudioDeviceSetupStep: missing deps"));
    EXPECT_TRUE (desk.shot ("0_device_explainer"));

    // Return on the card is "Open audio settings": the selector in its own window.
    ASSERT_TRUE (clickAt (desk, cardMiddle.x, cardMiddle.y));
    ASSERT_TRUE (desk.driver.keysTo (desk.mainWindow, "Return"));
    const auto settings = desk.driver.waitForWindow ("Audio Device Settings", 30000);
    ASSERT_TRUE (settings.isNotEmpty()) << desk.display.describeWindows (desk.appData.getRoot());
    EXPECT_TRUE (desk.settled());
    EXPECT_TRUE (desk.shot ("0_audio_settings"));

    // Closing it switches the assistant on and the genre card follows.
    ASSERT_TRUE (desk.driver.keysTo (settings, "Escape"));
    ASSERT_TRUE (desk.waitForLog ("AudioDeviceSetupStep: voice assistant enabled", 30000));
    EXPECT_TRUE (desk.waitForLog ("VoiceAssistant: enabled"));
    ASSERT_TRUE (desk.waitForLog ("OnboardingCoordinator: entering step 1 (onboarding.creativeCalibration)"));
    EXPECT_TRUE (desk.waitForLogAfter ("entering step 1", "DialogHost: showing \"Dial in your first session\""));
    EXPECT_TRUE (desk.settled());
    EXPECT_TRUE (desk.shot ("0_voice_on_genre_card"));
    desk.stop();
}

TEST (KavroOnItsOwnDisplay, OnboardingClickedThroughFromTheDeviceStepToTheFarewell)
{
    juce::String why;
    auto turn = takeDesktopTurn (why);
    if (turn == nullptr)
        GTEST_SKIP() << why;

    OnboardingDesk desk;
    ASSERT_TRUE (desk.display.isUp());
    const auto song = demoSongWithFourSuggestions (desk);
    const auto step = [&desk] (int index, const char* id)
    {
        return desk.waitForLog ("OnboardingCoordinator: entering step " + juce::String (index) + " (" + id + ")", 60000);
    };

    ASSERT_TRUE (desk.start ("through", { song.getFullPathName(), "--onboarding-step", "audio-device" })) << desk.err.loadFileAsString();
    ASSERT_TRUE (step (0, "onboarding.audioDeviceSetup"));
    ASSERT_TRUE (desk.waitForLog ("DialogHost: showing", 60000));
    EXPECT_TRUE (desk.settled());
    EXPECT_TRUE (desk.shot ("c0_explainer"));
    ASSERT_TRUE (clickAt (desk, cardMiddle.x, cardMiddle.y));
    ASSERT_TRUE (desk.driver.keysTo (desk.mainWindow, "Escape")); // "Skip for now"
    ASSERT_TRUE (step (1, "onboarding.creativeCalibration"));
    EXPECT_TRUE (desk.waitForLog ("AudioDeviceSetupStep: user skipped audio setup"));

    // The genre card comes once the assistant's lines before it are said.
    ASSERT_TRUE (desk.waitForLog ("DialogHost: showing \"Dial in your first session\"", 60000)) << desk.err.loadFileAsString();
    EXPECT_TRUE (desk.settled());
    auto before = desk.grab();
    ASSERT_TRUE (clickAt (desk, trapChip.x, trapChip.y));
    EXPECT_TRUE (desk.settled (&before)); // the chip is lit
    before = desk.grab();
    ASSERT_TRUE (desk.driver.wheel (desk.mainWindow, { 800, 600 }, 10, false));
    EXPECT_TRUE (desk.settled (&before)); // the card's list has scrolled down
    before = desk.grab();
    ASSERT_TRUE (clickAt (desk, beginnerRowScrolled.x, beginnerRowScrolled.y));
    EXPECT_TRUE (desk.settled (&before)); // the level is picked
    EXPECT_TRUE (desk.shot ("c1_genre_card_answered"));
    ASSERT_TRUE (clickAt (desk, startSession.x, startSession.y));
    ASSERT_TRUE (step (2, "onboarding.chatHandoff")) << desk.err.loadFileAsString();

    ASSERT_TRUE (step (3, "onboarding.creativePrompt"));
    (void) desk.waitForChatRequests (1);
    // The lines are paced by their length; then the list and the chips come.
    EXPECT_TRUE (desk.waitForLogAfter ("entering step 3", "ChatBridge: offering 5 choices")) << desk.err.loadFileAsString();
    EXPECT_TRUE (desk.settled());
    EXPECT_TRUE (desk.shot ("c2_songs"));
    ASSERT_TRUE (answerInChat (desk, "2. Glass Hearts"));
    ASSERT_TRUE (step (4, "onboarding.coreOrientation")) << desk.err.loadFileAsString();

    const std::pair<int, const char*> tours[] = { { 5, "onboarding.timelineTutorial" }, { 6, "onboarding.trackTutorial" } };
    EXPECT_TRUE (desk.waitForLogAfter ("entering step 4 (", "ChatBridge: offering 2 choices (Next | Complete)"));
    EXPECT_TRUE (desk.settled());
    EXPECT_TRUE (desk.shot ("c3_transport_tour"));
    ASSERT_TRUE (answerInChat (desk, "Next"));
    for (const auto& [index, id] : tours)
    {
        ASSERT_TRUE (step (index, id));
        EXPECT_TRUE (desk.waitForLogAfter ("entering step " + juce::String (index) + " (",
                                           "ChatBridge: offering 2 choices (Next | Complete)")) << id;
        EXPECT_TRUE (desk.settled()) << id;
        EXPECT_TRUE (desk.shot ("c" + juce::String (index - 1) + "_" + juce::String (id).fromFirstOccurrenceOf (".", false, false)));
        ASSERT_TRUE (answerInChat (desk, "Next"));
    }
    EXPECT_TRUE (desk.err.loadFileAsString().contains ("Tutorial: lighting track.header.first"));

    ASSERT_TRUE (step (7, "onboarding.completion"));
    ASSERT_TRUE (desk.waitForLog ("OnboardingCoordinator: finished -- marking onboarding complete", 30000));
    EXPECT_TRUE (desk.settled());
    EXPECT_TRUE (desk.shot ("c6_farewell"));
    desk.stop();

    EXPECT_TRUE (onboarding::UserProfileStore::isOnboardingCompleted());
    EXPECT_TRUE (onboarding::UserProfileStore::getMusicGenres().contains ("Trap"));
    EXPECT_EQ (onboarding::UserProfileStore::getExperienceLevel(), onboarding::ExperienceLevel::Beginner);
}
} // namespace onboarding_desk
} // namespace kavrodaw::test
