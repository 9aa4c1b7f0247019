#include "app/Version.h"
#include "backend/ServiceFixture.h"

#include <sys/stat.h>
#include <thread>

namespace kavrodaw::test
{
namespace
{
    using ServiceTest = ServiceFixture;

    std::string errorOf (const RawReply& r) { return r.json()["error"].toString().toStdString(); }
    std::string codeOf (const RawReply& r) { return r.json()["code"].toString().toStdString(); }

    int fileMode (const juce::File& f)
    {
        struct stat st {};
        return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (int) (st.st_mode & 0777) : -1;
    }

    std::string fileBytes (const juce::File& f)
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        return block.toString().toStdString() + std::string ((const char*) block.getData(), block.getSize());
    }
} // namespace

TEST_F (ServiceTest, SignInOnTheActivationPageGivesTokensOnceAndTheAccountAnswersMe)
{
    const auto code = requestCode();
    EXPECT_EQ (code.completeUrl, "http://127.0.0.1:" + std::to_string (port) + "/activate?code=" + code.userCode);

    Browser browser { port, {}, {} };
    const auto page = browser.open ("?code=" + code.userCode);
    EXPECT_EQ (page.status, 200);
    EXPECT_NE (page.body.find ("value=\"" + code.userCode + "\""), std::string::npos);
    EXPECT_EQ (page.body.find ("<script"), std::string::npos);
    EXPECT_FALSE (browser.csrf.empty());

    browser.submit ({ { "action", "signup" }, { "email", "Ada@Example.com" }, { "password", "correct horse" }, { "code", code.userCode } });
    ASSERT_FALSE (browser.session.empty());
    // The code may be typed in any case, with or without its dash.
    std::string typed = juce::String (code.userCode).removeCharacters ("-").toLowerCase().toStdString();
    const auto approved = browser.submit ({ { "action", "approve" }, { "code", typed } });
    EXPECT_NE (approved.body.find ("Kavro is signed in."), std::string::npos) << approved.body;

    advanceSeconds (5);
    const auto tokens = post ("/auth/device/token", "{\"device_code\": \"" + code.deviceCode + "\"}");
    ASSERT_EQ (tokens.status, 200) << tokens.body;
    EXPECT_EQ ((int) tokens.json()["expires_in"], 3600);
    const auto access = tokens.json()["access_token"].toString().toStdString();
    EXPECT_FALSE (tokens.json()["refresh_token"].toString().isEmpty());

    const auto me = get ("/me", access);
    ASSERT_EQ (me.status, 200);
    EXPECT_EQ (me.json()["email"].toString(), "ada@example.com");
    EXPECT_FALSE (me.json()["user_id"].toString().isEmpty());

    // The same device code never gives a second pair of tokens.
    advanceSeconds (5);
    const auto again = post ("/auth/device/token", "{\"device_code\": \"" + code.deviceCode + "\"}");
    EXPECT_EQ (again.status, 400);
    EXPECT_EQ (errorOf (again), "invalid_grant");
}

TEST_F (ServiceTest, PollsAnswerByTheCodesStateAndPace)
{
    const auto poll = [this] (const std::string& deviceCode)
    { return errorOf (post ("/auth/device/token", "{\"device_code\": \"" + deviceCode + "\"}")); };

    const auto pending = requestCode();
    EXPECT_EQ (poll (pending.deviceCode), "slow_down") << "a poll before the first interval is early";
    advanceSeconds (9);
    EXPECT_EQ (poll (pending.deviceCode), "slow_down") << "the interval grew by five seconds";
    advanceSeconds (15);
    EXPECT_EQ (poll (pending.deviceCode), "authorization_pending");

    EXPECT_EQ (poll ("no-such-code"), "invalid_grant");

    const auto denied = requestCode();
    Browser browser { port, {}, {} };
    browser.open();
    browser.submit ({ { "action", "signup" }, { "email", "bo@example.com" }, { "password", "12345678" } });
    const auto deniedPage = browser.submit ({ { "action", "deny" }, { "code", denied.userCode } });
    EXPECT_NE (deniedPage.body.find ("denied"), std::string::npos);
    advanceSeconds (5);
    EXPECT_EQ (poll (denied.deviceCode), "invalid_grant");
    // A decided code cannot be approved afterwards.
    const auto late = browser.submit ({ { "action", "approve" }, { "code", denied.userCode } });
    EXPECT_NE (late.body.find ("not valid"), std::string::npos);

    const auto expiring = requestCode();
    advanceSeconds (600);
    EXPECT_EQ (poll (expiring.deviceCode), "expired_token");
    const auto tooLate = browser.submit ({ { "action", "approve" }, { "code", expiring.userCode } });
    EXPECT_NE (tooLate.body.find ("not valid"), std::string::npos);
}

