#pragma once

#include "ui/editor/features/EditorHost.h"

#include <memory>

namespace kavrodaw::voice
{
class VoiceAssistant;
class VoiceAssistantListener;
} // namespace kavrodaw::voice

namespace kavrodaw::ui
{
class VoiceAssistantOverlay;

/** The voice assistant's pill, its chat bridge and the spoken answers. */
class VoiceFeature final : public EditorFeature
{
public:
    /** The services' voice assistant set up from the settings (still switched off), with
        the bridge into the chat and the pill (a hidden child until the setting shows it). */
    explicit VoiceFeature (EditorHost& host);
    ~VoiceFeature() override;

    /** Typed requests' answers are spoken; the assistant's switches come from the settings. */
    void start() override;
    /** The pill and the bridge go and the assistant is switched off, before the services go. */
    void shutdown() override;

    /** The services' voice assistant, from construction until the editor's teardown. */
    voice::VoiceAssistant* getVoiceAssistant() noexcept { return voiceAssistant_; }
    /** The voice assistant's pill (a child, shown by the "voiceOverlayVisible" setting). */
    VoiceAssistantOverlay* getVoiceOverlay() noexcept { return voiceOverlay_.get(); }
    /** The listener that carries the voice assistant's events into the chat panel. */
    voice::VoiceAssistantListener* getVoiceChatBridge() noexcept;
    /** Settings > "Show Voice Control": shows or hides the pill and stores the choice. */
    void toggleVoiceOverlay();
    /** Speaks a typed request's answer (markdown stripped) when speech output is on. */
    void speakChatAnswer (const juce::String& text);
    /** The height of the strip the layout keeps free at the bottom of the docked views for
        the pill while it is shown (0 while it is hidden): the pill lies over no view. */
    int getVoiceStripHeight() const;
    static constexpr int voiceStripHeight = 44;
    /** Places the shown pill at the left of its strip, at its preferred width and 38 high. */
    void layoutVoiceOverlay (juce::Rectangle<int> strip);

private:
    class VoiceChatBridge;

    EditorHost& host_;
    // The services' voice assistant, its chat bridge and its pill: torn down before the chat panel.
    voice::VoiceAssistant* voiceAssistant_ = nullptr;
    std::unique_ptr<voice::VoiceAssistantListener> voiceChatBridge_; // a VoiceChatBridge
    std::unique_ptr<VoiceAssistantOverlay> voiceOverlay_;

    JUCE_DECLARE_NON_COPYABLE (VoiceFeature)
};
} // namespace kavrodaw::ui
