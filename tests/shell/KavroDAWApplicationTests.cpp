#include "ShellTestSupport.h"

#include "app/AppSettings.h"
#include "app/CrashReporter.h"
#include "app/SecretStore.h"
#include "shell/DisplayEvents.h"
#include "shell/KavroDAWApplication.h"
#include "shell/MainWindow.h"
#include "shell/UpdateChecker.h"
#include "shell/UpdateEndpoint.h"
#include "support/MessagePump.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"
#include "model/Project.h"
#include "ui/editor/MainEditor.h"
#include "ui/editor/features/DocumentCommands.h"
#include "ui/editor/features/EditorFeatures.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace
{
    /** One application object over fake neighbours, taken down properly even when a test fails. */
    class AppHarness
    {
    public:
        explicit AppHarness (const FakeNeighbours& fakes) : AppHarness (fakes.make()) {}

        explicit AppHarness (ShellNeighbours neighbours)
            : app (std::make_unique<KavroDAWApplication> (std::move (neighbours)))
        {
            app->quitHook = [this] { ++quitRequests; };
        }

        ~AppHarness()
        {
            if (! shutDown)
                app->shutdown();
            app.reset();
            Logger::setSentryBreadcrumbsEnabled (true);
            CrashReporter::close();
        }

        void shutdown()
        {
            app->shutdown();
            shutDown = true;
        }

        FakeWelcome* welcome() const { return dynamic_cast<FakeWelcome*> (app->getWelcomeWindow()); }

        std::unique_ptr<KavroDAWApplication> app;
        int quitRequests = 0;
        bool shutDown = false;
    };

    class KavroDAWApplicationTest : public ::testing::Test
    {
    protected:
        TempAppData appData;
        ScriptedHttpServer server; // answers the start-up update check with 404
        ScopedEnv baseUrl { update::baseUrlEnvironmentVariable, server.getBaseUrl().toRawUTF8() };
        LogCapture log;
        FakeNeighbours fakes;
    };
} // namespace

