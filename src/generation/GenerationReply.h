#pragma once

#include "generation/GenerationResult.h"

#include <optional>

namespace kavrodaw::generation
{
/** Reading the JSON replies of generation servers: large replies parsed
    without holding their audio text three times, and the numbers of a reply
    checked before a result takes them.
*/
struct GenerationReply final
{
    /** The reply as a JSON object, or void when it is not one (or too deep or large). */
    static juce::var parseObject (juce::String&& text);

    /** A text member, or "" when it is missing or not a text. */
    static juce::String text (const juce::var& object, const char* key);

    /** An error member's text: a text as sent, or an object's "message"; "" otherwise. */
    static juce::String errorText (const juce::var& value);

    /** A finite number above 0, or nothing. */
    static std::optional<double> positiveNumber (const juce::var& object, const char* key);

    /** A finite number of at least 0, or nothing. */
    static std::optional<double> nonNegativeNumber (const juce::var& object, const char* key);

    /** Fills the result's rate, channels and length from the reply where it holds sound
        values, else from the audio file when a reader opens it, else the fallbacks.
        Returns whether a reader opened the file.
    */
    static bool fillAudioFacts (GenerationResult& result, const juce::var& reply, const char* rateKey, const char* channelsKey,
                                const char* lengthKey, double fallbackRate, int fallbackChannels);
};
} // namespace kavrodaw::generation
