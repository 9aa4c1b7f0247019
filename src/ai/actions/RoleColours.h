#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kavrodaw::ai
{
/** The colour a new track has until someone chooses one: generation tools
    treat it as "not chosen" and give the track its role's colour instead. */
inline constexpr juce::uint32 newTrackArgb = 0xff6a5acd;

/** The colour of a track or clip from the words of its role or name ("drums",
    "Sub 808", "keys and chords"): the first of a fixed list of word groups that
    the lower-cased text contains decides; a grey blue when none does. */
juce::Colour colorForRole (const juce::String& text);

/** The clip colour of a song section ("pre_chorus", "Verse 2"): the first of a
    fixed list of words the trimmed, lower-cased text contains; transparent
    black for none (the caller then takes the role's colour). */
juce::Colour colorForSection (const juce::String& section);
} // namespace kavrodaw::ai
