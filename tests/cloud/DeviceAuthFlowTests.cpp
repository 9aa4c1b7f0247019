#include "cloud/DeviceAuthFlow.h"
#include "CloudTestSupport.h"

#include <gtest/gtest.h>

namespace kavrodaw::cloud
{
namespace
{
using Status = BackendAuthClient::DeviceAuthFlowResult::Status;
using Outcome = DeviceAuthFlow::PollOutcome;
using State = BackendAuthClient::State;

TEST (DeviceAuthFlowClassify, PollAnswers)
{
    struct Row { int status; const char* body; Outcome outcome; const char* error; };
    const Row rows[] = {
        { 0, "", Outcome::TransientError, "Network unreachable." },
        { 400, "{\"error\":\"authorization_pending\"}", Outcome::Pending, "" },
        { 429, "{\"error\":\"slow_down\"}", Outcome::SlowDown, "" },
        { 400, "{\"error\":\"expired_token\"}", Outcome::TokenExpired, "" },
        { 400, "{\"error\":\"invalid_grant\"}", Outcome::GrantRejected, "" },
        { 400, "{\"error\":\"access_denied\"}", Outcome::TransientError, "Backend returned HTTP 400 (access_denied)" },
        { 502, "<html>", Outcome::TransientError, "Backend returned HTTP 502" },
        { 500, "[\"slow_down\"]", Outcome::TransientError, "Backend returned HTTP 500" },
        { 200, "not json", Outcome::TransientError, "Malformed token response." },
        { 200, "{\"access_token\":\"a\",\"expires_in\":60}", Outcome::TransientError, "Token response missing required fields." },
        { 200, "{\"access_token\":\"a\",\"refresh_token\":\"r\",\"expires_in\":0}", Outcome::TransientError, "Token response missing required fields." },
        { 201, "{\"access_token\":\"a\",\"refresh_token\":\"r\",\"expires_in\":3600}", Outcome::Authorized, "" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.body);
        juce::String access = "stale", refresh = "stale", error = "stale";
        int expiresIn = -1;
        EXPECT_EQ (DeviceAuthFlow::classifyTokenResponse (row.status, row.body, access, refresh, expiresIn, error), row.outcome);
        EXPECT_EQ (error, row.error);
        if (row.outcome == Outcome::Authorized)
        {
            EXPECT_EQ (access, "a");
            EXPECT_EQ (refresh, "r");
            EXPECT_EQ (expiresIn, 3600);
        }
        else
        {
            EXPECT_TRUE (access.isEmpty() && refresh.isEmpty());
        }
    }
}

class DeviceAuthFlowTest : public test::BackendTest
{
protected:
    BackendAuthClient& client = BackendAuthClient::getInstance();

    static juce::String codeReply (const juce::String& extra)
    {
        return "{\"device_code\":\"dev-1\",\"user_code\":\"ABCD-EFGH\",\"verification_url\":\"/activate\","
               "\"verification_url_complete\":\"/activate?code=ABCD-EFGH\"" + extra + "}";
    }

    static test::ScriptedResponse pollError (const char* code)
    {
        return test::ScriptedResponse::json (400, juce::String ("{\"error\":\"") + code + "\"}");
    }

    static test::ScriptedResponse tokens()
    {
        return test::ScriptedResponse::json (200, "{\"access_token\":\"acc\",\"refresh_token\":\"ref\",\"expires_in\":3600}");
    }

    int tokenPolls() const
    {
        int n = 0;
        for (const auto& r : server.getRequests())
            n += r.path == "/auth/device/token" ? 1 : 0;
        return n;
    }

