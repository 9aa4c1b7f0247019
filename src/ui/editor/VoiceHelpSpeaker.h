#pragma once

#include "ui/help/HelpSpeaker.h"
#include "voice/VoiceAssistantListener.h"

#include <juce_events/juce_events.h>

#include <vector>

namespace kavrodaw::voice
{
class VoiceAssistant;
}

namespace kavrodaw::ui
{
/** The voice assistant as the help window's speaker: articles are spoken as standalone
    narrations, so the assistant's own state is left alone.

    The assistant reports the end of a narration but neither its start nor a request
    that failed; while something was asked for, this watches whether audio plays or a
    request waits and tells its listeners of every change, so that a speak button
    leaves its speaking look as soon as the request failed.

    Open help windows drop this speaker when it goes: it must go before the assistant.
    Message thread only.
*/
class VoiceHelpSpeaker final : public help::Speaker,
                               private voice::VoiceAssistantListener,
                               private juce::Timer
{
public:
    explicit VoiceHelpSpeaker (voice::VoiceAssistant& assistant);
    ~VoiceHelpSpeaker() override;

    juce::Result speak (const juce::String& text) override;
    juce::String getFailureReason() const override;
    void stop() override;
    bool isSpeaking() const override;
    bool isSpeechPending() const override;
    void addListener (Listener* listener) override;
    void removeListener (Listener* listener) override;

    /** How often a request in flight is looked at. */
    static constexpr int watchIntervalMs = 50;

private:
    void voiceAssistantStateChanged (voice::VoiceAssistantState) override;
    void timerCallback() override;
    /** Tells the listeners when playing or waiting changed since they last heard. */
    void reportChange (bool always);

    voice::VoiceAssistant& assistant;
    std::vector<Listener*> listeners;
    bool lastSpeaking = false;
    bool lastPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceHelpSpeaker)
};
} // namespace kavrodaw::ui
