#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kavrodaw::library
{
struct SampleRecord;
}

/** The JSON pieces the library tools answer with: one catalogue row as an
    object, and the argument readers they share. */
namespace kavrodaw::ai::libraryanswers
{
/** "id", "name", "path", "duration_ms". */
void addIdentity (juce::DynamicObject& object, const library::SampleRecord& row);

/** "bpm", "key", "tags" and, with loudness, "loudness_lufs": each only when the
    row has a value (an empty key or tag text counts as none). */
void addKnownAnalysis (juce::DynamicObject& object, const library::SampleRecord& row, bool withLoudness);

/** The full sample object: identity, what is known of the analysis, "source". */
juce::var sampleObject (const library::SampleRecord& row);

/** The answer as one line of JSON. */
juce::String oneLine (const juce::var& answer);

/** The property as a row id: whole numbers as they came (64 bits), other
    numbers cut toward zero and held to the 64-bit range; none when it is not
    a finite number. */
std::optional<juce::int64> rowId (const juce::var& args, const char* name);

/** The property as an int (cut toward zero, held to the int range), or the
    fallback when absent or not a finite number. */
int count (const juce::var& args, const char* name, int fallback);
} // namespace kavrodaw::ai::libraryanswers
