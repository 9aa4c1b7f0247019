#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kavrodaw::library
{
/** What a sample's file name tells: tempo, key (canonical form) and type tags. */
struct FilenameMetadata
{
    std::optional<double> bpm;
    std::optional<juce::String> key;
    std::optional<juce::String> tags;
};

/** Reads tempo, key and type words from a file name without its extension. Tokens are
    split at spaces, underscores, hyphens and periods; a note with an octave (C3, F#2) is
    neither a tempo nor a key; the first number from 60 to 250 (a "bpm" inside the token
    is ignored) is the tempo; the first short key token (A, Am, F#m, Cmaj, Dbmin) is the
    key; known type words become lower-case tags joined by ", ".
*/
FilenameMetadata parseFilenameMetadata (const juce::String& name);

/** The one spelling of a musical key used across the library: the root with sharps, then
    "m" for minor or "M" for major ("Am", "F#m", "CM", "C#m"). Reads the spellings that
    file names, key detectors and filters use ("A", "Cmaj", "Dbmin", "Db Major",
    "A Minor", "Bb", "C#M"); a root alone is major. Anything else gives an empty text.
*/
juce::String canonicalKey (const juce::String& text);
} // namespace kavrodaw::library
