#pragma once

#include "ui/WrappedTextBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kavrodaw::ui
{
/** The Help menu's feedback form: a type, a message, "Send Feedback" and
    "Cancel". A submission runs on a thread of its own and reports in the
    status line; after a successful one the message is cleared and the dialog
    closes 1.5 s later. Closing the dialog cancels a submission in flight and
    drops its result. Message thread.
*/
class FeedbackDialog final : public juce::Component
{
public:
    static constexpr int defaultWidth = 440;
    static constexpr int defaultHeight = 340;
    static constexpr int submitTimeoutMs = 15000;
    static constexpr int closeDelayMs = 1500;

    FeedbackDialog();
    ~FeedbackDialog() override;

    /** Opens a dialog in a window of its own that owns and deletes it; returns the window. */
    static juce::DialogWindow* open();

    /** Validates the message and starts a submission (nothing while one runs). */
    void submitFeedback();

    /** The severity the type box selects: "bug", "suggestion" or "other". */
    static juce::String severityForTypeId (int typeId);

    /** The day this program was compiled ("Mmm dd yyyy"), as a report carries it. */
    static juce::String buildDate();

    /** The one-line JSON body of a report. */
    static juce::String makeRequestBody (const juce::String& severity, const juce::String& trimmedMessage);

    /** The status of a reply to a user's text (empty for success). */
    struct Outcome
    {
        bool ok = false;
        juce::String message;
    };
    static Outcome interpretReply (int status, const juce::String& body);

    bool isSubmitting() const noexcept { return isSending; }

    juce::Label& getTypeLabel() noexcept { return typeLabel; }
    juce::ComboBox& getTypeBox() noexcept { return typeBox; }
    juce::Label& getMessageLabel() noexcept { return messageLabel; }
    WrappedTextBox& getMessageEditor() noexcept { return messageEditor; }
    juce::TextButton& getSendButton() noexcept { return sendButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    class FeedbackSubmitThread;

    void submissionFinished (bool ok, const juce::String& message);
    void closeEnclosingDialog();
    void stopSubmission();

    juce::Label typeLabel { {}, "Type:" };
    juce::ComboBox typeBox;
    juce::Label messageLabel { {}, "Message:" };
    WrappedTextBox messageEditor;
    juce::TextButton sendButton { "Send Feedback" };
    juce::TextButton cancelButton { "Cancel" };
    juce::Label statusLabel;
    bool isSending = false;

    std::unique_ptr<FeedbackSubmitThread> submission;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackDialog)
};
} // namespace kavrodaw::ui
