#include "ShellTestSupport.h"

#include "app/AppSettings.h"
#include "shell/UpdateChecker.h"
#include "shell/UpdateEndpoint.h"
#include "support/MessagePump.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace
{
    const juce::String sha = juce::String::repeatedString ("0123456789abcdef", 4);

    juce::String manifest (const juce::String& version, const juce::String& linuxEntry)
    {
        return "{\"version\":\"" + version + "\",\"releaseDate\":\"2026-01-02\",\"releaseNotes\":\"Faster.\","
               "\"platforms\":{\"macos\":{\"url\":\"https://x/K.pkg\"}" + (linuxEntry.isEmpty() ? "" : ",\"linux\":" + linuxEntry) + "}}";
    }

    juce::String linuxEntry() { return "{\"url\":\"https://dl/Kavro-0.4.0.tar.gz\",\"sha256\":\"" + sha + "\",\"size\":1234}"; }

    /** What one checker reported. */
    struct Reports
    {
        int available = 0, upToDate = 0, failed = 0;
        UpdateInfo info;
        int total() const { return available + upToDate + failed; }
    };

    void wire (UpdateChecker& checker, Reports& r)
    {
        checker.onUpdateAvailable = [&r] (UpdateInfo i) { ++r.available; r.info = i; };
        checker.onUpToDate = [&r] { ++r.upToDate; };
        checker.onCheckFailed = [&r] { ++r.failed; };
    }

    class UpdateCheckerTest : public ::testing::Test
    {
    protected:
        TempAppData appData;
        ScriptedHttpServer server;
        ScopedEnv baseUrl { update::baseUrlEnvironmentVariable, server.getBaseUrl().toRawUTF8() };
        LogCapture log;
    };
} // namespace

TEST (UpdateCheckerVersions, IsNewerComparesDottedNumbers)
{
    struct Case
    {
        const char* candidate;
        const char* current;
        bool newer;
    };

    const Case cases[] = {
        { "0.3.1", "0.3.0", true },   { "0.3", "0.3.0", false },     { "0.10.0", "0.9.9", true },
        { "1.0.0-beta", "0.9", true }, { "0.3.0", "0.3.0", false },  { "0.2.9", "0.3.0", false },
        { "", "", false },             { "abc", "0.0.1", false },    { "1..2", "1.0.1", true },
        { "9/../x", "0.3.0", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.candidate) + " vs " + c.current);
        EXPECT_EQ (UpdateChecker::isNewer (c.candidate, c.current), c.newer);
    }
}

TEST (UpdateCheckerVersions, OnlyDottedNumbersMayNameAFile)
{
    struct Case
    {
        const char* version;
        bool accepted;
    };

    const Case cases[] = {
        { "1", true }, { "0.3.1", true }, { "10.20.30.40", true }, { "1.2.3.4.5", false }, { "", false },
        { "1..2", false }, { "1.2.", false }, { "9/../x", false }, { "1.0.0-beta", false }, { " 1.0", false },
        { "1.0\\..", false }, { "1234567890", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version);
        EXPECT_EQ (update::isDottedVersion (c.version), c.accepted);
    }

    EXPECT_EQ (update::packageFileName ("0.4.0", "https://h/p/Kavro-0.4.0-linux.TAR.GZ?x=1"), "Kavro-0.4.0.tar.gz");
    EXPECT_EQ (update::packageFileName ("0.4.0", "https://h/a/../../evil.sh"), "Kavro-0.4.0.pkg");
}