TEST_F (ServiceTest, RefreshGivesNewAccessTokensAndNeverReplacesTheRefreshToken)
{
    const auto tokens = signIn ("cy@example.com");
    std::string latest;
    for (int i = 0; i < 2; ++i)
    {
        advanceSeconds (3000);
        const auto reply = post ("/auth/refresh", "{\"refresh_token\": \"" + tokens.refresh + "\"}");
        ASSERT_EQ (reply.status, 200) << reply.body;
        EXPECT_FALSE (reply.json().hasProperty ("refresh_token"));
        EXPECT_EQ ((int) reply.json()["expires_in"], 3600);
        latest = reply.json()["access_token"].toString().toStdString();
        EXPECT_NE (latest, tokens.access);
    }
    EXPECT_EQ (get ("/me", latest).status, 200);
    EXPECT_EQ (get ("/me", tokens.access).status, 401);

    EXPECT_EQ (post ("/auth/refresh", "{\"refresh_token\": \"kvr_unknown\"}").status, 401);
    EXPECT_EQ (post ("/auth/refresh", "{}").status, 400);
}

TEST_F (ServiceTest, RevokedAndLongUnusedRefreshTokensRefreshNothing)
{
    const auto refresh = [this] (const std::string& token) { return post ("/auth/refresh", "{\"refresh_token\": \"" + token + "\"}"); };
    const auto revoke = [this] (const std::string& token) { return post ("/auth/revoke", "{\"refresh_token\": \"" + token + "\"}"); };

    // Sign-out: the device's tokens go, the account's other devices stay.
    const auto laptop = signIn ("rv@example.com");
    const auto other = signIn ("rw@example.com");
    ASSERT_EQ (revoke (laptop.refresh).status, 200);
    EXPECT_EQ (refresh (laptop.refresh).status, 401);
    EXPECT_EQ (get ("/me", laptop.access).status, 401);
    EXPECT_EQ (refresh (other.refresh).status, 200);
    EXPECT_EQ (revoke (laptop.refresh).status, 200) << "revoking twice is no error";
    EXPECT_EQ (revoke ("kvr_unknown").status, 200);
    EXPECT_EQ (post ("/auth/revoke", "{}").status, 400);

    // Each use keeps a refresh token alive; 90 days without one end it.
    advanceSeconds (89ll * 24 * 3600);
    EXPECT_EQ (refresh (other.refresh).status, 200);
    advanceSeconds (89ll * 24 * 3600);
    EXPECT_EQ (refresh (other.refresh).status, 200);
    advanceSeconds (91ll * 24 * 3600);
    const auto expired = refresh (other.refresh);
    EXPECT_EQ (expired.status, 401);
    EXPECT_EQ (codeOf (expired), "auth_expired");
    EXPECT_EQ (refresh (other.refresh).status, 401) << "and it stays refused";
}

