#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::cloud
{
/** The backend features whose failures are worded for the user; any other
    value words them as a plain backend request.
*/
enum class BackendFeature : int
{
    Transcription = 0,
    SpeechRecognition = 1,
    TextToSpeech = 2,
    ChordGeneration = 3,
    MusicGeneration = 4,
    MiniMaxGeneration = 5,
    MidiArrangement = 6,
    StemSeparation = 7
};

/** One sentence for the user from a backend error code and message. */
juce::String formatUserFacingError (BackendFeature feature, const juce::String& code, const juce::String& message);
} // namespace kavrodaw::cloud
