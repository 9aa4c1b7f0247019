#include "cloud/BackendAuthClient.h"
#include "CloudTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrodaw::cloud
{
namespace
{
using State = BackendAuthClient::State;
using RestoreResult = BackendAuthClient::RestoreResult;

class BackendAuthClientTest : public test::BackendTest
{
protected:
    BackendAuthClient& client = BackendAuthClient::getInstance();

    test::ScriptedResponse tokenReply (const juce::String& access, int expiresIn, const juce::String& refresh = {})
    {
        juce::String body = "{\"access_token\":\"" + access + "\",\"expires_in\":" + juce::String (expiresIn);
        if (refresh.isNotEmpty())
            body << ",\"refresh_token\":\"" << refresh << "\"";
        return test::ScriptedResponse::json (200, body + "}");
    }

    int refreshRequests() const
    {
        int n = 0;
        for (const auto& r : server.getRequests())
            n += r.path == "/auth/refresh" ? 1 : 0;
        return n;
    }
};

struct RecordingListener final : BackendAuthClient::StateListener
{
    void backendAuthStateChanged (State s) override { states.push_back (s); }
    void backendAuthCodeAvailable (const BackendAuthClient::DeviceCodePresentation& p) override { codes.push_back (p); }
    std::vector<State> states;
    std::vector<BackendAuthClient::DeviceCodePresentation> codes;
};

TEST_F (BackendAuthClientTest, BaseAddressRules)
{
    // A refused address is warned about once per process: a fresh one for each run.
    const auto refusedHost = "http://api-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".example.test";
    const auto refused = refusedHost.toStdString();
    struct Row { const char* environment; const char* setting; const char* expected; };
    const Row rows[] = {
        { "https://api.example.test  \t", nullptr, "https://api.example.test" },
        { "http://127.0.0.1:9000", "https://ignored.example.test", "http://127.0.0.1:9000" },
        { "http://localhost:9000/", nullptr, "http://localhost:9000/" },
        { "http://[::1]:9000", nullptr, "http://[::1]:9000" },
        { "", "https://from-settings.example.test ", "https://from-settings.example.test" },
        { "   ", nullptr, BackendAuthClient::defaultBaseUrl },
        { nullptr, nullptr, BackendAuthClient::defaultBaseUrl },
        { refused.c_str(), nullptr, BackendAuthClient::defaultBaseUrl },                       // tokens never go over plain http
        { refused.c_str(), nullptr, BackendAuthClient::defaultBaseUrl },
        { "http://127.0.0.1.evil.test", nullptr, BackendAuthClient::defaultBaseUrl },
        { "https://user:pw@api.example.test", nullptr, BackendAuthClient::defaultBaseUrl },
        { nullptr, "ftp://127.0.0.1", BackendAuthClient::defaultBaseUrl },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.environment != nullptr ? row.environment : "(unset)") + " / "
                      + (row.setting != nullptr ? row.setting : "(unset)"));
        test::ScopedEnvironment environment (BackendAuthClient::baseUrlEnvironmentVariable, row.environment);
        AppSettings::setValue ("backendBaseUrl", row.setting != nullptr ? juce::var (row.setting) : juce::var());
        EXPECT_EQ (BackendAuthClient::getBaseUrl(), row.expected);
    }
    test::pumpFor (20);
    (void) test::pumpUntil ([&] { return log.countContaining ("ignoring the base address " + refusedHost) >= 1; });
    EXPECT_EQ (log.countContaining ("ignoring the base address " + refusedHost), 1);
}

TEST_F (BackendAuthClientTest, RefreshesOnlyWithinFiveMinutesOfExpiry)
{
    server.addRoute ("POST", "/auth/refresh", tokenReply ("access-2", 3600));

    storeSession (BackendAuthClient::refreshMarginMs + 60000);
    EXPECT_EQ (client.getAuthHeader(), "Authorization: Bearer access-1");
    EXPECT_EQ (refreshRequests(), 0);

    storeSession (BackendAuthClient::refreshMarginMs);
    EXPECT_EQ (client.getAuthHeader(), "Authorization: Bearer access-2");
    EXPECT_EQ (refreshRequests(), 1);
    EXPECT_EQ (juce::JSON::parse (server.getRequests().back().getBodyAsString())["refresh_token"].toString(), "refresh-1");
    EXPECT_EQ (client.getState(), State::SignedIn);
    EXPECT_GT (AppSettings::getBackendAccessTokenExpiresAt(), cloud::timing::nowMs() + 3500000);
}

TEST_F (BackendAuthClientTest, ConcurrentCallersShareOneRefresh)
{
    auto slow = tokenReply ("access-2", 3600);
    slow.delayBeforeHeadersMs = 300;
    server.addRoute ("POST", "/auth/refresh", slow);
    storeSession (1000);

    juce::String headers[4];
    std::vector<std::thread> threads;
    for (auto& header : headers)
        threads.emplace_back ([&] { header = client.getAuthHeader(); });
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (refreshRequests(), 1);
    for (const auto& header : headers)
        EXPECT_EQ (header, "Authorization: Bearer access-2");
}

