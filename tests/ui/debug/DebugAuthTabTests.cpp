#include "app/AppSettings.h"
#include "backend/ServiceFixture.h"
#include "cloud/CloudTestSupport.h"
#include "cloud/CloudTiming.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"
#include "ui/debug/DebugAuthTab.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace
{
constexpr int accessLabel = 4, refreshLabel = 5;

TEST (DebugAuthTabText, LifetimesAndNames)
{
    const juce::int64 now = 1800000000000;
    EXPECT_EQ (ui::DebugAuthTab::lifetimeText (0, now), "(no expiry)");
    EXPECT_EQ (ui::DebugAuthTab::lifetimeText (now - 90500, now), "(EXPIRED 90s ago)");
    EXPECT_EQ (ui::DebugAuthTab::lifetimeText (now + 125000, now), "(expires in 2m 5s)");
    EXPECT_EQ (ui::DebugAuthTab::stateName (2), "WaitingForActivation");
    EXPECT_EQ (ui::DebugAuthTab::stateName (9), "Unknown");
    EXPECT_EQ (ui::DebugAuthTab::resultName (3), "NetworkError");

    // The title names the service the tab talks to, and says when it is this machine's.
    EXPECT_EQ (ui::DebugAuthTab::titleFor ("http://127.0.0.1:47615"), "Backend Auth (127.0.0.1:47615, this machine)");
    EXPECT_EQ (ui::DebugAuthTab::titleFor ("https://auth.example.test/v1"), "Backend Auth (auth.example.test)");
    EXPECT_EQ (ui::DebugAuthTab::titleFor (""), "Backend Auth");
}

/** The tab against the real service on a free port. */
class AuthTabServiceTest : public ServiceFixture
{
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        // The service's clock runs a hundred times as fast, as the client's pauses run a hundred times shorter.
        const auto wallAtStart = juce::Time::currentTimeMillis();
        startService ([this, wallAtStart] (backend::BackendService::Options& options)
        {
            options.clock = [this, wallAtStart] { return clockMs.load() + (juce::Time::currentTimeMillis() - wallAtStart) * 100; };
        });
        url = std::make_unique<ScopedEnvironment> (cloud::BackendAuthClient::baseUrlEnvironmentVariable,
                                                   ("http://127.0.0.1:" + juce::String (port)).toRawUTF8());
        cloud::timing::setPauseScaleForTesting (0.01); // the sign-in's polls come quickly
        cloud::BackendAuthClient::getInstance().resetForTesting();
    }

    void TearDown() override
    {
        cloud::BackendAuthClient::getInstance().resetForTesting();
        pumpFor (20);
        cloud::timing::setPauseScaleForTesting (1.0);
        ServiceFixture::TearDown();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    TempAppData appData;
    std::unique_ptr<ScopedEnvironment> url;
};

TEST_F (AuthTabServiceTest, SignsInByDeviceCodeCallsMeAndShowsTokensMasked)
{
    ui::DebugAuthTab tab;
    tab.setSize (1100, 690);
    EXPECT_EQ (tab.getTitleText(), "Backend Auth (127.0.0.1:" + juce::String (port) + ", this machine)");
    EXPECT_EQ (tab.getLabelText (0), "state: SignedOut");
    EXPECT_EQ (tab.getLabelText (accessLabel), "access:  (none)");
    EXPECT_EQ (tab.getLabelText (refreshLabel), "refresh: (none)");
    EXPECT_TRUE (tab.getSignInButton().isEnabled());
    EXPECT_FALSE (tab.getCallMeButton().isEnabled());

    juce::String opened;
    ui::DebugFormatting::Seams seams;
    seams.openUrl = [&opened] (const juce::String& address) { opened = address; };
    tab.setSeams (seams);

    tab.getSignInButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return tab.isDeviceCodeShown(); })) << tab.getLogText();
    EXPECT_EQ (tab.getLabelText (0), "state: WaitingForActivation");
    const auto code = tab.getUserCodeText().fromFirstOccurrenceOf ("user code:  ", false, false).toStdString();
    ASSERT_FALSE (code.empty());
    EXPECT_EQ (tab.getLog().getY(), 304) << "the log moves down under the code";
    tab.getOpenUrlButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return opened.isNotEmpty(); }));
    EXPECT_TRUE (opened.startsWith ("http://127.0.0.1:" + juce::String (port)));

    Browser browser { port, {}, {} };
    browser.open ("?code=" + code);
    browser.submit ({ { "action", "signup" }, { "email", "dev@example.com" }, { "password", "correct horse" }, { "code", code } });
    const auto approved = browser.submit ({ { "action", "approve" }, { "code", code } });
    ASSERT_NE (approved.body.find ("Kavro is signed in."), std::string::npos) << approved.body;

    ASSERT_TRUE (pumpUntil ([&] { return tab.getLogText().contains ("sign-in: Success"); })) << tab.getLogText();
    EXPECT_EQ (tab.getLabelText (0), "state: SignedIn");
    EXPECT_FALSE (tab.isDeviceCodeShown());
    EXPECT_EQ (tab.getLog().getY(), 240);

    const auto access = AppSettings::getBackendAccessToken();
    const auto refresh = AppSettings::getBackendRefreshToken();
    ASSERT_GT (access.length(), 8);
    EXPECT_TRUE (tab.getLabelText (accessLabel).startsWith ("access:  ****" + access.getLastCharacters (4) + "  (expires in "))
        << tab.getLabelText (accessLabel);
    EXPECT_EQ (tab.getLabelText (refreshLabel), "refresh: ****" + refresh.getLastCharacters (4) + "  (set)");

    tab.getCallMeButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return tab.getLogText().contains ("GET /me -> 200"); })) << tab.getLogText();
    EXPECT_TRUE (tab.getLogText().contains ("dev@example.com"));
    EXPECT_FALSE (tab.getLogText().contains (access)) << "the log never holds the token";
    EXPECT_FALSE (tab.getLogText().contains ("Bearer"));

    tab.getSignOutButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return tab.getLabelText (0) == "state: SignedOut"; }));
    EXPECT_TRUE (tab.getLogText().contains ("signed out"));
}

