#include "ui/onboarding/ChatBridge.h"

#include "app/Logger.h"

#include <gtest/gtest.h>

namespace kavrodaw::onboarding
{
namespace
{
/** Calls scheduled for later, run when the test moves the clock. */
struct ManualClock
{
    struct Entry
    {
        int dueMs;
        std::function<void()> fn;
    };

    void schedule (int delayMs, std::function<void()> fn) { entries.push_back ({ nowMs + delayMs, std::move (fn) }); }

    void advance (int ms)
    {
        nowMs += ms;
        for (bool ran = true; ran;)
        {
            ran = false;
            for (auto it = entries.begin(); it != entries.end(); ++it)
                if (it->dueMs <= nowMs)
                {
                    auto fn = std::move (it->fn);
                    entries.erase (it);
                    fn();
                    ran = true;
                    break;
                }
        }
    }

    int nowMs = 0;
    std::vector<Entry> entries;
};

/** A chat surface that records what the bridge does and paces lines on the manual clock. */
struct FakeChat final : IChatSurface
{
    struct State
    {
        int opens = 0;
        juce::StringArray posted, choices;
        std::function<void (const juce::String&)> handler;
        std::function<void()> onClosed;
        bool showInline = false;
    };

    FakeChat (State& s, ManualClock& c) : state (s), clock (c) {}

    void openChat() override { ++state.opens; }
    void postAssistantMessage (const juce::String& text, std::function<void()> onShown) override
    {
        state.posted.add (text);
        if (! onShown)
            return;
        if (state.showInline)
            onShown();
        else
            clock.schedule (2200, std::move (onShown));
    }
    void setNextUserMessageHandler (std::function<void (const juce::String&)> handler) override { state.handler = std::move (handler); }
    void setChoices (const juce::StringArray& options) override { state.choices = options; }
    void setOnClosed (std::function<void()> fn) override { state.onClosed = std::move (fn); }

    State& state;
    ManualClock& clock;
};

struct FakeTts final : ITtsSurface
{
    bool isAvailable() const override { return available; }
    void speak (const juce::String& text, std::function<void()> onDone) override
    {
        spoken.add (text);
        pending.push_back (std::move (onDone));
    }

    bool available = true;
    juce::StringArray spoken;
    std::vector<std::function<void()>> pending;
};

class ChatBridgeTest : public ::testing::Test
{
protected:
    void makeBridge (bool withSpeech)
    {
        bridge.reset();
        auto speech = withSpeech ? std::make_unique<FakeTts>() : nullptr;
        tts = speech.get();
        bridge = std::make_unique<ChatBridge> (std::make_unique<FakeChat> (chat, clock), std::move (speech));
    }

    /** Sends a message the way the panel does: the handler is taken out before it runs. */
    void userSays (const juce::String& text)
    {
        if (auto handler = std::exchange (chat.handler, nullptr))
            handler (text);
        else
            toAssistant.add (text);
    }

