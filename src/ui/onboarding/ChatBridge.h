#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <memory>

namespace kavrodaw::ui
{
class AIChatPanel;
}

namespace kavrodaw::onboarding
{
/** The onboarding steps' chat channel. Message thread only. */
class IChatBridge
{
public:
    virtual ~IChatBridge() = default;

    /** Shows the line as an assistant message and speaks it; onDone once both are done. */
    virtual void speakAndType (const juce::String& text, std::function<void()> onDone) = 0;
    /** The user's next chat message goes to the callback instead of the assistant. */
    virtual void awaitUserMessage (std::function<void (const juce::String&)> callback) = 0;
    /** Offers the options as chips; the callback gets the picked index, or -1. */
    virtual void awaitUserChoice (const juce::StringArray& options, std::function<void (int)> callback) = 0;
    virtual void pushSystemContext (const juce::String& text) = 0;
    virtual void popSystemContext() = 0;
    /** Called on the first close of the chat after it was installed. */
    virtual void setOnCancelled (std::function<void()> handler) = 0;
    /** Shows the line without speech and without waiting. */
    virtual void typeOnly (const juce::String& text) = 0;
    /** Withdraws a pending wait: its chips go, the next message reaches the assistant
        again and the wait's callback never runs. Nothing when no wait is pending. */
    virtual void cancelPendingWait() = 0;
};

/** The chat panel as the bridge uses it. */
class IChatSurface
{
public:
    virtual ~IChatSurface() = default;

    virtual void openChat() = 0;
    /** onShown (may be empty) runs once, later, when the user has had time to read the line. */
    virtual void postAssistantMessage (const juce::String& text, std::function<void()> onShown) = 0;
    /** The handler (empty: none) takes the next user message; it replaces any earlier one. */
    virtual void setNextUserMessageHandler (std::function<void (const juce::String&)> handler) = 0;
    /** Answer chips; a picked chip arrives as the next user message. Empty: none. */
    virtual void setChoices (const juce::StringArray& options) = 0;
    virtual void setOnClosed (std::function<void()> onClosed) = 0;
};

/** Speech output as the bridge uses it. */
class ITtsSurface
{
public:
    virtual ~ITtsSurface() = default;

    virtual bool isAvailable() const = 0;
    /** onDone runs exactly once, on the message thread, when speech ended or was given up. */
    virtual void speak (const juce::String& text, std::function<void()> onDone) = 0;
};

/** The chat bridge over a chat surface and an optional speech surface.

    Every completion fires at most once and only while the bridge lives: a wait
    that a later wait replaced, or that was pending when the bridge went, runs
    nothing when its answer arrives late.
*/
class ChatBridge final : public IChatBridge
{
public:
    ChatBridge (std::unique_ptr<IChatSurface> chat, std::unique_ptr<ITtsSurface> tts);
    ~ChatBridge() override;

    /** The bridge over the chat panel (which must outlive it) and, when there is one,
        a speech surface; without one the bridge paces by the typed text alone. */
    static std::unique_ptr<ChatBridge> fromRealSurfaces (ui::AIChatPanel& panel,
                                                         std::unique_ptr<ITtsSurface> speech = nullptr);

    void speakAndType (const juce::String& text, std::function<void()> onDone) override;
    void awaitUserMessage (std::function<void (const juce::String&)> callback) override;
    void awaitUserChoice (const juce::StringArray& options, std::function<void (int)> callback) override;
    void pushSystemContext (const juce::String& text) override;
    void popSystemContext() override;
    void setOnCancelled (std::function<void()> handler) override;
    void typeOnly (const juce::String& text) override;
    void cancelPendingWait() override;

    juce::String getActiveSystemContext() const;

private:
    struct WaitRecord;

    void handleChatClosed();
    void armWait (std::shared_ptr<WaitRecord> wait);

    std::unique_ptr<IChatSurface> chat;
    std::unique_ptr<ITtsSurface> tts;
    std::deque<juce::String> contextStack;
    std::function<void()> cancelHandler;
    std::weak_ptr<WaitRecord> currentWait;
    /** Held weakly by every continuation; gone with the bridge. */
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (ChatBridge)
};
} // namespace kavrodaw::onboarding
