#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::voice
{
/** What the voice assistant is doing. Stored as an integer. */
enum class VoiceAssistantState : int
{
    Disabled = 0, // off; the voice thread is stopped
    Idle = 1,     // waiting for speech
    Listening = 2, // an utterance is being recorded
    Processing = 3, // transcribing, or the chat assistant is working on the command
    Speaking = 4   // a spoken answer is being requested or played
};

/** The state's name for the log ("Unknown" for a value out of range). */
inline const char* getDisplayName (VoiceAssistantState state)
{
    switch (state)
    {
        case VoiceAssistantState::Disabled: return "Disabled";
        case VoiceAssistantState::Idle: return "Idle";
        case VoiceAssistantState::Listening: return "Listening";
        case VoiceAssistantState::Processing: return "Processing";
        case VoiceAssistantState::Speaking: return "Speaking";
    }
    return "Unknown";
}

/** Follows the voice assistant. Every call comes on the message thread, posted
    after the fact and in the order things happened. */
class VoiceAssistantListener
{
public:
    virtual ~VoiceAssistantListener() = default;

    /** Every state change; again, with the unchanged state, when a standalone narration ends
        or the microphone is switched. */
    virtual void voiceAssistantStateChanged (VoiceAssistantState) {}

    /** An answer of the chat assistant, or the built-in help answer. */
    virtual void voiceAssistantResponseText (const juce::String&) {}

    /** Every cleaned transcript that is neither empty nor a silence marker. */
    virtual void voiceAssistantTranscription (const juce::String&) {}

    /** A transcript held the wake phrase; the command is what follows it. */
    virtual void voiceAssistantWakeWordConfirmed (const juce::String& /*transcript*/, const juce::String& /*command*/) {}

    /** A spoken request could not be heard, or an answer or line could not be spoken:
        what failed and why, in words for the user. */
    virtual void voiceAssistantFailed (const juce::String& /*reason*/) {}
};
} // namespace kavrodaw::voice
