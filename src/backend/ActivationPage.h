#pragma once

#include "backend/AccountService.h"
#include "net/HttpServer.h"

#include <map>
#include <mutex>

namespace kavrodaw::backend
{
/** The "/activate" page where the user signs in or makes an account and then
    approves or denies the code Kavro shows. Plain HTML forms, no script.

    Every post needs the page's CSRF token (a form field, signed by this
    process, that must match the page's cookie) and an Origin header naming this same service, so another
    site can neither post here nor frame the page. A sign-in on the page lasts
    30 minutes in a cookie whose value the service keeps only as a hash.
*/
class ActivationPage final
{
public:
    explicit ActivationPage (AccountService& accounts);

    net::HttpResponse get (const net::HttpRequest& request);
    net::HttpResponse post (const net::HttpRequest& request);

    /** Decodes application/x-www-form-urlencoded text. */
    static std::map<std::string, std::string> parseForm (const std::string& body);

private:
    struct WebSession
    {
        int64_t accountId = 0;
        std::string email;
        int64_t expiresMs = 0;
    };

    AccountService& accounts;
    const std::string formKey; // signs the form tokens this process hands out
    std::mutex lock;
    std::map<std::string, WebSession> sessions; // by the SHA-256 of the cookie

    std::string newFormToken() const;
    bool isOwnFormToken (const std::string& token) const;

    std::optional<WebSession> findSession (const net::HttpRequest& request);
    std::string startSession (const AccountService::Identity& account);
    void endSession (const net::HttpRequest& request);

    net::HttpResponse page (int status, const std::string& csrf, bool newCsrfCookie, const std::optional<WebSession>& session,
                       const std::string& code, const std::string& notice, bool noticeIsError, bool finished);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActivationPage)
};
} // namespace kavrodaw::backend
