#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace kavrodaw::voice
{
/** One text-to-speech voice: its id as the backend knows it, and what it sounds like. */
struct VoiceInfo
{
    const char* id;
    const char* description;
};

/** The voices the backend speaks with, in the order menus show them. */
inline constexpr std::array<VoiceInfo, 11> kVoices { {
    { "af_heart", "Warm (American female)" },
    { "af_bella", "Bright (American female)" },
    { "af_nicole", "Smooth (American female)" },
    { "af_sarah", "Clear (American female)" },
    { "af_sky", "Airy (American female)" },
    { "am_adam", "Warm (American male)" },
    { "am_michael", "Firm (American male)" },
    { "bf_emma", "Poised (British female)" },
    { "bf_isabella", "Refined (British female)" },
    { "bm_george", "Mature (British male)" },
    { "bm_lewis", "Smooth (British male)" },
} };

/** The ids of kVoices, in order. */
juce::StringArray getKnownVoices();

/** True when the text is exactly one of the known voice ids. */
bool isKnownVoice (const juce::String& text);
} // namespace kavrodaw::voice
