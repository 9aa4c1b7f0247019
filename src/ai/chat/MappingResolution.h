#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::model
{
class Project;
}

namespace kavrodaw::engine::ai
{
namespace chat
{
    /** The entries of a var array as texts; empty when the value is not an array. */
    juce::StringArray varArrayToStrings (const juce::var& value);
} // namespace chat

/** The global preset mappings with the project's laid over them by "id" (in place), new ids appended. */
juce::Array<juce::var> buildEffectiveMappings (const model::Project& project);

/** The same over the sample mappings. */
juce::Array<juce::var> buildEffectiveSampleMappings (const model::Project& project);

/** How well a preset mapping fits a role, genre, mood and requested preset name;
    the smallest int for anything that is not an object. */
int scorePresetMapping (const juce::var& mapping, const juce::String& role, const juce::String& genre,
                        const juce::String& mood, const juce::String& requestedPresetName);

/** The plug-in state a mapping stores ("state_data_base64" in JUCE's base-64 form); empty when none or unreadable. */
juce::MemoryBlock decodeStateFromMapping (const juce::DynamicObject* mapping);

/** The preset a request names after "use " or "with " and before " preset"; empty when none. */
juce::String extractRequestedPresetName (const juce::String& text);

/** The listing of a mapping list: heading with the scope word, one line per object entry, "- none" when empty. */
juce::String formatMappingList (const juce::Array<juce::var>& mappings, bool samples, const juce::String& scopeWord);
} // namespace kavrodaw::engine::ai
