#include "ui/editor/MainEditor.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "app/MarkdownStripper.h"
#include "ui/chat/AIChatPanel.h"
#include "ui/editor/VoiceHelpSpeaker.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/RemixFeature.h"
#include "ui/remix/VeriZudozPanel.h"
#include "ui/voice/VoiceAssistantOverlay.h"
#include "voice/VoiceAssistant.h"

namespace kavrodaw::ui
{
/** Forwards the voice assistant's events into the chat panel: listening and waiting
    show in its header, a confirmed request and every answer join the conversation
    (opening the panel when it is hidden). Nothing happens without a chat panel. */
class MainEditor::VoiceChatBridge final : public voice::VoiceAssistantListener
{
public:
    explicit VoiceChatBridge (MainEditor& e) : editor (e) {}

    void voiceAssistantStateChanged (voice::VoiceAssistantState state) override
    {
        auto* chat = editor.aiChatPanel_.get();
        const auto value = (int) state;
        if (chat == nullptr || value < 0 || value > 4)
            return;
        chat->setVoiceListening (state == voice::VoiceAssistantState::Listening);
        chat->setVoiceProcessing (state == voice::VoiceAssistantState::Processing);
    }

    void voiceAssistantResponseText (const juce::String& text) override
    {
        lastFailure.clear();
        if (auto* chat = openChat())
            chat->addVoiceAssistantMessage (text, true);
    }

    void voiceAssistantFailed (const juce::String& reason) override
    {
        // The same reason again (every line of a spoken walk-through, say) is told once.
        auto* chat = editor.aiChatPanel_.get();
        if (chat == nullptr || reason == lastFailure)
            return;
        lastFailure = reason;
        // A request the user spoke waits in the chat: its bubble gives way to the reason.
        chat->addVoiceAssistantMessage ("Voice: " + reason, false);
    }

    void voiceAssistantWakeWordConfirmed (const juce::String& transcript, const juce::String&) override
    {
        lastFailure.clear();
        if (auto* chat = openChat())
        {
            // The waiting bubble that Processing put up goes below the request, where the
            // answer will take its place.
            chat->setVoiceProcessing (false);
            chat->addVoiceUserMessage (transcript);
            chat->setVoiceProcessing (true);
        }
    }

private:
    ui::AIChatPanel* openChat()
    {
        auto* chat = editor.aiChatPanel_.get();
        if (chat != nullptr && ! editor.isFloatingPanelShown (FloatingPanel::chat))
            editor.toggleAICommandPanel();
        return chat;
    }

    MainEditor& editor;
    juce::String lastFailure;
};

voice::VoiceAssistantListener* MainEditor::getVoiceChatBridge() noexcept
{
    return voiceChatBridge_.get();
}

void MainEditor::setupVoiceAssistant()
{
    // The assistant lives with the services (switched off); the window sets it up and shows it.
    voiceAssistant_ = &assistant_->getVoiceAssistant();
    voiceAssistant_->setAICommandProcessor (aiCommandProcessor_);
    voiceAssistant_->setVoiceName (AppSettings::getVoiceAssistantVoice());
    voiceAssistant_->setWakeWord (AppSettings::getVoiceAssistantWakeWord());

    voiceChatBridge_ = std::make_unique<VoiceChatBridge> (*this);
    voiceAssistant_->addListener (voiceChatBridge_.get());

    voiceOverlay_ = std::make_unique<ui::VoiceAssistantOverlay> (*voiceAssistant_);
    voiceOverlay_->setComponentID ("VoiceAssistantOverlay");
    addChildComponent (*voiceOverlay_);
    voiceOverlay_->setVisible (AppSettings::getVoiceOverlayVisible());

    helpSpeaker_ = std::make_unique<ui::VoiceHelpSpeaker> (*voiceAssistant_);

    if (aiChatPanel_ != nullptr)
        aiChatPanel_->onResponseForTts = [this] (const juce::String& text) { speakChatAnswer (text); };
}

void MainEditor::speakChatAnswer (const juce::String& text)
{
    if (voiceAssistant_ == nullptr)
    {
        Logger::warning ("onResponseForTts: voiceAssistant_ is null");
        return;
    }
    const auto spoken = MarkdownStripper::stripForTts (text);
    if (spoken.trim().isEmpty())
    {
        Logger::info ("onResponseForTts: text empty after markdown strip");
        return;
    }
    Logger::info ("onResponseForTts: speaking " + juce::String (spoken.length()) + " chars");
    if (! voiceAssistant_->speak (spoken))
        Logger::warning ("onResponseForTts: speak() returned false (speech output disabled?)");
}

void MainEditor::applyVoiceSettings()
{
    if (voiceAssistant_ == nullptr)
        return;
    voiceAssistant_->setMicEnabled (AppSettings::getVoiceAssistantMicEnabled());
    voiceAssistant_->setSpeechOutputEnabled (AppSettings::getVoiceAssistantSpeechOutputEnabled());
    if (AppSettings::getVoiceAssistantEnabled())
        voiceAssistant_->setEnabled (true);
}

void MainEditor::shutdownVoiceAssistant()
{
    if (aiChatPanel_ != nullptr)
        aiChatPanel_->onResponseForTts = nullptr;
    if (voiceOverlay_ != nullptr)
        removeChildComponent (voiceOverlay_.get());
    voiceOverlay_.reset();
    helpSpeaker_.reset(); // help windows still open lose their speak buttons
    if (voiceAssistant_ != nullptr)
    {
        voiceAssistant_->removeListener (voiceChatBridge_.get());
        voiceAssistant_->setEnabled (false);
    }
    voiceChatBridge_.reset();
    // The services clear the engine's pointer and delete the assistant when they go.
    voiceAssistant_ = nullptr;
}

void MainEditor::layoutVoiceOverlay()
{
    if (voiceOverlay_ == nullptr || ! voiceOverlay_->isVisible())
        return;
    const bool overMixer = mixerSlideOpen_ && mixerPanel_ != nullptr && mixerPanel_->isVisible();
    // Over the Veri Zudoz panel it would cover the panel's views: it goes above the docked
    // panel, and into the empty left column beside the expanded one.
    auto* remixPanel = features_->remix().getVeriZudozPanel();
    const bool remixMaximised = features_->remix().isVeriZudozMaximised();
    const bool remix = viewMode_ == ViewMode::VeriZudoz && remixPanel != nullptr && remixPanel->isVisible();
    const bool overRemix = remix && ! remixMaximised;
    const int y = overMixer ? mixerPanel_->getY() - 68 : overRemix ? remixPanel->getY() - 68 : getHeight() - 72;
    const int x = remix && remixMaximised ? 8 : 212;
    voiceOverlay_->setBounds (x, y, voiceOverlay_->getPreferredWidth(), 38);
    voiceOverlay_->toFront (false);
}

void MainEditor::toggleVoiceOverlay()
{
    const bool show = voiceOverlay_ == nullptr || ! voiceOverlay_->isVisible();
    AppSettings::setVoiceOverlayVisible (show);
    if (voiceOverlay_ != nullptr)
    {
        voiceOverlay_->setVisible (show);
        resized();
    }
}
} // namespace kavrodaw::ui