TEST_F (BackendAuthClientTest, FailedRefreshKeepsTokensAndAnUnexpiredTokenStillServes)
{
    test::ScopedPauseScale fast (0.01);
    server.addRoute ("POST", "/auth/refresh", test::ScriptedResponse::json (500, "{}"));

    storeSession (60000); // inside the refresh window, still valid
    EXPECT_EQ (client.getAuthHeader(), "Authorization: Bearer access-1");
    EXPECT_EQ (refreshRequests(), 2);
    EXPECT_EQ (client.getState(), State::SignedIn);

    storeSession (-1000); // already expired
    EXPECT_EQ (client.getAuthHeader(), "");
    EXPECT_EQ (AppSettings::getBackendRefreshToken(), "refresh-1");
    test::pumpFor (20);
    (void) test::pumpUntil ([&] { return log.countContaining ("[WARN] BackendAuthClient: refresh failed (status=500); leaving tokens on disk.") >= 2; });
    EXPECT_EQ (log.countContaining ("[WARN] BackendAuthClient: refresh failed (status=500); leaving tokens on disk."), 2);
}

TEST_F (BackendAuthClientTest, RejectedRefreshClearsTheSession)
{
    test::ScopedPauseScale fast (0.01);
    for (const bool atRetry : { false, true })
    {
        SCOPED_TRACE (atRetry ? "at the retry" : "at once");
        test::ScriptedHttpServer backend;
        test::ScopedEnvironment url ("KAVRODAW_BACKEND_URL", backend.getBaseUrl().toRawUTF8());
        if (atRetry)
            backend.addRoute ("POST", "/auth/refresh", test::ScriptedResponse::text (502, "bad gateway"));
        backend.addRoute ("POST", "/auth/refresh", test::ScriptedResponse::json (401, "{}"));

        storeSession (1000);
        AppSettings::setBackendUserId ("u1");
        AppSettings::setBackendUserEmail ("a@b.test");
        EXPECT_EQ (client.getAuthHeader(), "");
        EXPECT_EQ (AppSettings::getBackendAccessToken(), "");
        EXPECT_EQ (AppSettings::getBackendRefreshToken(), "");
        EXPECT_EQ (AppSettings::getBackendUserId(), "");
        EXPECT_EQ (AppSettings::getBackendUserEmail(), "");
        EXPECT_EQ (client.getState(), State::SignedOut);
    }
    EXPECT_TRUE (test::pumpUntil ([&] { return log.contains ("BackendAuthClient: refresh token rejected (401); cleared."); }));
    EXPECT_TRUE (test::pumpUntil ([&] { return log.contains ("BackendAuthClient: refresh token rejected (401, retry); cleared."); }));
}

TEST_F (BackendAuthClientTest, RefreshAnswerKeepsTheSentRefreshTokenAndRefusesIncompleteAnswers)
{
    test::ScopedPauseScale fast (0.01);
    server.addRoute ("POST", "/auth/refresh", tokenReply ("access-2", 3600, "refresh-NEW"));
    storeSession (1000);
    EXPECT_TRUE (client.refreshAccessTokenIfNeeded());
    EXPECT_EQ (AppSettings::getBackendRefreshToken(), "refresh-1");

    for (const auto* body : { "{\"access_token\":\"x\"}", "{\"access_token\":\"\",\"expires_in\":60}",
                              "{\"access_token\":\"x\",\"expires_in\":0}", "[1]", "{\"access_token\":", "nonsense" })
    {
        SCOPED_TRACE (body);
        test::ScriptedHttpServer backend;
        test::ScopedEnvironment url ("KAVRODAW_BACKEND_URL", backend.getBaseUrl().toRawUTF8());
        backend.addRoute ("POST", "/auth/refresh", test::ScriptedResponse::json (200, body));
        storeSession (-1);
        EXPECT_FALSE (client.refreshAccessTokenIfNeeded());
        EXPECT_EQ (AppSettings::getBackendAccessToken(), "access-1");
    }
}

