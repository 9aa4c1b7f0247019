#pragma once

#include "ui/IconButton.h"
#include "ui/WrappedTextBox.h"
#include "ui/chat/ChatMessageList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kavrodaw::ai
{
class AICommandProcessor;
}

namespace kavrodaw::ui
{
/** The chat assistant's side panel: a header (title, listening state, close), the
    conversation, suggestion chips, and the composer with send and stop.

    A submitted request shows the user's message and a waiting bubble, goes to
    AICommandProcessor::processCommand, and its answer replaces the waiting bubble;
    a successful answer is revealed within a second. While the conversation is empty,
    a few example requests are offered as cards.

    The panel animates on a 60 Hz timer only while it is shown and something moves
    (waiting dots, a reveal); idle, nothing draws or wakes. Message thread only; an
    answer arriving on another thread is posted, and every answer (and every posted
    call) checks that the panel still exists. The destructor cancels the request in
    flight; its late answer touches nothing.
*/
class AIChatPanel final : public juce::Component,
                          private juce::Timer
{
public:
    explicit AIChatPanel (ai::AICommandProcessor& processor);
    ~AIChatPanel() override;

    /** Called by the header's close control; empty: the panel hides itself. */
    std::function<void()> onCloseRequested;
    /** One-shot: takes the next submitted message; true keeps it from the command
        pipeline. Emptied before it is called. */
    std::function<bool (const juce::String&)> onNextUserMessage;
    /** Called after Escape has hidden the panel (its owner lays itself out again). */
    std::function<void()> onHiddenByEscape;
    /** The answer of a typed request that succeeded (for speech). */
    std::function<void (const juce::String&)> onResponseForTts;

    /** Sets the shown flag and the visibility; showing gives the composer the focus. */
    void showPanel (bool show);
    bool isShown() const noexcept { return shown; }

    /** Appends an assistant bubble (ok) or an error bubble, and scrolls to it. */
    void addStatusLine (const juce::String& text, bool ok);
    /** The answer chips above the composer; an empty list removes them. A chip, once
        picked, submits its text and the chips go (the owner offers the next ones). */
    void setOnboardingChoices (const juce::StringArray& choices);

    void setVoiceListening (bool listening);
    void setVoiceProcessing (bool processing);
    /** Replaces the waiting bubble of a voice request with the answer; ends processing. */
    void addVoiceAssistantMessage (const juce::String& text, bool success);
    void addVoiceUserMessage (const juce::String& text);
    /** The report of an undo made from the keyboard; whyNotDone, when given, is what the
        user is told of a step that was there but not done (refused or passed over). */
    void consumeUndoResult (bool ok, const juce::String& description, const juce::String& whyNotDone = {});

    /** What the send control, Return, a chip and a welcome card do: ignored when the
        trimmed text is empty or the panel is busy. */
    void submitMessage (const juce::String& text);
    /** Cancels the request in flight: its bubble says "Cancelled." at once. */
    void stopRequest();

    bool isBusy() const noexcept { return requestBusy || voiceProcessing; }
    bool isVoiceListening() const noexcept { return voiceListening; }
    bool isAnimating() const noexcept { return isTimerRunning(); }

    // For the editor's tests and tools.
    ChatMessageList& getMessageList() noexcept { return messageList; }
    WrappedTextBox& getComposer() noexcept;
    juce::Button& getSendButton() noexcept { return sendButton; }
    juce::Button& getStopButton() noexcept { return stopButton; }
    IconButton& getCloseButton() noexcept { return closeButton; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::StringArray getChipTexts() const;
    juce::Button* getChip (int index) const;
    juce::StringArray getWelcomeCardTexts() const;
    juce::Button* getWelcomeCard (int index) const;
    bool isWelcomeShown() const;
    /** Scrolls so that the newest message's bottom is in view. */
    void scrollToEnd();

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    static constexpr int timerHz = 60;
    /** The longest message the composer holds: a longer text typed or pasted is cut to it, and
        the panel says so. A word of 65,536 characters or more is past what the text editor can
        lay out, and froze the window for minutes. */
    static constexpr int maxMessageCharacters = 16384;

private:
    class Composer;
    class Cards;

    void timerCallback() override;
    void startAnimating();
    void finishRequest (int token, bool success, const juce::String& message);
    void appendAndReveal (ChatMessageList::Role role, const juce::String& text, int replaceId);
    void refreshControls();
    void layoutMessages();
    void hideFromEscape();

    ai::AICommandProcessor& processor;
    bool shown = false;
    bool requestBusy = false;
    bool voiceProcessing = false;
    bool voiceListening = false;
    bool chipsSpent = false;
    int requestToken = 0;
    int waitingId = 0;
    int voiceWaitingId = 0;
    float phase = 0.0f;

    juce::Label title;
    juce::Label listeningLabel;
    IconButton closeButton;
    ChatMessageList messageList;
    juce::Viewport viewport;
    std::unique_ptr<Cards> welcome;
    juce::OwnedArray<juce::TextButton> chips;
    std::unique_ptr<Composer> composer;
    juce::TextButton sendButton { "Send" };
    juce::TextButton stopButton { "Stop" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AIChatPanel)
};
} // namespace kavrodaw::ui
