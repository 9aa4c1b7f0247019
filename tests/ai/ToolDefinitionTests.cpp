#include "ai/ActionRegistry.h"

#include <gtest/gtest.h>

#include <map>

namespace kavrodaw::engine::ai
{
namespace
{
struct GoldenTool
{
    const char* name;
    const char* description;
    const char* exampleArgs; // arguments the schema must accept
};

// Every tool as the model sees it: name, description, and a call its schema accepts.
const GoldenTool goldenTools[] = {
    { "set_tempo", "Sets the project tempo (BPM).", R"({"bpm":128})" },
    { "set_time_signature", "Sets the project time signature (e.g. 3/4, 6/8, 7/8).", R"({"numerator":7,"denominator":8})" },
    { "transport_play", "Starts transport playback.", "{}" },
    { "transport_stop", "Stops playback and resets the playhead to beat 0.", "{}" },
    { "transport_pause", "Pauses playback at the current position (playhead stays where it is). Use stop to reset to beat 0.", "{}" },
    { "transport_record", "Starts or stops recording. Pass record=true to begin, record=false to stop.", R"({"record":true})" },
    { "transport_toggle_loop", "Sets whether transport loop mode is enabled.", R"({"looping":false})" },
    { "set_playhead_position", "Moves the playhead to the given beat position.", R"({"beats":16})" },
    { "transport_panic", "Emergency stop: stops playback, sends all-notes-off, and briefly restarts the audio device to silence everything.", "{}" },
    { "get_transport_state", "Returns the current transport state: playing/stopped/paused/recording, playhead position, tempo, time signature, loop on/off, loop range, and metronome on/off.", "{}" },
    { "get_project_info", "Returns a summary of the current project: track count, track names and types, tempo, time signature, and key information. Useful for understanding the current session before making changes.", "{}" },

    { "project_new", "Creates a new empty project by removing all tracks. Undo restores the previous tracks.", "{}" },
    { "project_save", "Saves the current project. The actual save is performed by the AI command processor when this tool is invoked; this registration only exposes the tool to the model (no undoable model action is created here).", "{}" },
    { "project_load", "Loads a project from a file path. The actual load and graph rebuild are performed by the AI command processor when this tool is invoked; this registration only exposes the tool and schema to the model (no undoable model action is created here).", R"({"path":"/tmp/song.kdaw"})" },
    { "project_export_audio", "Renders or bounces project audio to a file (optional path and format: wav, aiff, or mp3). The actual bounce is performed by the AI command processor / audio engine when this tool is invoked; this registration only exposes the tool to the model (no undoable model action is created here).", R"({"format":"wav"})" },

    { "set_spatial_visualization", "Enable or disable the VR spatial visualization subsystem. Takes effect at next startup or via MCP daw/setSpatialEnabled.", R"({"enabled":true})" },
    { "set_spatial_window_capture", "Enable or disable window capture and video streaming within the spatial subsystem. The JSON data feed (RMS levels, transport position) remains active.", R"({"enabled":false})" },
    { "get_feature_flags", "Returns all feature flags with their current enabled/disabled state, override status, category, and description.", "{}" },
    { "set_feature_flag", "Enable or disable a feature flag by ID. Changes take effect immediately and persist across sessions.", R"({"flag_id":"sample_library","enabled":false})" },

    { "create_tracks", "Creates one or more tracks.", R"({"count":2,"track_type":"midi","names":["Lead","Arp"]})" },
    { "delete_track", "Deletes tracks by name.", R"({"track_names":["Keys"]})" },
    { "duplicate_track", "Duplicates a track (creates a new empty track of same type after the original).", R"({"track_name":"Bass"})" },
    { "reorder_track", "Moves a track to a new position (0-based index).", R"({"track_name":"Vocals","to_index":0})" },
    { "route_track_to_bus", "Reserved (not implemented in MVP yet).", "{}" },

    { "generate_midi_pattern", "FALLBACK / LOW-QUALITY local algorithmic MIDI generator. Output sounds basic. Prefer generate_midi_from_prompt (backend AI pipeline) for ALL pitched material (bass, lead, melody, chords, arp, pad, vocal). Use this tool ONLY for: a) trivial drum loops on plain MIDI / drum-machine tracks when the user explicitly asks for a basic / quick / placeholder beat, or b) deterministic fixtures in tests. DO NOT use on Kavro Sampler tracks -- the GM pitches will miss the configured pads. For sampler drum patterns use generate_drum_pattern_for_sampler or generate_midi_from_prompt with target_sampler_track set.",
      R"({"track_names":["Keys"],"style":"chords","bars":8,"density":1.5,"root_note":48,"key":"Bb","scale":"major","pattern_role":"chords","chord_voicing":"seventh","chord_inversion":"first","chord_spread":12,"chord_rhythm":"syncopated","articulation":"legato","strum_beats":0.02,"start_beat":16,"replace_existing":true,"quantize_division":0.125,"humanize_start_beats":0.01,"velocity_min":0.4,"velocity_max":0.9,"octave_low":-1,"octave_high":1,"seed":42,"drum_voice":"full_kit"})" },
    { "transpose_midi", "Transpose all MIDI notes on selected tracks.", R"({"track_names":["Bass"],"semitones":-12})" },
    { "set_midi_key", "Shift MIDI notes from one key root to another.", R"({"track_names":["Keys"],"from_key":"C","to_key":"F#"})" },
    { "scale_midi_note_lengths", "Scale note lengths for MIDI clips.", R"({"track_names":["Pad"],"factor":0.5,"min_length":0.05,"max_length":4})" },
    { "set_midi_velocity", "Set all MIDI note velocities to a fixed value.", R"({"track_names":["Bass"],"velocity":0.8})" },
    { "apply_midi_swing", "Apply swing/quantize timing to MIDI notes.", R"({"track_names":["Keys"],"grid":0.5,"swing_amount":0.6,"strength":0.8})" },
    { "randomize_midi", "Randomize MIDI timing and velocity slightly (humanize).", R"({"track_names":["Keys"],"timing_beats":0.02,"velocity_amount":0.1,"seed":7})" },
    { "fit_midi_to_scale", "Snap MIDI notes to a key/scale with optional strength.", R"({"track_names":["Bass"],"key":"A","scale":"minor","strength":0.5})" },
    { "articulate_midi", "Apply legato or staccato length shaping.", R"({"track_names":["Keys"],"mode":"staccato","amount":1.5})" },
    { "velocity_ramp_midi", "Apply start->end velocity gradient across notes.", R"({"track_names":["Pad"],"start_velocity":0.2,"end_velocity":1.0})" },
    { "remove_short_notes", "Remove all MIDI notes shorter than a given length in beats.", R"({"track_names":["Bass"],"min_length_beats":0.25})" },

    { "save_preset_mapping", "Saves or updates a preset mapping in global/project pool.", R"({"scope":"project","id":"lead-1","plugin_id":"kavro.stock.synth","plugin_name":"Kavro Synth","plugin_format":"KavroInternal","preset_name":"Saw Lead","roles":["lead"],"genres":["trance"],"moods":["bright"],"weight":80})" },
    { "remove_preset_mapping", "Removes a preset mapping by id from global/project pool.", R"({"scope":"global","id":"lead-1"})" },
    { "list_preset_mappings", "Lists preset mappings (handled by command processor).", R"({"scope":"effective"})" },
    { "save_sample_mapping", "Saves or updates a sample mapping in global/project pool.", R"({"scope":"global","sample_path":"/samples/kick.wav","sample_name":"Kick","roles":["kick"],"genres":["house"],"moods":["punchy"],"weight":1.5})" },
    { "remove_sample_mapping", "Removes a sample mapping by id from global/project pool.", R"({"scope":"project","id":"kick-2"})" },
    { "list_sample_mappings", "Lists sample mappings (handled by command processor).", "{}" },

    { "mute_tracks", "Mutes/unmutes tracks (supports exclusive mode).", R"({"track_names":["Drums"],"mute":true,"exclusive":false})" },
    { "solo_tracks", "Solos/unsolos tracks.", R"({"track_names":["Bass"],"solo":true})" },
    { "rename_track", "Renames one or more tracks.", R"({"track_names":["Keys"],"new_name":"Piano"})" },
    { "arm_track", "Arms or disarms tracks for recording.", R"({"track_names":["Vocals"],"armed":true})" },

    { "create_bus", "Creates a new bus.", R"({"name":"Drum Bus","bus_type":"submix"})" },
    { "route_tracks_to_bus", "Routes tracks to a bus.", R"({"track_names":["Drums"],"bus_name":"Reverb"})" },
    { "set_volume", "Sets volume for tracks in dB.", R"({"track_names":["Bass"],"volume_db":-6})" },
    { "set_pan", "Sets pan for tracks (-1..1).", R"({"track_names":["Keys"],"pan":0.5})" },
    { "add_send", "Adds or updates sends from tracks to a bus.", R"({"track_names":["Vocals"],"bus_name":"Reverb","gain_db":-12,"pre_fader":false,"enabled":true})" },

    { "list_tracks", "Returns a structured list of all tracks (index, name, type, mute, solo, arm). Read-only; output is produced by the AI command processor.", "{}" },
    { "list_clips", "Returns clip ids, start/end beats, and types per track. Optional track_index limits to one track. Read-only; output is produced by the AI command processor.", R"({"track_index":1,"max_clips_per_track":20})" },
    { "set_project_key", "Sets the global musical key (root note and scale) for the project.", R"({"key_root":"F#","key_scale":"minor"})" },
    { "set_record_quantize", "Sets MIDI record quantize: pass enabled and/or grid_beats (e.g. 0.25 for 1/16 notes). At least one property must be provided.", R"({"enabled":true,"grid_beats":0.25})" },
    { "move_clip", "Moves a clip on the timeline. Identify the clip with clip_id (preferred) or start_beat on track_index. Optionally set target_track_index to move across tracks.", R"({"track_index":0,"start_beat":4,"new_start_beat":32,"target_track_index":3})" },
    { "resize_clip", "Resizes and optionally moves a clip. Identify the clip with clip_id or start_beat.", R"({"track_index":1,"start_beat":0,"new_start_beat":0,"new_length_beats":8})" },
    { "delete_clip", "Deletes a clip. Requires clip_id or start_beat plus track_index.", R"({"track_index":0,"start_beat":12,"match_tolerance_beats":0.1})" },
    { "duplicate_clip", "Duplicates a clip on the same track. Default placement is immediately after the source clip; override with place_start_beat.", R"({"track_index":2,"start_beat":4})" },
    { "add_marker", "Adds a section marker at a beat position. Optional length_in_beats (default several bars).", R"({"name":"Chorus","position_beats":32,"length_in_beats":16,"color":"FF8800"})" },
    { "move_marker", "Moves a marker or section to a new beat position. Pass marker_id (UUID string) from list_clips output.", R"({"marker_id":"0123456789abcdef0123456789abcdef","new_position_beats":24})" },
    { "rename_marker", "Renames an existing marker or section.", R"({"marker_id":"0123456789abcdef0123456789abcdef","new_name":"Bridge"})" },

    { "create_folder_track", "Creates a new folder track that can contain child tracks.", R"({"name":"Rhythm"})" },
    { "move_track_to_folder", "Moves a track into a folder track, or removes it from its current folder.", R"({"track_name":"Keys","folder_name":"Synths"})" },
    { "delete_folder", "Deletes a folder track. 'promote' moves children to top level; 'cascade' deletes folder and all children.", R"({"folder_name":"Synths","mode":"promote"})" },
    { "set_folder_collapsed", "Collapses or expands a folder track.", R"({"folder_name":"Synths","collapsed":true})" },
    { "set_folder_summing", "Sets the audio summing mode on a folder track.", R"({"folder_name":"Synths","summing":"sum"})" },

    { "create_vca_group", "Create a VCA group linking selected tracks for proportional volume control.", R"({"name":"Rhythm","track_names":["Drums","Bass"]})" },
    { "delete_vca_group", "Delete a VCA group, restoring linked tracks to independent control.", R"({"group_name":"Rhythm"})" },
    { "add_tracks_to_vca", "Add tracks to an existing VCA group.", R"({"group_name":"Rhythm","track_names":["Keys"]})" },
    { "remove_tracks_from_vca", "Remove tracks from a VCA group.", R"({"group_name":"Rhythm","track_names":["Bass"]})" },
    { "set_vca_fader", "Set the fader level of a VCA group in dB.", R"({"group_name":"Rhythm","value_db":-3})" },

    { "list_midi_output_devices", "Lists all available MIDI output devices with their names and identifiers. Use the identifier value when configuring external instruments.", "{}" },
    { "configure_external_instrument", "Configures a track as an external hardware instrument. MIDI from clips and live input will go to the specified device, and audio will be received from the specified interface inputs. Use list_midi_output_devices first to get the device identifier.", R"({"track_index":1,"midi_device_identifier":"128:0","midi_channel":2,"audio_return_left":2,"audio_return_right":3,"latency_ms":12})" },
    { "disable_external_instrument", "Reverts a track from external instrument mode back to normal instrument/plugin mode.", R"({"track_index":1})" },
};

std::map<juce::String, juce::var> definitionsByName (const ActionRegistry& registry)
{
    std::map<juce::String, juce::var> byName;
    const auto list = registry.getFunctionDefinitions();
    for (const auto& def : *list.getArray())
    {
        const auto name = def["name"].toString();
        EXPECT_EQ (byName.count (name), 0u) << name << " listed twice";
        byName[name] = def;
    }
    return byName;
}

juce::String findNode()
{
    for (const auto* dir : { "/usr/bin", "/usr/local/bin", "/bin" })
        for (const auto* exe : { "node", "nodejs" })
            if (juce::File (juce::String (dir) + "/" + exe).existsAsFile())
                return juce::String (dir) + "/" + exe;
    return {};
}
} // namespace

TEST (ToolDefinitions, NamesAndDescriptionsMatchTheGoldenTable)
{
    const ActionRegistry registry;
    const auto byName = definitionsByName (registry);

    juce::StringArray golden;
    for (const auto& tool : goldenTools)
    {
        golden.add (tool.name);
        const auto it = byName.find (tool.name);
        ASSERT_NE (it, byName.end()) << tool.name << " is not registered";
        EXPECT_EQ (it->second["description"].toString(), juce::String (tool.description)) << tool.name;
        EXPECT_TRUE (registry.hasAction (tool.name));
    }

    // Nothing registered that the table does not know.
    for (const auto& [name, def] : byName)
        EXPECT_TRUE (golden.contains (name)) << name << " is missing from the golden table";
}

TEST (ToolDefinitions, EveryDefinitionHasTheFourKeysInOrderAndOneSchemaObject)
{
    const ActionRegistry registry;
    for (const auto& [name, def] : definitionsByName (registry))
    {
        auto* object = def.getDynamicObject();
        ASSERT_NE (object, nullptr) << name;
        const auto& props = object->getProperties();
        ASSERT_EQ (props.size(), 4) << name;
        EXPECT_EQ (props.getName (0).toString(), "name");
        EXPECT_EQ (props.getName (1).toString(), "description");
        EXPECT_EQ (props.getName (2).toString(), "input_schema");
        EXPECT_EQ (props.getName (3).toString(), "parameters");

        const auto schema = def["input_schema"];
        ASSERT_NE (schema.getDynamicObject(), nullptr) << name << ": the schema text did not parse";
        EXPECT_EQ (schema.getDynamicObject(), def["parameters"].getDynamicObject()) << name << ": two schema objects";
        EXPECT_EQ (schema["type"].toString(), "object") << name;
        EXPECT_TRUE (schema["properties"].isObject()) << name;
        EXPECT_TRUE (schema["required"].isArray()) << name;

        // Every required property is described.
        for (const auto& required : *schema["required"].getArray())
            EXPECT_TRUE (schema["properties"].hasProperty (required.toString())) << name << ": " << required.toString();
    }
}

TEST (ToolDefinitions, SchemasCompileStrictlyAndAcceptTheExamples)
{
    const auto node = findNode();
    if (node.isEmpty())
        GTEST_SKIP() << "node is not installed: the strict schema check needs node and ajv (scripts/bootstrap.sh)";

    const juce::File checkDir (KAVRO_AI_SCHEMA_CHECK_DIR);
    if (! checkDir.getChildFile ("node_modules/ajv/package.json").existsAsFile())
        GTEST_SKIP() << "ajv is not installed in " << checkDir.getFullPathName()
                     << ": run scripts/bootstrap.sh (npm ci there) for the strict schema check";

    const ActionRegistry registry;
    const auto byName = definitionsByName (registry);

    juce::Array<juce::var> tools;
    for (const auto& tool : goldenTools)
    {
        const auto it = byName.find (tool.name);
        ASSERT_NE (it, byName.end()) << tool.name;
        auto* entry = new juce::DynamicObject(); // owned by the var added below
        entry->setProperty ("name", tool.name);
        entry->setProperty ("schema", it->second["input_schema"]);
        entry->setProperty ("examples", juce::Array<juce::var> { juce::JSON::parse (juce::String (tool.exampleArgs)) });
        tools.add (juce::var (entry));
    }

    juce::TemporaryFile input (".json");
    ASSERT_TRUE (input.getFile().replaceWithText (juce::JSON::toString (juce::var (tools))));

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { node, checkDir.getChildFile ("check-schemas.js").getFullPathName(),
                                                  input.getFile().getFullPathName() }));
    const auto output = child.readAllProcessOutput();
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("checked " + juce::String ((int) std::size (goldenTools)) + " schemas")) << output;
}
} // namespace kavrodaw::engine::ai
