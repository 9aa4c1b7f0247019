#include "backend/ActivationPage.h"

#include "backend/Crypto.h"

namespace kavrodaw::backend
{
namespace
{
    constexpr int64_t sessionMs = 30 * 60 * 1000;

    std::string escapeHtml (const std::string& text)
    {
        std::string out;
        out.reserve (text.size());
        for (auto c : text)
        {
            switch (c)
            {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&#39;"; break;
                default:
                    if ((unsigned char) c >= 0x20 || c == '\n')
                        out.push_back (c);
            }
        }
        return out;
    }

    int hexValue (char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    std::string percentDecode (const std::string& text)
    {
        std::string out;
        out.reserve (text.size());
        for (size_t i = 0; i < text.size(); ++i)
        {
            const char c = text[i];
            if (c == '+')
                out.push_back (' ');
            else if (c == '%' && i + 2 < text.size() && hexValue (text[i + 1]) >= 0 && hexValue (text[i + 2]) >= 0)
            {
                out.push_back ((char) (hexValue (text[i + 1]) * 16 + hexValue (text[i + 2])));
                i += 2;
            }
            else
                out.push_back (c);
        }
        return out;
    }

    const char* const style = "body{font-family:sans-serif;background:#1d1f24;color:#e8e8e8;max-width:28em;margin:3em auto;padding:0 1em}"
                              "h1{font-size:1.4em}label{display:block;margin:.8em 0 .2em}"
                              "input[type=text],input[type=email],input[type=password]{width:100%;padding:.5em;box-sizing:border-box;"
                              "background:#2a2d34;color:#fff;border:1px solid #555;border-radius:4px}"
                              "button{margin:1em .5em 0 0;padding:.5em 1.2em;border-radius:4px;border:0;background:#4d8df6;color:#fff;font-size:1em}"
                              "button.secondary{background:#555}.error{color:#ff8a80}.ok{color:#9be79b}code{font-size:1.3em;letter-spacing:.1em}";
} // namespace

ActivationPage::ActivationPage (AccountService& a) : accounts (a), formKey (Crypto::randomBytes (32)) {}

std::string ActivationPage::newFormToken() const
{
    const auto nonce = Crypto::randomToken (24);
    return nonce + "." + Crypto::base64UrlEncode (Crypto::hmacSha256 (formKey, nonce));
}

bool ActivationPage::isOwnFormToken (const std::string& token) const
{
    const auto dot = token.find ('.');
    if (dot == std::string::npos)
        return false;
    const auto nonce = token.substr (0, dot);
    return Crypto::constantTimeEquals (token.substr (dot + 1), Crypto::base64UrlEncode (Crypto::hmacSha256 (formKey, nonce)));
}

std::map<std::string, std::string> ActivationPage::parseForm (const std::string& body)
{
    std::map<std::string, std::string> fields;
    size_t start = 0;
    while (start <= body.size())
    {
        auto end = body.find ('&', start);
        if (end == std::string::npos)
            end = body.size();
        const auto part = body.substr (start, end - start);
        if (! part.empty())
        {
            const auto eq = part.find ('=');
            const auto name = percentDecode (part.substr (0, eq));
            const auto value = eq == std::string::npos ? std::string() : percentDecode (part.substr (eq + 1));
            fields.emplace (name, value);
        }
        start = end + 1;
    }
    return fields;
}

std::optional<ActivationPage::WebSession> ActivationPage::findSession (const net::HttpRequest& request)
{
    const auto cookie = request.cookie ("kavro_session");
    if (cookie.empty())
        return std::nullopt;
    const auto now = accounts.now();
    std::lock_guard<std::mutex> guard (lock);
    for (auto it = sessions.begin(); it != sessions.end();)
        it = it->second.expiresMs <= now ? sessions.erase (it) : std::next (it);
    const auto it = sessions.find (Crypto::sha256Hex (cookie));
    if (it == sessions.end())
        return std::nullopt;
    return it->second;
}

std::string ActivationPage::startSession (const AccountService::Identity& account)
{
    const auto token = Crypto::randomToken (32);
    std::lock_guard<std::mutex> guard (lock);
    sessions[Crypto::sha256Hex (token)] = { account.accountId, account.email, accounts.now() + sessionMs };
    return token;
}

void ActivationPage::endSession (const net::HttpRequest& request)
{
    const auto cookie = request.cookie ("kavro_session");
    std::lock_guard<std::mutex> guard (lock);
    sessions.erase (Crypto::sha256Hex (cookie));
}

net::HttpResponse ActivationPage::page (int status, const std::string& csrf, bool newCsrfCookie, const std::optional<WebSession>& session,
                                   const std::string& code, const std::string& notice, bool noticeIsError, bool finished)
{
    std::string html = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width\"><title>Sign in to Kavro</title><style>";
    html += style;
    html += "</style></head><body><h1>Sign in to Kavro</h1>";
    if (! notice.empty())
        html += std::string ("<p class=\"") + (noticeIsError ? "error" : "ok") + "\">" + escapeHtml (notice) + "</p>";

    const std::string hidden = "<input type=\"hidden\" name=\"csrf\" value=\"" + escapeHtml (csrf) + "\">";
    if (finished)
    {
        // Nothing more to do on this page.
    }
    else if (session)
    {
        html += "<p>Signed in as " + escapeHtml (session->email) + ".</p>"
                "<form method=\"post\" action=\"/activate\">" + hidden +
                "<label for=\"code\">Code shown in Kavro</label>"
                "<input type=\"text\" id=\"code\" name=\"code\" autocomplete=\"off\" value=\"" + escapeHtml (code) + "\">"
                "<p>Approve only a code that Kavro on your own computer shows you.</p>"
                "<button type=\"submit\" name=\"action\" value=\"approve\">Approve</button>"
                "<button type=\"submit\" name=\"action\" value=\"deny\" class=\"secondary\">Deny</button>"
                "<button type=\"submit\" name=\"action\" value=\"signout\" class=\"secondary\">Sign out</button>"
                "</form>";
    }
    else
    {
        html += "<form method=\"post\" action=\"/activate\">" + hidden +
                "<label for=\"code\">Code shown in Kavro</label>"
                "<input type=\"text\" id=\"code\" name=\"code\" autocomplete=\"off\" value=\"" + escapeHtml (code) + "\">"
                "<label for=\"email\">E-mail address</label>"
                "<input type=\"email\" id=\"email\" name=\"email\" autocomplete=\"username\">"
                "<label for=\"password\">Password (at least 8 characters for a new account)</label>"
                "<input type=\"password\" id=\"password\" name=\"password\" autocomplete=\"current-password\">"
                "<button type=\"submit\" name=\"action\" value=\"signin\">Sign in</button>"
                "<button type=\"submit\" name=\"action\" value=\"signup\" class=\"secondary\">Create account</button>"
                "</form>";
    }
    html += "</body></html>";

    net::HttpResponse r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body = std::move (html);
    r.headers.push_back ({ "Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'" });
    r.headers.push_back ({ "X-Frame-Options", "DENY" });
    r.headers.push_back ({ "Referrer-Policy", "no-referrer" });
    if (newCsrfCookie)
        r.headers.push_back ({ "Set-Cookie", "kavro_csrf=" + csrf + "; Path=/activate; HttpOnly; SameSite=Strict" });
    return r;
}

net::HttpResponse ActivationPage::get (const net::HttpRequest& request)
{
    auto csrf = request.cookie ("kavro_csrf");
    const bool fresh = ! isOwnFormToken (csrf);
    if (fresh)
        csrf = newFormToken();
    return page (200, csrf, fresh, findSession (request), request.queryValue ("code"), {}, false, false);
}

net::HttpResponse ActivationPage::post (const net::HttpRequest& request)
{
    const auto fields = parseForm (request.body);
    const auto field = [&fields] (const char* name)
    {
        const auto it = fields.find (name);
        return it != fields.end() ? it->second : std::string();
    };

    // Same origin only: a form on another site carries its own origin (or "null").
    const auto origin = request.header ("origin");
    const auto cookieCsrf = request.cookie ("kavro_csrf");
    if (origin.empty() || origin != "http://" + request.header ("host") || ! isOwnFormToken (cookieCsrf)
        || ! Crypto::constantTimeEquals (cookieCsrf, field ("csrf")))
    {
        const auto csrf = newFormToken();
        return page (403, csrf, true, std::nullopt, field ("code"),
                     "This form has expired or did not come from this page. Reload the page and try again.", true, false);
    }

    auto session = findSession (request);
    const auto action = field ("action");
    const auto code = field ("code");

    if (action == "signin" || action == "signup")
    {
        AccountService::Identity account;
        std::string message;
        const auto outcome = action == "signin" ? accounts.signIn (field ("email"), field ("password"), account, message)
                                                : accounts.signUp (field ("email"), field ("password"), account, message);
        if (outcome != AccountService::PageOutcome::ok)
            return page (outcome == AccountService::PageOutcome::limited ? 429 : 200, cookieCsrf, false, std::nullopt, code, message, true, false);
        const auto token = startSession (account);
        auto reply = page (200, cookieCsrf, false, WebSession { account.accountId, account.email, 0 }, code,
                           action == "signup" ? "Account created." : "", false, false);
        reply.headers.push_back ({ "Set-Cookie", "kavro_session=" + token + "; Path=/activate; HttpOnly; SameSite=Strict; Max-Age=1800" });
        return reply;
    }

    if (action == "signout")
    {
        endSession (request);
        auto reply = page (200, cookieCsrf, false, std::nullopt, code, "Signed out.", false, false);
        reply.headers.push_back ({ "Set-Cookie", "kavro_session=; Path=/activate; HttpOnly; SameSite=Strict; Max-Age=0" });
        return reply;
    }

    if (action == "approve" || action == "deny")
    {
        if (! session)
            return page (200, cookieCsrf, false, std::nullopt, code, "Sign in first.", true, false);
        std::string message;
        const auto outcome = accounts.decide (code, session->accountId, action == "approve", message);
        if (outcome != AccountService::PageOutcome::ok)
            return page (outcome == AccountService::PageOutcome::limited ? 429 : 200, cookieCsrf, false, session, code, message, true, false);
        return page (200, cookieCsrf, false, session, code, message, false, true);
    }

    return page (400, cookieCsrf, false, session, code, "Choose one of the buttons.", true, false);
}
} // namespace kavrodaw::backend