TEST_F (ServiceTest, BearerCallsAnswer401WithTheReasonsCode)
{
    const auto tokens = signIn ("di@example.com");
    for (const std::string path : { "/me", "/feedback", "/inference/llm/chat", "/inference/runpod/stemsplit" })
    {
        const bool isGet = path == "/me";
        const auto call = [&] (const std::vector<std::pair<std::string, std::string>>& headers)
        { return request (port, isGet ? "GET" : "POST", path, headers, isGet ? "" : "{}"); };

        const auto missing = call ({});
        EXPECT_EQ (missing.status, 401) << path;
        EXPECT_EQ (codeOf (missing), "auth_missing") << path;
        EXPECT_FALSE (missing.json()["message"].toString().isEmpty());
        EXPECT_FALSE (missing.json()["error"].toString().isEmpty());
        EXPECT_EQ (codeOf (call ({ { "Authorization", "Basic abc" } })), "auth_missing") << path;
        EXPECT_EQ (codeOf (call ({ { "Authorization", "Bearer kva_forged" } })), "auth_invalid") << path;
    }
    advanceSeconds (3600);
    const auto expired = get ("/me", tokens.access);
    EXPECT_EQ (expired.status, 401);
    EXPECT_EQ (codeOf (expired), "auth_expired");
}

TEST_F (ServiceTest, ForeignHostsAndOriginsAndPostsWithoutTheFormTokenAreRefused)
{
    for (const std::string& host : std::vector<std::string> { "evil.example", "evil.example:" + std::to_string (port), "127.0.0.1.evil.example", "" })
        EXPECT_EQ (request (port, "GET", "/health", { { "Host", host } }).status, 421) << host;
    for (const std::string& host : std::vector<std::string> { "localhost:" + std::to_string (port), "[::1]:" + std::to_string (port), "127.0.0.1" })
        EXPECT_EQ (request (port, "GET", "/health", { { "Host", host } }).status, 200) << host;
    EXPECT_EQ (request (port, "GET", "/health").json()["version"].toString(), update::currentVersion); // the app's one version text
    EXPECT_EQ (request (port, "POST", "/auth/device/code", { { "Origin", "https://evil.example" } }, "{}").status, 403);
    // A page on another local port is another site; the service's own page is not.
    EXPECT_EQ (request (port, "POST", "/auth/device/code", { { "Origin", "http://localhost:3000" } }, "{}").status, 403);
    EXPECT_EQ (request (port, "POST", "/auth/device/code", { { "Origin", "http://127.0.0.1:" + std::to_string (port) } }, "{}").status, 200);

    const auto code = requestCode();
    Browser browser { port, {}, {} };
    browser.open();
    const std::map<std::string, std::string> signup { { "action", "signup" }, { "email", "ed@example.com" }, { "password", "12345678" } };
    EXPECT_EQ (browser.submit (signup, "<same>", false).status, 403) << "no form token";
    EXPECT_EQ (browser.submit (signup, "").status, 403) << "no Origin";
    EXPECT_EQ (browser.submit (signup, "null").status, 403);
    EXPECT_EQ (browser.submit (signup, "http://localhost:1").status, 403) << "another local origin";
    EXPECT_EQ (browser.submit (signup, "https://evil.example").status, 403);
    auto forged = browser;
    forged.csrf = std::string (43, 'A');
    EXPECT_EQ (forged.submit (signup).status, 403) << "a token that is not the cookie's";
    EXPECT_TRUE (browser.session.empty());

    const auto accepted = browser.submit (signup);
    EXPECT_EQ (accepted.status, 200);
    EXPECT_FALSE (browser.session.empty());
    EXPECT_NE (accepted.header ("content-security-policy").find ("default-src 'none'"), std::string::npos);
    EXPECT_TRUE (accepted.header ("access-control-allow-origin").empty());
    EXPECT_EQ (browser.submit ({ { "action", "approve" }, { "code", code.userCode } }, "<same>", false).status, 403);
}