//==============================================================================
class AuthTabScriptedTest : public BackendTest
{
protected:
    AuthTabScriptedTest()
    {
        storeSession (3600000, "access-token-0123456789-wxyz", "refresh-token-0123456789-abcd");
    }

    void TearDown() override
    {
        ui::DebugAuthTab::setMeRequestTimeoutForTesting (0);
        BackendTest::TearDown();
    }

    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F (AuthTabScriptedTest, MeAnswersBecomeLinesAndARejectedSessionSignsOut)
{
    ui::DebugAuthTab tab;
    tab.setSize (1100, 690);
    ASSERT_EQ (tab.getLabelText (0), "state: SignedIn");

    struct Case
    {
        const char* name;
        ScriptedResponse reply;
        juce::String expected;
    };
    auto hang = ScriptedResponse::json (200, "{}");
    hang.delayBeforeHeadersMs = 3000;
    Case cases[] = {
        { "server error", ScriptedResponse::json (500, "{\"error\":\"boom\"}"), "GET /me -> 500\n{\"error\":\"boom\"}" },
        { "ten megabytes", ScriptedResponse::text (200, juce::String::repeatedString ("x", 10 << 20)), "[error] reply over 1024 KB, not shown" },
        { "hang", hang, "GET /me -> 0\n(no body / connection failed): unreachable" },
    };
    // Each request takes the next queued reply.
    for (auto& c : cases)
        server.addRoute ("GET", "/me", c.reply);
    server.addRoute ("GET", "/me", ScriptedResponse::json (401, "{\"error\":\"invalid_token\"}"));
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ui::DebugAuthTab::setMeRequestTimeoutForTesting (juce::String (c.name) == "hang" ? 400 : 0);
        tab.doCallMe();
        ASSERT_TRUE (pumpUntil ([&] { return tab.getLogText().contains (c.expected); })) << tab.getLogText();
        EXPECT_LE (tab.getLogText().length(), ui::DebugAuthTab::maxLogChars);
    }

    tab.doCallMe();
    ASSERT_TRUE (pumpUntil ([&] { return tab.getLabelText (0) == "state: SignedOut"; })) << tab.getLogText();
    EXPECT_TRUE (tab.getLogText().contains ("GET /me -> 401"));
    EXPECT_EQ (tab.getLabelText (accessLabel), "access:  (none)");

    int meRequests = 0;
    for (const auto& request : server.getRequests())
        meRequests += request.path == "/me" ? 1 : 0;
    EXPECT_EQ (meRequests, 4);

    for (int i = 0; i < 200; ++i)
        tab.appendOutput ("line " + juce::String (i) + " of a long log");
    EXPECT_EQ (tab.getLogText().length(), ui::DebugAuthTab::maxLogChars);
    EXPECT_TRUE (tab.getLogText().endsWith ("line 199 of a long log\n"));
}

TEST_F (AuthTabScriptedTest, ATabDestroyedWhileMeIsPendingIsNotTouched)
{
    auto slow = ScriptedResponse::json (200, "{}");
    slow.delayBeforeHeadersMs = 2000;
    server.addRoute ("GET", "/me", slow);
    auto tab = std::make_unique<ui::DebugAuthTab>();
    tab->doCallMe();
    tab->doRefreshNow();
    ASSERT_TRUE (server.waitForRequests (1));
    tab.reset();
    pumpFor (300); // the cut request's result arrives and finds no tab
    EXPECT_EQ (server.getRequests().size(), 1u);
}
} // namespace
} // namespace kavrodaw::test
