#pragma once

#include "ui/onboarding/ChatBridge.h"
#include "ui/onboarding/OnboardingStep.h"

#include <functional>
#include <memory>

namespace kavrodaw::voice
{
class VoiceAssistant;
class VoiceAssistantListener;
} // namespace kavrodaw::voice

namespace kavrodaw::ui
{
/** Onboarding's speech surface over the editor's voice assistant.

    An utterance ends when the assistant, having entered Speaking after it was handed
    over, returns to Idle or Disabled. Speech that has not started 1500 ms after the
    hand-over is given up (a warning and an "onboarding.tts.failure" event), unless the
    assistant is still busy with speech then (already Speaking before the hand-over, or
    its request still waiting for audio): that is waited for until the assistant is
    idle again, at most 60 s more. Each utterance's timers carry its number, so the
    timer of an earlier line never ends a later one.

    onDone always runs in a later turn of the message loop, and never once the adapter
    has gone. Message thread only; the assistant (may be null) outlives the adapter.
*/
class VoiceAssistantAdapter final : public onboarding::ITtsSurface
{
public:
    /** Runs a function once after a delay in milliseconds (a one-shot timer by default). */
    using Scheduler = std::function<void (int delayMs, std::function<void()> fn)>;

    static constexpr int startupGraceMs = 1500;
    static constexpr int busySpeechLimitMs = 60000;

    /** What the adapter uses of the assistant (the real one, or a test's). */
    class SpeechPort
    {
    public:
        virtual ~SpeechPort() = default;
        virtual void addListener (voice::VoiceAssistantListener* listener) = 0;
        virtual void removeListener (voice::VoiceAssistantListener* listener) = 0;
        /** Switched on, with its speech output on. */
        virtual bool canSpeak() const = 0;
        virtual void speakText (const juce::String& text) = 0;
        /** Speaking, a speech request waiting for its audio, or spoken audio playing. */
        virtual bool isBusyWithSpeech() const = 0;
    };

    /** Over the voice assistant; with none, speech is never available. */
    explicit VoiceAssistantAdapter (voice::VoiceAssistant* assistant, Scheduler scheduler = {});
    /** Over a port (null: no assistant). */
    explicit VoiceAssistantAdapter (std::unique_ptr<SpeechPort> port, Scheduler scheduler = {});
    ~VoiceAssistantAdapter() override;

    /** The assistant exists, is switched on and its speech output is on. */
    bool isAvailable() const override;
    void speak (const juce::String& text, std::function<void()> onDone) override;

private:
    class Impl;
    std::shared_ptr<Impl> impl; // the timers and posted calls hold it weakly

    JUCE_DECLARE_NON_COPYABLE (VoiceAssistantAdapter)
};

/** The switches and wake phrase that onboarding's steps use, over the voice assistant
    (which outlives this). Message thread only. */
class VoiceAssistantSwitches final : public onboarding::IVoiceAssistantControl
{
public:
    explicit VoiceAssistantSwitches (voice::VoiceAssistant& assistant) : assistant (assistant) {}

    void setSpeechOutputEnabled (bool enabled) override;
    void setMicEnabled (bool enabled) override;
    void setEnabled (bool enabled) override;
    juce::String getWakeWord() const override;

private:
    voice::VoiceAssistant& assistant;
};
} // namespace kavrodaw::ui
