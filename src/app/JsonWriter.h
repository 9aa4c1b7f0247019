#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw
{
/** The one way out for JSON that Kavro writes: files, server answers, requests
    to models and services, stream events.

    Lays text out as juce::JSON::toString does, but every character below
    U+0020 other than tab, newline and return (which keep JSON's "\t", "\n"
    and "\r") and U+007F and above is written as a "\u" escape, where juce
    writes "\a" and "\b", which no other JSON reader takes. Values JSON cannot
    hold (undefined, methods, objects that are not juce::DynamicObject,
    non-finite numbers) are written as null, never as bare words.

    Any thread; uses nothing but juce_core.
*/
class JsonWriter final
{
public:
    /** The value as JSON text. maximumDecimalPlaces is taken as juce::JSON::toString
        takes it; numbers are written as juce::var writes them, which reads back exactly. */
    [[nodiscard]] static juce::String toString (const juce::var& value, bool allOnOneLine = false,
                                                int maximumDecimalPlaces = 15);

    /** The same, written to a stream. */
    static void writeToStream (juce::OutputStream& out, const juce::var& value, bool allOnOneLine = false);

    /** The text escaped for use between two double quotes, without the quotes. */
    [[nodiscard]] static juce::String escapeString (const juce::String& text);

    /** The text as a JSON string, quotes included. */
    [[nodiscard]] static juce::String quoted (const juce::String& text);

private:
    JsonWriter() = delete;
};
} // namespace kavrodaw
