#pragma once

#include "ui/onboarding/ChatBridge.h"

namespace kavrodaw::ui
{
class AIChatPanel;
}

namespace kavrodaw::onboarding
{
/** The chat surface over the AI chat panel. Paces each line by its length (the
    user's reading time) before it counts as shown. Message thread only; the
    panel outlives the adapter, and a pacing timer that fires after the adapter
    has gone does nothing.
*/
class AIChatPanelAdapter final : public IChatSurface
{
public:
    /** Runs a function once after a delay in milliseconds (a one-shot timer by default). */
    using Scheduler = std::function<void (int delayMs, std::function<void()> fn)>;

    static constexpr int minimumReadingMs = 2200;
    static constexpr int readingMsPerCharacter = 45;

    explicit AIChatPanelAdapter (ui::AIChatPanel& panel, Scheduler scheduler = {});
    ~AIChatPanelAdapter() override;

    /** 45 ms per character, at least 2200 ms. */
    static int readingDelayMs (const juce::String& text);

    void openChat() override;
    void postAssistantMessage (const juce::String& text, std::function<void()> onShown) override;
    void setNextUserMessageHandler (std::function<void (const juce::String&)> handler) override;
    void setChoices (const juce::StringArray& options) override;
    void setOnClosed (std::function<void()> onClosed) override;

private:
    ui::AIChatPanel& panel;
    Scheduler scheduler;
    std::function<void()> closedFunction;
    /** The panel's close handler from before the adapter, run first and given back at the end. */
    std::function<void()> ownerClose;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (AIChatPanelAdapter)
};
} // namespace kavrodaw::onboarding
