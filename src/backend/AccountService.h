#pragma once

#include "backend/Database.h"
#include "net/HttpServer.h"
#include "backend/RateLimiter.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kavrodaw::backend
{
/** Accounts, device codes and tokens.

    A device code is shown to the user as a user code and activated on the
    service's own page; the app polls with the device code until the page has
    approved it and then receives an access token (an hour) and a refresh token
    (kept until the device signs out through /auth/revoke, or goes unused for
    refreshTokenIdleDays; refreshing never replaces it, since the app keeps the
    one it has). Only the SHA-256 of every token and code is stored; passwords
    as salted scrypt.
*/
class AccountService final
{
public:
    using Clock = std::function<int64_t()>;

    static constexpr int codeIntervalSeconds = 5;
    static constexpr int codeLifetimeSeconds = 600;
    static constexpr int accessTokenSeconds = 3600;
    /** A refresh token not used for this long is refused and its device signed out. */
    static constexpr int refreshTokenIdleDays = 90;
    static constexpr size_t minPasswordLength = 8;

    struct Identity
    {
        int64_t accountId = 0;
        int64_t deviceId = 0;
        std::string email;
    };

    enum class Bearer
    {
        ok,
        missing,
        invalid,
        expired
    };

    /** The rate-limit figures, one rule per kind of attempt. */
    struct Limits
    {
        RateLimiter::Rule newCodes { 10, 10 };         // 10 at once, 10 a minute
        RateLimiter::Rule wrongPasswords { 5, 0.2 };   // per address: 5, then one per 5 minutes
        RateLimiter::Rule wrongPasswordsAll { 20, 10 };
        RateLimiter::Rule wrongUserCodes { 10, 1 };    // 10, then one a minute
        RateLimiter::Rule newAccounts { 10, 10.0 / 60 };
        RateLimiter::Rule refreshes { 60, 60 };
    };

    AccountService (Database& database, RateLimiter& limiter, Clock clock);

    /** POST /auth/device/code; the page's address is built on the given origin. */
    net::HttpResponse issueDeviceCode (const std::string& origin);
    /** POST /auth/device/token. */
    net::HttpResponse pollDeviceToken (const juce::var& body);
    /** POST /auth/refresh. */
    net::HttpResponse refresh (const juce::var& body);
    /** POST /auth/revoke: the device of the refresh token signs out, its tokens refused from now on. */
    net::HttpResponse revoke (const juce::var& body);

    /** Checks an "Authorization" header's bearer token. */
    Bearer checkBearer (const std::string& authorization, Identity& identity);

    enum class PageOutcome
    {
        ok,
        refused,   // wrong password, taken address, unknown code...
        limited
    };

    PageOutcome signIn (const std::string& email, const std::string& password, Identity& account, std::string& message);
    PageOutcome signUp (const std::string& email, const std::string& password, Identity& account, std::string& message);

    /** Approves or denies a pending user code for the account. */
    PageOutcome decide (const std::string& userCode, int64_t accountId, bool approve, std::string& message);

    /** "ABCD-EFGH" for any spelling of a user code: case, blanks and dashes ignored; empty when malformed. */
    static std::string normaliseUserCode (const std::string& typed);

    const Limits& getLimits() const noexcept { return limits; }
    int64_t now() const { return clock(); }

private:
    Database& db;
    RateLimiter& limiter;
    Clock clock;
    Limits limits;

    net::HttpResponse pollError (const char* code, const char* description);
    bool revokeDevice (int64_t deviceId);
    /** The body's refresh token's live device (id, last use), after the rate limit: an
        answer when the call is refused; no device when the token is unknown or revoked. */
    std::optional<net::HttpResponse> findDevice (const juce::var& body, int64_t t, std::optional<Database::Row>& device);
    std::optional<std::pair<std::string, std::string>> issueTokens (int64_t accountId);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountService)
};
} // namespace kavrodaw::backend
