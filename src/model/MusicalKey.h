#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kavrodaw::model
{
/** Spelling rules of a musical key. */
struct MusicalKey
{
    /** The canonical spelling of a key root: a letter A to G in upper case,
        optionally followed by "#" or "b" (surrounding spaces ignored; the
        letter may be lower case, the accidental may be "#", "b", "B", "♯" or
        "♭"). An empty text gives "C". Anything else is refused (nullopt).
        "f#" gives "F#", "bb" and "BB" give "Bb", "H" and "C##" are refused. */
    [[nodiscard]] static std::optional<juce::String> normaliseRoot (const juce::String& text);

    /** Pitch class 0 (C) to 11 of a normalised root; -1 when it is not one. */
    [[nodiscard]] static int rootToPitchClass (const juce::String& root);
};
} // namespace kavrodaw::model
