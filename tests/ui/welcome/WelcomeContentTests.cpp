#include "WelcomeTestSupport.h"

#include "ui/welcome/WelcomeContent.h"
#include "ui/welcome/WelcomeWindow.h"

namespace kavrodaw::test
{
namespace
{
using ui::welcome::StatusPanel;
using ui::welcome::WelcomeContent;
using State = cloud::BackendAuthClient::State;
using View = WelcomeContent::View;
using FlowStatus = cloud::BackendAuthClient::DeviceAuthFlowResult::Status;

ScriptedResponse codeReply (const juce::String& base, int expiresIn = 600)
{
    return ScriptedResponse::json (200, "{\"device_code\":\"dev-1\",\"user_code\":\"WXYZ-2345\",\"interval\":1,\"expires_in\":"
                                            + juce::String (expiresIn) + ",\"verification_url\":\"" + base
                                            + "/activate\",\"verification_url_complete\":\"" + base + "/activate?code=WXYZ-2345\"}");
}

ScriptedResponse pollError (const char* code)
{
    return ScriptedResponse::json (400, juce::String ("{\"error\":\"") + code + "\"}");
}

/** A content of the window's size, counting its completions. */
struct Content
{
    std::shared_ptr<int> done = std::make_shared<int> (0);
    WelcomeContent content { [d = done] { ++*d; } };