    ManualClock clock;
    FakeChat::State chat;
    FakeTts* tts = nullptr;
    std::unique_ptr<ChatBridge> bridge;
    juce::StringArray toAssistant;
};

TEST_F (ChatBridgeTest, ALineFinishesAfterTheLaterOfTypingAndSpeechOnce)
{
    makeBridge (true);
    int done = 0;
    bridge->speakAndType ("Hi there", [&done] { ++done; });
    EXPECT_EQ (chat.opens, 1);
    EXPECT_EQ (chat.posted, juce::StringArray ("Hi there"));
    ASSERT_EQ (tts->spoken, juce::StringArray ("Hi there"));

    clock.advance (2200);
    EXPECT_EQ (done, 0) << "still speaking";
    tts->pending[0]();
    EXPECT_EQ (done, 1);
    tts->pending[0]();
    EXPECT_EQ (done, 1);

    // Speech first, typing later.
    bridge->speakAndType ("Second", [&done] { ++done; });
    tts->pending[1]();
    EXPECT_EQ (done, 1);
    clock.advance (2200);
    EXPECT_EQ (done, 2);
}

TEST_F (ChatBridgeTest, WithoutSpeechTheTypedHalfAlonePaces)
{
    makeBridge (true);
    tts->available = false;
    int done = 0;
    bridge->speakAndType ("Quiet", [&done] { ++done; });
    EXPECT_TRUE (tts->spoken.isEmpty());
    clock.advance (2199);
    EXPECT_EQ (done, 0);
    clock.advance (1);
    EXPECT_EQ (done, 1);

    makeBridge (false);
    chat.showInline = true;
    bridge->speakAndType ("At once", [&done] { ++done; });
    EXPECT_EQ (done, 2) << "a surface that shows inline finishes inside the call";
}

TEST_F (ChatBridgeTest, ChoicesMatchExactTextOnlyAndTheFirstOfEquals)
{
    makeBridge (false);
    struct Case
    {
        juce::StringArray options;
        const char* answer;
        int index;
    };
    const Case cases[] = {
        { { "Yes", "No" }, "No", 1 },  { { "Yes", "No" }, "no", -1 }, { { "Yes", "No" }, " No", -1 },
        { { "Yes", "No" }, "2", -1 },  { { "Same", "Same" }, "Same", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answer);
        int picked = -2;
        bridge->awaitUserChoice (c.options, [&picked] (int index) { picked = index; });
        EXPECT_EQ (chat.choices, c.options);
        userSays (c.answer);
        EXPECT_EQ (picked, c.index);
        EXPECT_TRUE (chat.choices.isEmpty());
        EXPECT_FALSE ((bool) chat.handler);
    }

    userSays ("after the wait");
    EXPECT_EQ (toAssistant, juce::StringArray ("after the wait")) << "the next message goes to the assistant again";
}

TEST_F (ChatBridgeTest, AnEmptyChoiceListAnswersMinusOneAtOnceWithoutOpeningTheChat)
{
    makeBridge (false);
    chat.choices = { "left alone" };
    int picked = -2;
    bridge->awaitUserChoice ({}, [&picked] (int index) { picked = index; });
    EXPECT_EQ (picked, -1);
    EXPECT_EQ (chat.opens, 0);
    EXPECT_EQ (chat.choices, juce::StringArray ("left alone"));
}

TEST_F (ChatBridgeTest, AReplacedOrOrphanedWaitRunsNothingWhenItsAnswerComesLate)
{
    makeBridge (false);
    juce::StringArray heard;
    bridge->awaitUserMessage ([&heard] (const juce::String& text) { heard.add ("first:" + text); });
    const auto firstHandler = chat.handler;
    bridge->awaitUserMessage ([&heard] (const juce::String& text) { heard.add ("second:" + text); });

    firstHandler ("late");
    EXPECT_TRUE (heard.isEmpty());
    userSays ("hello");
    EXPECT_EQ (heard, juce::StringArray ("second:hello"));

    bridge->awaitUserChoice ({ "A", "B" }, [&heard] (int index) { heard.add ("choice:" + juce::String (index)); });
    const auto orphan = chat.handler;
    bridge.reset();
    EXPECT_FALSE ((bool) chat.handler);
    EXPECT_TRUE (chat.choices.isEmpty());
    EXPECT_FALSE ((bool) chat.onClosed);
    orphan ("A");
    EXPECT_EQ (heard.size(), 1);
}

TEST_F (ChatBridgeTest, ALineWhoseBridgeWentFinishesNothing)
{
    makeBridge (false);
    bool done = false;
    bridge->speakAndType ("Bye", [&done] { done = true; });
    bridge.reset();
    clock.advance (5000);
    EXPECT_FALSE (done);
}

TEST_F (ChatBridgeTest, ClosingTwiceCallsTheCancelHandlerOnceAndLeavesAWaitPending)
{
    makeBridge (false);
    int cancelled = 0;
    juce::String heard;
    bridge->setOnCancelled ([&cancelled] { ++cancelled; });
    bridge->awaitUserMessage ([&heard] (const juce::String& text) { heard = text; });
    chat.onClosed();
    chat.onClosed();
    EXPECT_EQ (cancelled, 1);
    userSays ("back again");
    EXPECT_EQ (heard, "back again");
}

TEST_F (ChatBridgeTest, TheContextStackPushesAndPopsWithItsDepthInTheLog)
{
    makeBridge (false);
    juce::StringArray log;
    Logger::setSink ([&log] (const juce::String& line) { log.add (line); });
    bridge->popSystemContext();
    EXPECT_TRUE (log.isEmpty());
    EXPECT_EQ (bridge->getActiveSystemContext(), "");

    bridge->pushSystemContext ("one");
    bridge->pushSystemContext ("two");
    EXPECT_EQ (bridge->getActiveSystemContext(), "two");
    bridge->popSystemContext();
    EXPECT_EQ (bridge->getActiveSystemContext(), "one");
    Logger::setSink (nullptr);

    const auto text = log.joinIntoString ("\n");
    EXPECT_TRUE (text.contains ("ChatBridge: pushed system context (depth=2)"));
    EXPECT_TRUE (text.contains ("ChatBridge: popped system context (depth=1)"));
}
} // namespace
} // namespace kavrodaw::onboarding
