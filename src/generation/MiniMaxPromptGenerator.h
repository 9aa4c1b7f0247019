#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace kavrodaw::generation
{
/** A ready-to-send music description and the tempo written into it. */
struct GeneratedPrompt
{
    juce::String text;
    int bpm = 120;
};

/** One tempo range, both ends included. */
struct BpmRange
{
    int minimum, maximum;
    const char* name;
};

inline constexpr std::array<BpmRange, 5> bpmRanges { { { 60, 80, "slow" },
                                                        { 80, 100, "mid-tempo" },
                                                        { 100, 120, "groovy" },
                                                        { 120, 140, "upbeat" },
                                                        { 140, 160, "driving" } } };

extern const juce::StringArray moods, contrastMoods, genres, vocalStyles, instrumentalFocuses, scenes, instruments;

/** Random music descriptions for "Surprise Me": a mood, a tempo, one or two
    genres, a song with a vocal style or an instrumental piece with its focus,
    a scene and two or three distinct instruments. Makes no request.
*/
struct MiniMaxPromptGenerator
{
    /** From one process-wide generator; message thread only. */
    static GeneratedPrompt generate (bool instrumental);

    /** From the caller's generator (any thread that owns it). */
    static GeneratedPrompt generate (bool instrumental, juce::Random& random);
};
} // namespace kavrodaw::generation