    Content() { content.setSize (880, 580); }
};

class WelcomeContentTest : public WelcomeTest
{
};

TEST_F (WelcomeContentTest, AccountStatesMapToViewsAndErrorsOrTheFlashOutlastASignedOut)
{
    Content c;
    const View all[] = { View::SignInPrompt, View::Restoring, View::RequestingCode, View::WaitingForActivation,
                         View::CodeExpired, View::NetworkError, View::SignedInFlash };

    struct Row
    {
        State state;
        View expected[7]; // per current view, in the order of `all`
    };
    const Row rows[] = {
        { State::SignedOut, { View::SignInPrompt, View::SignInPrompt, View::SignInPrompt, View::SignInPrompt,
                              View::CodeExpired, View::NetworkError, View::SignedInFlash } },
        { State::RequestingCode, { View::RequestingCode, View::RequestingCode, View::RequestingCode, View::RequestingCode,
                                   View::RequestingCode, View::RequestingCode, View::RequestingCode } },
        { State::WaitingForActivation, { View::WaitingForActivation, View::WaitingForActivation, View::WaitingForActivation,
                                         View::WaitingForActivation, View::WaitingForActivation, View::WaitingForActivation,
                                         View::WaitingForActivation } },
        { State::SignedIn, { View::SignedInFlash, View::SignedInFlash, View::SignedInFlash, View::SignedInFlash,
                             View::SignedInFlash, View::SignedInFlash, View::SignedInFlash } },
        { State::Refreshing, { View::Restoring, View::Restoring, View::Restoring, View::Restoring, View::Restoring,
                               View::Restoring, View::Restoring } },
        { static_cast<State> (9), { View::SignInPrompt, View::SignInPrompt, View::SignInPrompt, View::SignInPrompt,
                                    View::SignInPrompt, View::SignInPrompt, View::SignInPrompt } },
    };

    for (const auto& row : rows)
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (c.content.viewForBackendState (row.state, all[i]), row.expected[i])
                << "state " << (int) row.state << ", view " << i;

    // The same through the account client's own notifications.
    auto& client = cloud::BackendAuthClient::getInstance();
    c.content.switchToView (View::CodeExpired);
    client.setState (State::SignedOut);
    pumpFor (20);
    EXPECT_EQ (c.content.getCurrentView(), View::CodeExpired);

    c.content.switchToView (View::WaitingForActivation);
    client.setState (State::SignedOut);
    pumpFor (20);
    EXPECT_EQ (c.content.getCurrentView(), View::SignInPrompt);

    client.setState (State::Refreshing);
    pumpFor (20);
    EXPECT_EQ (c.content.getCurrentView(), View::Restoring);
    EXPECT_TRUE (c.content.getStatus().isSpinning());
}

TEST_F (WelcomeContentTest, EachViewShowsItsPanelTextsSpinnerToneAndAction)
{
    struct Row
    {
        View view;
        const char* panel; // "prompt", "code" or "status"
        const char* headline;
        const char* message;
        bool spinner;
        StatusPanel::Tone tone;
        const char* action;
    };
    const Row rows[] = {
        { View::SignInPrompt, "prompt", "", "", false, StatusPanel::Tone::Neutral, "" },
        { View::Restoring, "status", "Reconnecting your session", "Restoring your Kavro account...", true, StatusPanel::Tone::Neutral, "" },
        { View::RequestingCode, "status", "Preparing secure sign-in", "Requesting your one-time device code...", true,
          StatusPanel::Tone::Neutral, "" },
        { View::WaitingForActivation, "code", "", "", false, StatusPanel::Tone::Neutral, "" },
        { View::CodeExpired, "status", "That code expired",
          "Device codes stay live for about 10 minutes. Get a fresh code to continue.", false, StatusPanel::Tone::Error, "Try again" },
        { View::NetworkError, "status", "Sign-in hit a network issue",
          "We could not reach Kavro right now. Check your connection and retry.", false, StatusPanel::Tone::Error, "Try again" },
        { View::SignedInFlash, "status", "Welcome to Kavro!", "Linked. Opening your studio...", false, StatusPanel::Tone::Success, "" },
    };

    Content c;
    auto& status = c.content.getStatus();
    for (const auto& row : rows)
    {
        SCOPED_TRACE ((int) row.view);
        // From a view with a spinner and an action, so that each row must clear what it does not use.
        c.content.switchToView (View::NetworkError);
        c.content.switchToView (View::Restoring);
        c.content.switchToView (row.view);

        EXPECT_EQ (c.content.getCurrentView(), row.view);
        EXPECT_EQ (c.content.getPrompt().isVisible(), juce::String (row.panel) == "prompt");
        EXPECT_EQ (c.content.getCodeDisplay().isVisible(), juce::String (row.panel) == "code");
        EXPECT_EQ (status.isVisible(), juce::String (row.panel) == "status");
        if (status.isVisible())
        {
            EXPECT_EQ (status.getHeadline(), row.headline);
            EXPECT_EQ (status.getMessage(), row.message);
        }
        EXPECT_EQ (status.isSpinnerVisible(), row.spinner);
        EXPECT_EQ (status.isSpinning(), row.spinner);
        EXPECT_EQ (status.getTone(), row.tone);
        EXPECT_EQ (status.getActionButton().isVisible(), juce::String (row.action).isNotEmpty());
        EXPECT_EQ (status.getActionButton().getButtonText(), row.action);
        EXPECT_EQ (c.content.isFlashRunning(), row.view == View::SignedInFlash);
    }

    // With a known e-mail the flash greets the account.
    AppSettings::setBackendUserEmail ("mia@example.com");
    c.content.switchToView (View::SignedInFlash);
    EXPECT_EQ (status.getHeadline(), "Welcome, mia@example.com!");
    EXPECT_EQ (status.getHeadlineColour(), ui::getTheme().success);

    // "Try again" starts a new sign-in: the client asks the backend for a code.
    server.addRoute ("POST", "/auth/device/code", ScriptedResponse::json (500, "{}"));
    c.content.switchToView (View::CodeExpired);
    click (status.getActionButton());
    EXPECT_TRUE (pumpUntil ([&] { return c.content.getCurrentView() == View::NetworkError; }));
    EXPECT_EQ (server.getRequests().front().path, "/auth/device/code");
}

TEST_F (WelcomeContentTest, WithNothingAnsweringOnThisComputerTheErrorNamesKavrosLocalService)
{
    // A loopback port nobody listens on: bound, read back and closed again.
    int port = 0;
    {
        juce::StreamingSocket probe;
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        port = probe.getBoundPort();
    }
    const auto base = "http://127.0.0.1:" + juce::String (port);
    ScopedEnvironment down (cloud::BackendAuthClient::baseUrlEnvironmentVariable, base.toRawUTF8());

    Content c;
    c.content.switchToView (View::NetworkError);
    auto& status = c.content.getStatus();
    EXPECT_EQ (status.getHeadline(), "Kavro's local service is not running");
    EXPECT_EQ (status.getMessage(), "Nothing answers at " + base + ". Start Kavro with scripts/run.sh, which starts its "
                                    "service beside it, or run build/bin/KavroBackend yourself, then try again.");
    EXPECT_EQ (status.getActionButton().getButtonText(), "Try again");

    // A remote base keeps the network wording: the cause may be the connection.
    ScopedEnvironment remote (cloud::BackendAuthClient::baseUrlEnvironmentVariable, "https://kavro.example");
    c.content.switchToView (View::Restoring);
    c.content.switchToView (View::NetworkError);
    EXPECT_EQ (status.getHeadline(), "Sign-in hit a network issue");
}

TEST_F (WelcomeContentTest, FlowResultsChooseTheViewAndTheFlowsMessageIsNeverShown)
{
    struct Row
    {
        FlowStatus status;
        View from;
        View expected;
    };
    const Row rows[] = {
        { FlowStatus::Success, View::WaitingForActivation, View::WaitingForActivation },
        { FlowStatus::Cancelled, View::WaitingForActivation, View::SignInPrompt },
        { FlowStatus::Cancelled, View::NetworkError, View::SignInPrompt },
        { FlowStatus::Expired, View::WaitingForActivation, View::CodeExpired },
        { FlowStatus::Expired, View::RequestingCode, View::CodeExpired },
        { FlowStatus::RequestFailed, View::RequestingCode, View::NetworkError },
        { FlowStatus::InvalidGrant, View::WaitingForActivation, View::NetworkError },
    };

    Content c;
    for (const auto& row : rows)
    {
        SCOPED_TRACE ((int) row.status);
        c.content.switchToView (row.from);
        c.content.showFlowResult ({ row.status, "the flow's own words" });
        EXPECT_EQ (c.content.getCurrentView(), row.expected);
        EXPECT_NE (c.content.getStatus().getMessage(), "the flow's own words");
    }

    // Preview mode ignores the account but not the results of a flow it started.
    c.content.setInitialView (View::RequestingCode, true);
    c.content.showFlowResult ({ FlowStatus::Expired, {} });
    EXPECT_EQ (c.content.getCurrentView(), View::CodeExpired);
}

TEST_F (WelcomeContentTest, ARealSignInRunsFromThePromptThroughTheCodeToTheFlashAndPostsDoneOnce)
{
    const auto base = server.getBaseUrl();
    server.addRoute ("POST", "/auth/device/code", codeReply (base));
    server.addRoute ("POST", "/auth/device/token", pollError ("authorization_pending"));
    server.addRoute ("POST", "/auth/device/token",
                     ScriptedResponse::json (200, "{\"access_token\":\"acc\",\"refresh_token\":\"ref\",\"expires_in\":3600}"));
    server.addRoute ("GET", "/me", ScriptedResponse::json (200, "{\"id\":\"u1\",\"email\":\"ola@example.com\"}"));

    Content c;
    ASSERT_EQ (c.content.getCurrentView(), View::SignInPrompt);
    click (c.content.getPrompt().getButton());

    EXPECT_TRUE (pumpUntil ([&] { return c.content.getCurrentView() == View::WaitingForActivation; }));
    EXPECT_EQ (c.content.getCodeDisplay().getPresentation().userCode, "WXYZ-2345");
    EXPECT_EQ (c.content.getCodeDisplay().getLinkTarget().toString (true), base + "/activate?code=WXYZ-2345");

    EXPECT_TRUE (pumpUntil ([&] { return c.content.getCurrentView() == View::SignedInFlash; }));
    EXPECT_EQ (c.content.getStatus().getHeadline(), "Welcome, ola@example.com!");
    EXPECT_TRUE (pumpUntil ([&] { return *c.done > 0; }));
    pumpFor (100);
    EXPECT_EQ (*c.done, 1);
}

TEST_F (WelcomeContentTest, AnExpiredCodeStaysOnScreenWhenTheSignedOutNotificationFollows)
{
    server.addRoute ("POST", "/auth/device/code", codeReply (server.getBaseUrl()));
    server.addRoute ("POST", "/auth/device/token", pollError ("expired_token"));

    Content c;
    c.content.startSignInFromUI();
    EXPECT_TRUE (pumpUntil ([&] { return c.content.getCurrentView() == View::CodeExpired; }));
    pumpFor (100);
    EXPECT_EQ (c.content.getCurrentView(), View::CodeExpired);
    EXPECT_EQ (cloud::BackendAuthClient::getInstance().getState(), State::SignedOut);
    EXPECT_TRUE (AppSettings::getBackendAccessToken().isEmpty());
}

TEST_F (WelcomeContentTest, CancelEndsTheFlowAndReturnsToThePrompt)
{
    server.addRoute ("POST", "/auth/device/code", codeReply (server.getBaseUrl()));
    server.addRoute ("POST", "/auth/device/token", pollError ("authorization_pending"));

    Content c;
    c.content.startSignInFromUI();
    ASSERT_TRUE (pumpUntil ([&] { return c.content.getCurrentView() == View::WaitingForActivation; }));
    click (c.content.getCodeDisplay().getCancelButton());
    pumpFor (100);
    EXPECT_EQ (c.content.getCurrentView(), View::SignInPrompt);
    EXPECT_EQ (cloud::BackendAuthClient::getInstance().getState(), State::SignedOut);
}

TEST_F (WelcomeContentTest, TheFlashPostsDoneAfterItsSeventySecondTickOnlyOnce)
{
    Content c;
    c.content.switchToView (View::SignedInFlash);
    ASSERT_TRUE (c.content.isFlashRunning());
    c.content.stopTimer(); // the test ticks by hand
    ASSERT_EQ (c.content.getFlashTicksRemaining(), 72);

    for (int i = 0; i < 71; ++i)
        c.content.timerCallback();
    pumpFor (20);
    EXPECT_EQ (*c.done, 0);

    // A second signed-in notification during the flash restarts nothing.
    cloud::BackendAuthClient::getInstance().setState (State::SignedIn);
    pumpFor (20);
    EXPECT_EQ (c.content.getFlashTicksRemaining(), 1);
    EXPECT_FALSE (c.content.isFlashRunning());

    c.content.timerCallback();
    EXPECT_EQ (*c.done, 0) << "posted, never called from the tick itself";
    pumpFor (20);
    EXPECT_EQ (*c.done, 1);

    c.content.timerCallback();
    pumpFor (20);
    EXPECT_EQ (*c.done, 1);

    // In preview mode the flash never completes.
    Content preview;
    preview.content.setInitialView (View::SignedInFlash, true);
    for (int i = 0; i < 80; ++i)
        preview.content.timerCallback();
    pumpFor (20);
    EXPECT_EQ (*preview.done, 0);
    EXPECT_FALSE (preview.content.isFlashRunning());
}

TEST_F (WelcomeContentTest, CommandShiftDCyclesThroughTheViewsInPreviewMode)
{
    Content c;
    const juce::KeyPress chord ('d', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);

    EXPECT_FALSE (c.content.keyPressed (juce::KeyPress ('d', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FALSE (c.content.keyPressed (juce::KeyPress ('e', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (c.content.isPreview());

    const int expected[] = { 1, 2, 3, 4, 5, 6, 0 };
    for (int view : expected)
    {
        EXPECT_TRUE (c.content.keyPressed (chord));
        EXPECT_EQ ((int) c.content.getCurrentView(), view);
        EXPECT_TRUE (c.content.isPreview());
    }

    // The device-code view of the preview shows the sample code.
    c.content.setInitialView (View::WaitingForActivation, true);
    EXPECT_EQ (c.content.getCodeDisplay().getPresentation().userCode, "ABCD-EFGH");
    EXPECT_EQ (c.content.getCodeDisplay().getLinkTarget().toString (true), server.getBaseUrl() + "/activate?code=ABCD-EFGH");

    // A sign-in completed meanwhile no longer moves the preview.
    cloud::BackendAuthClient::getInstance().setState (State::SignedIn);
    pumpFor (40);
    EXPECT_EQ (c.content.getCurrentView(), View::WaitingForActivation);
    EXPECT_EQ (*c.done, 0);
}

TEST (WelcomeDebugNames, NamesMapToViews)
{
    struct Row
    {
        const char* name;
        int view; // -1: none
    };
    const Row rows[] = {
        { " Signed_In ", 6 }, { "success", 6 }, { "signed-in-flash", 6 }, { "SIGN IN", 0 }, { "signin", 0 },
        { "sign-in-prompt", 0 }, { "connecting", 1 }, { "restoring_session", 1 }, { "requesting", 2 },
        { "requesting-code", 2 }, { "waiting", 3 }, { "Code-Display", 3 }, { "waiting-for-activation", 3 },
        { "expired", 4 }, { "code-expired", 4 }, { "error", 5 }, { "network error", 5 },
        { "", -1 }, { "   ", -1 }, { "lobby", -1 }, { "signed--in", -1 }, { "6", -1 },
    };
    for (const auto& row : rows)
    {
        const auto view = WelcomeContent::parseDebugStateName (row.name);
        EXPECT_EQ (view.has_value() ? (int) *view : -1, row.view) << "'" << row.name << "'";
    }
    EXPECT_EQ (WelcomeContent::debugStateNamesList(),
               "sign-in, connecting, requesting-code, waiting-for-activation, code-expired, error, signed-in-flash");

    // Every name in the list is accepted, in view order.
    const auto names = juce::StringArray::fromTokens (WelcomeContent::debugStateNamesList(), ",", "");
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ ((int) WelcomeContent::parseDebugStateName (names[i]).value_or (View::SignInPrompt), i) << names[i];
}

TEST_F (WelcomeContentTest, TheHeroTakesFiftyFivePercentFromSevenHundredPixelsAndHidesBelow)
{
    Content c;
    struct Row
    {
        int width, heroWidth; // heroWidth 0: hidden
    };
    for (const auto row : { Row { 880, 484 }, Row { 700, 385 }, Row { 699, 0 }, Row { 500, 0 }, Row { 1100, 605 } })
    {
        SCOPED_TRACE (row.width);
        c.content.setSize (row.width, 580);
        EXPECT_EQ (c.content.getHero().isVisible(), row.heroWidth > 0);
        const juce::Rectangle<int> right (row.heroWidth, 0, row.width - row.heroWidth, 580);
        if (row.heroWidth > 0)
        {
            EXPECT_EQ (c.content.getHero().getBounds(), juce::Rectangle<int> (0, 0, row.heroWidth, 580));
        }
        EXPECT_EQ (c.content.getPrompt().getBounds(), right);
        EXPECT_EQ (c.content.getCodeDisplay().getBounds(), right);
        EXPECT_EQ (c.content.getStatus().getBounds(), right);

        // The divider is drawn one pixel wide at the hero's edge, only with the hero.
        const auto image = c.content.createComponentSnapshot (c.content.getLocalBounds(), false, 1.0f);
        const auto background = ui::getTheme().welcomeBackground;
        const auto atEdge = image.getPixelAt (row.heroWidth, 5);
        if (row.heroWidth > 0)
        {
            EXPECT_GT (atEdge.getBrightness(), background.getBrightness());
        }
        else
        {
            EXPECT_EQ (image.getPixelAt (row.width - 2, 5).getARGB(), background.getARGB());
        }
    }
}

TEST_F (WelcomeContentTest, ClosingTheWindowDuringASignInCancelsTheFlowAndDropsItsResult)
{
    server.addRoute ("POST", "/auth/device/code", codeReply (server.getBaseUrl()));
    // The poll is held for long: the window goes while it is in flight.
    auto held = pollError ("authorization_pending");
    held.delayBeforeHeadersMs = 3000;
    server.addRoute ("POST", "/auth/device/token", held);

    auto done = std::make_shared<int> (0);
    auto window = std::make_unique<ui::welcome::WelcomeWindow> ([done] { ++*done; });
    window->getContent().startSignInFromUI();
    ASSERT_TRUE (pumpUntil ([&] { return server.getRequestCount() >= 2; }));

    const auto started = juce::Time::getMillisecondCounter();
    window.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 2500u) << "the held request is cut, not waited for";
    pumpFor (100);

    EXPECT_EQ (*done, 0);
    EXPECT_EQ (cloud::BackendAuthClient::getInstance().getState(), State::SignedOut);
    EXPECT_TRUE (AppSettings::getBackendAccessToken().isEmpty());
}
} // namespace
} // namespace kavrodaw::test
