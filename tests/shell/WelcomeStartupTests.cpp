#include "ShellTestSupport.h"

#include "app/AppSettings.h"
#include "app/CrashReporter.h"
#include "backend/ServiceFixture.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/CloudTiming.h"
#include "shell/KavroDAWApplication.h"
#include "shell/MainWindow.h"
#include "shell/UpdateEndpoint.h"
#include "support/MessagePump.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"
#include "ui/welcome/WelcomeWindow.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace kavrodaw::test
{
namespace
{
using ui::welcome::WelcomeContent;
using View = WelcomeContent::View;

/** Clicks a button as a user would, through its click handling. */
void click (juce::Button& button)
{
    button.triggerClick();
    pumpFor (10);
}

/** The application object with the real welcome window and account session
    over the real service on a free port; the editor is the shell tests' fake.
    The service's clock runs a hundred times faster than the wall, as do the
    clients' pauses, so a sign-in polls at its pace in milliseconds.
*/
class WelcomeStartupTest : public ServiceFixture
{
protected:
    void SetUp() override
    {
        dataDir = juce::File::createTempFile ("kavro-backend");
        ASSERT_TRUE (dataDir.createDirectory());
        startFastService (0);
        cloud::timing::setPauseScaleForTesting (0.01);
        cloud::BackendAuthClient::getInstance().resetForTesting();
    }

    void TearDown() override
    {
        if (app != nullptr)
        {
            app->shutdown();
            app.reset();
        }
        Logger::setSentryBreadcrumbsEnabled (true);
        CrashReporter::close();
        cloud::BackendAuthClient::getInstance().resetForTesting();
        pumpFor (20);
        cloud::timing::setPauseScaleForTesting (1.0);
        ServiceFixture::TearDown();
    }

    void startFastService (int onPort)
    {
        const auto wallAtStart = juce::Time::currentTimeMillis();
        startService ([this, onPort, wallAtStart] (backend::BackendService::Options& options)
        {
            options.port = onPort;
            options.clock = [this, wallAtStart] { return clockMs.load() + (juce::Time::currentTimeMillis() - wallAtStart) * 100; };
        });
        serviceUrl.reset(); // the old value goes back before the new one is set
        serviceUrl = std::make_unique<ScopedEnv> (cloud::BackendAuthClient::baseUrlEnvironmentVariable,
                                                   ("http://127.0.0.1:" + juce::String (port)).toRawUTF8());
    }

    void startApp()
    {
        auto neighbours = fakes.make();
        const auto real = ShellNeighbours::makeDefault();
        neighbours.createWelcomeWindow = real.createWelcomeWindow;
        neighbours.account = real.account;
        app = std::make_unique<KavroDAWApplication> (std::move (neighbours));
        app->quitHook = [this] { ++quitRequests; };
        app->initialiseWithArguments ({ "--no-sentry" });
    }

    ui::welcome::WelcomeWindow* welcome() const
    {
        return dynamic_cast<ui::welcome::WelcomeWindow*> (app->getWelcomeWindow());
    }

    bool showsView (View view) const
    {
        return welcome() != nullptr && welcome()->getContent().getCurrentView() == view;
    }

    /** A new account on the activation page approves the code the window shows. */
    void approveShownCode (const std::string& email)
    {
        const auto code = welcome()->getContent().getCodeDisplay().getPresentation().userCode.toStdString();
        ASSERT_FALSE (code.empty());
        Browser browser { port, {}, {} };
        browser.open ("?code=" + code);
        browser.submit ({ { "action", "signup" }, { "email", email }, { "password", "correct horse" }, { "code", code } });
        const auto approved = browser.submit ({ { "action", "approve" }, { "code", code } });
        ASSERT_NE (approved.body.find ("Kavro is signed in."), std::string::npos) << approved.body;
    }

    int linesWith (const juce::String& text) const
    {
        int n = 0;
        for (const auto& line : log.get())
            n += line.contains (text) ? 1 : 0;
        return n;
    }

    TempAppData appData;
    ScriptedHttpServer updates; // answers the main window's update check with 404
    ScopedEnv updateUrl { update::baseUrlEnvironmentVariable, updates.getBaseUrl().toRawUTF8() };
    std::unique_ptr<ScopedEnv> serviceUrl;
    LogCapture log;
    FakeNeighbours fakes;
    std::unique_ptr<KavroDAWApplication> app;
    int quitRequests = 0;
};

TEST_F (WelcomeStartupTest, ASignInFromThePromptFlashesThenOpensOneMainWindow)
{
    startApp();
    ASSERT_TRUE (pumpUntil ([&] { return showsView (View::SignInPrompt); }));
    EXPECT_EQ (app->getMainWindow(), nullptr);
    EXPECT_TRUE (welcome()->isVisible());

    click (welcome()->getContent().getPrompt().getButton());
    ASSERT_TRUE (pumpUntil ([&] { return showsView (View::WaitingForActivation); }));
    EXPECT_TRUE (welcome()->getContent().getCodeDisplay().getLinkTarget().toString (true)
                     .startsWith ("http://127.0.0.1:" + juce::String (port) + "/activate?code="));

    approveShownCode ("nia@example.com");
    ASSERT_TRUE (pumpUntil ([&] { return showsView (View::SignedInFlash); }));
    EXPECT_EQ (welcome()->getContent().getStatus().getHeadline(), "Welcome, nia@example.com!");
    EXPECT_EQ (app->getMainWindow(), nullptr) << "the flash shows first";

    ASSERT_TRUE (pumpUntil ([&] { return app->getMainWindow() != nullptr; }));
    EXPECT_EQ (app->getWelcomeWindow(), nullptr);
    pumpFor (300);
    EXPECT_EQ (linesWith ("Startup: sign-in complete; constructing main window."), 1);
    EXPECT_EQ (fakes.record->editorsDestroyed, 0);
    EXPECT_FALSE (AppSettings::getBackendRefreshToken().isEmpty());
}

TEST_F (WelcomeStartupTest, AStoredValidSessionOpensTheMainWindowWithoutASignIn)
{
    const auto tokens = signIn ("oli@example.com");
    AppSettings::setBackendAuth (tokens.access, tokens.refresh, cloud::timing::nowMs() + 3600000);
    cloud::BackendAuthClient::getInstance().resetForTesting();

    startApp();
    // A stored session shows the restoring view at once, never the prompt.
    ASSERT_NE (welcome(), nullptr);
    EXPECT_EQ (welcome()->getContent().getCurrentView(), View::Restoring);

    ASSERT_TRUE (pumpUntil ([&] { return app->getMainWindow() != nullptr; }));
    EXPECT_EQ (app->getWelcomeWindow(), nullptr);
    pumpFor (1500); // longer than a flash
    EXPECT_EQ (linesWith ("Startup: backend session restored (valid)"), 1);
    EXPECT_EQ (linesWith ("Startup: sign-in complete"), 0);
    EXPECT_EQ (AppSettings::getBackendUserEmail(), "oli@example.com");
}

TEST_F (WelcomeStartupTest, AnUnreachableServiceShowsTheNetworkErrorAndTryAgainStartsANewSignIn)
{
    AppSettings::setBackendAuth ("expired-access", "some-refresh", cloud::timing::nowMs() - 1000);
    cloud::BackendAuthClient::getInstance().resetForTesting();
    const int servicePort = port;
    service.stop();

    startApp();
    ASSERT_TRUE (pumpUntil ([&] { return showsView (View::NetworkError); }));
    EXPECT_EQ (linesWith ("Startup: backend unreachable, presenting welcome with error."), 1);
    EXPECT_EQ (welcome()->getContent().getStatus().getActionButton().getButtonText(), "Try again");
    EXPECT_EQ (app->getMainWindow(), nullptr);

    startFastService (servicePort);
    ASSERT_EQ (port, servicePort);
    click (welcome()->getContent().getStatus().getActionButton());
    ASSERT_TRUE (pumpUntil ([&] { return showsView (View::WaitingForActivation); }))
        << (int) welcome()->getContent().getCurrentView() << "\n" << log.get().joinIntoString ("\n");
    EXPECT_EQ (welcome()->getContent().getCodeDisplay().getPresentation().userCode.length(), 9);

    // Closing the window during the sign-in asks the application to quit.
    welcome()->closeButtonPressed();
    EXPECT_EQ (quitRequests, 1);
}

TEST_F (WelcomeStartupTest, ARefreshedSessionWhoseFlashEndsFirstOpensTheMainWindowOnce)
{
    // The identity fetch is answered only once the flash has ended and the main window
    // is open, so the flash's end and the restore result both arrive, in that order.
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool meMayAnswer = false;
    const auto openGate = [&]
    {
        {
            const std::lock_guard<std::mutex> guard (gateLock);
            meMayAnswer = true;
        }
        gateChanged.notify_all();
    };
    ScriptedHttpServer slowBackend;
    const juce::ScopeGuard openAtEnd { [&] { openGate(); } }; // before the server goes, on every way out
    slowBackend.addRoute ("POST", "/auth/refresh", ScriptedResponse::json (200, "{\"access_token\":\"fresh\",\"expires_in\":3600}"));
    slowBackend.setFallback ([&] (const RecordedRequest& request)
    {
        if (request.method != "GET" || request.path != "/me")
            return ScriptedResponse::json (404, "{}");
        std::unique_lock<std::mutex> guard (gateLock);
        gateChanged.wait_for (guard, std::chrono::seconds (60), [&] { return meMayAnswer; });
        return ScriptedResponse::json (200, "{\"id\":\"u9\",\"email\":\"pat@example.com\"}");
    });
    ScopedEnv url (cloud::BackendAuthClient::baseUrlEnvironmentVariable, slowBackend.getBaseUrl().toRawUTF8());

    AppSettings::setBackendAuth ("stale", "refresh-9", cloud::timing::nowMs() - 1000);
    cloud::BackendAuthClient::getInstance().resetForTesting();

    startApp();
    ASSERT_TRUE (pumpUntil ([&] { return showsView (View::SignedInFlash); }));
    ASSERT_TRUE (pumpUntil ([&] { return app->getMainWindow() != nullptr; }));
    auto* first = app->getMainWindow();
    EXPECT_EQ (linesWith ("Startup: backend session restored"), 0) << "the flash ended first";
    openGate();

    ASSERT_TRUE (pumpUntil ([&] { return linesWith ("Startup: backend session restored (refreshed)") == 1; }));
    pumpFor (100);
    EXPECT_EQ (app->getMainWindow(), first);
    EXPECT_EQ (fakes.record->editorsDestroyed, 0);
    EXPECT_EQ (linesWith ("Startup: sign-in complete; constructing main window."), 1);
}
} // namespace
} // namespace kavrodaw::test
