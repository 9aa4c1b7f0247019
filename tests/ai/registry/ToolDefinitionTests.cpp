#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ArgumentCheck.h"
#include "support/FindNode.h"
#include "ai/tools/ToolGroups.h"

#include <gtest/gtest.h>

#include <map>

namespace kavrodaw::ai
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

    { "project_new", "Starts an untitled project in place of the open project, which must have no unsaved changes, by removing every track; the buses, the master bus's inserts, the tempo and the markers are kept (File > New in Kavro makes an empty project). The new project has no file, so project_save saves nothing until it is saved with File > Save As... in Kavro. Undo restores the previous tracks and file.", "{}" },
    { "project_save", "Saves the current project to its own file (a project never saved is saved first with File > Save As...).", "{}" },
    { "project_load", "Opens a project file (.kdaw, absolute path) in place of the open project, which must have no unsaved changes. The undo history starts again.", R"({"path":"/tmp/song.kdaw"})" },
    { "project_export_audio", "Renders the project's audio to a file (optional absolute path ending in .wav or .aiff, default beside the project file; format wav or aiff). An existing file (or the file a link there points to) is replaced only with overwrite true; an export that would not fit on the disk is refused.", R"({"format":"wav","overwrite":true})" },

    { "set_spatial_visualization", "Enable or disable the VR spatial visualization subsystem. Takes effect at next startup or via MCP daw/setSpatialEnabled.", R"({"enabled":true})" },
    { "set_spatial_window_capture", "Enable or disable window capture and video streaming within the spatial subsystem. The JSON data feed (RMS levels, transport position) remains active.", R"({"enabled":false})" },
    { "get_feature_flags", "Returns all feature flags with their current enabled/disabled state, override status, category, and description.", "{}" },
    { "set_feature_flag", "Enable or disable a feature flag by ID. Changes take effect immediately and persist across sessions.", R"({"flag_id":"sample_library","enabled":false})" },

    { "create_tracks", "Creates one or more tracks.", R"({"count":2,"track_type":"midi","names":["Lead","Arp"]})" },
    { "delete_track", "Deletes tracks by name.", R"({"track_names":["Keys"]})" },
    { "duplicate_track", "Duplicates a track (creates a new empty track of same type after the original).", R"({"track_name":"Bass"})" },
    { "reorder_track", "Moves a track to a new position (0-based index).", R"({"track_name":"Vocals","to_index":0})" },
    { "route_track_to_bus", "Reserved: refuses every call and changes nothing; use route_tracks_to_bus.", "{}" },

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

    { "add_plugin", "Adds a plugin to one or more tracks or to a bus. Use bus_name for buses. INSTRUMENTS (synths, samplers, drum machines -- isInstrument=true in pluginCatalog): Automatically placed in the track's instrument slot and the track is promoted to Instrument type. EFFECTS (compressors, EQs, reverbs, etc.): Added to the track's effect chain. PREFERRED: Use plugin_key from the pluginCatalog to select an exact installed plugin the user owns. ALTERNATIVE: Use plugin_role (e.g. master_compressor, send_reverb) to pick the best matching favorite. FALLBACK: Use plugin_name with a generic category (compressor, eq, reverb, synth) -- favorites are preferred automatically. Always prefer the user's favorite plugins (isFavorite=true in pluginCatalog) over others. If the user specifies parameter values in the same request, also call set_plugin_parameters in the same response after add_plugin, using the same bus_name/track_names and plugin_key or plugin_name.",
      R"({"track_names":["Keys"],"plugin_name":"compressor","plugin_key":"KavroInternal-Kavro Compressor","plugin_role":"master_compressor","plugin_format":"KavroInternal","plugin_id":"kavro.stock.compressor"})" },
    { "set_plugin_parameters", "Sets plugin parameters using exact APVTS ids from pluginCatalog: for Kavro stock plugins each catalog entry includes a parameters[] list (id, min, max, unit). Prefer those ids as JSON keys under parameters (e.g. threshold_db, mix_pct, band_3_gain_db). Also accepts common aliases (threshold, mix). Targets tracks (track_names) or bus (bus_name). Match plugin by plugin_key (preferred), plugin_role, plugin_name, or slot_index. For third-party compressors (e.g. FabFilter), use semantic keys ratio, attack_ms, release_ms, threshold_db, makeup_db -- numeric values are interpreted in physical units where possible.",
      R"({"bus_name":"master","plugin_role":"master_compressor","slot_index":0,"parameters":{"threshold_db":-12,"ratio":"4:1","attack":"fast"}})" },
    { "remove_plugin", "Removes plugin by name or slot from tracks or a bus.", R"({"track_names":["Keys"],"plugin_name":"verb","slot_index":1})" },
    { "bypass_plugin", "Bypasses or enables plugins on tracks or a bus.", R"({"bus_name":"Reverb","slot_index":0,"bypass":true})" },
    { "list_available_plugins", "Returns the list of installed plugins grouped by category (EQ, Compressor, Reverb, etc). Call this before add_plugin if you need to know exact plugin names.", "{}" },
    { "create_session_from_prompt", "FIRST TOOL TO CALL when starting a new song, beat, or session from scratch, or when the project is empty and the user describes a genre/style/mood/vibe. This is the ONLY tool that assigns VST/AU instrument plugins (e.g. Serum) to tracks; it loads no preset file (call load_vst_preset with the preset's path afterwards). Skipping this tool means all tracks will have NO instrument plugin attached and will produce silence. IMPORTANT: If the session context includes a 'thirdPartyPresets' entry with Serum favorites, set 'serum_preset' on each instrument to the EXACT 'name' of the best-matching favorite for that track's role, genre, and style. Omit 'serum_preset' entirely when no thirdPartyPresets catalog is present. Choose thoughtfully -- 'BA Hard Lead Bass' beats 'BA Mute Bass Gtr' for hardstyle. Also populate 'style' with a short sound description (e.g. 'punchy sub', 'dark reese'). After this returns, the engine instructs you which MIDI tools to call per track. DO NOT call generate_midi_from_prompt or generate_midi_pattern before this.",
      R"({"genre":"trap","subGenre":"dark","tempo":140,"key":"F","scale":"minor","timeSignatureNum":4,"timeSignatureDen":4,"instruments":[{"name":"808","role":"bass","style":"punchy sub","pluginHint":"sampler"},{"name":"Lead","role":"lead","serum_preset":"LD Dark"}],"vocalTracks":[],"busStructure":[]})" },
    { "load_stock_preset", "Selects a named factory preset on a KavroSynth (ZOVad) or RirUdedovo instrument already loaded on a track. Use stockPresetCatalog in the session context to find valid preset names. Examples: { track_names: [\"Bass\"], preset_name: \"Reese Bass\" },           { track_names: [\"Lead\"], preset_name: \"Supersaw Rave\" }. Fully undoable: Cmd+Z restores the previous preset. If no instrument is loaded on the track, this action does nothing -- call add_plugin first to load KavroSynth or RirUdedovo.",
      R"({"track_names":["Bass"],"preset_name":"Reese Bass","preset_index":2})" },
    { "apply_sound_character", "Applies high-level tonal descriptors (brightness, warmth, attack, release, drive, reverb, detune) to the instrument or named plugin on a track. Works with any loaded plugin -- stock (KavroSynth, RirUdedovo) or third-party VST. Maps descriptors to semantic plugin parameters via the same engine used by set_plugin_parameters. Useful after generating MIDI to sculpt the sound toward a style without knowing exact parameter names. Example: { track_names: [\"Lead\"], character: { brightness: 0.8, attack: \"fast\", drive: 0.4 } }",
      R"({"track_names":["Lead"],"plugin_name":"ZOVad","slot_index":0,"character":{"role":"lead","brightness":0.8,"warmth":0.2,"attack":"fast","release":"long","drive":0.4,"reverb":0.3,"detune":0.25}})" },
    { "load_vst_preset", "Loads a third-party VST3 preset file (.vstpreset) onto a track's instrument, or onto the insert plugin_name names, when the preset was saved from that same VST3 plug-in. VST2 preset files (.fxp / .fxb) cannot be loaded: this build hosts no VST2 plug-ins. Use preset_path from the thirdPartyPresets section of the session context. Fully undoable. Example: { track_names:[\"Bass\"], plugin_name:\"Serum\", preset_path:\"/path/to/Presets/BASS/808 Sub.vstpreset\" }",
      R"({"track_names":["Bass"],"plugin_name":"Serum","preset_path":"/presets/BASS/808 Sub.vstpreset"})" },
    { "mark_serum_preset_favorite", "Adds a Serum preset to the user's favorites list. Favorited presets are included in every AI session context so the AI can suggest and apply them. Use preset_path from the thirdPartyPresets catalog. Example: { preset_path: \"/path/to/BASS/808 Sub.fxp\" }",
      R"({"preset_path":"/presets/BASS/808 Sub.fxp"})" },
    { "unmark_serum_preset_favorite", "Removes a Serum preset from the user's favorites list. It will no longer appear in the AI session context. Example: { preset_path: \"/path/to/BASS/808 Sub.fxp\" }",
      R"({"preset_path":"/presets/BASS/808 Sub.fxp"})" },
    { "design_serum_sound", "Programs Serum synthesizer parameters directly to create a custom sound. Use when no preset matches the desired sound, or to refine a preset after loading. Each parameter is set by its index (0-based) and a normalized value (0.0-1.0). Call list_serum_parameters first to discover available parameter names and indices. Common Serum parameters: Osc A Level (~0), Osc B Level (~1), Sub Level, Noise Level, Filter Cutoff, Filter Resonance, Env Attack/Decay/Sustain/Release, LFO Rate, Effects (Reverb Mix, Delay Mix, Distortion Drive). Fully undoable.",
      R"({"track_names":["Lead"],"parameters":[{"index":0,"value":0.8},{"index":12,"value":0.3}]})" },
    { "list_serum_parameters", "Returns all parameter names, indices, and current values for a Serum instance on the specified track. Use this to discover which parameter index controls what (e.g. filter cutoff, oscillator level, LFO rate) before calling design_serum_sound.",
      R"({"track_name":"Lead"})" },
    { "design_synth_from_description", "Programs a Serum synthesizer by describing the desired sound in plain English. Uses Kavro synth-design model (a 7B model fine-tuned on Serum parameters) via RunPod to translate the description into specific Serum parameter values automatically. Much easier than design_serum_sound -- no need to know parameter indices. Requires RunPod API key and 'synthdesign' endpoint configured in settings. Falls back gracefully if RunPod is unavailable. Examples: { track_names: [\"Lead\"], description: \"aggressive hardstyle lead, distorted sawtooth, heavy filter\" }, { track_names: [\"Pad\"], description: \"warm analog pad, slow attack, lush reverb, detuned\" }, { track_names: [\"Bass\"], description: \"punchy reese bass, sub-heavy, slight distortion\" }. Fully undoable.",
      R"({"track_names":["Pad"],"description":"warm analog pad, slow attack"})" },
    { "tweak_synth_sound", "Modifies an existing Serum sound on a track without starting from scratch. Reads the current parameter state, sends it along with the modification instruction to Kavro synth-design model, and applies only the relevant parameter changes. Use this when a user wants to tweak or iterate on an existing sound -- e.g. 'make it brighter', 'add more reverb', 'less distortion', 'warmer'. Do NOT use design_synth_from_description for iterative changes -- use this instead. Requires RunPod API key and 'synthdesign' endpoint configured. Fully undoable.",
      R"({"track_names":["Lead"],"modification":"make it brighter","current_description":"dark saw lead"})" },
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

    { "list_tracks", "Returns a structured list of all tracks (index, name, type, mute, solo, arm). Read-only; output is produced by the AI command processor. Each name is between double quotes, a quote or a backslash in it written \\\" and \\\\ as in JSON.", "{}" },
    { "list_clips", "Returns clip ids, start/end beats, and types per track. Optional track_index limits to one track. Read-only; output is produced by the AI command processor. Each name is between double quotes, a quote or a backslash in it written \\\" and \\\\ as in JSON.", R"({"track_index":1,"max_clips_per_track":20})" },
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

    { "arp_transform_midi", "Transform MIDI notes into an arpeggiated sequence.", R"({"track_names":["Keys"],"mode":"updown","rate":"1/8","octaves":3,"gate":0.5,"seed":7})" },
    { "midi_probability", "Keep notes by probability (human variation).", R"({"track_names":["Bass"],"probability":0.7})" },
    { "ratchet_midi", "Split notes into ratcheted repeats with optional chance.", R"({"track_names":["Bass"],"repeats":4,"probability":0.5,"velocity_falloff":0.1})" },
    { "midi_strum", "Strum simultaneous chord notes by staggering start times.", R"({"track_names":["Keys"],"amount_beats":0.02,"direction":"alternate"})" },
    { "generate_midi_from_prompt", "Generates a high-quality MIDI clip for melodic/harmonic instruments using an LLM->ABC Notation->music21 pipeline on the Kavro backend. Use for: bass, lead, melody, chords, arp, pad, vocal -- any pitched instrument. DO NOT use for drums/percussion -- call generate_midi_pattern with pattern_role=drums instead (the ABC notation pipeline cannot represent drum maps). Handles complex musical requests: exotic modes, articulations, off-beat grooves, melodic phrases.", R"({"track_names":["Lead"],"description":"rising hook","key":"F#","scale":"dorian","bars":8,"role":"lead","section":"chorus","start_beat":16,"replace_existing":false,"target_sampler_track":"Kit"})" },
    { "search_sample_library", "Search the local sample library by name, BPM, key, or tag. Returns matching samples with metadata.", R"({"query":"kick","bpm_min":120,"bpm_max":130,"tag":"kick","max_results":5})" },
    { "find_similar_samples", "Find samples similar to a reference sample using spectral embedding cosine similarity.", R"({"sample_id":4,"count":3})" },
    { "recommend_samples_for_track", "Recommend samples from the library that match the session's BPM, key, and the specified role. Uses session context (project tempo, key) to filter compatible samples.", R"({"role":"kick","count":5})" },
    { "create_drum_kit_from_library", "Build a drum kit from the sample library by searching for samples that match the given style, BPM, and roles. Returns matched samples per role.", R"({"style":"lo-fi hip hop","bpm":90,"roles":["kick","snare"]})" },
    { "clap_search_samples", "Semantic search over the local sample library using CLAP audio-text embeddings. Returns samples ranked by similarity to the natural-language query. Falls back to keyword search when CLAP is not installed. Use this (rather than search_sample_library) for genre/style/vibe queries like 'trap kick' or 'lush ambient pad'. Call multiple times -- once per drum role -- when assembling a kit, then pass the chosen paths to load_samples_into_sampler.", R"({"query":"trap kick 808","max_results":10})" },
    { "load_samples_into_sampler", "Loads up to 16 samples into the pads of a Kavro Sampler. Auto-creates the target track and the sampler instance if they do not already exist. Use after clap_search_samples to assemble a drum kit -- one entry per pad. Returns which pads were loaded and the resulting track index.", R"({"track_name":"Kit","samples":["/s/kick.wav",{"pad_index":1,"sample_path":"/s/snare.wav","gm_role":"snare"}]})" },
    { "describe_sampler_track", "Returns the current Kavro Sampler pad mapping for a track: per-pad sample name, file path, tags, MIDI trigger note, and a best-guess role label (kick / snare / closed_hat / open_hat / clap / perc / 808 / fx / unknown). Use this BEFORE generating drum MIDI so the generator targets the right pads. The role_guess is a substring match against the sample name and tags; it is a hint, not ground truth -- prefer to override via gm_role on load_samples_into_sampler.", R"({"track_name":"Kit","include_empty_pads":true})" },
    { "generate_drum_pattern_for_sampler", "Generates a drum MIDI clip on the given track, using the actual MIDI trigger notes of the loaded Kavro Sampler pads instead of the General-MIDI defaults. Required when the sampler has been retuned via load_samples_into_sampler with gm_role or via manual pad edits. Calls describe_sampler_track first internally; you do not need to call it explicitly. Deterministic when seed != 0.", R"({"track_name":"Kit","style":"trap","bars":4,"density":1.2,"swing":0.1,"velocity_min":0.5,"velocity_max":0.9,"seed":7})" },
    { "generate_chords_musiclang", "Generates a chord-progression MIDI clip via the Kavro backend's LLM->ABC Notation->music21 pipeline. Places the clip at the current playhead position on the named instrument track (creates a new track if the track does not exist or is an audio track). Requires the user to be signed in.", R"({"track_name":"Chords","key":"D","scale":"dorian","style":"jazz","bars":8,"position_beats":16})" },
    { "generate_melody_allegro", "Generates an expressive lead melody MIDI clip via the Kavro backend (Allegro Music Transformer with rule-based fallback). Best for lead melodies, fills, improvisations, and solos. For chord progressions and bass lines, use generate_chords_musiclang instead. Places the clip on the named instrument track (creates a new track if needed). Requires the user to be signed in.", R"({"track_name":"Lead","key":"A","scale":"minor","instrument":"Violin","drums":false,"bars":4,"temperature":0.7,"role":"lead","position_beats":0})" },
    { "generate_song_loop", "Generates a complete multi-track MIDI loop. Provide a prompt (will call the AI enhancer to build the arrangement plan) or a pre-built loop_plan_json to skip that step. Creates one MIDI clip per track in the loop.", R"({"prompt":"deep house groove","bars":16,"bpm_override":124,"key_override":"F#","scale_override":"minor","start_beat":0,"replace_existing":true})" },
    { "generate_music_acestep", "Generates an audio clip using ACE-Step AI music generation. Supports full songs with vocals and lyrics, instrumentals, any genre. Places the clip on the named track. Defaults to xl-turbo for fast preview; pass model=xl-sft or xl-base for higher-quality output.", R"({"track_name":"Song","prompt":"lofi piano","lyrics":"[Instrumental]","duration":30,"bpm":90,"key":"C major","vocal_language":"en","seed":-1,"position_beats":0,"model":"acestep-v15-xl-turbo"})" },
    { "generate_cover_acestep", "Generates a cover/remix of existing audio using ACE-Step. Maintains the structure and melody while changing style and timbre. Defaults to xl-turbo (fast); pass model=xl-base for highest quality.", R"({"track_name":"Guitar","prompt":"jazz","cover_strength":0.8,"model":"acestep-v15-xl-base","position_beats":4})" },
    { "repaint_audio_acestep", "Locally edits a section of existing audio using ACE-Step repaint. Regenerates a specific time range while maintaining context continuity. Defaults to xl-turbo (fast); pass model=xl-base for highest quality.", R"({"track_name":"Guitar","prompt":"softer","start_seconds":2,"end_seconds":6})" },
    { "extract_stem_acestep", "Extracts (isolates) a single instrument stem from a mixed audio track using ACE-Step v1.5. Defaults to the xl-base model (50 steps) since stem editing is its native capability. Available stems: vocals, drums, bass, guitar, keyboard, strings, synth, etc.", R"({"track_name":"Mix","stem":"vocals","output_track":"Vox"})" },
    { "add_track_acestep", "Generates a new instrument track in the context of existing audio using ACE-Step v1.5 lego mode. Defaults to the xl-base model (50 steps); the turbo variants do not support stem editing. Like an add-a-layer feature: it adds drums, bass, guitar or another instrument over a backing track.", R"({"track_name":"Mix","instrument":"drums","prompt":"punchy rock drums","output_track":"Drums 2"})" },
    { "generate_accompaniment_acestep", "Generates full accompaniment for a vocal or partial track using ACE-Step v1.5 complete mode. Defaults to the xl-base model (50 steps); turbo variants do not support stem-aware completion. Automatically adds backing instruments to match the source recording.", R"({"track_name":"Vocals","instruments":"piano, strings","prompt":"warm folk","output_track":"Band"})" },
    { "search_freesound", "Search freesound.org for CC-licensed sounds by text. Returns results with name, duration, tags, license, and preview URLs. Use for finding royalty-free samples online.", R"({"query":"kick","filter":"duration:[0 TO 5]","sort":"downloads_desc","max_results":10})" },
    { "load_freesound_sample", "Download a Freesound preview by ID and cache it locally for playback. Returns the cached file path.", R"({"sound_id":1234,"sound_name":"Kick","preview_url":"https://cdn.freesound.org/previews/1/1234-hq.ogg"})" },
    { "find_similar_online", "Find sounds on Freesound that are similar to a given Freesound sound ID. Uses Freesound's content-based similarity API.", R"({"sound_id":1234,"max_results":5})" },
    { "describe_and_search_stem", "Search Freesound for sounds matching a stem's characteristics. Constructs a query from the stem type and path. No audio upload.", R"({"stem_path":"/stems/vocals.wav","stem_type":"vocals","max_results":5})" },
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
} // namespace

TEST (ToolDefinitions, NamesAndDescriptionsMatchTheGoldenTable)
{
    ActionRegistry registry;
    registerBuiltInTools (registry);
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
    ActionRegistry registry;
    registerBuiltInTools (registry);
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

// The check every call passes accepts what the strict check below accepts.
TEST (ToolDefinitions, TheArgumentCheckAcceptsEveryExample)
{
    ActionRegistry registry;
    registerBuiltInTools (registry);
    const auto byName = definitionsByName (registry);
    for (const auto& tool : goldenTools)
    {
        const auto it = byName.find (tool.name);
        ASSERT_NE (it, byName.end()) << tool.name;
        const auto checked = tools::checkArguments (tool.name, it->second["parameters"], juce::JSON::parse (juce::String (tool.exampleArgs)));
        EXPECT_TRUE (checked.fits()) << tool.name << ": " << checked.refusal;
    }
}

TEST (ToolDefinitions, SchemasCompileStrictlyAndAcceptTheExamples)
{
    const auto node = kavrodaw::test::findNode();
    if (node.isEmpty())
        GTEST_SKIP() << "node is not installed: the strict schema check needs node and ajv (scripts/bootstrap.sh)";

    const juce::File checkDir (KAVRO_AI_SCHEMA_CHECK_DIR);
    if (! checkDir.getChildFile ("node_modules/ajv/package.json").existsAsFile())
        GTEST_SKIP() << "ajv is not installed in " << checkDir.getFullPathName()
                     << ": run scripts/bootstrap.sh (npm ci there) for the strict schema check";

    ActionRegistry registry;

    registerBuiltInTools (registry);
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
} // namespace kavrodaw::ai
