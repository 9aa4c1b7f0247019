#include "ai/chat/ChatTestSupport.h"
#include "ui/onboarding/AIChatPanelAdapter.h"
#include "ui/chat/AIChatPanel.h"

namespace kavrodaw::onboarding
{
namespace
{
using test::pumpUntil;

/** The bridge over the real chat panel (its processor on the scripted backend), with
    the adapter's pacing timers caught so the test reads their delays. */
class AIChatPanelAdapterTest : public test::ChatTest
{
protected:
    AIChatPanelAdapterTest()
    {
        panel = std::make_unique<ui::AIChatPanel> (*processor);
        panel->setBounds (0, 0, 420, 700);
        auto adapter = std::make_unique<AIChatPanelAdapter> (*panel, [this] (int delayMs, std::function<void()> fn)
        {
            delays.push_back (delayMs);
            timers.push_back (std::move (fn));
        });
        bridge = std::make_unique<ChatBridge> (std::move (adapter), nullptr);
    }

    ~AIChatPanelAdapterTest() override
    {
        bridge.reset();
        panel.reset();
    }

    const ui::ChatMessageList::Message& lastMessage()
    {
        auto& list = panel->getMessageList();
        return list.getMessage (list.getNumMessages() - 1);
    }

    std::unique_ptr<ui::AIChatPanel> panel;
    std::unique_ptr<ChatBridge> bridge;
    std::vector<int> delays;
    std::vector<std::function<void()>> timers;
};

TEST_F (AIChatPanelAdapterTest, ReadingDelayGrowsWithTheLineAboveAFloor)
{
    struct Case
    {
        int characters, delayMs;
    };
    for (const auto c : { Case { 20, 2200 }, Case { 48, 2200 }, Case { 49, 2205 }, Case { 100, 4500 }, Case { 200, 9000 } })
        EXPECT_EQ (AIChatPanelAdapter::readingDelayMs (juce::String::repeatedString ("a", c.characters)), c.delayMs);
}

TEST_F (AIChatPanelAdapterTest, ALineOpensThePanelShowsAsAnAssistantMessageAndFinishesAfterReading)
{
    bool done = false;
    const auto line = juce::String::repeatedString ("b", 200);
    bridge->speakAndType (line, [&done] { done = true; });

    EXPECT_TRUE (panel->isShown());
    EXPECT_EQ (lastMessage().text, line);
    EXPECT_EQ (lastMessage().role, ui::ChatMessageList::Role::assistant);
    ASSERT_EQ (delays, std::vector<int> { 9000 });
    EXPECT_FALSE (done);
    timers[0]();
    EXPECT_TRUE (done);

    bridge->typeOnly ("no wait");
    EXPECT_EQ (lastMessage().text, "no wait");
    EXPECT_EQ (delays.size(), 1u) << "a line without onShown starts no timer";
}

TEST_F (AIChatPanelAdapterTest, AWaitTakesTheNextMessageFromThePipelineThenLetsGo)
{
    juce::String heard;
    bridge->awaitUserMessage ([&heard] (const juce::String& text) { heard = text; });
    panel->submitMessage ("make it darker");
    EXPECT_EQ (heard, "make it darker");
    EXPECT_TRUE (chatRequests().empty());
    EXPECT_FALSE ((bool) panel->onNextUserMessage);
}

TEST_F (AIChatPanelAdapterTest, APickedChipAnswersTheChoice)
{
    int picked = -2;
    bridge->awaitUserChoice ({ "Beats", "Vocals" }, [&picked] (int index) { picked = index; });
    ASSERT_EQ (panel->getChipTexts(), juce::StringArray ({ "Beats", "Vocals" }));
    auto* chip = panel->getChip (1);
    ASSERT_NE (chip, nullptr);
    chip->triggerClick();
    ASSERT_TRUE (pumpUntil ([&picked] { return picked != -2; }));
    EXPECT_EQ (picked, 1);
    EXPECT_TRUE (panel->getChipTexts().isEmpty());
}

TEST_F (AIChatPanelAdapterTest, TheCloseControlHidesAndCancelsOnceEscapeOnlyHides)
{
    int cancelled = 0;
    bridge->setOnCancelled ([&cancelled] { ++cancelled; });
    panel->showPanel (true);
    panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (panel->isShown());
    EXPECT_EQ (cancelled, 0);

    panel->showPanel (true);
    panel->getCloseButton().onClick();
    EXPECT_FALSE (panel->isShown());
    EXPECT_EQ (cancelled, 1);
}

TEST_F (AIChatPanelAdapterTest, TheBridgeGoingMidWaitClearsThePanelAndItsTimersDoNothing)
{
    bool done = false, answered = false;
    bridge->speakAndType ("going", [&done] { done = true; });
    bridge->awaitUserChoice ({ "A" }, [&answered] (int) { answered = true; });
    bridge.reset();

    EXPECT_FALSE ((bool) panel->onNextUserMessage);
    EXPECT_FALSE ((bool) panel->onCloseRequested);
    EXPECT_TRUE (panel->getChipTexts().isEmpty());
    timers[0]();
    EXPECT_FALSE (done);
    EXPECT_FALSE (answered);
}
} // namespace
} // namespace kavrodaw::onboarding
