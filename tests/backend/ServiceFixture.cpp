#include "backend/ServiceFixture.h"

namespace kavrodaw::test
{
std::string formEncode (const std::map<std::string, std::string>& fields)
{
    std::string out;
    for (const auto& [name, value] : fields)
    {
        if (! out.empty())
            out += "&";
        out += juce::URL::addEscapeChars (name, true).toStdString() + "=" + juce::URL::addEscapeChars (value, true).toStdString();
    }
    return out;
}

void ServiceFixture::SetUp()
{
    dataDir = juce::File::createTempFile ("kavro-backend");
    ASSERT_TRUE (dataDir.createDirectory());
    startService();
}

void ServiceFixture::startService (const std::function<void (backend::BackendService::Options&)>& adjust)
{
    service.stop();
    backend::BackendService::Options options;
    options.port = 0;
    options.dataDir = dataDir;
    options.clock = [this] { return clockMs.load(); };
    if (adjust)
        adjust (options);
    const auto started = service.start (options);
    ASSERT_TRUE (started.wasOk()) << started.getErrorMessage();
    port = service.getPort();
    ASSERT_GT (port, 0);
}

void ServiceFixture::TearDown()
{
    service.stop();
    dataDir.deleteRecursively();
}

RawReply ServiceFixture::post (const std::string& path, const std::string& json, const std::string& accessToken)
{
    std::vector<std::pair<std::string, std::string>> headers { { "Content-Type", "application/json" } };
    if (! accessToken.empty())
        headers.push_back ({ "Authorization", "Bearer " + accessToken });
    return request (port, "POST", path, headers, json);
}

RawReply ServiceFixture::get (const std::string& path, const std::string& accessToken)
{
    std::vector<std::pair<std::string, std::string>> headers;
    if (! accessToken.empty())
        headers.push_back ({ "Authorization", "Bearer " + accessToken });
    return request (port, "GET", path, headers);
}

ServiceFixture::Code ServiceFixture::requestCode()
{
    const auto reply = post ("/auth/device/code", "{}");
    EXPECT_EQ (reply.status, 200) << reply.body;
    const auto json = reply.json();
    return { json["device_code"].toString().toStdString(), json["user_code"].toString().toStdString(),
             json["verification_url_complete"].toString().toStdString() };
}

RawReply Browser::open (const std::string& query)
{
    std::vector<std::pair<std::string, std::string>> headers;
    if (! csrf.empty())
        headers.push_back ({ "Cookie", "kavro_csrf=" + csrf });
    auto reply = request (port, "GET", "/activate" + query, headers);
    if (const auto c = reply.setCookie ("kavro_csrf"); ! c.empty())
        csrf = c;
    return reply;
}

RawReply Browser::submit (const std::map<std::string, std::string>& fields, const std::string& origin, bool sendCsrf)
{
    auto form = fields;
    if (sendCsrf)
        form["csrf"] = csrf;
    std::string cookies = "kavro_csrf=" + csrf;
    if (! session.empty())
        cookies += "; kavro_session=" + session;
    std::vector<std::pair<std::string, std::string>> headers {
        { "Content-Type", "application/x-www-form-urlencoded" }, { "Cookie", cookies } };
    if (! origin.empty())
        headers.push_back ({ "Origin", origin == "<same>" ? "http://127.0.0.1:" + std::to_string (port) : origin });
    auto reply = request (port, "POST", "/activate", headers, formEncode (form));
    if (const auto s = reply.setCookie ("kavro_session"); ! s.empty())
        session = s;
    return reply;
}

ServiceFixture::Tokens ServiceFixture::signIn (const std::string& email, const std::string& password)
{
    const auto code = requestCode();
    Browser browser { port, {}, {} };
    browser.open ("?code=" + code.userCode);
    const auto signedUp = browser.submit ({ { "action", "signup" }, { "email", email }, { "password", password }, { "code", code.userCode } });
    EXPECT_FALSE (browser.session.empty()) << signedUp.body;
    const auto approved = browser.submit ({ { "action", "approve" }, { "code", code.userCode } });
    EXPECT_NE (approved.body.find ("Kavro is signed in."), std::string::npos) << approved.body;
    advanceSeconds (5);
    const auto reply = post ("/auth/device/token", "{\"device_code\": \"" + code.deviceCode + "\"}");
    EXPECT_EQ (reply.status, 200) << reply.body;
    const auto json = reply.json();
    return { json["access_token"].toString().toStdString(), json["refresh_token"].toString().toStdString(), (int) json["expires_in"] };
}
} // namespace kavrodaw::test
