#include "app/KnownVoices.h"

namespace kavrodaw::voice
{
juce::StringArray getKnownVoices()
{
    juce::StringArray ids;
    for (const auto& v : kVoices)
        ids.add (v.id);
    return ids;
}

bool isKnownVoice (const juce::String& text)
{
    return getKnownVoices().contains (text); // StringArray::contains compares case-sensitively
}
} // namespace kavrodaw::voice
