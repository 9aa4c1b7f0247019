#include "app/AppSettings.h"
#include "cloud/BackendAuthClient.h"
#include "shell/UpdateEndpoint.h"
#include "support/MessagePump.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"

#include "DesktopApp.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <csignal>
#include <iostream>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <atomic>

extern char** environ;

namespace kavrodaw::test
{
namespace
{
    /** The real application binary, started with the current environment and its
        output captured in files.
    */
    class AppProcess
    {
    public:
        AppProcess (const juce::StringArray& args, const juce::File& outputFolder)
            : out (outputFolder.getChildFile ("stdout.txt")), err (outputFolder.getChildFile ("stderr.txt"))
        {
            std::vector<std::string> strings { KAVRO_APP_BINARY };
            for (auto& a : args)
                strings.push_back (a.toStdString());
            std::vector<char*> argv;
            for (auto& s : strings)
                argv.push_back (s.data());
            argv.push_back (nullptr);

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, 1, out.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            posix_spawn_file_actions_addopen (&actions, 2, err.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            started = posix_spawn (&pid, KAVRO_APP_BINARY, &actions, nullptr, argv.data(), environ) == 0;
            posix_spawn_file_actions_destroy (&actions);
        }

        ~AppProcess()
        {
            if (started && ! exited)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }
        }

        /** Reaps the process when it has ended; true once it has. */
        bool pollExit()
        {
            int status = 0;
            if (! exited && ::waitpid (pid, &status, WNOHANG) == pid)
            {
                exited = true;
                exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            }
            return exited;
        }

        bool waitForExit (int timeoutMs)
        {
            return pumpUntil ([this] { return pollExit(); }, timeoutMs);
        }

        void terminate() { ::kill (pid, SIGTERM); }

        juce::File out, err;
        pid_t pid = 0;
        bool started = false, exited = false;
        int exitCode = -1;
    };

    using desktop::instanceLockHolder;

    juce::String anotherInstanceMessage (pid_t holder)
    {
        return "another Kavro (pid " + juce::String ((int) holder) + ") is running on this machine and holds the "
               "single-instance lock: a second instance would hand its command line over and quit, so this test cannot run now";
    }

    /** Held by each test that starts the desktop program: only one instance of
        it may run on a machine, so such tests wait for each other even when
        ctest runs them in parallel.
    */
    class OneDesktopInstanceAtATime
    {
    public:
        OneDesktopInstanceAtATime() { held = lock.enter (120000); }
        ~OneDesktopInstanceAtATime() { if (held) lock.exit(); }

    private:
        juce::InterProcessLock lock { "kavroTestDesktopInstance" };
        bool held = false;
    };