TEST_F (ServiceTest, AccountsNeedGoodPasswordsAndWrongGuessesAreLimited)
{
    Browser browser { port, {}, {} };
    browser.open();
    const auto shortPassword = browser.submit ({ { "action", "signup" }, { "email", "fa@example.com" }, { "password", "1234567" } });
    EXPECT_NE (shortPassword.body.find ("at least 8 characters"), std::string::npos);
    EXPECT_NE (browser.submit ({ { "action", "signup" }, { "email", "not-an-address" }, { "password", "12345678" } }).body.find ("e-mail address such as"),
               std::string::npos);
    browser.submit ({ { "action", "signup" }, { "email", "fa@example.com" }, { "password", "right password" } });
    EXPECT_FALSE (browser.session.empty());
    EXPECT_NE (browser.submit ({ { "action", "signup" }, { "email", "FA@example.com" }, { "password", "another one" } }).body.find ("exists already"),
               std::string::npos);

    Browser guesser { port, {}, {} };
    guesser.open();
    for (int i = 0; i < 5; ++i)
        EXPECT_NE (guesser.submit ({ { "action", "signin" }, { "email", "fa@example.com" }, { "password", "guess " + std::to_string (i) } })
                       .body.find ("Wrong e-mail address or password."),
                   std::string::npos);
    const auto limited = guesser.submit ({ { "action", "signin" }, { "email", "fa@example.com" }, { "password", "right password" } });
    EXPECT_EQ (limited.status, 429);
    EXPECT_TRUE (guesser.session.empty());
    advanceSeconds (300);
    guesser.submit ({ { "action", "signin" }, { "email", "fa@example.com" }, { "password", "right password" } });
    EXPECT_FALSE (guesser.session.empty());

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (guesser.submit ({ { "action", "approve" }, { "code", "BCDF-GHJK" } }).status, 200);
    EXPECT_EQ (guesser.submit ({ { "action", "approve" }, { "code", "BCDF-GHJK" } }).status, 429);
}

TEST_F (ServiceTest, NewCodesFeedbackAndRefreshesAreRateLimited)
{
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ (post ("/auth/device/code", "{}").status, 200);
    const auto limited = post ("/auth/device/code", "{}");
    EXPECT_EQ (limited.status, 429);
    EXPECT_EQ (codeOf (limited), "rate_limited");
    advanceSeconds (60);
    const auto tokens = signIn ("gu@example.com");

    const std::string feedback = R"({"severity": "bug", "message": "It hums.", "context": {"app_version": "0.3.0", "os": "macOS"}})";
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ (post ("/feedback", feedback, tokens.access).status, 201);
    EXPECT_EQ (codeOf (post ("/feedback", feedback, tokens.access)), "rate_limited");

    for (int i = 0; i < 60; ++i)
        ASSERT_EQ (post ("/auth/refresh", "{\"refresh_token\": \"" + tokens.refresh + "\"}").status, 200);
    EXPECT_EQ (post ("/auth/refresh", "{\"refresh_token\": \"" + tokens.refresh + "\"}").status, 429);
}

TEST_F (ServiceTest, FeedbackIsKeptAndMalformedFeedbackRefused)
{
    const auto tokens = signIn ("ha@example.com");
    const auto stored = post ("/feedback", R"({"severity": "suggestion", "message": "More cowbell.", "context": {"os": "macOS"}})", tokens.access);
    EXPECT_EQ (stored.status, 201) << stored.body;
    for (const std::string body : { R"({"severity": "bug", "message": "   "})", R"({"message": "x"})",
                                    R"({"severity": "bug", "message": "x", "context": 5})", R"([1, 2])" })
    {
        const auto refused = post ("/feedback", body, tokens.access);
        EXPECT_EQ (refused.status, 400) << body;
        EXPECT_FALSE (refused.json()["error"].toString().isEmpty()) << body;
    }
    service.stop();
    EXPECT_NE (fileBytes (dataDir.getChildFile ("backend.db")).find ("More cowbell."), std::string::npos);
}

TEST_F (ServiceTest, EveryModelPathWithoutAConfigurationSaysSoWithoutReadingTheBody)
{
    const auto tokens = signIn ("ib@example.com");
    const std::vector<std::pair<std::string, std::string>> paths {
        { "/inference/llm/chat", "llm" }, { "/inference/llm/midi_enhance", "llm" },
        { "/inference/runpod/stemsplit", "stemsplit" }, { "/inference/runpod/stt", "stt" }, { "/inference/runpod/tts", "tts" },
        { "/inference/runpod/allegro", "allegro" }, { "/inference/runpod/musiclang", "musiclang" },
        { "/inference/runpod/midi_advanced", "midi_advanced" }, { "/inference/runpod/midi_loop", "midi_loop" },
        { "/inference/runpod/acestep", "acestep" }, { "/inference/runpod/transcription", "transcription" },
        { "/inference/minimax/music", "minimax" }, { "/inference/tutorial/analyze", "tutorial" },
    };
    for (const auto& [path, name] : paths)
    {
        // The body is announced but never sent: the answer must come anyway.
        const auto reply = exchange (port, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + tokens.access
                                               + "\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n",
                                     3000);
        EXPECT_EQ (reply.status, 503) << path;
        EXPECT_EQ (codeOf (reply), "not_configured") << path;
        EXPECT_EQ (reply.json()["message"].toString().toStdString(),
                   "The local Kavro service has no model configured for \"" + name + "\". See the README.");
    }
    EXPECT_EQ (post ("/inference/runpod/../me", "{}", tokens.access).status, 404);
    EXPECT_EQ (post ("/inference/runpod/a%2Fb", "{}", tokens.access).status, 404);
}

