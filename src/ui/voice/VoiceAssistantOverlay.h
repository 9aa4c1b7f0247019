#pragma once

#include "voice/VoiceAssistant.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** The small floating pill that shows what the voice assistant is doing: an
    animated state icon, the microphone's level, a one-line label with the state or,
    for three seconds, the last transcript or answer, and on hover the raw levels.
    A plain click switches the assistant on or off; a popup click opens the voice
    menu. The host lays it out 38 pixels high at getPreferredWidth(); while it has
    a parent it also keeps its own width in step when a line comes and goes.

    Message thread only. The assistant outlives the pill.
*/
class VoiceAssistantOverlay final : public juce::Component,
                                    public juce::SettableTooltipClient,
                                    private juce::Timer,
                                    private voice::VoiceAssistantListener
{
public:
    /** Ticks a transcript or answer line stays (three seconds at 60 per second). */
    static constexpr int messageTicks = 180;
    static constexpr int maxLineChars = 80;

    explicit VoiceAssistantOverlay (voice::VoiceAssistant& assistant);
    ~VoiceAssistantOverlay() override;

    int getPreferredWidth() const;
    bool needsAnimation() const;
    juce::Colour stateColour() const;
    juce::String stateLabel() const;

    /** What the label shows now: the line while it lasts, else the state's label. */
    juce::String getLabelText() const { return messageFrames > 0 ? message : stateLabel(); }
    int getMessageFrames() const noexcept { return messageFrames; }
    voice::VoiceAssistantState getShownState() const noexcept { return currentState; }
    bool isAnimating() const { return isTimerRunning(); }

    /** The voice menu as it would open now; its items' ids are those of handleMenuResult. */
    juce::PopupMenu buildVoiceMenu() const;
    /** Carries out a chosen item (0: closed without a choice). */
    void handleMenuResult (int id);

    /** One animation tick, as the timer gives it. */
    void tick() { timerCallback(); }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

    // Listener calls (public so that the host and tests can pass them on).
    void voiceAssistantStateChanged (voice::VoiceAssistantState state) override;
    void voiceAssistantResponseText (const juce::String& text) override;
    void voiceAssistantTranscription (const juce::String& text) override;
    /** Shows the reason as the line, in the error colour; the whole of it is the pill's tooltip. */
    void voiceAssistantFailed (const juce::String& reason) override;

    /** True while the line shown is a failure. */
    bool isShowingFailure() const noexcept { return messageFrames > 0 && lineIsFailure; }

private:
    void timerCallback() override;
    void showLine (const juce::String& prefix, const juce::String& text);
    void startAnimation();
    void followPreferredWidth();
    void toggleEnabled();

    voice::VoiceAssistant& assistant;
    voice::VoiceAssistantState currentState;
    float animPhase = 0.0f;
    bool hovered = false;
    juce::String message;
    int messageFrames = 0;
    bool lineIsFailure = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VoiceAssistantOverlay)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceAssistantOverlay)
};
} // namespace kavrodaw::ui
