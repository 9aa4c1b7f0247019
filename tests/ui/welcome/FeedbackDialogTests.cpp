#include "WelcomeTestSupport.h"

#include "app/Version.h"
#include "backend/ServiceFixture.h"
#include "ui/Theme.h"
#include "ui/welcome/FeedbackDialog.h"

namespace kavrodaw::test
{
namespace
{
using ui::FeedbackDialog;

class FeedbackDialogTest : public WelcomeTest
{
protected:
    /** Types a message and clicks "Send Feedback", then waits for the answer. */
    static void send (FeedbackDialog& dialog, const juce::String& message)
    {
        dialog.getMessageEditor().setText (message);
        click (dialog.getSendButton());
        pumpUntil ([&] { return ! dialog.isSubmitting(); });
    }

    static juce::Colour statusColour (FeedbackDialog& dialog)
    {
        return dialog.getStatusLabel().findColour (juce::Label::textColourId);
    }
};

TEST_F (FeedbackDialogTest, LaysOutItsControlsAtItsSize)
{
    FeedbackDialog dialog;
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (0, 0, 440, 340));
    EXPECT_EQ (dialog.getTypeLabel().getBounds(), juce::Rectangle<int> (16, 16, 60, 28));
    EXPECT_EQ (dialog.getTypeBox().getBounds(), juce::Rectangle<int> (76, 16, 348, 28));
    EXPECT_EQ (dialog.getMessageLabel().getBounds(), juce::Rectangle<int> (16, 52, 408, 20));
    EXPECT_EQ (dialog.getMessageEditor().getBounds(), juce::Rectangle<int> (16, 76, 408, 184));
    EXPECT_EQ (dialog.getStatusLabel().getBounds(), juce::Rectangle<int> (16, 268, 408, 24));
    EXPECT_EQ (dialog.getSendButton().getBounds(), juce::Rectangle<int> (196, 292, 120, 32));
    EXPECT_EQ (dialog.getCancelButton().getBounds(), juce::Rectangle<int> (324, 292, 100, 32));

    EXPECT_EQ (dialog.getTypeBox().getSelectedId(), 1);
    EXPECT_EQ (dialog.getTypeBox().getText(), "Bug Report");
    EXPECT_TRUE (dialog.getMessageEditor().isMultiLine());
    EXPECT_EQ (dialog.getMessageEditor().getTextToShowWhenEmpty(), "Describe the issue or suggestion...");
}

TEST_F (FeedbackDialogTest, RepliesAreReportedByTheirStatusAndOnlyACreatedReportCountsAsSent)
{
    // The statuses are in the theme's colours, so that they read in every theme.
    const auto red = ui::getTheme().error, green = ui::getTheme().success;
    struct Row
    {
        const char* label;
        int status;      // 0: no server at the address
        juce::String body;
        juce::String shown;
    };
    const Row rows[] = {
        { "created", 201, "{\"status\":\"received\"}", "Sent -- thank you!" },
        { "created without a body", 201, "", "Sent -- thank you!" },
        { "200 is not success", 200, "{}", "Server returned HTTP 200." },
        { "redirect", 302, "", "Server returned HTTP 302." },
        { "no endpoint", 404, "{\"error\":\"nope\"}", "Feedback endpoint not found (backend may need redeployment)." },
        { "error member", 400, "{\"error\":\"Message too long\"}", "Message too long" },
        { "object without error", 500, "{\"code\":\"x\"}", "Unknown error" },
        { "not JSON", 502, "<html>bad gateway</html>", "Server returned HTTP 502." },
        { "JSON but not an object", 500, "[\"error\"]", "Server returned HTTP 500." },
        { "empty error body", 503, "", "Server returned HTTP 503." },
        { "too deep", 500, juce::String::repeatedString ("[", 5000), "Server returned HTTP 500." },
        { "no connection", 0, "", "Could not reach the server. Check your connection." },
    };

    storeSession();
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        ScriptedHttpServer backend;
        if (row.status > 0)
            backend.addRoute ("POST", "/feedback", ScriptedResponse::json (row.status, row.body));
        const auto address = row.status > 0 ? backend.getBaseUrl() : juce::String ("http://127.0.0.1:1");
        ScopedEnvironment url (cloud::BackendAuthClient::baseUrlEnvironmentVariable, address.toRawUTF8());

        const auto warning = "Feedback submission failed: " + row.shown + " (you may need to deploy the backend first)";
        const int warningsBefore = log.countContaining (warning);
        FeedbackDialog dialog;
        send (dialog, "  The meter froze.\n");
        const bool ok = row.shown == "Sent -- thank you!";

        EXPECT_EQ (dialog.getStatusLabel().getText(), row.shown);
        EXPECT_EQ (statusColour (dialog), ok ? green : red);
        EXPECT_TRUE (dialog.getSendButton().isEnabled());
        EXPECT_EQ (dialog.getMessageEditor().getText(), ok ? juce::String() : juce::String ("  The meter froze.\n"));
        EXPECT_EQ (log.countContaining (warning) - warningsBefore, ok ? 0 : 1);
    }
    EXPECT_EQ (log.countContaining ("Feedback submitted successfully"), 2);
}

