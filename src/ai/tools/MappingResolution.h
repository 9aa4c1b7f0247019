#pragma once

#include "plugins/PluginDescription.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace kavrodaw::model
{
class Project;
class Track;
} // namespace kavrodaw::model

namespace kavrodaw
{
class AudioEngine;
}

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::ai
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

/** An instrument picked for a role, with the state and preset name of the mapping that named it (empty when none did). */
struct InstrumentChoice
{
    plugins::PluginDescription description;
    juce::MemoryBlock state;
    juce::String presetHint;
};

/** The track the name selects (findTrackNamed: a track of that very name first, else the
    first whose name and the given one hold each other, case and outer spaces ignored), when
    it is an instrument or MIDI track without an instrument; otherwise null. */
model::Track* findTrackWantingInstrument (const model::Project& project, const juce::String& trackName);

/** Picks an instrument among the candidates for a role and style: the installed plug-in
    (by id, else by name) of the best-scoring preset mapping, with that mapping's state and
    preset name; otherwise the candidate `fallbackScore` rates highest (the first of equals).
    None when no candidate scores 0 or more. */
std::optional<InstrumentChoice> chooseInstrument (const model::Project& project, const juce::Array<plugins::PluginDescription>& candidates,
                                                  const juce::String& role, const juce::String& style, const juce::String& presetName,
                                                  const std::function<int (const plugins::PluginDescription&)>& fallbackScore);

/** Gives a track that holds no instrument one that plays a generated pattern: the installed
    plug-in of the best preset mapping for the role and style (chooseInstrument, with its
    state); without one, the stock pad sampler with its factory kit for a drum pattern and the
    stock synthesizer for a pitched one; without those, the candidate `fallbackScore` rates
    highest, never the pad sampler for pitched notes (it holds no samples until a kit is
    loaded). The live instrument is loaded at once, at the engine's rate and block size, so
    that it plays without waiting for the track's processor to be made again. A plain model
    change (the project marked changed, the engine, when there is one, rebuilt): the pattern
    tool calls it from its action, whose undo takes the instrument off again. Returns the
    loaded instrument's name, with what keeps it from sounding when something does; empty
    when nothing was loaded. Message thread. */
juce::String loadInstrumentForPattern (model::Project& project, model::Track& track, plugins::PluginManager& pluginManager,
                                       AudioEngine* engine, const juce::String& role, const juce::String& style,
                                       const juce::String& presetName, bool drums,
                                       const std::function<int (const plugins::PluginDescription&)>& fallbackScore);

/** Puts the chosen instrument on the track (its mapping's state restored when there is one),
    marks the project changed and has the engine, when there is one, rebuild its processors.
    A plain model change, on the message thread. */
void loadChosenInstrument (model::Project& project, model::Track& track, AudioEngine* engine, const InstrumentChoice& choice);
} // namespace kavrodaw::ai
