#include "ui/onboarding/AIChatPanelAdapter.h"

#include "ui/chat/AIChatPanel.h"

namespace kavrodaw::onboarding
{
AIChatPanelAdapter::AIChatPanelAdapter (ui::AIChatPanel& chatPanel, Scheduler schedulerToUse)
    : panel (chatPanel), scheduler (std::move (schedulerToUse))
{
    if (! scheduler)
        scheduler = [] (int delayMs, std::function<void()> fn) { juce::Timer::callAfterDelay (delayMs, std::move (fn)); };

    // The owner's close (its slide-out and its toggle button) still runs; the bridge hears it after.
    ownerClose = std::move (panel.onCloseRequested);
    panel.onCloseRequested = [this]
    {
        if (ownerClose)
            ownerClose();
        else
            panel.showPanel (false);
        if (closedFunction)
            closedFunction();
    };
}

AIChatPanelAdapter::~AIChatPanelAdapter()
{
    alive.reset();
    panel.onNextUserMessage = nullptr;
    panel.onCloseRequested = std::move (ownerClose);
}

int AIChatPanelAdapter::readingDelayMs (const juce::String& text)
{
    return juce::jmax (minimumReadingMs, readingMsPerCharacter * text.length());
}

void AIChatPanelAdapter::openChat()
{
    if (! panel.isShown())
        panel.showPanel (true);
}

void AIChatPanelAdapter::postAssistantMessage (const juce::String& text, std::function<void()> onShown)
{
    panel.addVoiceAssistantMessage (text, true);
    if (! onShown)
        return;

    std::weak_ptr<bool> token = alive;
    scheduler (readingDelayMs (text), [token, shown = std::move (onShown)]
    {
        if (! token.expired())
            shown();
    });
}

void AIChatPanelAdapter::setNextUserMessageHandler (std::function<void (const juce::String&)> handler)
{
    if (! handler)
    {
        panel.onNextUserMessage = nullptr;
        return;
    }
    panel.onNextUserMessage = [handler = std::move (handler)] (const juce::String& message)
    {
        handler (message);
        return true;
    };
}

void AIChatPanelAdapter::setChoices (const juce::StringArray& options)
{
    panel.setOnboardingChoices (options);
}

void AIChatPanelAdapter::setOnClosed (std::function<void()> onClosed)
{
    closedFunction = std::move (onClosed);
}
} // namespace kavrodaw::onboarding
