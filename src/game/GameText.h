#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kavrodaw::game::text
{
/** A JSON object (juce counts arrays as objects too; this does not). */
inline bool isJsonObject (const juce::var& value) { return value.getDynamicObject() != nullptr; }

/** A member's value as text: numbers and booleans in their text form; empty for a
    missing member, an object or an array. */
juce::String plainText (const juce::var& object, const char* key);

/** The answer trimmed; when it starts with a fence of three backticks, the fence's
    first line and a closing fence are cut off. Text before a fence is not searched. */
juce::String extractJsonFromMarkdown (const juce::String& text);

/** A model answer as plain coach lines: fenced blocks, JSON objects and JSON key
    lines dropped, headings, bold marks and backticks removed, list items and
    numbered lines as "- " bullets, typographic characters replaced, characters
    outside ASCII and Latin-1/Latin Extended removed, blank lines dropped. */
juce::String stripMarkdown (const juce::String& text);

/** An answer parsed as a JSON object through the guarded reader; void when it is not one. */
juce::var parseObject (const juce::String& jsonText, juce::int64 maxBytes);

/** A JSON value as a whole number, the way a model may write one: a number truncated
    toward zero, or a text read as a number. Nothing for a value that is not finite,
    not a number or text, or text that holds no number. Limited to +-limit. */
std::optional<juce::int64> wholeNumber (const juce::var& value, juce::int64 limit);

/** A JSON value as a float: numbers and numeric texts; 0 for anything else or a value that is not finite. */
float floatValue (const juce::var& value);
} // namespace kavrodaw::game::text