    /** Runs one flow to its result. */
    std::optional<BackendAuthClient::DeviceAuthFlowResult> runFlow()
    {
        std::optional<BackendAuthClient::DeviceAuthFlowResult> result;
        DeviceAuthFlow flow (client, [&] (const auto& r) { result = r; });
        flow.start();
        test::pumpUntil ([&] { return result.has_value(); });
        return result;
    }
};

struct CodeListener final : BackendAuthClient::StateListener
{
    void backendAuthStateChanged (State s) override { states.push_back (s); }
    void backendAuthCodeAvailable (const BackendAuthClient::DeviceCodePresentation& p) override { codes.push_back (p); }
    std::vector<State> states;
    std::vector<BackendAuthClient::DeviceCodePresentation> codes;
};

TEST_F (DeviceAuthFlowTest, SignsInThroughPendingSlowDownAndTransientAnswers)
{
    test::ScopedPauseScale fast (0.01);
    server.addRoute ("POST", "/auth/device/code", test::ScriptedResponse::json (200, codeReply (",\"interval\":1,\"expires_in\":900")));
    server.addRoute ("POST", "/auth/device/token", pollError ("authorization_pending"));
    server.addRoute ("POST", "/auth/device/token", pollError ("slow_down"));
    server.addRoute ("POST", "/auth/device/token", pollError ("unknown_thing"));
    server.addRoute ("POST", "/auth/device/token", test::ScriptedResponse::json (200, "{\"access_token\":\"acc\",\"expires_in\":60}"));
    server.addRoute ("POST", "/auth/device/token", tokens());
    server.addRoute ("GET", "/me", test::ScriptedResponse::json (200, "{\"user_id\":\"u-9\",\"email\":\"new@example.test\"}"));

    CodeListener listener;
    client.addStateListener (&listener);
    std::optional<BackendAuthClient::DeviceAuthFlowResult> result;
    const auto started = cloud::timing::nowMs();
    client.startDeviceAuthFlow ([&] (const auto& r) { result = r; });
    ASSERT_TRUE (test::pumpUntil ([&] { return result.has_value(); }));
    (void) test::pumpUntil ([&] { return listener.states.size() >= 3; });
    test::pumpFor (20);
    client.removeStateListener (&listener);

    EXPECT_EQ (result->status, Status::Success);
    EXPECT_EQ (result->message, "");
    EXPECT_EQ (client.getState(), State::SignedIn);
    EXPECT_EQ (listener.states, (std::vector<State> { State::RequestingCode, State::WaitingForActivation, State::SignedIn }));
    ASSERT_EQ (listener.codes.size(), 1u);
    EXPECT_EQ (listener.codes[0].userCode, "ABCD-EFGH");
    EXPECT_EQ (listener.codes[0].verificationUrl, server.getBaseUrl() + "/activate");
    EXPECT_EQ (listener.codes[0].verificationUrlComplete, server.getBaseUrl() + "/activate?code=ABCD-EFGH");
    EXPECT_NEAR ((double) (listener.codes[0].expiresAtMs - started), 600000.0, 2000.0); // 900 s capped at 600 s

    EXPECT_EQ (AppSettings::getBackendAccessToken(), "acc");
    EXPECT_EQ (AppSettings::getBackendRefreshToken(), "ref");
    EXPECT_NEAR ((double) (AppSettings::getBackendAccessTokenExpiresAt() - started), 3600000.0, 5000.0);
    EXPECT_EQ (client.getUserId(), "u-9");
    EXPECT_EQ (juce::JSON::parse (server.getRequests()[1].getBodyAsString())["device_code"].toString(), "dev-1");

    EXPECT_TRUE (log.contains ("DeviceAuthFlow: slow_down received, polling at 6000 ms"));
    EXPECT_TRUE (log.contains ("[WARN] DeviceAuthFlow: transient poll error -- Backend returned HTTP 400 (unknown_thing)"));
    EXPECT_TRUE (log.contains ("[WARN] DeviceAuthFlow: transient poll error -- Token response missing required fields."));
}

TEST_F (DeviceAuthFlowTest, PollIntervalFollowsTheServer)
{
    test::ScopedPauseScale fast (0.002);
    struct Row { const char* extra; int slowDowns; int expectedMs; };
    const Row rows[] = { { "", 0, 5000 }, { ",\"interval\":0", 0, 5000 }, { ",\"interval\":3", 0, 3000 }, { ",\"interval\":5", 2, 15000 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.extra);
        test::ScriptedHttpServer backend;
        test::ScopedEnvironment url ("KAVRODAW_BACKEND_URL", backend.getBaseUrl().toRawUTF8());
        backend.addRoute ("POST", "/auth/device/code", test::ScriptedResponse::json (200, codeReply (row.extra)));
        for (int i = 0; i < row.slowDowns; ++i)
            backend.addRoute ("POST", "/auth/device/token", pollError ("slow_down"));
        backend.addRoute ("POST", "/auth/device/token", pollError ("authorization_pending"));

        DeviceAuthFlow flow (client, {});
        flow.start();
        ASSERT_TRUE (backend.waitForRequests (2 + row.slowDowns));
        EXPECT_EQ (flow.getPollIntervalMs(), row.expectedMs);
        flow.cancelAndJoin();
        EXPECT_EQ (AppSettings::getBackendAccessToken(), "");
    }
}

TEST_F (DeviceAuthFlowTest, EndsWithTheRightResult)
{
    test::ScopedPauseScale fast (0.01);
    const auto deadPort = [] { juce::StreamingSocket s; s.createListener (0, "127.0.0.1"); return s.getBoundPort(); }();

    struct Row { const char* what; test::ScriptedResponse code; std::optional<test::ScriptedResponse> poll; bool dead; Status status; const char* message; };
    const std::vector<Row> rows {
        { "unreachable", {}, {}, true, Status::RequestFailed, "Could not reach the Kavro backend. Check your connection." },
        { "code refused", test::ScriptedResponse::json (500, "{}"), {}, false, Status::RequestFailed, "Backend returned HTTP 500 from /auth/device/code." },
        { "code not an object", test::ScriptedResponse::json (200, "[]"), {}, false, Status::RequestFailed, "Backend returned a malformed device-code response." },
        { "no device code", test::ScriptedResponse::json (200, "{\"user_code\":\"X\"}"), {}, false, Status::RequestFailed, "Backend response missing device_code." },
        { "expired_token", test::ScriptedResponse::json (200, codeReply ("")), pollError ("expired_token"), false, Status::Expired, "Device code expired before activation." },
        { "invalid_grant", test::ScriptedResponse::json (200, codeReply ("")), pollError ("invalid_grant"), false, Status::InvalidGrant, "Backend rejected device code (invalid grant)." },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        test::ScriptedHttpServer backend;
        const auto base = row.dead ? "http://127.0.0.1:" + juce::String (deadPort) : backend.getBaseUrl();
        test::ScopedEnvironment url ("KAVRODAW_BACKEND_URL", base.toRawUTF8());
        backend.addRoute ("POST", "/auth/device/code", row.code);
        if (row.poll)
            backend.addRoute ("POST", "/auth/device/token", *row.poll);

        const auto result = runFlow();
        ASSERT_TRUE (result.has_value());
        EXPECT_EQ (result->status, row.status);
        EXPECT_EQ (result->message, row.message);
        EXPECT_EQ (AppSettings::getBackendAccessToken(), "");
    }
}

TEST_F (DeviceAuthFlowTest, CodeLifetimeRunsOutOnTheClock)
{
    test::ScopedPauseScale fast (0.01);
    server.addRoute ("POST", "/auth/device/code", test::ScriptedResponse::json (200, codeReply (",\"expires_in\":60")));
    server.addRoute ("POST", "/auth/device/token", pollError ("authorization_pending"));

    std::optional<BackendAuthClient::DeviceAuthFlowResult> result;
    DeviceAuthFlow flow (client, [&] (const auto& r) { result = r; });
    flow.start();
    ASSERT_TRUE (server.waitForRequests (2));
    cloud::timing::setClockOffsetForTesting (61000);
    ASSERT_TRUE (test::pumpUntil ([&] { return result.has_value(); }));
    EXPECT_EQ (result->status, Status::Expired);
    EXPECT_EQ (result->message, "Device code expired before activation.");
}

TEST_F (DeviceAuthFlowTest, CancelReportsOnceAtOnceAndStoresNothing)
{
    // A cancel during the pause, and one during a poll the server holds for 8 s
    // before it would authorize: both end at once with one Cancelled.
    for (const bool duringPoll : { false, true })
    {
        SCOPED_TRACE (duringPoll ? "during a poll" : "during the pause");
        test::ScriptedHttpServer backend;
        test::ScopedEnvironment url ("KAVRODAW_BACKEND_URL", backend.getBaseUrl().toRawUTF8());
        backend.addRoute ("POST", "/auth/device/code", test::ScriptedResponse::json (200, codeReply (duringPoll ? ",\"interval\":1" : ",\"interval\":30")));
        auto held = tokens();
        held.delayBeforeHeadersMs = 8000;
        backend.addRoute ("POST", "/auth/device/token", held);

        int results = 0;
        std::optional<BackendAuthClient::DeviceAuthFlowResult> result;
        {
            DeviceAuthFlow flow (client, [&] (const auto& r) { ++results; result = r; });
            flow.start();
            ASSERT_TRUE (backend.waitForRequests (duringPoll ? 2 : 1));
            juce::Thread::sleep (50);
            const auto started = juce::Time::getMillisecondCounter();
            flow.cancelAndJoin();
            EXPECT_LT (juce::Time::getMillisecondCounter() - started, 2000u);
        }
        test::pumpFor (100);
        EXPECT_EQ (results, 1);
        ASSERT_TRUE (result.has_value());
        EXPECT_EQ (result->status, Status::Cancelled);
        EXPECT_EQ (result->message, "");
        EXPECT_EQ (AppSettings::getBackendAccessToken(), "");
    }
}

TEST_F (DeviceAuthFlowTest, AReplacedFlowsLateResultChangesNothing)
{
    test::ScopedPauseScale fast (0.01);
    server.addRoute ("POST", "/auth/device/code", test::ScriptedResponse::json (200, codeReply (",\"interval\":1")));
    server.addRoute ("POST", "/auth/device/token", pollError ("authorization_pending"));

    std::vector<Status> first, second;
    client.startDeviceAuthFlow ([&] (const auto& r) { first.push_back (r.status); });
    ASSERT_TRUE (server.waitForRequests (1));
    client.startDeviceAuthFlow ([&] (const auto& r) { second.push_back (r.status); });
    test::pumpUntil ([&] { return client.getState() == State::WaitingForActivation; });
    test::pumpFor (100);

    EXPECT_TRUE (first.empty());  // the replaced flow's Cancelled is stale
    EXPECT_TRUE (second.empty()); // the new flow still runs
    EXPECT_EQ (client.getState(), State::WaitingForActivation);

    server.addRoute ("POST", "/auth/device/token", tokens());
    ASSERT_TRUE (test::pumpUntil ([&] { return ! second.empty(); }));
    EXPECT_EQ (second, std::vector<Status> { Status::Success });
    EXPECT_TRUE (first.empty());
    EXPECT_EQ (client.getState(), State::SignedIn);

    // A cancel of the current flow is reported to its caller.
    std::vector<Status> third;
    client.startDeviceAuthFlow ([&] (const auto& r) { third.push_back (r.status); });
    client.cancelDeviceAuthFlow();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! third.empty(); }));
    EXPECT_EQ (third, std::vector<Status> { Status::Cancelled });
    EXPECT_EQ (client.getState(), State::SignedOut);
}
} // namespace
} // namespace kavrodaw::cloud
