#include "backend/AccountService.h"

#include "app/Logger.h"
#include "backend/Crypto.h"
#include "backend/ServiceText.h"

namespace kavrodaw::backend
{
namespace
{
    // No vowels (no words) and no look-alikes.
    constexpr const char* userCodeAlphabet = "BCDFGHJKLMNPQRSTVWXZ";
    constexpr int userCodeLength = 8;


    std::string textMember (const juce::var& body, const char* name)
    {
        const auto& v = body[name];
        return v.isString() ? v.toString().toStdString() : std::string();
    }


    bool plausibleEmail (const std::string& email)
    {
        if (email.size() < 3 || email.size() > 254)
            return false;
        const auto at = email.find ('@');
        if (at == std::string::npos || at == 0 || at + 1 >= email.size() || email.find ('@', at + 1) != std::string::npos)
            return false;
        for (auto c : email)
            if ((unsigned char) c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == '"')
                return false;
        return true;
    }
} // namespace

AccountService::AccountService (Database& database, RateLimiter& rateLimiter, Clock c)
    : db (database), limiter (rateLimiter), clock (std::move (c))
{
}

std::string AccountService::normaliseUserCode (const std::string& typed)
{
    std::string code;
    for (auto c : typed)
    {
        if (c == '-' || c == ' ' || c == '\t')
            continue;
        if (c >= 'a' && c <= 'z')
            c = (char) (c - 'a' + 'A');
        if (std::strchr (userCodeAlphabet, c) == nullptr || c == '\0')
            return {};
        code.push_back (c);
        if (code.size() > (size_t) userCodeLength)
            return {};
    }
    if (code.size() != (size_t) userCodeLength)
        return {};
    return code.substr (0, 4) + "-" + code.substr (4);
}

net::HttpResponse AccountService::issueDeviceCode (const std::string& origin)
{
    const auto t = now();
    if (! limiter.take ("codes", limits.newCodes, t))
        return net::HttpResponse::error (429, "rate_limited", "Too many sign-in codes were asked for; wait a minute.");

    // Codes long past their time are of no use to anyone.
    db.execute ("DELETE FROM codes WHERE expires_ms < ?", { t - 3600 * 1000 });

    for (int attempt = 0; attempt < 8; ++attempt)
    {
        std::string userCode;
        for (int i = 0; i < userCodeLength; ++i)
            userCode.push_back (userCodeAlphabet[Crypto::randomBelow ((uint32_t) std::strlen (userCodeAlphabet))]);
        userCode = userCode.substr (0, 4) + "-" + userCode.substr (4);
        const auto deviceCode = Crypto::randomToken (32);

        const int changed = db.execute ("INSERT OR IGNORE INTO codes (device_hash, user_hash, created_ms, expires_ms, last_poll_ms, interval_s, state) "
                                        "VALUES (?, ?, ?, ?, ?, ?, 'pending')",
                                        { Crypto::sha256Hex (deviceCode), Crypto::sha256Hex (userCode), t,
                                          t + codeLifetimeSeconds * 1000ll, t, (int64_t) codeIntervalSeconds });
        if (changed < 0)
            break;
        if (changed == 0)
            continue; // the user code is taken by a live code; draw another

        const auto page = juce::String (origin) + "/activate";
        return net::HttpResponse::json (200, makeObject ({ { "device_code", juce::String (deviceCode) },
                                                  { "user_code", juce::String (userCode) },
                                                  { "verification_url", page },
                                                  { "verification_url_complete", page + "?code=" + juce::String (userCode) },
                                                  { "interval", codeIntervalSeconds },
                                                  { "expires_in", codeLifetimeSeconds } }));
    }
    return net::HttpResponse::error (500, "internal", "The service could not make a sign-in code.");
}

net::HttpResponse AccountService::pollError (const char* code, const char* description)
{
    auto reply = net::HttpResponse::json (400, makeObject ({ { "error", code }, { "error_description", description }, { "code", code } }));
    return reply;
}

std::optional<std::pair<std::string, std::string>> AccountService::issueTokens (int64_t accountId)
{
    const auto t = now();
    const auto access = "kva_" + Crypto::randomToken (32);
    const auto refresh = "kvr_" + Crypto::randomToken (32);
    if (db.execute ("INSERT INTO devices (account_id, refresh_hash, created_ms) VALUES (?, ?, ?)",
                    { accountId, Crypto::sha256Hex (refresh), t }) != 1)
        return std::nullopt;
    const auto deviceId = db.lastInsertId();
    if (db.execute ("INSERT INTO access_tokens (token_hash, device_id, expires_ms) VALUES (?, ?, ?)",
                    { Crypto::sha256Hex (access), deviceId, t + accessTokenSeconds * 1000ll }) != 1)
        return std::nullopt;
    return std::make_pair (access, refresh);
}

net::HttpResponse AccountService::pollDeviceToken (const juce::var& body)
{
    const auto deviceCode = textMember (body, "device_code");
    if (deviceCode.empty())
        return pollError ("invalid_request", "device_code is required.");

    const auto t = now();
    const auto hash = Crypto::sha256Hex (deviceCode);
    net::HttpResponse reply;
    bool answered = false;

    db.transaction ([&] (Database& d)
    {
        const auto rows = d.query ("SELECT id, expires_ms, last_poll_ms, interval_s, state, account_id FROM codes WHERE device_hash = ?", { hash });
        if (! rows)
            return false;
        answered = true;
        if (rows->empty())
        {
            reply = pollError ("invalid_grant", "The device code is not known.");
            return true;
        }
        const auto& row = rows->front();
        const auto id = Database::asInt (row[0]);
        const auto expiresMs = Database::asInt (row[1]);
        const auto lastPollMs = Database::asInt (row[2]);
        const auto intervalS = Database::asInt (row[3]);
        const auto state = Database::asText (row[4]);
        const auto accountId = Database::asInt (row[5]);

        if (state == "denied" || state == "redeemed")
        {
            reply = pollError ("invalid_grant", state == "denied" ? "The sign-in was denied." : "The device code was used already.");
            return true;
        }
        if (t >= expiresMs)
        {
            reply = pollError ("expired_token", "The device code has expired.");
            return true;
        }
        // Half a second of grace for timers that fire a little early.
        if (t - lastPollMs < intervalS * 1000 - 500)
        {
            d.execute ("UPDATE codes SET interval_s = interval_s + 5, last_poll_ms = ? WHERE id = ?", { t, id });
            reply = pollError ("slow_down", "Polling too fast; wait five seconds longer between polls.");
            return true;
        }
        if (d.execute ("UPDATE codes SET last_poll_ms = ? WHERE id = ?", { t, id }) != 1)
            return false;
        if (state != "approved")
        {
            reply = pollError ("authorization_pending", "The code has not been approved yet.");
            return true;
        }
        // Redeemed once: the state moves on in the same transaction that issues the tokens.
        if (d.execute ("UPDATE codes SET state = 'redeemed' WHERE id = ? AND state = 'approved'", { id }) != 1)
            return false;
        const auto tokens = issueTokens (accountId);
        if (! tokens)
            return false;
        reply = net::HttpResponse::json (200, makeObject ({ { "access_token", juce::String (tokens->first) },
                                                   { "refresh_token", juce::String (tokens->second) },
                                                   { "token_type", "Bearer" },
                                                   { "expires_in", accessTokenSeconds } }));
        return true;
    });

    if (! answered || reply.body.empty())
        return net::HttpResponse::error (500, "internal", "The service could not read its database.");
    if (reply.status == 200)
        Logger::info ("KavroBackend: device signed in");
    return reply;
}

std::optional<net::HttpResponse> AccountService::findDevice (const juce::var& body, int64_t t, std::optional<Database::Row>& device)
{
    if (! limiter.take ("refresh", limits.refreshes, t))
        return net::HttpResponse::error (429, "rate_limited", "Too many refreshes; wait a minute.");

    const auto token = textMember (body, "refresh_token");
    if (token.empty())
        return net::HttpResponse::error (400, "invalid_request", "refresh_token is required.");

    const auto rows = db.query ("SELECT id, MAX(created_ms, last_refresh_ms) FROM devices WHERE refresh_hash = ? AND revoked = 0",
                                { Crypto::sha256Hex (token) });
    if (! rows)
        return net::HttpResponse::error (500, "internal", "The service could not read its database.");
    if (! rows->empty())
        device = rows->front();
    return std::nullopt;
}

net::HttpResponse AccountService::refresh (const juce::var& body)
{
    const auto t = now();
    std::optional<Database::Row> device;
    if (auto refused = findDevice (body, t, device))
        return *refused;
    if (! device)
        return net::HttpResponse::error (401, "auth_invalid", "The refresh token is not valid; sign in again.");
    const auto deviceId = Database::asInt ((*device)[0]);

    // A refresh token left unused for the lifetime is of a device no one uses: it goes.
    if (t - Database::asInt ((*device)[1]) > refreshTokenIdleDays * 24ll * 3600 * 1000)
    {
        revokeDevice (deviceId);
        Logger::info ("KavroBackend: a refresh token unused for " + juce::String (refreshTokenIdleDays) + " days was revoked");
        return net::HttpResponse::error (401, "auth_expired", "The refresh token has expired; sign in again.");
    }
    const auto access = "kva_" + Crypto::randomToken (32);
    const bool stored = db.transaction ([&] (Database& d)
    {
        d.execute ("DELETE FROM access_tokens WHERE device_id = ? AND expires_ms < ?", { deviceId, t });
        d.execute ("UPDATE devices SET last_refresh_ms = ? WHERE id = ?", { t, deviceId });
        return d.execute ("INSERT INTO access_tokens (token_hash, device_id, expires_ms) VALUES (?, ?, ?)",
                          { Crypto::sha256Hex (access), deviceId, t + accessTokenSeconds * 1000ll }) == 1;
    });
    if (! stored)
        return net::HttpResponse::error (500, "internal", "The service could not store the new token.");
    // The refresh token stays as it is: it is not sent back, and the app keeps its own.
    return net::HttpResponse::json (200, makeObject ({ { "access_token", juce::String (access) },
                                              { "token_type", "Bearer" },
                                              { "expires_in", accessTokenSeconds } }));
}

net::HttpResponse AccountService::revoke (const juce::var& body)
{
    std::optional<Database::Row> device;
    if (auto refused = findDevice (body, now(), device))
        return *refused;
    // A token that is unknown or already revoked is answered the same: there is nothing left to end.
    if (device)
    {
        if (! revokeDevice (Database::asInt ((*device)[0])))
            return net::HttpResponse::error (500, "internal", "The service could not revoke the token.");
        Logger::info ("KavroBackend: device signed out");
    }
    return net::HttpResponse::json (200, makeObject ({ { "status", "revoked" } }));
}

bool AccountService::revokeDevice (int64_t deviceId)
{
    return db.transaction ([&] (Database& d)
    {
        d.execute ("DELETE FROM access_tokens WHERE device_id = ?", { deviceId });
        return d.execute ("UPDATE devices SET revoked = 1 WHERE id = ?", { deviceId }) == 1;
    });
}

AccountService::Bearer AccountService::checkBearer (const std::string& authorization, Identity& identity)
{
    const std::string prefix = "bearer ";
    if (authorization.size() <= prefix.size() || lowerAscii (authorization.substr (0, prefix.size())) != prefix)
        return Bearer::missing;
    auto token = authorization.substr (prefix.size());
    while (! token.empty() && token.front() == ' ')
        token.erase (0, 1);
    while (! token.empty() && (token.back() == ' ' || token.back() == '\r'))
        token.pop_back();
    if (token.empty())
        return Bearer::missing;

    const auto rows = db.query ("SELECT t.expires_ms, d.id, a.id, a.email FROM access_tokens t "
                                "JOIN devices d ON d.id = t.device_id JOIN accounts a ON a.id = d.account_id "
                                "WHERE t.token_hash = ? AND d.revoked = 0",
                                { Crypto::sha256Hex (token) });
    if (! rows || rows->empty())
        return Bearer::invalid;
    const auto& row = rows->front();
    if (now() >= Database::asInt (row[0]))
        return Bearer::expired;
    identity.deviceId = Database::asInt (row[1]);
    identity.accountId = Database::asInt (row[2]);
    identity.email = Database::asText (row[3]);
    return Bearer::ok;
}

AccountService::PageOutcome AccountService::signIn (const std::string& emailTyped, const std::string& password,
                                                    Identity& account, std::string& message)
{
    const auto email = lowerAscii (emailTyped);
    const auto t = now();
    const auto key = "password:" + Crypto::sha256Hex (email);
    if (! limiter.hasToken (key, limits.wrongPasswords, t) || ! limiter.hasToken ("password", limits.wrongPasswordsAll, t))
    {
        message = "Too many wrong passwords. Wait a few minutes and try again.";
        return PageOutcome::limited;
    }
    const auto rows = db.query ("SELECT id, password_hash FROM accounts WHERE email = ?", { email });
    // An unknown address costs the same scrypt as a wrong password, so the answer's timing says nothing.
    static const std::string decoy = Crypto::hashPassword ("decoy password for unknown accounts");
    const bool known = rows && ! rows->empty();
    const bool matches = Crypto::verifyPassword (password, known ? Database::asText (rows->front()[1]) : decoy) && known;
    if (! matches)
    {
        limiter.take (key, limits.wrongPasswords, t);
        limiter.take ("password", limits.wrongPasswordsAll, t);
        message = "Wrong e-mail address or password.";
        return PageOutcome::refused;
    }
    account.accountId = Database::asInt (rows->front()[0]);
    account.email = email;
    return PageOutcome::ok;
}

AccountService::PageOutcome AccountService::signUp (const std::string& emailTyped, const std::string& password,
                                                    Identity& account, std::string& message)
{
    const auto email = lowerAscii (emailTyped);
    if (! plausibleEmail (email))
    {
        message = "Enter an e-mail address such as name@example.com.";
        return PageOutcome::refused;
    }
    if (password.size() < minPasswordLength)
    {
        message = "Choose a password of at least 8 characters.";
        return PageOutcome::refused;
    }
    if (password.size() > 1024)
    {
        message = "Choose a password of at most 1024 characters.";
        return PageOutcome::refused;
    }
    if (! limiter.take ("accounts", limits.newAccounts, now()))
    {
        message = "Too many new accounts. Wait a few minutes and try again.";
        return PageOutcome::limited;
    }
    const auto hash = Crypto::hashPassword (password);
    if (hash.empty())
    {
        message = "The service could not store the password.";
        return PageOutcome::refused;
    }
    const int changed = db.execute ("INSERT OR IGNORE INTO accounts (email, password_hash, created_ms) VALUES (?, ?, ?)",
                                    { email, hash, now() });
    if (changed != 1)
    {
        message = changed == 0 ? "An account with this e-mail address exists already. Sign in instead."
                               : "The service could not store the account.";
        return PageOutcome::refused;
    }
    const auto rows = db.query ("SELECT id FROM accounts WHERE email = ?", { email });
    if (! rows || rows->empty())
    {
        message = "The service could not store the account.";
        return PageOutcome::refused;
    }
    account.accountId = Database::asInt (rows->front()[0]);
    account.email = email;
    Logger::info ("KavroBackend: account created");
    return PageOutcome::ok;
}

AccountService::PageOutcome AccountService::decide (const std::string& typed, int64_t accountId, bool approve, std::string& message)
{
    const auto t = now();
    if (! limiter.hasToken ("usercode", limits.wrongUserCodes, t))
    {
        message = "Too many wrong codes. Wait a minute and try again.";
        return PageOutcome::limited;
    }
    const auto code = normaliseUserCode (typed);
    const int changed = code.empty() ? 0
                                     : db.execute ("UPDATE codes SET state = ?, account_id = ? "
                                                   "WHERE user_hash = ? AND state = 'pending' AND expires_ms > ?",
                                                   { std::string (approve ? "approved" : "denied"), accountId,
                                                     Crypto::sha256Hex (code), t });
    if (changed != 1)
    {
        limiter.take ("usercode", limits.wrongUserCodes, t);
        message = "That code is not valid, has expired or was used already. Check the code Kavro shows.";
        return PageOutcome::refused;
    }
    message = approve ? "Kavro is signed in. You can close this page and return to Kavro."
                      : "The sign-in was denied. Kavro will not be signed in.";
    return PageOutcome::ok;
}
} // namespace kavrodaw::backend
