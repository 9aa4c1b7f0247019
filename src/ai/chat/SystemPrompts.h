#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::ai::prompts
{
/** Plain requests the local parser did not take. */
juce::String actionPlanner();

/** Requests that ask for composed MIDI with a style. */
juce::String creativeMidi();

/** Requests for a multi-track loop or arrangement. */
juce::String multiTrackLoop();

/** The clip prompt bar: the target sentence names the track (or asks for a new
    one), the start beat is written with one decimal, the length in whole bars. */
juce::String clipPrompt (const juce::String& trackName, double startBeat, int bars);

/** "The target track is "<name>"." or the request for a new instrument track. */
juce::String clipTargetSentence (const juce::String& trackName);

/** A beat with exactly one decimal, halves rounded away from zero (16 -> "16.0"). */
juce::String oneDecimal (double value);
} // namespace kavrodaw::ai::prompts
