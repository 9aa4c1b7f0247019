#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw
{
/** What a name (of a track, bus, marker, clip or group) may hold.

    A name is one line of text that shows what it holds: a tab, line feed,
    vertical tab, form feed or carriage return becomes a space, and so does
    every other Unicode space, the line and paragraph separators and the Hangul
    fillers, which draw as blank space (each one space); every other control character (C0, DEL, C1) is dropped, and so is
    every format character (Unicode's category Cf: zero-width spaces and
    joiners, soft hyphen, word joiner, byte order mark, direction marks) and
    the combining grapheme joiner U+034F, which show nothing and would let two
    names that read alike differ. A surrogate half, U+FFFE, U+FFFF or anything
    past U+10FFFF, which no project file can carry, becomes U+FFFD. A Latin
    letter written as a base letter and a combining mark ("e" and U+0301) is
    kept as the one precomposed letter, as Unicode's composed form (NFC)
    writes it, so the two spellings are one name. Everything else is kept as
    it is (fullwidth letters stay fullwidth), so a clean name reads back from
    a saved project exactly as it was stored.
*/
class NameText final
{
public:
    /** The name as it is stored; the same string when it was clean already. */
    [[nodiscard]] static juce::String clean (const juce::String& name);

    /** True when clean() would change nothing. */
    [[nodiscard]] static bool isClean (const juce::String& name);

    /** The form two names are compared in: cleaned, trimmed, in Unicode's compatibility
        form with case folded (NFKC_Casefold: "\uff26\uff38" is "fx", "\u2167" is "viii",
        "Stra\u00dfe" is "strasse", and characters no one sees are gone), trimmed again,
        with every run of spaces one space ("Lead  Vox" is "lead vox").
        Names whose keys are equal are one name to every lookup and every uniqueness rule. */
    [[nodiscard]] static juce::String key (const juce::String& name);

    /** True when the name shows nothing: once cleaned it holds only spaces, combining marks
        with no letter to sit on, and characters the key leaves out. */
    [[nodiscard]] static bool isBlank (const juce::String& name);

    /** True when the name reads as latinName: their keys are equal once every Cyrillic and
        Greek letter in the name is read as the Latin letter it looks like ("\u041caster"
        with a Cyrillic capital Em reads as "Master"). */
    [[nodiscard]] static bool readsAs (const juce::String& name, const juce::String& latinName);

    /** True when the two names are one name (their keys are equal). */
    [[nodiscard]] static bool sameName (const juce::String& a, const juce::String& b);

    /** The text with every Latin base letter and combining mark that have a precomposed
        letter written as that letter (the Latin part of Unicode's NFC); the same string
        when there is nothing to compose. */
    [[nodiscard]] static juce::String composed (const juce::String& text);

private:
    /** key without the keys remembered. */
    [[nodiscard]] static juce::String workOutKey (const juce::String& name);

    NameText() = delete;
};
} // namespace kavrodaw
