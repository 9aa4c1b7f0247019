#include "app/KnownVoices.h"

namespace kavrodaw::voice
{
juce::StringArray getKnownVoices()
{
    return { "af_heart", "af_bella", "af_nicole", "af_sarah", "af_sky", "am_adam",
             "am_michael", "bf_emma", "bf_isabella", "bm_george", "bm_lewis" };
}

bool isKnownVoice (const juce::String& text)
{
    return getKnownVoices().contains (text); // StringArray::contains compares case-sensitively
}
} // namespace kavrodaw::voice