TEST_F (ServiceTest, OversizedAndMalformedRequestsAreRefused)
{
    const auto tokens = signIn ("jo@example.com");
    const auto oversized = exchange (port, "POST /feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + tokens.access
                                               + "\r\nContent-Length: 1048577\r\n\r\n",
                                     3000);
    EXPECT_EQ (oversized.status, 413);

    // A chunked body has no length up front; passing the cap ends the connection.
    std::string chunked = "POST /auth/refresh HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string piece (65536, ' ');
    for (int i = 0; i < 17; ++i)
        chunked += "10000\r\n" + piece + "\r\n";
    chunked += "0\r\n\r\n";
    EXPECT_NE (exchange (port, chunked, 3000).status, 200);

    for (const std::string& body : std::vector<std::string> { "{", "{\"refresh_token\": }", std::string (300, '[') + std::string (300, ']'), "\xff\xfe{}" })
        EXPECT_EQ (post ("/auth/refresh", body).status, 400) << body.substr (0, 20);

    EXPECT_EQ (exchange (port, "GET /health\r\n\r\n", 3000).status, 400);
    EXPECT_EQ (exchange (port, "GARBAGE\r\n\r\n", 3000).status, 0) << "closed unanswered";
    EXPECT_EQ (exchange (port, "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nBroken header line\r\n\r\n", 3000).status, 400);
    EXPECT_EQ (exchange (port, "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + std::string (100000, 'x') + "\r\n\r\n", 3000).status / 100, 4);
    EXPECT_EQ (get ("/nowhere").status, 404);
    EXPECT_EQ (get ("/auth/refresh").status, 405);
    EXPECT_EQ (get ("/health").status, 200);
}

TEST_F (ServiceTest, TheDatabaseKeepsNoSecretAndOnlyItsOwnerMayReadIt)
{
    const auto code = requestCode();
    Browser browser { port, {}, {} };
    browser.open();
    const std::string password = "a very secret password";
    browser.submit ({ { "action", "signup" }, { "email", "ka@example.com" }, { "password", password } });
    browser.submit ({ { "action", "approve" }, { "code", code.userCode } });
    advanceSeconds (5);
    const auto tokens = post ("/auth/device/token", "{\"device_code\": \"" + code.deviceCode + "\"}").json();
    const auto refreshed = post ("/auth/refresh", "{\"refresh_token\": \"" + tokens["refresh_token"].toString().toStdString() + "\"}").json();

    const auto db = dataDir.getChildFile ("backend.db");
    std::string stored;
    for (const auto& file : { db, dataDir.getChildFile ("backend.db-wal"), dataDir.getChildFile ("backend.db-shm") })
    {
        EXPECT_EQ (fileMode (file), 0600) << file.getFileName();
        stored += fileBytes (file);
    }
    EXPECT_EQ (fileMode (dataDir), 0700);
    ASSERT_NE (stored.find ("ka@example.com"), std::string::npos) << "the files were read";
    for (const auto& secret : { tokens["access_token"].toString(), tokens["refresh_token"].toString(), refreshed["access_token"].toString(),
                                juce::String (code.deviceCode), juce::String (code.userCode), juce::String (password) })
        EXPECT_EQ (stored.find (secret.toStdString()), std::string::npos) << "a secret is stored in clear";
}
} // namespace kavrodaw::test
