#include "ui/onboarding/ChatBridge.h"

#include "app/Logger.h"
#include "ui/onboarding/AIChatPanelAdapter.h"

#include <atomic>

namespace kavrodaw::onboarding
{
namespace
{
struct SpeakRecord
{
    std::atomic<bool> typed { false }, spoken { false }, fired { false };
    std::function<void()> onDone;
};

void finishIfBothDone (SpeakRecord& record)
{
    if (! (record.typed.load() && record.spoken.load()))
        return;
    bool expected = false;
    if (! record.fired.compare_exchange_strong (expected, true))
        return;
    if (auto done = std::move (record.onDone))
        done();
}
} // namespace

struct ChatBridge::WaitRecord
{
    /** Set by the answer, by a later wait and by the bridge's end: whichever comes first. */
    std::atomic<bool> resolved { false };
    std::function<void (const juce::String&)> onMessage;

    bool claim()
    {
        bool expected = false;
        return resolved.compare_exchange_strong (expected, true);
    }
};

ChatBridge::ChatBridge (std::unique_ptr<IChatSurface> chatSurface, std::unique_ptr<ITtsSurface> ttsSurface)
    : chat (std::move (chatSurface)), tts (std::move (ttsSurface))
{
    if (chat != nullptr)
    {
        std::weak_ptr<bool> token = alive;
        chat->setOnClosed ([this, token]
        {
            if (! token.expired())
                handleChatClosed();
        });
    }
    Logger::info ("ChatBridge constructed");
}

ChatBridge::~ChatBridge()
{
    alive.reset();
    if (auto wait = currentWait.lock())
        wait->resolved = true;

    if (chat != nullptr)
    {
        chat->setNextUserMessageHandler ({});
        chat->setOnClosed ({});
        chat->setChoices ({});
    }
    Logger::info ("ChatBridge destroyed");
}

std::unique_ptr<ChatBridge> ChatBridge::fromRealSurfaces (ui::AIChatPanel& panel, std::unique_ptr<ITtsSurface> speech)
{
    return std::make_unique<ChatBridge> (std::make_unique<AIChatPanelAdapter> (panel), std::move (speech));
}

void ChatBridge::speakAndType (const juce::String& text, std::function<void()> onDone)
{
    chat->openChat();

    auto record = std::make_shared<SpeakRecord>();
    std::weak_ptr<bool> token = alive;
    // A line whose bridge has gone finishes nothing: its caller went with the bridge.
    record->onDone = [token, done = std::move (onDone)]
    {
        if (! token.expired() && done)
            done();
    };

    chat->postAssistantMessage (text, [record]
    {
        record->typed = true;
        finishIfBothDone (*record);
    });

    auto markSpoken = [record]
    {
        record->spoken = true;
        finishIfBothDone (*record);
    };

    if (tts != nullptr && tts->isAvailable())
        tts->speak (text, std::move (markSpoken));
    else
        markSpoken();
}

void ChatBridge::typeOnly (const juce::String& text)
{
    chat->openChat();
    chat->postAssistantMessage (text, {});
}

void ChatBridge::cancelPendingWait()
{
    auto wait = currentWait.lock();
    currentWait.reset();
    if (wait == nullptr || ! wait->claim())
        return;
    wait->onMessage = nullptr;
    chat->setChoices ({});
    chat->setNextUserMessageHandler ({});
}

void ChatBridge::armWait (std::shared_ptr<WaitRecord> wait)
{
    if (auto previous = currentWait.lock())
        previous->resolved = true;
    currentWait = wait;

    std::weak_ptr<bool> token = alive;
    chat->setNextUserMessageHandler ([token, wait] (const juce::String& message)
    {
        if (token.expired() || ! wait->claim())
            return;
        if (auto onMessage = std::move (wait->onMessage))
            onMessage (message);
    });
}

void ChatBridge::awaitUserMessage (std::function<void (const juce::String&)> callback)
{
    chat->openChat();

    auto wait = std::make_shared<WaitRecord>();
    wait->onMessage = [this, callback = std::move (callback)] (const juce::String& message)
    {
        chat->setNextUserMessageHandler ({});
        if (callback)
            callback (message);
    };
    armWait (std::move (wait));
}

void ChatBridge::awaitUserChoice (const juce::StringArray& options, std::function<void (int)> callback)
{
    if (options.isEmpty())
    {
        if (callback)
            callback (-1);
        return;
    }

    chat->openChat();
    chat->setChoices (options);
    Logger::info ("ChatBridge: offering " + juce::String (options.size()) + " choices (" + options.joinIntoString (" | ") + ")");

    auto wait = std::make_shared<WaitRecord>();
    wait->onMessage = [this, options, callback = std::move (callback)] (const juce::String& message)
    {
        const int index = options.indexOf (message, false);
        chat->setChoices ({});
        chat->setNextUserMessageHandler ({});
        if (callback)
            callback (index);
    };
    armWait (std::move (wait));
}

void ChatBridge::pushSystemContext (const juce::String& text)
{
    contextStack.push_back (text);
    Logger::info ("ChatBridge: pushed system context (depth=" + juce::String ((int) contextStack.size()) + ")");
}

void ChatBridge::popSystemContext()
{
    if (contextStack.empty())
        return;
    contextStack.pop_back();
    Logger::info ("ChatBridge: popped system context (depth=" + juce::String ((int) contextStack.size()) + ")");
}

juce::String ChatBridge::getActiveSystemContext() const
{
    return contextStack.empty() ? juce::String() : contextStack.back();
}

void ChatBridge::setOnCancelled (std::function<void()> handler)
{
    cancelHandler = std::move (handler);
}

void ChatBridge::handleChatClosed()
{
    Logger::info ("ChatBridge: chat closed mid-flow");
    if (auto handler = std::move (cancelHandler))
    {
        cancelHandler = nullptr;
        handler();
    }
}
} // namespace kavrodaw::onboarding
