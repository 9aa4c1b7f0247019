#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::model
{
class Track;
}

namespace kavrodaw::ai
{
/** Places one audio clip per hit of a rule-based pattern for one drum role on an
    audio track, bar by bar (4 beats each), each clip cut before the next hit and
    to the sample's length. Returns the number of clips placed. A fresh random
    seed per call; a given seed (not negative) repeats the variations. */
int placeRolePattern (model::Track& track, const juce::String& role, const juce::String& style, const juce::String& sampleName,
                      const juce::String& samplePath, int bars, double sampleLengthBeats, juce::int64 seed = -1);
} // namespace kavrodaw::ai