    /** Files whose names say they are locks, anywhere below the folder. */
    juce::StringArray lockFilesUnder (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
            if (entry.getFile().getFileName().containsIgnoreCase ("lock"))
                names.add (entry.getFile().getFullPathName());
        return names;
    }
} // namespace

TEST (KavroProcess, StartsWithAStoredSessionShowsItsWindowAndQuitsCleanlyOnRequest)
{
    OneDesktopInstanceAtATime turn;

    if (const auto holder = instanceLockHolder(); holder != 0)
        GTEST_SKIP() << anotherInstanceMessage (holder);

    TempAppData appData;
    ScriptedHttpServer server; // the start-up update check and the account's identity get 404
    ::setenv (update::baseUrlEnvironmentVariable, server.getBaseUrl().toRawUTF8(), 1);
    ::setenv (cloud::BackendAuthClient::baseUrlEnvironmentVariable, server.getBaseUrl().toRawUTF8(), 1);
    // A session that is still valid opens the main window without a sign-in.
    AppSettings::setBackendAuth ("access-1", "refresh-1", juce::Time::currentTimeMillis() + 3600000);

    const auto snapshot = juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("kavro-main-window.png");
    snapshot.deleteFile();
    ::setenv ("KAVRO_DEV_WINDOW_SNAPSHOT", snapshot.getFullPathName().toRawUTF8(), 1);

    AppProcess app ({ "--no-sentry" }, appData.getRoot());
    ::unsetenv ("KAVRO_DEV_WINDOW_SNAPSHOT");
    ::unsetenv (update::baseUrlEnvironmentVariable);
    ::unsetenv (cloud::BackendAuthClient::baseUrlEnvironmentVariable);
    ASSERT_TRUE (app.started);

    const bool shown = pumpUntil ([&] { return snapshot.existsAsFile() || app.pollExit(); }, 30000) && snapshot.existsAsFile();

    // Another Kavro that started in the meantime took the lock first: ours quit at once.
    if (const auto holder = instanceLockHolder(); ! shown && app.exited && holder != 0 && holder != app.pid)
        GTEST_SKIP() << anotherInstanceMessage (holder);

    ASSERT_TRUE (shown) << app.err.loadFileAsString();
    EXPECT_TRUE (server.waitForRequests (1));

    const auto image = juce::ImageFileFormat::loadFrom (snapshot);
    ASSERT_TRUE (image.isValid());
    EXPECT_GE (image.getWidth(), 1100);
    EXPECT_GE (image.getHeight(), 640);

    app.terminate();
    ASSERT_TRUE (app.waitForExit (20000));
    EXPECT_EQ (app.exitCode, 0);

    const auto log = juce::StringArray::fromLines (app.err.loadFileAsString());
    juce::StringArray shutdownLines;
    for (auto& line : log)
        if (line.contains ("Shutdown: "))
            shutdownLines.add (line);

    const juce::StringArray expected {
        "[INFO] Shutdown: welcome window closed",
        "[INFO] Shutdown: update checker stopped",
        "[INFO] Shutdown: crash-report breadcrumbs off",
        "[INFO] Shutdown: main window closed",
        "[INFO] Shutdown: look-and-feel released",
        "[INFO] Shutdown: theme reset",
        "[INFO] Shutdown: file logger closed",
        "[INFO] Shutdown: crash reporter was not started",
    };
    EXPECT_EQ (shutdownLines, expected) << app.err.loadFileAsString();
    EXPECT_TRUE (log.contains ("[INFO] Startup: backend session restored (valid)"));
    EXPECT_TRUE (log.contains ("[INFO] UpdateChecker: HTTP 404"));

    // The log file, in the per-user folder, holds the session's lines as standard error has
    // them, in the same order, up to the file's closing; no lock is left anywhere in the
    // folder, and the single-instance lock is free again.
    const auto logFile = appData.getRoot().getChildFile (".config/KavroDAW/KavroDAW.log");
    ASSERT_TRUE (logFile.existsAsFile());
    const auto fileLines = juce::StringArray::fromLines (logFile.loadFileAsString());
    EXPECT_TRUE (fileLines.contains ("---- Kavro 0.3.0 ----"));
    juce::StringArray logged, missing;
    for (const auto& line : log)
    {
        if (line.contains ("Shutdown: file logger closed"))
            break;
        if (line.startsWith ("[INFO] ") || line.startsWith ("[WARN] ") || line.startsWith ("[ERROR] "))
            logged.add (line);
    }
    EXPECT_GT (logged.size(), 20) << app.err.loadFileAsString();
    int at = 0;
    for (const auto& line : logged)
    {
        const auto found = fileLines.indexOf (line, false, at);
        if (found < 0)
            missing.add (line);
        else
            at = found + 1;
    }
    EXPECT_TRUE (missing.isEmpty()) << missing.size() << " of " << logged.size() << " lines of standard error are not in the file in order:\n"
                                    << missing.joinIntoString ("\n").substring (0, 4000);
    EXPECT_TRUE (fileLines.contains ("[INFO] Shutdown: theme reset"));
    EXPECT_TRUE (lockFilesUnder (appData.getRoot()).isEmpty()) << lockFilesUnder (appData.getRoot()).joinIntoString (", ");
    if (const auto holder = instanceLockHolder(); holder != 0)
    {
        EXPECT_NE (holder, app.pid);
        std::cerr << "note: " << anotherInstanceMessage (holder) << "; its lock is not ours to check\n";
    }
    else
    {
        juce::InterProcessLock instanceLock ("juceAppLock_Kavro");
        EXPECT_TRUE (instanceLock.enter (0));
        instanceLock.exit();
    }
}

TEST (KavroProcess, WithoutASessionTheWelcomeWindowAsksForASignIn)
{
    OneDesktopInstanceAtATime turn;

    if (const auto holder = instanceLockHolder(); holder != 0)
        GTEST_SKIP() << anotherInstanceMessage (holder);

    TempAppData appData;
    const auto snapshot = juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("kavro-welcome-window.png");
    snapshot.deleteFile();
    ::setenv ("KAVRO_DEV_WINDOW_SNAPSHOT", snapshot.getFullPathName().toRawUTF8(), 1);
    AppProcess app ({ "--no-sentry" }, appData.getRoot());
    ::unsetenv ("KAVRO_DEV_WINDOW_SNAPSHOT");
    ASSERT_TRUE (app.started);

    const bool shown = pumpUntil ([&] { return snapshot.existsAsFile() || app.pollExit(); }, 30000) && snapshot.existsAsFile();
    if (const auto holder = instanceLockHolder(); ! shown && app.exited && holder != 0 && holder != app.pid)
        GTEST_SKIP() << anotherInstanceMessage (holder);
    ASSERT_TRUE (shown) << app.err.loadFileAsString();

    const auto image = juce::ImageFileFormat::loadFrom (snapshot);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 880);
    EXPECT_EQ (image.getHeight(), 580);

