#include "ai/actions/GenerateMidiAdvancedAction.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/NameResolver.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/ToolGroups.h"
#include "model/Project.h"
#include "model/Track.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::ai
{
namespace midiadvanced
{
namespace
{
constexpr const char* description =
    "Generates a high-quality MIDI clip for melodic/harmonic instruments using an LLM->ABC Notation->music21 pipeline on "
    "the Kavro backend. Use for: bass, lead, melody, chords, arp, pad, vocal -- any pitched instrument. DO NOT use for "
    "drums/percussion -- call generate_midi_pattern with pattern_role=drums instead (the ABC notation pipeline cannot "
    "represent drum maps). Handles complex musical requests: exotic modes, articulations, off-beat grooves, melodic "
    "phrases.";

constexpr const char* schema = R"j({"type":"object","properties":{
"track_names":{"type":"array","items":{"type":"string"},"description":"Target instrument/MIDI track names. Created if absent."},
"description":{"type":"string","description":"Full natural-language description: style, feel, mode, articulation, groove, phrasing, structure."},
"key":{"type":"string","description":"Root note: C, D, E, F, G, A, B, F#, Bb, Eb, etc. Default: C"},
"scale":{"type":"string","description":"Scale/mode: major, minor, dorian, phrygian, phrygian_dominant, lydian, mixolydian, aeolian, locrian, pentatonic, chromatic. Default: minor"},
"bars":{"type":"integer","minimum":1,"maximum":64,"description":"Number of bars. Default: 4"},
"role":{"type":"string","enum":["melody","bass","chords","arp","lead","pad","vocal"],"description":"Instrument role -- shapes register and phrasing. NOT for drums -- use generate_midi_pattern with pattern_role=drums instead."},
"section":{"type":"string","description":"Song section: verse, chorus, pre_chorus, bridge, intro, outro, drop, breakdown, hook, fill, solo. Each section gets a distinct clip colour on the timeline."},
"start_beat":{"type":"number","description":"Timeline beat to start the clip. Defaults to after existing clips."},
"replace_existing":{"type":"boolean","description":"If true, remove existing clips on the track first."},
"target_sampler_track":{"type":"string","description":"Optional. Name of an instrument track hosting a Kavro Sampler. When set, the request body includes a drum_map (role -> trigger note) and response notes are remapped from GM-canonical to the sampler's actual pads. Use for drum/percussion generation targeting a populated sampler."}
},"required":["track_names","description"]})j";

/** Where the clip on the first named track that exists will start, as the action places
    it: the start asked for, else after that track's last clip (0 when it replaces them or
    no named track exists yet). The notes are asked in the meter in force there. */
double firstClipStart (const model::Project& project, const juce::var& names,
                       const GenerateMidiAdvancedAction::Params& params)
{
    if (params.startBeat >= 0.0)
        return params.startBeat;
    if (params.replaceExisting)
        return 0.0;

    for (const auto& id : resolveTrackIdsByNames (project, names))
        if (const auto* track = project.getTrack (id); track != nullptr && (track->isMidiTrack() || track->isInstrumentTrack()))
        {
            double end = 0.0;
            for (const auto& clip : track->getClips())
                if (clip != nullptr)
                    end = std::max (end, clip->getRange().endBeat);
            return end;
        }
    return 0.0;
}

std::unique_ptr<juce::UndoableAction> makeAction (model::Project& project, plugins::PluginManager* pluginManager,
                                                  const juce::var& args)
{
    if (! tools::isObject (args))
        return nullptr;

    const auto names = tools::get (args, "track_names");
    TrackCreation targets (names);
    if (! targets.selectsAnything (project))
        return nullptr;

    GenerateMidiAdvancedAction::Params params;
    params.description = tools::text (args, "description").trim();
    if (tools::has (args, "key"))
        params.key = tools::text (args, "key").trim();
    if (tools::has (args, "scale"))
        params.scale = tools::text (args, "scale").trim().toLowerCase();
    if (tools::has (args, "bars"))
        params.bars = tools::clampedInt (tools::number (args, "bars"), 1, 64).value_or (4);
    if (tools::has (args, "role"))
        params.role = tools::text (args, "role").trim().toLowerCase();
    if (tools::has (args, "section"))
        params.section = tools::text (args, "section").trim().toLowerCase();
    if (tools::has (args, "start_beat"))
        if (const double start = tools::number (args, "start_beat"); std::isfinite (start))
            params.startBeat = start;
    if (tools::has (args, "replace_existing"))
        params.replaceExisting = tools::boolean (args, "replace_existing");
    if (tools::has (args, "target_sampler_track"))
        params.targetSamplerTrackName = tools::text (args, "target_sampler_track").trim();

    if (params.description.isEmpty())
        return tools::refuse ("description is blank; say what the MIDI should be");

    params.bpm = project.getTempo();
    params.beatsPerBar = project.getTempoMap().barAt (firstClipStart (project, names, params)).beatsPerBar;

    PadMapResult padMap;
    if (params.targetSamplerTrackName.isNotEmpty())
        if (auto* samplerTrack = findTrackNamed (project, params.targetSamplerTrackName))
            if (const auto pads = readSamplerPads (*samplerTrack))
                padMap = buildPadMap (*pads, nullptr);

    auto action = std::make_unique<GenerateMidiAdvancedAction> (project, names, std::move (params), std::move (padMap));
    action->setPluginManager (pluginManager);
    return action;
}
} // namespace
} // namespace midiadvanced

void registerMidiAdvancedActions (ActionRegistry& registry)
{
    tools::addTool (registry, "generate_midi_from_prompt", ToolLevel::full, midiadvanced::description, midiadvanced::schema,
                    [] (model::Project& project, plugins::PluginManager* pluginManager, const juce::var& args)
                    { return midiadvanced::makeAction (project, pluginManager, args); });
    registry.setReadsTrackNamesItself ("generate_midi_from_prompt");
    registry.setPreparesOnWorker ("generate_midi_from_prompt");
}
} // namespace kavrodaw::ai