TEST_F (FeedbackDialogTest, WithoutASessionOrAMessageNothingIsSent)
{
    server.addRoute ("POST", "/feedback", ScriptedResponse::json (201, "{}"));
    FeedbackDialog dialog;

    for (const auto* blank : { "", "   \n\t " })
    {
        dialog.getMessageEditor().setText (blank);
        click (dialog.getSendButton());
        EXPECT_EQ (dialog.getStatusLabel().getText(), "Please enter a message.");
        EXPECT_EQ (statusColour (dialog), ui::getTheme().warning);
        EXPECT_FALSE (dialog.isSubmitting());
    }

    send (dialog, "Hello");
    EXPECT_EQ (dialog.getStatusLabel().getText(), "Not signed in. Please sign in and try again.");
    EXPECT_EQ (statusColour (dialog), ui::getTheme().error);
    EXPECT_EQ (dialog.getMessageEditor().getText(), "Hello");
    EXPECT_EQ (log.countContaining ("Feedback submission failed: Not signed in."), 1);
    EXPECT_EQ (server.getRequestCount(), 0);
}

TEST_F (FeedbackDialogTest, TheReportCarriesTheTypeTheTrimmedMessageAndTheContextWithAFreshRequestId)
{
    storeSession();
    server.addRoute ("POST", "/feedback", ScriptedResponse::json (201, "{}"));

    struct Row
    {
        int typeId;
        const char* severity;
    };
    const Row rows[] = { { 1, "bug" }, { 2, "suggestion" }, { 3, "other" }, { 0, "bug" } };

    juce::StringArray ids;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.severity);
        FeedbackDialog dialog;
        dialog.getTypeBox().setSelectedId (row.typeId, juce::dontSendNotification);
        send (dialog, "\n  Loops \"drift\" after 8 bars \t");

        const auto requests = server.getRequests();
        ASSERT_FALSE (requests.empty());
        const auto& request = requests.back();
        EXPECT_EQ (request.method, "POST");
        EXPECT_EQ (request.path, "/feedback");

        const auto expectedBody = "{\"severity\": \"" + juce::String (row.severity) + "\", \"message\": \"Loops \\\"drift\\\" after 8 bars\", "
                                  "\"context\": {\"app_version\": \"" + update::currentVersion + "\", \"os\": \"Linux\", \"build_date\": \""
                                  + FeedbackDialog::buildDate() + "\"}}";
        EXPECT_EQ (request.getBodyAsString(), expectedBody);

        EXPECT_EQ (request.headers["authorization"], "Bearer access-1");
        EXPECT_EQ (request.headers["content-type"], "application/json");
        const auto id = request.headers["x-request-id"];
        EXPECT_EQ (id.length(), 32);
        EXPECT_TRUE (id.containsOnly ("0123456789abcdef")) << id;
        EXPECT_FALSE (ids.contains (id));
        ids.add (id);
        EXPECT_TRUE (request.headers["accept"].isEmpty() || request.headers["accept"] == "*/*") << "no further header of ours";
    }
    // The program's own compile day (read from the library, so a build that crosses midnight
    // between two files still agrees): "Dec 15 2026", "Jan  1 2027".
    const auto date = FeedbackDialog::buildDate();
    const juce::StringArray months { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    EXPECT_EQ (date.length(), 11) << date;
    EXPECT_TRUE (months.contains (date.substring (0, 3))) << date;
    EXPECT_TRUE (date.substring (4, 6).trimStart().containsOnly ("0123456789") && date.substring (4, 6).trim().getIntValue() >= 1
                 && date.substring (4, 6).trim().getIntValue() <= 31) << date;
    EXPECT_TRUE (date.substring (7).containsOnly ("0123456789") && date.substring (7).getIntValue() >= 2024) << date;
}

TEST_F (FeedbackDialogTest, TwoQuickClicksSendOneReport)
{
    storeSession();
    auto slow = ScriptedResponse::json (201, "{}");
    slow.delayBeforeHeadersMs = 300;
    server.addRoute ("POST", "/feedback", slow);

    FeedbackDialog dialog;
    dialog.getMessageEditor().setText ("Twice?");
    dialog.getSendButton().triggerClick();
    dialog.submitFeedback(); // the second click, before the first was handled
    dialog.getSendButton().triggerClick();
    pumpFor (10);
    EXPECT_TRUE (dialog.isSubmitting());
    EXPECT_FALSE (dialog.getSendButton().isEnabled());
    EXPECT_EQ (dialog.getStatusLabel().getText(), "Sending...");
    EXPECT_EQ (statusColour (dialog), ui::getTheme().textPrimary);
    pumpUntil ([&] { return ! dialog.isSubmitting(); });
    pumpFor (100);
    EXPECT_EQ (server.getRequestCount(), 1);
}