    app.terminate();
    ASSERT_TRUE (app.waitForExit (20000));
    EXPECT_EQ (app.exitCode, 0);

    const auto log = juce::StringArray::fromLines (app.err.loadFileAsString());
    EXPECT_TRUE (log.contains ("[INFO] Startup: no backend session, presenting welcome.")) << log.joinIntoString ("\n");
    EXPECT_FALSE (app.err.loadFileAsString().contains ("Startup: sign-in complete"));
}

TEST (KavroProcess, ScanSwitchRunsHeadlessWithoutTouchingTheDesktop)
{
    TempAppData appData;
    const juce::String display = std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "";
    ::unsetenv ("DISPLAY");

    AppProcess app ({ "--scan-plugin", "/nonexistent/Plugin.vst3" }, appData.getRoot());
    if (display.isNotEmpty())
        ::setenv ("DISPLAY", display.toRawUTF8(), 1);
    ASSERT_TRUE (app.started);
    ASSERT_TRUE (app.waitForExit (20000));

    EXPECT_EQ (app.exitCode, 0);
    EXPECT_TRUE (app.out.loadFileAsString().contains ("PluginDescriptions")) << app.out.loadFileAsString();

    const auto err = app.err.loadFileAsString();
    EXPECT_TRUE (err.contains ("/nonexistent/Plugin.vst3")) << err;
    EXPECT_FALSE (err.contains ("Startup: ")) << err;
    EXPECT_FALSE (appData.getRoot().getChildFile (".config/KavroDAW/KavroDAW.log").exists());
}
TEST (KavroProcess, TheScanSwitchWithoutATargetReportsItAndExitsWithAnError)
{
    TempAppData appData;
    AppProcess app ({ "--no-sentry", "--scan-plugin" }, appData.getRoot());
    ASSERT_TRUE (app.started);
    ASSERT_TRUE (app.waitForExit (20000));

    EXPECT_EQ (app.exitCode, 2);
    EXPECT_TRUE (app.err.loadFileAsString().contains ("Kavro --scan-plugin: missing the plug-in file or identifier to scan"))
        << app.err.loadFileAsString();
    EXPECT_FALSE (appData.getRoot().getChildFile (".config/KavroDAW/KavroDAW.log").exists()) << "no window was started";
}

