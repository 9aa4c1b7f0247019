#include "ui/welcome/FeedbackDialog.h"

#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "app/Version.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/BackendRequests.h"
#include "cloud/HttpStream.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
namespace
{
    /** Largest error document read for its "error" member. */
    constexpr juce::int64 maxErrorReplyBytes = 1024 * 1024;
} // namespace

/** One submission: fetches the bearer line, posts the report and posts the
    outcome to the message thread. Cut short (and joined) when its dialog goes.
*/
class FeedbackDialog::FeedbackSubmitThread final : public juce::Thread
{
public:
    using Completion = std::function<void (bool ok, const juce::String& message)>;

    FeedbackSubmitThread (juce::String severityToSend, juce::String messageToSend, Completion completionToPost)
        : juce::Thread ("FeedbackSubmit"),
          severity (std::move (severityToSend)),
          message (std::move (messageToSend)),
          completion (std::move (completionToPost))
    {
    }

    ~FeedbackSubmitThread() override
    {
        signalThreadShouldExit();
        canceller.cancel();
        stopThread (-1);
    }

    void run() override
    {
        auto& client = cloud::BackendAuthClient::getInstance();
        const auto authLine = client.getAuthHeader();
        if (authLine.isEmpty())
        {
            finish (false, "Not signed in. Please sign in and try again.");
            return;
        }

        const auto body = makeRequestBody (severity, message);
        const auto url = cloud::BackendAuthClient::getBaseUrl() + "/feedback";
        const auto requestId = cloud::makeRequestId().removeCharacters ("-").toLowerCase();

        int status = 0;
        const auto reply = cloud::submitJsonOneShot (url, body, authLine, requestId, submitTimeoutMs, status, &canceller);
        if (threadShouldExit())
            return;

        const auto outcome = interpretReply (status, reply);
        finish (outcome.ok, outcome.message);
    }

    void finish (bool ok, const juce::String& text)
    {
        if (completion == nullptr)
            return;

        juce::MessageManager::callAsync ([callback = completion, ok, text] { callback (ok, text); });
    }

private:
    const juce::String severity, message;
    const Completion completion;
    cloud::RequestCanceller canceller;
};

//==============================================================================
FeedbackDialog::FeedbackDialog()
{
    addAndMakeVisible (typeLabel);

    typeBox.addItem ("Bug Report", 1);
    typeBox.addItem ("Suggestion", 2);
    typeBox.addItem ("Other", 3);
    typeBox.setSelectedId (1, juce::dontSendNotification);
    addAndMakeVisible (typeBox);

    addAndMakeVisible (messageLabel);

    messageEditor.setReturnKeyStartsNewLine (true);
    messageEditor.onTextCut = [this]
    {
        setThemeColour (statusLabel, juce::Label::textColourId, &Theme::warning);
        statusLabel.setText ("The text was cut: a message holds at most " + juce::String (messageEditor.getCharacterLimit()) + " characters.",
                             juce::dontSendNotification);
    };
    setThemePlaceholder (messageEditor, "Describe the issue or suggestion...", &Theme::textMuted);
    addAndMakeVisible (messageEditor);

    sendButton.onClick = [this] { submitFeedback(); };
    addAndMakeVisible (sendButton);

    cancelButton.onClick = [this] { closeEnclosingDialog(); };
    addAndMakeVisible (cancelButton);

    statusLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (statusLabel);

    setSize (defaultWidth, defaultHeight);
}

FeedbackDialog::~FeedbackDialog()
{
    stopSubmission();
}

juce::DialogWindow* FeedbackDialog::open()
{
    juce::DialogWindow::LaunchOptions options;
    // The window takes ownership of the dialog and deletes it when closed.
    options.content.setOwned (new FeedbackDialog());
    options.dialogTitle = "Send Feedback";
    options.dialogBackgroundColour = getTheme().windowBackground;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.componentToCentreAround = nullptr;

    auto* window = options.launchAsync();
    if (window != nullptr)
    {
        // Leaving always-on-top can make the window anew, inactive: give it the keyboard again.
        window->setAlwaysOnTop (false);
        window->toFront (true);
    }
    return window;
}

juce::String FeedbackDialog::severityForTypeId (int typeId)
{
    switch (typeId)
    {
        case 2:  return "suggestion";
        case 3:  return "other";
        default: return "bug";
    }
}

juce::String FeedbackDialog::buildDate()
{
    return __DATE__;
}