TEST_F (FeedbackDialogTest, TheOpenedDialogClosesItselfAfterASuccessAndCancelClosesIt)
{
    storeSession();
    server.addRoute ("POST", "/feedback", ScriptedResponse::json (201, "{}"));

    juce::Component::SafePointer<juce::DialogWindow> window (FeedbackDialog::open());
    ASSERT_NE (window.getComponent(), nullptr);
    EXPECT_EQ (window->getName(), "Send Feedback");
    EXPECT_FALSE (window->isAlwaysOnTop());
    auto* dialog = dynamic_cast<FeedbackDialog*> (window->getContentComponent());
    ASSERT_NE (dialog, nullptr);

    // Read before the send: the success (and so the delayed close) cannot come earlier,
    // however late a loaded machine lets the test see it.
    const auto sentAt = juce::Time::getMillisecondCounter();
    send (*dialog, "Closing soon");
    ASSERT_NE (window.getComponent(), nullptr) << "still open right after the success";
    EXPECT_TRUE (pumpUntil ([&] { return window.getComponent() == nullptr; }));
    EXPECT_GE (juce::Time::getMillisecondCounter() - sentAt, 1300u);

    juce::Component::SafePointer<juce::DialogWindow> second (FeedbackDialog::open());
    ASSERT_NE (second.getComponent(), nullptr);
    click (dynamic_cast<FeedbackDialog*> (second->getContentComponent())->getCancelButton());
    EXPECT_TRUE (pumpUntil ([&] { return second.getComponent() == nullptr; }));

    // Closed by hand during the 1.5 s: the delayed close finds nothing.
    juce::Component::SafePointer<juce::DialogWindow> third (FeedbackDialog::open());
    send (*dynamic_cast<FeedbackDialog*> (third->getContentComponent()), "Closed by hand");
    third->closeButtonPressed();
    EXPECT_TRUE (pumpUntil ([&] { return third.getComponent() == nullptr; }));
    pumpFor (1700);
}

TEST_F (FeedbackDialogTest, ClosingDuringASubmissionCutsItAndDropsItsResult)
{
    storeSession();
    auto held = ScriptedResponse::json (201, "{}");
    held.delayBeforeHeadersMs = 3000;
    server.addRoute ("POST", "/feedback", held);

    auto dialog = std::make_unique<FeedbackDialog>();
    dialog->getMessageEditor().setText ("Gone before the answer");
    click (dialog->getSendButton());
    ASSERT_TRUE (server.waitForRequests (1));

    const auto started = juce::Time::getMillisecondCounter();
    dialog.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 2500u) << "the request is cut, not waited for";
    pumpFor (100);
    EXPECT_EQ (log.countContaining ("Feedback submi"), 0);
}

class FeedbackToTheServiceTest : public ServiceFixture
{
protected:
    TempAppData appData;
};

TEST_F (FeedbackToTheServiceTest, TheServiceKeepsTheReport)
{
    ScopedEnvironment url (cloud::BackendAuthClient::baseUrlEnvironmentVariable, ("http://127.0.0.1:" + juce::String (port)).toRawUTF8());
    cloud::BackendAuthClient::getInstance().resetForTesting();
    const auto tokens = signIn ("fb@example.com");
    AppSettings::setBackendAuth (tokens.access, tokens.refresh, juce::Time::currentTimeMillis() + 3600000);

    FeedbackDialog dialog;
    dialog.getTypeBox().setSelectedId (2, juce::dontSendNotification);
    dialog.getMessageEditor().setText ("A tempo tap button, please.");
    click (dialog.getSendButton());
    ASSERT_TRUE (pumpUntil ([&] { return ! dialog.isSubmitting(); }));
    EXPECT_EQ (dialog.getStatusLabel().getText(), "Sent -- thank you!");

    service.stop();
    juce::MemoryBlock db;
    ASSERT_TRUE (dataDir.getChildFile ("backend.db").loadFileAsData (db));
    const std::string bytes (static_cast<const char*> (db.getData()), db.getSize());
    EXPECT_NE (bytes.find ("A tempo tap button, please."), std::string::npos);
    cloud::BackendAuthClient::getInstance().resetForTesting();
}
} // namespace
} // namespace kavrodaw::test
