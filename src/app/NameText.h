#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw
{
/** What a name (of a track, bus, marker, clip or group) may hold.

    A name is one line of visible text: a tab, line feed, vertical tab, form
    feed or carriage return becomes a space, and every other control
    character (C0, DEL, C1) is dropped. A surrogate half, U+FFFE, U+FFFF or
    anything past U+10FFFF, which no project file can carry, becomes U+FFFD.
    A Latin letter written as a base letter and a combining mark ("e" and
    U+0301) is kept as the one precomposed letter ("é"), as Unicode's
    composed form (NFC) writes it, so the two spellings are one name.
    Everything else is kept as it is, so a clean name reads back from a saved
    project exactly as it was stored.
*/
class NameText final
{
public:
    /** The name as it is stored; the same string when it was clean already. */
    [[nodiscard]] static juce::String clean (const juce::String& name);

    /** True when clean() would change nothing. */
    [[nodiscard]] static bool isClean (const juce::String& name);

    /** The form two names are compared in: cleaned, trimmed and lower-cased (the Latin-1
        and Latin Extended-A capitals by a table of our own, since the C library's lower
        case depends on the locale). Names whose keys are equal are one name to every
        lookup and every uniqueness rule. */
    [[nodiscard]] static juce::String key (const juce::String& name);

    /** True when the two names are one name (their keys are equal). */
    [[nodiscard]] static bool sameName (const juce::String& a, const juce::String& b);

    /** The text with every Latin base letter and combining mark that have a precomposed
        letter written as that letter (the Latin part of Unicode's NFC); the same string
        when there is nothing to compose. */
    [[nodiscard]] static juce::String composed (const juce::String& text);

private:
    NameText() = delete;
};
} // namespace kavrodaw