juce::String FeedbackDialog::makeRequestBody (const juce::String& severity, const juce::String& trimmedMessage)
{
    auto* context = new juce::DynamicObject();
    context->setProperty ("app_version", juce::String (update::currentVersion));
    context->setProperty ("os", "Linux");
    context->setProperty ("build_date", buildDate());

    auto* report = new juce::DynamicObject();
    report->setProperty ("severity", severity);
    report->setProperty ("message", trimmedMessage);
    report->setProperty ("context", juce::var (context));

    return JsonWriter::toString (juce::var (report), true);
}

FeedbackDialog::Outcome FeedbackDialog::interpretReply (int status, const juce::String& body)
{
    const auto httpText = "Server returned HTTP " + juce::String (status) + ".";

    if (status == 201)
        return { true, {} };
    if (status <= 0)
        return { false, "Could not reach the server. Check your connection." };
    if (status == 404)
        return { false, "Feedback endpoint not found (backend may need redeployment)." };
    if (status < 400)
        return { false, httpText };

    juce::var parsed;
    if (body.isEmpty() || OutsideText::parseJson (body, OutsideText::JsonType::object, parsed, maxErrorReplyBytes).failed())
        return { false, httpText };

    const auto error = parsed.getProperty ("error", {});
    return { false, error.isVoid() ? juce::String ("Unknown error") : error.toString() };
}

//==============================================================================
void FeedbackDialog::submitFeedback()
{
    if (isSending)
        return;

    const auto message = messageEditor.getText().trim();
    if (message.isEmpty())
    {
        setThemeColour (statusLabel, juce::Label::textColourId, &Theme::warning);
        statusLabel.setText ("Please enter a message.", juce::dontSendNotification);
        return;
    }

    const auto severity = severityForTypeId (typeBox.getSelectedId());
    isSending = true;
    sendButton.setEnabled (false);
    setThemeColour (statusLabel, juce::Label::textColourId, &Theme::textPrimary);
    statusLabel.setText ("Sending...", juce::dontSendNotification);

    // The finished worker of an earlier submission is joined and released here.
    submission.reset();

    juce::Component::SafePointer<FeedbackDialog> safeThis (this);
    submission = std::make_unique<FeedbackSubmitThread> (severity, message, [safeThis] (bool ok, const juce::String& text)
    {
        if (auto* dialog = safeThis.getComponent())
            dialog->submissionFinished (ok, text);
    });
    submission->startThread();
}

void FeedbackDialog::submissionFinished (bool ok, const juce::String& message)
{
    isSending = false;
    sendButton.setEnabled (true);

    if (! ok)
    {
        Logger::warning ("Feedback submission failed: " + message + " (you may need to deploy the backend first)");
        setThemeColour (statusLabel, juce::Label::textColourId, &Theme::error);
        statusLabel.setText (message, juce::dontSendNotification);
        return;
    }

    Logger::info ("Feedback submitted successfully");
    setThemeColour (statusLabel, juce::Label::textColourId, &Theme::success);
    statusLabel.setText ("Sent -- thank you!", juce::dontSendNotification);
    messageEditor.clear();

    juce::Component::SafePointer<FeedbackDialog> safeThis (this);
    juce::Timer::callAfterDelay (closeDelayMs, [safeThis]
    {
        if (auto* dialog = safeThis.getComponent())
            dialog->closeEnclosingDialog();
    });
}

void FeedbackDialog::closeEnclosingDialog()
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->closeButtonPressed();
}

void FeedbackDialog::stopSubmission()
{
    submission.reset();
}

//==============================================================================
void FeedbackDialog::paint (juce::Graphics& g)
{
    g.fillAll (getTheme().windowBackground);
}

void FeedbackDialog::resized()
{
    auto area = getLocalBounds().reduced (16);

    auto typeRow = area.removeFromTop (28);
    typeLabel.setBounds (typeRow.removeFromLeft (60));
    typeBox.setBounds (typeRow);

    area.removeFromTop (8);
    messageLabel.setBounds (area.removeFromTop (20));
    area.removeFromTop (4);

    auto buttonRow = area.removeFromBottom (32);
    cancelButton.setBounds (buttonRow.removeFromRight (100));
    buttonRow.removeFromRight (8);
    sendButton.setBounds (buttonRow.removeFromRight (120));

    statusLabel.setBounds (area.removeFromBottom (24));
    area.removeFromBottom (8);
    messageEditor.setBounds (area);
}
} // namespace kavrodaw::ui