TEST_F (UpdateCheckerTest, EachServerAnswerEndsInItsOutcome)
{
    struct Case
    {
        const char* label;
        ScriptedResponse response;
        UpdateChecker::Outcome expected;
        const char* logLine; // "" when nothing is logged
    };

    using O = UpdateChecker::Outcome;
    const Case cases[] = {
        { "newer", ScriptedResponse::json (200, manifest ("0.4.0", linuxEntry())), O::available, "" },
        { "same", ScriptedResponse::json (200, manifest ("0.3.0", linuxEntry())), O::upToDate, "" },
        { "older", ScriptedResponse::json (200, manifest ("0.2.9", linuxEntry())), O::upToDate, "" },
        { "malformed JSON", ScriptedResponse::json (200, "{\"version\": \"0.4.0\","), O::failed,
          "[ERROR] UpdateChecker: invalid JSON response" },
        { "JSON that is not an object", ScriptedResponse::json (200, "[1,2]"), O::failed,
          "[ERROR] UpdateChecker: invalid JSON response" },
        { "not found", ScriptedResponse::text (404, "no"), O::failed, "[INFO] UpdateChecker: HTTP 404" },
        { "not modified", ScriptedResponse::text (304, ""), O::failed, "[INFO] UpdateChecker: HTTP 304" },
        { "slow body", ScriptedResponse::slow (200, manifest ("0.4.0", linuxEntry()), 16, 20), O::available, "" },
        { "truncated body", ScriptedResponse::truncated (200, manifest ("0.4.0", linuxEntry()), 40), O::failed,
          "[ERROR] UpdateChecker: invalid JSON response" },
        { "empty version", ScriptedResponse::json (200, manifest ("", linuxEntry())), O::failed,
          "[ERROR] UpdateChecker: empty version in manifest" },
        { "only a macOS entry", ScriptedResponse::json (200, manifest ("0.4.0", "")), O::failed, "" },
        { "no url", ScriptedResponse::json (200, manifest ("0.4.0", "{\"sha256\":\"" + sha + "\"}")), O::failed, "" },
        { "missing checksum", ScriptedResponse::json (200, manifest ("0.4.0", "{\"url\":\"https://dl/K.tar.gz\",\"size\":3}")),
          O::failed, "[ERROR] UpdateChecker: manifest gives no valid sha256 for the package; update refused" },
        { "version with a path in it", ScriptedResponse::json (200, manifest ("9/../../tmp/x", linuxEntry())), O::failed,
          "[ERROR] UpdateChecker: refusing a manifest version that is not dotted numbers" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ScriptedHttpServer caseServer;
        ScopedEnv caseUrl (update::baseUrlEnvironmentVariable, caseServer.getBaseUrl().toRawUTF8());
        caseServer.addRoute ("GET", "/api/updates/latest", c.response);
        const int linesBefore = log.get().size();

        Reports reports;
        {
            UpdateChecker checker;
            wire (checker, reports);
            checker.checkNow();
            ASSERT_TRUE (pumpUntil ([&] { return reports.total() > 0; }));
            pumpFor (50);
        }

        EXPECT_EQ (reports.total(), 1);
        EXPECT_EQ (reports.available, c.expected == O::available ? 1 : 0);
        EXPECT_EQ (reports.upToDate, c.expected == O::upToDate ? 1 : 0);
        EXPECT_EQ (reports.failed, c.expected == O::failed ? 1 : 0);

        juce::StringArray lines;
        for (int i = linesBefore; i < log.get().size(); ++i)
            lines.add (log.get()[i]);
        EXPECT_EQ (lines.joinIntoString ("\n"), juce::String (c.logLine));

        if (c.expected == O::available)
        {
            UpdateInfo expected;
            expected.version = "0.4.0";
            expected.releaseDate = "2026-01-02";
            expected.releaseNotes = "Faster.";
            expected.url = "https://dl/Kavro-0.4.0.tar.gz";
            expected.sha256 = sha;
            expected.size = 1234;
            EXPECT_EQ (reports.info, expected);
        }

        const auto requests = caseServer.getRequests();
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_EQ (requests[0].path, "/api/updates/latest");
        EXPECT_EQ (requests[0].query, "platform=linux&current=0.3.0");
        EXPECT_EQ (requests[0].headers["user-agent"], "Kavro/0.3.0 (update-check)");
        EXPECT_EQ (requests[0].headers["accept"], "application/json");
    }
}

TEST_F (UpdateCheckerTest, NoServerMeansFailureWithStatusZero)
{
    ScopedEnv nowhere (update::baseUrlEnvironmentVariable, "http://127.0.0.1:1");
    Reports reports;
    UpdateChecker checker;
    wire (checker, reports);
    checker.checkNow();
    ASSERT_TRUE (pumpUntil ([&] { return reports.total() > 0; }, 20000));
    EXPECT_EQ (reports.failed, 1);
    EXPECT_TRUE (log.contains ("[INFO] UpdateChecker: HTTP 0"));
}

TEST_F (UpdateCheckerTest, SecondCheckWhileRunningMakesNoSecondRequest)
{
    server.addRoute ("GET", "/api/updates/latest", ScriptedResponse::slow (200, manifest ("0.4.0", linuxEntry()), 32, 30));

    Reports reports;
    UpdateChecker checker;
    wire (checker, reports);
    checker.checkNow();
    checker.checkNow();
    ASSERT_TRUE (pumpUntil ([&] { return reports.total() > 0; }));
    pumpFor (100);

    EXPECT_EQ (server.getRequestCount(), 1);
    EXPECT_EQ (reports.available, 1);

    // Once idle, the next check is a new request using the callbacks set now.
    int upToDateNow = 0;
    checker.onUpdateAvailable = [&] (UpdateInfo) { ++upToDateNow; };
    checker.checkNow();
    ASSERT_TRUE (pumpUntil ([&] { return upToDateNow > 0; }));
    EXPECT_EQ (server.getRequestCount(), 2);
}

TEST_F (UpdateCheckerTest, WithoutCallbacksNothingIsReported)
{
    server.addRoute ("GET", "/api/updates/latest", ScriptedResponse::json (200, manifest ("0.3.0", linuxEntry())));
    Reports reports;
    {
        UpdateChecker checker;
        checker.onUpdateAvailable = [&] (UpdateInfo) { ++reports.available; }; // the start-up checker's only callback
        checker.checkNow();
        ASSERT_TRUE (server.waitForRequests (1));
        pumpFor (200);
    }
    EXPECT_EQ (reports.total(), 0);
    EXPECT_TRUE (log.get().isEmpty());
}

TEST_F (UpdateCheckerTest, DestroyingTheCheckerStopsAStalledRequestWithoutReporting)
{
    struct Case
    {
        const char* label;
        ScriptedResponse response;
    };

    auto stalledHeaders = ScriptedResponse::json (200, manifest ("0.4.0", linuxEntry()));
    stalledHeaders.delayBeforeHeadersMs = 60000;

    const Case cases[] = {
        { "server never answers", stalledHeaders },
        { "body trickles in", ScriptedResponse::slow (200, manifest ("0.4.0", linuxEntry()), 4, 2000) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ScriptedHttpServer caseServer;
        ScopedEnv caseUrl (update::baseUrlEnvironmentVariable, caseServer.getBaseUrl().toRawUTF8());
        caseServer.addRoute ("GET", "/api/updates/latest", c.response);

        Reports reports;
        const auto started = juce::Time::getMillisecondCounter();
        {
            UpdateChecker checker;
            wire (checker, reports);
            checker.checkNow();
            ASSERT_TRUE (caseServer.waitForRequests (1));
        }
        // Joined by cancelling, not by waiting out the 15 s connection time-out.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 10000u);

        pumpFor (100);
        EXPECT_EQ (reports.total(), 0);
    }
}

TEST_F (UpdateCheckerTest, BaseAddressComesFromTheSettingWhenTheEnvironmentHasNone)
{
    ScopedEnv noEnvironment (update::baseUrlEnvironmentVariable, nullptr);
    AppSettings::setValue (update::ids::updateBaseUrl, server.getBaseUrl() + "/");
    server.addRoute ("GET", "/api/updates/latest", ScriptedResponse::json (200, manifest ("0.3.0", linuxEntry())));

    EXPECT_EQ (update::getManifestUrl(), server.getBaseUrl() + "/api/updates/latest?platform=linux&current=0.3.0");

    Reports reports;
    UpdateChecker checker;
    wire (checker, reports);
    checker.checkNow();
    ASSERT_TRUE (pumpUntil ([&] { return reports.total() > 0; }));
    EXPECT_EQ (reports.upToDate, 1);
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
namespace
{
    /** A server on 127.0.0.1 whose replies never end: after the headers it
        sends text until the client goes away, or until its own bounds (time
        and bytes) stop it. It counts what it sent.
    */
    class EndlessReplyServer final : private juce::Thread
    {
    public:
        EndlessReplyServer() : juce::Thread ("EndlessReplyServer")
        {
            listener.createListener (0, "127.0.0.1");
            startThread();
        }

        ~EndlessReplyServer() override
        {
            signalThreadShouldExit();
            listener.close();
            stopThread (10000);
        }

        juce::String getBaseUrl() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()); }
        juce::int64 getBytesSent() const { return bytesSent.load(); }
        bool hasClientGone() const { return clientGone.load(); }

    private:
        void run() override
        {
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr || threadShouldExit())
                return;

            char request[4096];
            (void) client->read (request, sizeof (request), false);

            const juce::String headers ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
            client->write (headers.toRawUTF8(), (int) headers.getNumBytesAsUTF8());

            // Bounded so that the server always stops by itself.
            const auto chunk = "{\"releaseNotes\":\"" + juce::String::repeatedString ("x", 8000);
            const auto until = juce::Time::getMillisecondCounter() + 60000;
            while (! threadShouldExit() && juce::Time::getMillisecondCounter() < until && bytesSent.load() < ((juce::int64) 256 << 20))
            {
                if (client->waitUntilReady (false, 1000) != 1)
                    continue;
                const auto n = client->write (chunk.toRawUTF8(), (int) chunk.getNumBytesAsUTF8());
                if (n <= 0)
                {
                    clientGone = true;
                    break;
                }
                bytesSent += n;
            }
        }

        juce::StreamingSocket listener;
        std::atomic<juce::int64> bytesSent { 0 };
        std::atomic<bool> clientGone { false };
    };

    Reports runOneCheck (const juce::String& baseUrl, int timeoutMs = 20000)
    {
        ScopedEnv url (update::baseUrlEnvironmentVariable, baseUrl.toRawUTF8());
        Reports reports;
        UpdateChecker checker;
        wire (checker, reports);
        checker.checkNow();
        EXPECT_TRUE (pumpUntil ([&] { return reports.total() > 0; }, timeoutMs));
        pumpFor (50);
        return reports;
    }
} // namespace

