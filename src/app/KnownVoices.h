#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::voice
{
/** The text-to-speech voice ids the backend speaks with. */
juce::StringArray getKnownVoices();

/** True when the text is exactly one of the known voice ids. */
bool isKnownVoice (const juce::String& text);
} // namespace kavrodaw::voice
