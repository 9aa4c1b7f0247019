#include "ui/editor/features/VoiceFeature.h"

#include "ai/chat/AICommandProcessor.h"
#include "app/AppSettings.h"
#include "app/Logger.h"
#include "app/MarkdownStripper.h"
#include "services/AssistantServices.h"
#include "ui/chat/AIChatPanel.h"
#include "ui/editor/features/ChatFeature.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/voice/VoiceAssistantOverlay.h"
#include "voice/VoiceAssistant.h"

namespace kavrodaw::ui
{
/** Forwards the voice assistant's events into the chat panel: listening and waiting
    show in its header, a confirmed request and every answer join the conversation
    (opening the panel when it is hidden). Nothing happens without a chat panel. */
class VoiceFeature::VoiceChatBridge final : public voice::VoiceAssistantListener
{
public:
    explicit VoiceChatBridge (EditorHost& e) : editor (e) {}

    void voiceAssistantStateChanged (voice::VoiceAssistantState state) override
    {
        auto* chat = editor.getFeatures().chat().getAIChatPanel();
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
        auto* chat = editor.getFeatures().chat().getAIChatPanel();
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
        auto* chat = editor.getFeatures().chat().getAIChatPanel();
        if (chat != nullptr && ! editor.isFloatingPanelShown (EditorHost::FloatingPanel::chat))
            editor.getFeatures().chat().toggleAICommandPanel();
        return chat;
    }

    EditorHost& editor;
    juce::String lastFailure;
};

voice::VoiceAssistantListener* VoiceFeature::getVoiceChatBridge() noexcept
{
    return voiceChatBridge_.get();
}

VoiceFeature::VoiceFeature (EditorHost& host) : host_ (host)
{
    // The assistant lives with the services (switched off); the window sets it up and shows it.
    voiceAssistant_ = &host_.getAssistant().getVoiceAssistant();
    voiceAssistant_->setAICommandProcessor (&host_.getAssistant().getCommandProcessor());
    voiceAssistant_->setVoiceName (AppSettings::getVoiceAssistantVoice());
    voiceAssistant_->setWakeWord (AppSettings::getVoiceAssistantWakeWord());

    voiceChatBridge_ = std::make_unique<VoiceChatBridge> (host_);
    voiceAssistant_->addListener (voiceChatBridge_.get());

    voiceOverlay_ = std::make_unique<ui::VoiceAssistantOverlay> (*voiceAssistant_);
    voiceOverlay_->setComponentID ("VoiceAssistantOverlay");
    host_.getEditorComponent().addChildComponent (*voiceOverlay_);
    voiceOverlay_->setVisible (AppSettings::getVoiceOverlayVisible());
}

VoiceFeature::~VoiceFeature() = default;

void VoiceFeature::speakChatAnswer (const juce::String& text)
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

void VoiceFeature::start()
{
    // The chat is made before the voice: its typed requests' answers are spoken from here on.
    if (auto* chat = host_.getFeatures().chat().getAIChatPanel())
        chat->onResponseForTts = [this] (const juce::String& text) { speakChatAnswer (text); };

    if (voiceAssistant_ == nullptr)
        return;
    voiceAssistant_->setMicEnabled (AppSettings::getVoiceAssistantMicEnabled());
    voiceAssistant_->setSpeechOutputEnabled (AppSettings::getVoiceAssistantSpeechOutputEnabled());
    if (AppSettings::getVoiceAssistantEnabled())
        voiceAssistant_->setEnabled (true);
}

void VoiceFeature::shutdown()
{
    if (auto* chat = host_.getFeatures().chat().getAIChatPanel())
        chat->onResponseForTts = nullptr;
    if (voiceOverlay_ != nullptr)
        host_.getEditorComponent().removeChildComponent (voiceOverlay_.get());
    voiceOverlay_.reset();
    // The help windows' speaker over the assistant went just before (the help feature's part).
    if (voiceAssistant_ != nullptr)
    {
        voiceAssistant_->removeListener (voiceChatBridge_.get());
        voiceAssistant_->setEnabled (false);
    }
    voiceChatBridge_.reset();
    // The services clear the engine's pointer and delete the assistant when they go.
    voiceAssistant_ = nullptr;
}

int VoiceFeature::getVoiceStripHeight() const
{
    return voiceOverlay_ != nullptr && voiceOverlay_->isVisible() ? voiceStripHeight : 0;
}

void VoiceFeature::layoutVoiceOverlay (juce::Rectangle<int> strip)
{
    if (voiceOverlay_ == nullptr || ! voiceOverlay_->isVisible())
        return;
    // Laid over the views it covered their controls (the inspector's fades, the mixer's first
    // strips, the piano roll's velocity lane): it has the strip below them to itself.
    voiceOverlay_->setBounds (strip.getX() + 8, strip.getY() + (strip.getHeight() - 38) / 2, voiceOverlay_->getPreferredWidth(), 38);
}

void VoiceFeature::toggleVoiceOverlay()
{
    const bool show = voiceOverlay_ == nullptr || ! voiceOverlay_->isVisible();
    AppSettings::setVoiceOverlayVisible (show);
    if (voiceOverlay_ != nullptr)
    {
        voiceOverlay_->setVisible (show);
        host_.getEditorComponent().resized();
    }
}
} // namespace kavrodaw::ui
