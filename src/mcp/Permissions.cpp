#include "mcp/Permissions.h"

#include "app/AppSettings.h"

#include <map>

namespace kavrodaw::mcp
{
namespace
{
    using L = PermissionLevel;

    // Every tool an agent can call, with the level its call needs. Adding a tool
    // means choosing its row here; until then it needs full.
    const std::map<juce::String, PermissionLevel>& table()
    {
        static const std::map<juce::String, PermissionLevel> rows = {
            // Reading: the answer is the whole effect.
            { "daw/getSessionContext", L::read }, { "daw/getProjectState", L::read }, { "ui/getComponentTree", L::read },
            { "list_tracks", L::read }, { "list_clips", L::read }, { "get_feature_flags", L::read },
            { "get_transport_state", L::read }, { "get_project_info", L::read }, { "list_midi_output_devices", L::read },
            { "list_preset_mappings", L::read }, { "list_sample_mappings", L::read },
            { "daw/emergencyStop", L::read },

            // Editing the open project, the transport and the panels.
            { "daw/transport", L::edit }, { "set_tempo", L::edit }, { "set_time_signature", L::edit },
            { "transport_play", L::edit }, { "transport_stop", L::edit }, { "transport_pause", L::edit },
            { "transport_record", L::edit }, { "transport_toggle_loop", L::edit }, { "set_playhead_position", L::edit },
            { "transport_panic", L::edit }, { "project_new", L::edit }, { "set_project_key", L::edit },
            { "set_record_quantize", L::edit }, { "move_clip", L::edit }, { "resize_clip", L::edit },
            { "delete_clip", L::edit }, { "duplicate_clip", L::edit }, { "add_marker", L::edit },
            { "move_marker", L::edit }, { "rename_marker", L::edit }, { "configure_external_instrument", L::edit },
            { "disable_external_instrument", L::edit }, { "create_folder_track", L::edit },
            { "move_track_to_folder", L::edit }, { "delete_folder", L::edit }, { "set_folder_collapsed", L::edit },
            { "set_folder_summing", L::edit }, { "transpose_midi", L::edit }, { "set_midi_key", L::edit },
            { "scale_midi_note_lengths", L::edit }, { "set_midi_velocity", L::edit }, { "apply_midi_swing", L::edit },
            { "randomize_midi", L::edit }, { "fit_midi_to_scale", L::edit }, { "articulate_midi", L::edit },
            { "velocity_ramp_midi", L::edit }, { "remove_short_notes", L::edit }, { "generate_midi_pattern", L::edit },
            { "create_bus", L::edit }, { "route_tracks_to_bus", L::edit }, { "set_volume", L::edit },
            { "set_pan", L::edit }, { "add_send", L::edit }, { "mute_tracks", L::edit }, { "solo_tracks", L::edit },
            { "rename_track", L::edit }, { "arm_track", L::edit }, { "create_tracks", L::edit },
            { "delete_track", L::edit }, { "duplicate_track", L::edit }, { "reorder_track", L::edit },
            { "route_track_to_bus", L::edit }, { "create_vca_group", L::edit }, { "delete_vca_group", L::edit },
            { "add_tracks_to_vca", L::edit }, { "remove_tracks_from_vca", L::edit }, { "set_vca_fader", L::edit },
            { "save_preset_mapping", L::edit }, { "remove_preset_mapping", L::edit },
            { "save_sample_mapping", L::edit }, { "remove_sample_mapping", L::edit },
            { "ui/toggleMixer", L::edit }, { "ui/toggleDebugConsole", L::edit }, { "ui/toggleDebugWindow", L::edit },
            { "ui/toggleVeriZudoz", L::edit }, { "ui/toggleGamePanel", L::edit }, { "ui/toggleSampleBrowser", L::edit },
            { "ui/toggleAIChat", L::edit }, { "ui/toggleGeneratePanel", L::edit }, { "ui/openPluginLibrary", L::edit },
            { "ui/resizeMainWindow", L::edit },

            // Files, settings, flags, listeners and the screen.
            { "project_save", L::full }, { "project_load", L::full }, { "project_export_audio", L::full },
            { "set_feature_flag", L::full }, { "set_spatial_visualization", L::full },
            { "set_spatial_window_capture", L::full }, { "daw/setSpatialEnabled", L::full },
            { "ui/simulateKeyPress", L::full }, { "ui/screenshot", L::full },
        };
        return rows;
    }

    bool isMappingWrite (const juce::String& name)
    {
        return name == "save_preset_mapping" || name == "remove_preset_mapping" || name == "save_sample_mapping"
               || name == "remove_sample_mapping";
    }
} // namespace

PermissionLevel permissionLevelFromText (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t == "read")
        return L::read;
    if (t == "full")
        return L::full;
    return L::edit;
}

juce::String toText (PermissionLevel level)
{
    switch (level)
    {
        case L::read: return "read";
        case L::full: return "full";
        case L::edit: break;
    }
    return "edit";
}

PermissionLevel configuredPermissionLevel()
{
    return permissionLevelFromText (AppSettings::getText ("mcpPermissionLevel"));
}

juce::StringArray configuredAllowedOrigins()
{
    juce::StringArray origins;
    origins.addTokens (AppSettings::getText ("mcpAllowedOrigins"), ", \t\r\n", "");
    origins.removeEmptyStrings();
    return origins;
}

PermissionLevel requiredLevel (const juce::String& toolName, const juce::var& arguments)
{
    const auto& rows = table();
    const auto it = rows.find (toolName);
    if (it == rows.end())
        return L::full;
    // A mapping written to the global pool changes the settings; only the project's pool is an edit.
    if (isMappingWrite (toolName) && arguments["scope"].toString().trim().toLowerCase() != "project")
        return L::full;
    return it->second;
}

juce::StringArray permissionTableNames()
{
    juce::StringArray names;
    for (const auto& [name, level] : table())
        names.add (name);
    return names;
}
} // namespace kavrodaw::mcp
