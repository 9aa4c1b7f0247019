#include "ui/editor/VoiceHelpSpeaker.h"

#include "ui/help/HelpWindow.h"
#include "voice/VoiceAssistant.h"

#include <algorithm>

namespace kavrodaw::ui
{
VoiceHelpSpeaker::VoiceHelpSpeaker (voice::VoiceAssistant& assistantToUse)
    : assistant (assistantToUse)
{
    assistant.addListener (this);
}

VoiceHelpSpeaker::~VoiceHelpSpeaker()
{
    stopTimer();
    assistant.removeListener (this);
    // Help windows outlive the editor: none may keep a button over this speaker.
    HelpWindow::forgetSpeaker (this);
}

juce::Result VoiceHelpSpeaker::speak (const juce::String& text)
{
    if (! assistant.speak (text))
    {
        const auto why = assistant.whyNotSpeak (text);
        return juce::Result::fail (why.isNotEmpty() ? why : juce::String ("The voice assistant did not take the text."));
    }
    reportChange (false);
    startTimer (watchIntervalMs);
    return juce::Result::ok();
}

juce::String VoiceHelpSpeaker::getFailureReason() const
{
    return assistant.getLastSpeechFailure();
}

void VoiceHelpSpeaker::stop()
{
    assistant.stopSpeaking();
    reportChange (false);
}

bool VoiceHelpSpeaker::isSpeaking() const
{
    return assistant.isSpeaking();
}

bool VoiceHelpSpeaker::isSpeechPending() const
{
    return assistant.isSpeechPending();
}

void VoiceHelpSpeaker::addListener (Listener* listener)
{
    if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void VoiceHelpSpeaker::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void VoiceHelpSpeaker::voiceAssistantStateChanged (voice::VoiceAssistantState)
{
    reportChange (true);
}

void VoiceHelpSpeaker::timerCallback()
{
    reportChange (false);
    if (! lastSpeaking && ! lastPending)
        stopTimer();
}

void VoiceHelpSpeaker::reportChange (bool always)
{
    const auto speaking = assistant.isSpeaking();
    const auto pending = assistant.isSpeechPending();
    if (! always && speaking == lastSpeaking && pending == lastPending)
        return;
    lastSpeaking = speaking;
    lastPending = pending;
    // A listener may remove itself or another one while it is told.
    const auto told = listeners;
    for (auto* listener : told)
        if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
            listener->speakerStateChanged();
}
} // namespace kavrodaw::ui