TEST (KavroDAWApplicationOptions, StartOptionParsersFollowTheirTables)
{
    using Args = juce::StringArray;
    LogCapture log;

    struct Case
    {
        const char* label;
        Args args;
        std::optional<int> welcomeView, onboardingStep, samplerTrack;
        std::optional<std::pair<int, int>> pianoRoll;
        const char* errorPrefix; // "" when nothing is logged
    };

    const Case cases[] = {
        { "nothing", Args(), {}, {}, {}, {}, "" },
        { "welcome view as next argument", Args ({ "--welcome-screen-debug", "waiting" }), 3, {}, {}, {}, "" },
        { "welcome view after =", Args ({ "--welcome-screen-debug= Signed-In " }), 6, {}, {}, {}, "" },
        { "welcome option as last argument", Args ({ "--welcome-screen-debug" }), {}, {}, {}, {},
          "[ERROR] --welcome-screen-debug requires a state name. Accepted: sign-in, connecting, requesting-code, "
          "waiting-for-activation, code-expired, error, signed-in-flash" },
        { "unknown welcome view", Args ({ "--welcome-screen-debug=lobby" }), {}, {}, {}, {},
          "[ERROR] --welcome-screen-debug: unknown state 'lobby'. Accepted: sign-in" },
        { "option names are case-sensitive", Args ({ "--Welcome-Screen-Debug", "waiting" }), {}, {}, {}, {}, "" },
        { "onboarding step by digits", Args ({ "--onboarding-step", "7" }), {}, 7, {}, {}, "" },
        { "onboarding step out of range", Args ({ "--onboarding-step=8" }), {}, {}, {}, {},
          "[ERROR] --onboarding-step: unknown step '8'. Accepted: 0:audio-device (onboarding.audioDeviceSetup)" },
        { "onboarding step by telemetry name", Args ({ "--onboarding-step=onboarding.coreOrientation" }), {}, 4, {}, {}, "" },
        { "onboarding step by id with underscores", Args ({ "--onboarding-step", "Timeline_Tutorial" }), {}, 5, {}, {}, "" },
        { "sampler without value", Args ({ "--open-sampler-debug", "5" }), {}, {}, 0, {}, "" },
        { "sampler value that is not a number", Args ({ "--open-sampler-debug=abc" }), {}, {}, 0, {}, "" },
        { "sampler value", Args ({ "--open-sampler-debug=3" }), {}, {}, 3, {}, "" },
        { "piano roll as next argument", Args ({ "--open-piano-roll", "2:5" }), {}, {}, {}, std::make_pair (2, 5), "" },
        { "bare piano roll as last argument", Args ({ "--open-piano-roll" }), {}, {}, {}, {}, "" },
        { "piano roll with three parts", Args ({ "--open-piano-roll=1:2:3" }), {}, {}, {}, {},
          "[ERROR] --open-piano-roll requires format <trackIndex:clipIndex>, got: 1:2:3" },
        { "piano roll with one part", Args ({ "--open-piano-roll=4" }), {}, {}, {}, {},
          "[ERROR] --open-piano-roll requires format <trackIndex:clipIndex>, got: 4" },
        { "piano roll with words", Args ({ "--open-piano-roll=abc:def" }), {}, {}, {}, {},
          "[ERROR] --open-piano-roll requires format <trackIndex:clipIndex>, got: abc:def" },
        { "piano roll with a number and a word", Args ({ "--open-piano-roll=2:x" }), {}, {}, {}, {},
          "[ERROR] --open-piano-roll requires format <trackIndex:clipIndex>, got: 2:x" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const int linesBefore = log.get().size();

        const auto view = KavroDAWApplication::readWelcomeScreenDebugFlag (c.args);
        EXPECT_EQ (view.has_value(), c.welcomeView.has_value());
        if (view && c.welcomeView)
        {
            EXPECT_EQ ((int) *view, *c.welcomeView);
        }

        EXPECT_EQ (KavroDAWApplication::readOnboardingStepFlag (c.args), c.onboardingStep);
        EXPECT_EQ (KavroDAWApplication::readSamplerDebugFlag (c.args), c.samplerTrack);
        EXPECT_EQ (KavroDAWApplication::readPianoRollFlag (c.args), c.pianoRoll);

        const int newLines = log.get().size() - linesBefore;
        if (juce::String (c.errorPrefix).isEmpty())
        {
            EXPECT_EQ (newLines, 0);
        }
        else
        {
            ASSERT_EQ (newLines, 1);
            EXPECT_TRUE (log.get()[linesBefore].startsWith (c.errorPrefix)) << log.get()[linesBefore];
        }
    }
}

TEST (KavroDAWApplicationOptions, ScanSwitchNeedsAFollowingArgumentButAlwaysAllowsASecondInstance)
{
    using Args = juce::StringArray;

    struct Case
    {
        const char* label;
        Args args;
        std::optional<juce::String> target;
        bool secondInstance;
    };

    const Case cases[] = {
        { "no arguments", Args(), {}, false },
        { "scan with a target", Args ({ "--scan-plugin", "/p/Synth.vst3" }), juce::String ("/p/Synth.vst3"), true },
        { "scan after other options", Args ({ "--no-sentry", "--scan-plugin", "x" }), juce::String ("x"), true },
        { "scan as the last argument", Args ({ "--no-sentry", "--scan-plugin" }), {}, true },
        { "scan spelled differently", Args ({ "--Scan-Plugin", "x" }), {}, false },
        { "scan with =", Args ({ "--scan-plugin=x" }), {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (KavroDAWApplication::findScanPluginTarget (c.args), c.target);
        EXPECT_EQ (KavroDAWApplication::allowsMoreThanOneInstance (c.args), c.secondInstance);
        // Only the switch without its target is the caller's mistake that stops the program.
        EXPECT_EQ (KavroDAWApplication::isScanPluginTargetMissing (c.args), c.secondInstance && ! c.target.has_value());
    }
}

TEST_F (KavroDAWApplicationTest, SignInDecisionFollowsTheRestoreResult)
{
    struct Case
    {
        const char* label;
        const char* accessToken;
        const char* refreshToken;
        int result;
        std::optional<int> viewBeforeResult; // the welcome view shown at once
        std::optional<int> viewAfter;        // the welcome view after the result
        bool mainWindow;
        const char* logLine;
    };

    const Case cases[] = {
        { "no session", "", "", 0, {}, 0, false, "[INFO] Startup: no backend session, presenting welcome." },
        { "valid session", "", "refresh", 1, 1, {}, true, "[INFO] Startup: backend session restored (valid)" },
        { "refreshed session", "access", "", 2, 1, {}, true, "[INFO] Startup: backend session restored (refreshed)" },
        { "rejected refresh token", "", "refresh", 3, 1, 0, false, "[INFO] Startup: refresh token rejected, presenting welcome." },
        { "unreachable backend", "", "refresh", 4, 1, 5, false, "[WARN] Startup: backend unreachable, presenting welcome with error." },
        { "access token without refresh token", "access", "", 0, 1, 0, false, "[INFO] Startup: no backend session, presenting welcome." },
        { "unknown result", "", "refresh", 9, 1, 1, false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        FakeNeighbours f;
        f.account->accessToken = c.accessToken;
        f.account->refreshToken = c.refreshToken;
        f.account->result = c.result;

        AppHarness h (f);
        const int linesBefore = log.get().size();
        h.app->initialiseWithArguments ({ "--no-sentry" });

        EXPECT_EQ (f.record->restoreRequests, 1);
        ASSERT_EQ (h.welcome() != nullptr, c.viewBeforeResult.has_value());
        if (c.viewBeforeResult)
        {
            EXPECT_EQ ((int) h.welcome()->view, *c.viewBeforeResult);
            EXPECT_FALSE (h.welcome()->previewMode);
        }

        pumpFor (100);

        ASSERT_EQ (h.welcome() != nullptr, c.viewAfter.has_value());
        if (c.viewAfter)
        {
            EXPECT_EQ ((int) h.welcome()->view, *c.viewAfter);
        }
        EXPECT_EQ (h.app->getMainWindow() != nullptr, c.mainWindow);

        // The sign-in decision's lines; the main window's start-up questions say their own.
        juce::StringArray startupLines;
        for (int i = linesBefore; i < log.get().size(); ++i)
            if (log.get()[i].contains ("Startup: ") && ! log.get()[i].contains ("Startup: questions answered"))
                startupLines.add (log.get()[i]);

        if (juce::String (c.logLine).isEmpty())
            EXPECT_TRUE (startupLines.isEmpty()) << startupLines.joinIntoString ("\n");
        else
            EXPECT_EQ (startupLines, juce::StringArray (c.logLine));
    }
}

TEST_F (KavroDAWApplicationTest, DeveloperStartOptionsDecideTheStartInOrder)
{
    struct Case
    {
        const char* label;
        juce::StringArray args;
        bool restoreRuns;
        bool mainWindow;
        juce::StringArray editorCalls; // the deferred requests the editor received
        const char* startupLine;
    };

    const Case cases[] = {
        { "welcome view parks without restore", { "--welcome-screen-debug", "waiting" }, false, false, {},
          "[INFO] Startup: --welcome-screen-debug active; parking on welcome view." },
        { "welcome option without value falls through to sign-in", { "--welcome-screen-debug" }, true, false, {}, "" },
        { "onboarding wins over the piano roll", { "--onboarding-step", "2", "--open-piano-roll", "1:2" }, false, true,
          { "runOnboardingNow true 2" },
          "[INFO] Startup: --onboarding-step active; launching directly into onboarding step 2" },
        { "sampler with a non-number", { "--open-sampler-debug=abc" }, false, true, { "openSamplerEditorForTrack 0" },
          "[INFO] Startup: --open-sampler-debug active; will open sampler for track 0" },
        { "piano roll", { "--open-piano-roll=3:4" }, false, true, { "openPianoRollByIndex 3 4" },
          "[INFO] Startup: --open-piano-roll active; will open piano roll for track 3 clip 4" },
        { "malformed piano roll goes on to sign-in", { "--open-piano-roll=1:2:3" }, true, false, {}, "" },
        { "scan switch without target starts normally", { "--scan-plugin" }, true, false, {}, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        FakeNeighbours f;
        f.account->result = 9; // leaves the start as it is, so only the option's effect shows
        AppHarness h (f);
        const int linesBefore = log.get().size();

        auto args = c.args;
        args.insert (0, "--no-sentry");
        h.app->initialiseWithArguments (args);
        pumpFor (100);

        EXPECT_EQ (f.record->restoreRequests, c.restoreRuns ? 1 : 0);
        EXPECT_EQ (h.app->getMainWindow() != nullptr, c.mainWindow);
        EXPECT_TRUE (f.record->scanned.isEmpty());

        juce::StringArray requests;
        for (auto& call : f.record->calls)
            if (call.startsWith ("run") || call.startsWith ("open"))
                requests.add (call);
        EXPECT_EQ (requests, c.editorCalls);

        if (c.args[0] == "--welcome-screen-debug" && c.args.size() == 2)
        {
            ASSERT_NE (h.welcome(), nullptr);
            EXPECT_EQ (h.welcome()->view, ui::welcome::WelcomeContent::WaitingForActivation);
            EXPECT_TRUE (h.welcome()->previewMode);
        }

        bool found = juce::String (c.startupLine).isEmpty();
        for (int i = linesBefore; i < log.get().size(); ++i)
            found = found || log.get()[i] == c.startupLine;
        EXPECT_TRUE (found) << c.startupLine;
    }
}

TEST_F (KavroDAWApplicationTest, DeferredRequestsRunAfterTheReleaseNotesCheckAndFailuresAreWarnings)
{
    AppHarness h (fakes);
    h.app->initialiseWithArguments ({ "--no-sentry", "--onboarding-step=chat-handoff" });

    // The window is open, its editor asked nothing yet: both requests are posted.
    ASSERT_NE (h.app->getMainWindow(), nullptr);
    EXPECT_FALSE (fakes.record->calls.contains ("releaseNotes"));

    auto* editor = dynamic_cast<FakeEditor*> (h.app->getMainWindow()->getEditor());
    ASSERT_NE (editor, nullptr);
    editor->requestAnswer = false;

    pumpFor (100);

    const auto& calls = fakes.record->calls;
    const int notes = calls.indexOf ("releaseNotes");
    const int onboarding = calls.indexOf ("runOnboardingNow true 2");
    ASSERT_GE (notes, 0);
    ASSERT_GE (onboarding, 0);
    EXPECT_LT (notes, onboarding);
    EXPECT_TRUE (log.contains ("[WARN] --onboarding-step: runOnboardingNow returned false; the requested step did not start "
                               "(chat surface or layout missing)."));
}

TEST_F (KavroDAWApplicationTest, ScanSwitchRunsOnlyTheScannerAndQuits)
{
    ScopedEnv fileSecrets ("KAVRO_SECRET_STORE", "file");
    AppSettings::setValue ("freesoundApiKey", "fs-clear-key"); // an older file's clear copy
    AppHarness h (fakes);
    h.app->initialiseWithArguments ({ "--scan-plugin", "/plugins/Thing.vst3", "--welcome-screen-debug", "waiting" });
    pumpFor (50);

    EXPECT_EQ (fakes.record->scanned, juce::StringArray ("/plugins/Thing.vst3"));
    EXPECT_EQ (h.quitRequests, 1);
    EXPECT_EQ (fakes.record->restoreRequests, 0);
    EXPECT_EQ (h.app->getMainWindow(), nullptr);
    EXPECT_EQ (h.app->getWelcomeWindow(), nullptr);
    EXPECT_FALSE (h.app->hasFileLogger());
    EXPECT_FALSE (h.app->isCrashReporterStarted());
    EXPECT_FALSE (appData.getRoot().getChildFile (".config/KavroDAW/KavroDAW.log").exists());
    EXPECT_EQ (AppSettings::getValue ("freesoundApiKey").toString(), "fs-clear-key") << "the scanner child leaves the settings alone";
    EXPECT_FALSE (SecretStore::contains ("freesoundApiKey"));

    h.shutdown();
    EXPECT_TRUE (log.withPrefix ("[INFO] Shutdown:").isEmpty());
}

// A held key's repeats come as presses alone, its release once it is let go: read as a release
// and a press apart (a busy machine does), a held Escape closed the dialog whose search it cleared.
TEST_F (KavroDAWApplicationTest, DesktopStartHasTheDisplaySendHeldKeysWithoutReleases)
{
    AppHarness h (fakes);
    h.app->initialiseWithArguments ({ "--no-sentry" });
    EXPECT_TRUE (displayevents::areHeldKeysRepeatedWithoutReleases());
    h.shutdown();
}

TEST_F (KavroDAWApplicationTest, DesktopStartMovesClearSecretsOutOfTheSettingsFile)
{
    ScopedEnv fileSecrets ("KAVRO_SECRET_STORE", "file");
    AppSettings::setValue ("freesoundApiKey", "fs-clear-key");
    AppSettings::setValue ("backendRefreshToken", "rt-clear-token");
    AppSettings::setValue ("themeName", "light");

    AppHarness h (fakes);
    h.app->initialiseWithArguments ({ "--no-sentry" });

    EXPECT_TRUE (AppSettings::getValue ("freesoundApiKey").isVoid());
    EXPECT_TRUE (AppSettings::getValue ("backendRefreshToken").isVoid());
    EXPECT_EQ (AppSettings::getValue ("themeName").toString(), "light");
    EXPECT_EQ (SecretStore::get ("freesoundApiKey"), "fs-clear-key");
    EXPECT_EQ (SecretStore::get ("backendRefreshToken"), "rt-clear-token");
    EXPECT_FALSE (AppSettings::getSettingsFile().loadFileAsString().contains ("fs-clear-key"));
    h.shutdown();
}

TEST_F (KavroDAWApplicationTest, CompletedSignInReplacesTheWelcomeWindowWithTheMainWindow)
{
    fakes.account->result = 0;
    AppHarness h (fakes);
    h.app->initialiseWithArguments ({ "--no-sentry" });
    pumpFor (100);

    ASSERT_NE (h.welcome(), nullptr);
    auto done = h.welcome()->onDone;
    done();

    EXPECT_EQ (h.app->getWelcomeWindow(), nullptr);
    ASSERT_NE (h.app->getMainWindow(), nullptr);
    EXPECT_TRUE (h.app->getMainWindow()->isVisible());
    EXPECT_TRUE (log.contains ("[INFO] Startup: sign-in complete; constructing main window."));
    ASSERT_NE (h.app->getUpdateChecker(), nullptr);

    // A second completion (the restore result and the flash both arriving)
    // finds the main window open and leaves it as it is.
    auto* first = h.app->getMainWindow();
    done();
    EXPECT_EQ (h.app->getMainWindow(), first);
    EXPECT_EQ (fakes.record->editorsDestroyed, 0);
    EXPECT_EQ (log.withPrefix ("[INFO] Startup: sign-in complete").size(), 1);
}

TEST_F (KavroDAWApplicationTest, ShutdownTakesEverythingDownInOrderWithEachStepLoggedOnce)
{
    struct Case
    {
        const char* label;
        bool noSentry;
        const char* lastLine;
    };

    const Case cases[] = {
        { "with crash reporting", false, "[INFO] Shutdown: crash reporter closed" },
        { "with --no-sentry", true, "[INFO] Shutdown: crash reporter was not started" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        FakeNeighbours f;
        f.account->result = 1;
        AppHarness h (f);
        const int linesBefore = log.get().size();

        h.app->initialiseWithArguments (c.noSentry ? juce::StringArray ("--no-sentry") : juce::StringArray());
        EXPECT_EQ (h.app->isCrashReporterStarted(), ! c.noSentry);
        EXPECT_EQ (CrashReporter::isStarted(), ! c.noSentry);
        EXPECT_EQ (Logger::areSentryBreadcrumbsEnabled(), ! c.noSentry);
        EXPECT_TRUE (h.app->hasFileLogger());

        pumpFor (100);
        ASSERT_NE (h.app->getMainWindow(), nullptr);

        h.shutdown();

        juce::StringArray order;
        for (int i = linesBefore; i < log.get().size(); ++i)
            if (log.get()[i].contains ("Shutdown: ") || log.get()[i].contains ("FakeEditor: destroyed"))
                order.add (log.get()[i]);

        const juce::StringArray expected {
            "[INFO] Shutdown: welcome window closed",
            "[INFO] Shutdown: update checker stopped",
            "[INFO] Shutdown: crash-report breadcrumbs off",
            "[INFO] FakeEditor: destroyed",
            "[INFO] Shutdown: main window closed",
            "[INFO] Shutdown: look-and-feel released",
            "[INFO] Shutdown: theme reset",
            "[INFO] Shutdown: file logger closed",
            c.lastLine,
        };
        EXPECT_EQ (order, expected);

        EXPECT_EQ (h.app->getMainWindow(), nullptr);
        EXPECT_EQ (h.app->getUpdateChecker(), nullptr);
        EXPECT_FALSE (h.app->hasFileLogger());
        EXPECT_FALSE (CrashReporter::isStarted());
        EXPECT_FALSE (Logger::areSentryBreadcrumbsEnabled());
        EXPECT_EQ (juce::Logger::getCurrentLogger(), nullptr);

        // The framework's log file got its welcome line.
        const auto logFile = appData.getRoot().getChildFile (".config/KavroDAW/KavroDAW.log");
        EXPECT_TRUE (logFile.loadFileAsString().contains ("---- Kavro 0.3.0 ----"));
    }
}

TEST_F (KavroDAWApplicationTest, QuitRequestAsksTheEditorAndCancelKeepsRunning)
{
    struct Case
    {
        const char* label;
        bool withWindow;
        bool editorAnswer;
        int quits;
    };

    const Case cases[] = {
        { "no window quits at once", false, true, 1 },
        { "editor allows", true, true, 1 },
        { "editor cancelled", true, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        FakeNeighbours f;
        *f.editorQuitAnswer = c.editorAnswer;
        f.account->result = c.withWindow ? 1 : 9;
        AppHarness h (f);
        h.app->initialiseWithArguments ({ "--no-sentry" });
        pumpFor (100);
        ASSERT_EQ (h.app->getMainWindow() != nullptr, c.withWindow);

        h.app->systemRequestedQuit();
        EXPECT_EQ (h.quitRequests, c.quits);
    }
}
// A second start handed its command line to the running program through the framework,
// which does nothing with it here: the file it named never opened.
TEST_F (KavroDAWApplicationTest, AHandedOverProjectOpensThroughTheEditorOnceTheAnswerHasGone)
{
    const auto songs = appData.getRoot().getChildFile ("songs");
    ASSERT_TRUE (songs.createDirectory().wasOk());
    const auto other = songs.getChildFile ("Other.kdaw");
    ASSERT_TRUE (other.replaceWithText ("<project/>"));
    const auto openedOther = "openProjectFile " + other.getFullPathName();
    const InstanceHandOver::Request byName { songs, { "--no-sentry", "Other.kdaw" } }; // as typed in that folder

    {
        SCOPED_TRACE ("with the main window: the editor opens it after the answer");
        FakeNeighbours f;
        f.account->result = 1;
        AppHarness h (f);
        h.app->initialiseWithArguments ({ "--no-sentry" });
        pumpFor (100);
        ASSERT_NE (h.app->getMainWindow(), nullptr);

        const auto answer = h.app->takeHandedOverCommandLine (byName);
        EXPECT_TRUE (answer.accepted);
        EXPECT_EQ (answer.text, "it was asked to open " + other.getFullPathName()
                                    + "; it asks about unsaved changes first and says in its window whether the project opened");
        EXPECT_FALSE (f.record->calls.contains (openedOther)) << "the open, which may ask a question, waits for the answer to go";
        EXPECT_TRUE (pumpUntil ([&] { return f.record->calls.contains (openedOther); }));
        EXPECT_TRUE (log.contains ("[INFO] Hand-over: a later start opens " + other.getFullPathName()));

        const auto gone = h.app->takeHandedOverCommandLine ({ songs, { "Gone.kdaw" } });
        EXPECT_FALSE (gone.accepted);
        EXPECT_EQ (gone.text, "there is no project file " + songs.getChildFile ("Gone.kdaw").getFullPathName());

        // A dialog that is open (a Save As chooser) keeps its project: the open is refused, not run under it.
        {
            juce::Component dialog;
            dialog.setSize (10, 10);
            dialog.addToDesktop (0);
            dialog.enterModalState (false);
            const auto underADialog = h.app->takeHandedOverCommandLine (byName);
            EXPECT_FALSE (underADialog.accepted);
            EXPECT_EQ (underADialog.text, "the running Kavro has a dialog open; answer or close it there, then start again with the project");
            // The log says so too: it said that the project opened, then refused it.
            const auto logged = [&] (const juce::String& start)
            {
                int lines = 0;
                for (const auto& line : log.get())
                    lines += line.startsWith (start) ? 1 : 0;
                return lines;
            };
            EXPECT_EQ (logged ("[INFO] Hand-over: a later start was refused: the running Kavro has a dialog open"), 1);
            EXPECT_EQ (logged ("[INFO] Hand-over: a later start opens"), 1) << "the open that went ahead, before the dialog";
            dialog.exitModalState (0); // the count of opens below finds no second one
        }

        // A file that is there but is no project opens nothing, and the later start hears so.
        ASSERT_TRUE (songs.getChildFile ("Mix.wav").replaceWithText ("RIFF"));
        const auto notAProject = h.app->takeHandedOverCommandLine ({ songs, { "--no-sentry", "Mix.wav" } });
        EXPECT_FALSE (notAProject.accepted);
        EXPECT_EQ (notAProject.text, songs.getChildFile ("Mix.wav").getFullPathName()
                                         + " is not a Kavro project (a .kdaw file); nothing was opened");

        const auto front = h.app->takeHandedOverCommandLine ({ songs, { "--no-sentry" } });
        EXPECT_TRUE (front.accepted);
        EXPECT_EQ (front.text, "its window was brought to the front");
        pumpFor (50);
        int opens = 0;
        for (const auto& call : f.record->calls)
            opens += call.startsWith ("openProjectFile") ? 1 : 0;
        EXPECT_EQ (opens, 1);

        h.shutdown();
        const auto closing = h.app->takeHandedOverCommandLine (byName);
        EXPECT_FALSE (closing.accepted);
        EXPECT_EQ (closing.text, "Kavro is closing");
    }
    {
        SCOPED_TRACE ("while signing in: it opens with the main window");
        FakeNeighbours f;
        f.account->result = 0;
        AppHarness h (f);
        h.app->initialiseWithArguments ({ "--no-sentry" });
        pumpFor (100);
        ASSERT_NE (h.welcome(), nullptr);

        const auto answer = h.app->takeHandedOverCommandLine (byName);
        EXPECT_TRUE (answer.accepted);
        EXPECT_EQ (answer.text, "it was asked to open " + other.getFullPathName()
                                    + " once its main window is open, and says there whether the project opened");
        pumpFor (50);
        EXPECT_FALSE (f.record->calls.contains (openedOther));

        auto done = h.welcome()->onDone;
        done();
        EXPECT_TRUE (pumpUntil ([&] { return f.record->calls.contains (openedOther); }));
    }
}

// A second start made while the running program read a song was refused as though a dialog were
// open: the notice in front of the song being read holds the modal state, but asks nothing. The
// later start now hears which song is being opened and to start again once it is in place, and
// the notice says so; the song being read is the one that comes.
TEST_F (KavroDAWApplicationTest, AProjectHandedOverWhileASongIsReadIsToldWhatItWaitsFor)
{
    const auto songs = appData.getRoot().getChildFile ("songs");
    ASSERT_TRUE (songs.createDirectory().wasOk());
    const auto writeSong = [&] (const juce::String& name, int tracks)
    {
        model::Project p (name);
        for (int i = 0; i < tracks; ++i)
            p.addTrack ("Track " + juce::String (i + 1), model::TrackType::instrument, -1);
        const auto file = songs.getChildFile (name + ".kdaw");
        EXPECT_TRUE (p.save (file));
        return file;
    };
    const auto big = writeSong ("Big", 40);
    const auto other = writeSong ("Other", 2);

    FakeNeighbours f;
    f.account->result = 1;
    auto n = f.make();
    n.createEditor = [] { return std::make_unique<ui::MainEditor> (ui::MainEditor::Services {}); };
    AppHarness h (std::move (n));
    h.app->initialiseWithArguments ({ "--no-sentry" });
    pumpFor (100);
    ASSERT_NE (h.app->getMainWindow(), nullptr);
    auto* editor = dynamic_cast<ui::MainEditor*> (h.app->getMainWindow()->getEditor());
    ASSERT_NE (editor, nullptr);
    auto& documents = editor->getSession().getDocuments();

    struct
    {
        bool turned = false, opening = false;
        InstanceHandOver::Answer answer;
        juce::String noticeText;
    } meanwhile;
    bool returned = false;
    juce::MessageManager::callAsync ([&]
    {
        if (returned)
            return;
        meanwhile.turned = true;
        meanwhile.opening = documents.isOpening();
        meanwhile.answer = h.app->takeHandedOverCommandLine ({ songs, { "--no-sentry", "Other.kdaw" } });
        for (auto* child : editor->getChildren())
            if (child->getName() == "Opening notice")
                meanwhile.noticeText = child->getTitle();
    });
    editor->getFeatures().documents().performOpenFile (big, false);
    returned = true;

    ASSERT_TRUE (meanwhile.turned);
    EXPECT_TRUE (meanwhile.opening);
    EXPECT_FALSE (meanwhile.answer.accepted);
    EXPECT_EQ (meanwhile.answer.text, "Kavro is opening \"Big\"; start again with the project once it is in place");
    EXPECT_EQ (meanwhile.noticeText, juce::String::fromUTF8 ("Opening Big\u2026\n\nUntil \"Big\" is in place, keys and clicks are not taken "
                                                             "and no other song can be opened.\nA song handed over by another start was "
                                                             "not opened: start it again once \"Big\" is in place."));
    EXPECT_TRUE (log.contains ("[INFO] Hand-over: a later start was refused: Kavro is opening \"Big\"; start again with the project once it is in place"));
    pumpFor (50);
    EXPECT_EQ (editor->getProject().getName(), "Big");
    EXPECT_EQ (editor->getProject().getNumTracks(), 40);
}

} // namespace kavrodaw::test