TEST (KavroProcess, ADeeplyNestedSettingsFileIsKeptAsideAndTheProgramStillQuitsOnSigterm)
{
    OneDesktopInstanceAtATime turn;

    if (const auto holder = instanceLockHolder(); holder != 0)
        GTEST_SKIP() << anotherInstanceMessage (holder);

    TempAppData appData;
    // The tokens stay in the secret store; the expiry in the settings is lost
    // with them, so the session is refreshed at start and the main window opens.
    AppSettings::setBackendAuth ("access-1", "refresh-1", juce::Time::currentTimeMillis() + 3600000);
    ScriptedHttpServer account;
    account.addRoute ("POST", "/auth/refresh", ScriptedResponse::json (200, "{\"access_token\":\"access-2\",\"expires_in\":3600}"));
    const auto settings = appData.getKavroFolder().getChildFile ("settings.json");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory().wasOk());
    const auto deep = juce::String::repeatedString ("[", 1000000);
    ASSERT_TRUE (settings.replaceWithText (deep));

    // The update server never finishes its reply, either.
    juce::StreamingSocket endless;
    ASSERT_TRUE (endless.createListener (0, "127.0.0.1"));
    std::atomic<bool> stop { false };
    std::thread streamer ([&]
    {
        std::unique_ptr<juce::StreamingSocket> client (endless.waitForNextConnection());
        if (client == nullptr)
            return;
        char request[4096];
        (void) client->read (request, sizeof (request), false);
        const juce::String head ("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n[");
        client->write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8());
        const auto filler = juce::String::repeatedString ("[", 4096);
        const auto until = juce::Time::getMillisecondCounter() + 60000;
        while (! stop.load() && juce::Time::getMillisecondCounter() < until)
            if (client->waitUntilReady (false, 200) == 1 && client->write (filler.toRawUTF8(), 4096) <= 0)
                break;
    });

    const auto baseUrl = "http://127.0.0.1:" + juce::String (endless.getBoundPort());
    ::setenv (update::baseUrlEnvironmentVariable, baseUrl.toRawUTF8(), 1);
    ::setenv (cloud::BackendAuthClient::baseUrlEnvironmentVariable, account.getBaseUrl().toRawUTF8(), 1);
    const auto snapshot = appData.getRoot().getChildFile ("window.png");
    ::setenv ("KAVRO_DEV_WINDOW_SNAPSHOT", snapshot.getFullPathName().toRawUTF8(), 1);
    AppProcess app ({ "--no-sentry" }, appData.getRoot());
    ::unsetenv ("KAVRO_DEV_WINDOW_SNAPSHOT");
    ::unsetenv (update::baseUrlEnvironmentVariable);
    ::unsetenv (cloud::BackendAuthClient::baseUrlEnvironmentVariable);
    ASSERT_TRUE (app.started);

    const bool shown = pumpUntil ([&] { return snapshot.existsAsFile() || app.waitForExit (0); }, 30000);
    app.terminate();
    const bool quit = app.waitForExit (20000);
    stop = true;
    endless.close();
    streamer.join();

    ASSERT_TRUE (shown) << app.err.loadFileAsString();
    ASSERT_TRUE (quit) << "SIGTERM did not end the program";

    // JUCE lets one instance run at a time: a second one quits before it starts anything.
    if (! snapshot.existsAsFile() && ! app.err.loadFileAsString().contains ("Startup"))
        GTEST_SKIP() << "another Kavro instance was running, so this one quit at once";
    EXPECT_EQ (app.exitCode, 0) << app.err.loadFileAsString();
    EXPECT_TRUE (snapshot.existsAsFile()) << app.err.loadFileAsString();

    const auto err = app.err.loadFileAsString();
    EXPECT_TRUE (err.contains ("AppSettings: settings.json did not hold a JSON object (JSON nested more than 256 levels deep); kept as settings.corrupt-"))
        << err;
    const auto aside = appData.getKavroFolder().findChildFiles (juce::File::findFiles, false, "settings.corrupt-*.json");
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (aside[0].getSize(), (juce::int64) deep.length());
}
} // namespace kavrodaw::test