TEST_F (UpdateCheckerTest, HostileRepliesEndInAClearFailureOrCappedNotes)
{
    // Deep enough to overflow a recursive parser's stack many times over.
    {
        ScriptedHttpServer deep;
        deep.addRoute ("GET", "/api/updates/latest", ScriptedResponse::json (200, juce::String::repeatedString ("[", 400000)));
        const auto reports = runOneCheck (deep.getBaseUrl());
        EXPECT_EQ (reports.failed, 1);
        EXPECT_TRUE (log.contains ("[ERROR] UpdateChecker: invalid JSON response"));
    }

    // 8 MB of release notes: more than any manifest, so the reply is cut off and the check fails.
    {
        ScriptedHttpServer huge;
        const auto notes = juce::String::repeatedString ("Fixed. ", 8 * 1024 * 1024 / 7);
        huge.addRoute ("GET", "/api/updates/latest",
                       ScriptedResponse::json (200, manifest ("0.4.0", linuxEntry()).replace ("Faster.", notes)));
        const auto reports = runOneCheck (huge.getBaseUrl());
        EXPECT_EQ (reports.failed, 1);
        EXPECT_TRUE (log.contains ("[ERROR] UpdateChecker: reply larger than 1048576 bytes; check failed"));
    }

    // Long notes within the reply limit are offered, cut short with an ellipsis.
    {
        ScriptedHttpServer longNotes;
        const auto notes = juce::String::repeatedString ("Fixed. ", 100000);
        longNotes.addRoute ("GET", "/api/updates/latest",
                            ScriptedResponse::json (200, manifest ("0.4.0", linuxEntry()).replace ("Faster.", notes)));
        const auto reports = runOneCheck (longNotes.getBaseUrl());
        ASSERT_EQ (reports.available, 1);
        EXPECT_LE (reports.info.releaseNotes.length(), UpdateChecker::maxReleaseNotesCharacters + 1);
        EXPECT_TRUE (reports.info.releaseNotes.endsWith (juce::String::fromUTF8 ("\xe2\x80\xa6")));
        EXPECT_TRUE (notes.startsWith (reports.info.releaseNotes.dropLastCharacters (1)));
    }
}

TEST_F (UpdateCheckerTest, AReplyThatNeverEndsIsCutOffAndTheCheckerStillStops)
{
    EndlessReplyServer endless;
    const auto cutOff = runOneCheck (endless.getBaseUrl());
    EXPECT_EQ (cutOff.failed, 1);
    EXPECT_TRUE (log.contains ("[ERROR] UpdateChecker: reply larger than 1048576 bytes; check failed"));

    // The checker stopped reading at its limit: what the server got out is
    // that plus what the connection's buffers held, nowhere near its own bound.
    EXPECT_TRUE (pumpUntil ([&] { return endless.hasClientGone(); }, 20000));
    EXPECT_LT (endless.getBytesSent(), (juce::int64) 32 << 20);
}
} // namespace kavrodaw::test
