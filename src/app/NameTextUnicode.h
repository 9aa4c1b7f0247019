#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::nametextunicode
{
/** What a character is to a name, by its Unicode general category. */
enum class CharacterKind
{
    other,
    format,   // Cf: zero-width spaces and joiners, soft hyphen, word joiner, byte order mark, bidi controls...
    space,    // Zs, Zl, Zp: every space and the line and paragraph separators
    mark      // Mn, Mc, Me: a combining mark, drawn on the character before it
};

/** The kind of the character (a code point of the Unicode range). */
[[nodiscard]] CharacterKind kindOf (juce::juce_wchar c) noexcept;

/** The text in Unicode's compatibility composed form with case folded (NFKC_Casefold):
    fullwidth and halfwidth forms, ligatures, circled, styled and other compatibility
    letters become the plain letters, every case one case, and characters no one sees
    (default ignorables) vanish. The text unchanged when it cannot be normalised. */
[[nodiscard]] juce::String foldedForCompare (const juce::String& text);

/** The text in Unicode's compatibility composed form (NFKC), case kept. */
[[nodiscard]] juce::String compatibilityComposed (const juce::String& text);
} // namespace kavrodaw::nametextunicode
