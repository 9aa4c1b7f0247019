#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw
{
/** Turns the markdown of language-model answers into text for speech or display.

    Pure functions without state; callable from any thread.
*/
class MarkdownStripper final
{
public:
    /** Plain text to be spoken: code fences, rules and table separators dropped,
        table rows read as their cells joined with ", ", heading, quote and list
        markers removed, bold and code markers removed, every run of emoji made
        one "*", and no more than one blank line in a row.
    */
    static juce::String stripForTts (const juce::String& text);

    /** The text with its markdown, emoji and symbols kept: no more than one blank
        line in a row, trimmed at both ends.
    */
    static juce::String sanitizeForDisplay (const juce::String& text);

    /** Every maximal run of emoji code points becomes one "*". */
    static juce::String replaceEmoji (const juce::String& text);

    /** Replaces three line feeds in a row by two until none are left. */
    static juce::String collapseNewlines (const juce::String& text);

    /** Removes every "**", then every "__", then every backquote. */
    static juce::String stripInlineMarkers (const juce::String& text);

private:
    MarkdownStripper() = delete;
};
} // namespace kavrodaw