TEST_F (BackendAuthClientTest, RestoreResults)
{
    auto restoreWith = [&] (test::ScriptedResponse reply, juce::int64 expiresInMs)
    {
        test::ScriptedHttpServer backend;
        test::ScopedEnvironment url ("KAVRODAW_BACKEND_URL", backend.getBaseUrl().toRawUTF8());
        backend.addRoute ("POST", "/auth/refresh", reply);
        storeSession (expiresInMs);
        return client.restoreSession();
    };

    EXPECT_EQ (restoreWith (tokenReply ("a", 60), 3600000), RestoreResult::SessionValid);
    EXPECT_EQ (restoreWith (tokenReply ("access-2", 3600), -5), RestoreResult::Refreshed);
    EXPECT_EQ (AppSettings::getBackendAccessToken(), "access-2");
    EXPECT_EQ (client.getState(), State::SignedIn);

    EXPECT_EQ (restoreWith (test::ScriptedResponse::json (200, "{}"), -5), RestoreResult::RefreshRejected);
    EXPECT_EQ (AppSettings::getBackendRefreshToken(), "");
    EXPECT_EQ (restoreWith (test::ScriptedResponse::json (401, "{}"), -5), RestoreResult::RefreshRejected);
    EXPECT_EQ (client.getState(), State::SignedOut);

    EXPECT_EQ (restoreWith (test::ScriptedResponse::json (503, "{}"), -5), RestoreResult::BackendUnreachable);
    EXPECT_EQ (AppSettings::getBackendRefreshToken(), "refresh-1");

    AppSettings::clearBackendAuth();
    AppSettings::setBackendAccessToken ("access-only");
    EXPECT_EQ (client.restoreSession(), RestoreResult::NoStoredSession);
}

TEST_F (BackendAuthClientTest, RestoreAsyncReportsOnTheMessageThreadAndFetchesIdentity)
{
    server.addRoute ("POST", "/auth/refresh", tokenReply ("access-2", 3600));
    server.addRoute ("GET", "/me", test::ScriptedResponse::json (200, "{\"user_id\":\"u-7\",\"email\":\"me@example.test\"}"));

    std::optional<RestoreResult> result;
    AppSettings::setBackendAccessToken ("access-only");
    client.restoreSessionAsync ([&] (RestoreResult r) { result = r; });
    ASSERT_TRUE (test::pumpUntil ([&] { return result.has_value(); }));
    EXPECT_EQ (*result, RestoreResult::NoStoredSession);
    EXPECT_EQ (server.getRequestCount(), 0);

    result.reset();
    storeSession (-5);
    client.restoreSessionAsync ([&] (RestoreResult r)
    {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        result = r;
    });
    ASSERT_TRUE (test::pumpUntil ([&] { return result.has_value(); }));
    EXPECT_EQ (*result, RestoreResult::Refreshed);
    EXPECT_EQ (client.getUserId(), "u-7");
    EXPECT_EQ (client.getUserEmail(), "me@example.test");
    EXPECT_EQ (server.getRequests().back().headers["authorization"], "Bearer access-2");
}

TEST_F (BackendAuthClientTest, IdentityFromMe)
{
    server.addRoute ("GET", "/me", test::ScriptedResponse::json (200, "{\"user_id\":\"u-1\",\"email\":\"\"}"));
    server.addRoute ("GET", "/me", test::ScriptedResponse::json (401, "{\"code\":\"auth_invalid\"}"));

    EXPECT_FALSE (client.fetchAndCacheUserIdentity()); // no token, no request
    EXPECT_EQ (server.getRequestCount(), 0);

    storeSession (3600000);
    AppSettings::setBackendUserEmail ("kept@example.test");
    EXPECT_TRUE (client.fetchAndCacheUserIdentity());
    EXPECT_EQ (client.getUserId(), "u-1");
    EXPECT_EQ (client.getUserEmail(), "kept@example.test");

    EXPECT_FALSE (client.fetchAndCacheUserIdentity());
    EXPECT_TRUE (test::pumpUntil ([&] { return log.contains ("BackendAuthClient: GET /me failed (status=401)"); }));
}

TEST_F (BackendAuthClientTest, ListenersHearEachStateOnceInOrderOnTheMessageThread)
{
    RecordingListener first, second;
    client.addStateListener (&first);
    client.addStateListener (&first);
    client.addStateListener (nullptr);
    client.addStateListener (&second);

    client.setState (State::RequestingCode);
    client.setState (State::RequestingCode);
    client.setState (State::SignedIn);
    client.removeStateListener (&second);
    test::pumpFor (50);

    EXPECT_EQ (first.states, (std::vector<State> { State::RequestingCode, State::RequestingCode, State::SignedIn }));
    EXPECT_TRUE (second.states.empty()); // removed before delivery
    client.removeStateListener (&first);
}

TEST_F (BackendAuthClientTest, SignedInNeedsBothTokensAndAFutureExpiry)
{
    storeSession (1000);
    EXPECT_TRUE (client.isSignedIn());
    cloud::timing::setClockOffsetForTesting (2000);
    EXPECT_FALSE (client.isSignedIn());
    cloud::timing::setClockOffsetForTesting (0);
    AppSettings::setBackendRefreshToken ({});
    EXPECT_FALSE (client.isSignedIn());
}
} // namespace
} // namespace kavrodaw::cloud
