#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::voice
{
/** Finding the wake phrase in a transcript and cutting out the command after it,
    plus the text clean-ups around a spoken exchange. Pure functions: the voice
    assistant passes its configured wake phrase in.

    Phrases match as whole words only (a letter or digit may not touch either
    end), ignoring letter case; the configured phrase is taken literally. The
    built-in table of the product word and its usual mishearings is tested in
    order, longer phrases before the shorter ones they contain.
*/
namespace wake
{
    /** The product word, used when the configured wake phrase is empty. */
    inline constexpr const char* defaultPhrase = "Kavro";

    /** The answer spoken when the wake phrase comes with nothing after it. */
    inline constexpr const char* helpAnswer = "Hey! I can help you with your music. Try saying: Hey Kavro, add a new track. "
                                              "Or: Hey Kavro, set the tempo to 120. What would you like to do?";

    /** The built-in phrases, lower case, in the order they are tested and stripped. */
    const juce::StringArray& table();

    /** The index of the first whole-word occurrence of phrase in text ignoring
        case, or -1. An empty phrase is never found. */
    int findWholeWords (const juce::String& text, const juce::String& phrase);

    bool containsWakeWord (const juce::String& transcript, const juce::String& configuredPhrase);

    /** What follows the wake phrase (table first, then the configured phrase),
        without leading white space and one leading ",", "." or "!"; the whole
        transcript when no phrase occurs. */
    juce::String stripWakeWordPrefix (const juce::String& transcript, const juce::String& configuredPhrase);

    /** True for the service's "[silence" markers, in any letter case. */
    bool isSilenceMarker (const juce::String& trimmedTranscript);

    /** Removes bracketed tags ("[music]") from left to right, trimming after each. */
    juce::String removeTags (juce::String text);

    /** Texts of at most 2000 characters come back whole; a longer one is cut just
        after its last full stop within the first 2000 characters when that stands
        at index 200 or later, else to its first 2001 characters. */
    juce::String truncateForTts (const juce::String& text);
} // namespace wake
} // namespace kavrodaw::voice
