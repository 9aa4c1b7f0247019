#include "ai/ToolHarness.h"
#include "model/Project.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
// Arguments that fit a tool's schema but name nothing there is, or leave out what the tool
// needs, are refused with what is wrong, never with the tool's bare refusal.
TEST (ToolRefusalReasons, SchemaFittingCallsThatCannotRunSayWhy)
{
    ToolHarness h;
    const auto nobody = juce::Uuid().toDashedString();
    const auto tracks = juce::String (h.project->getNumTracks());
    const auto clipArgs = [] (const juce::String& extra) { return "{\"track_index\":0," + extra + "}"; };

    struct Case
    {
        const char* tool;
        juce::String args;
        juce::String says;
    };
    const Case cases[] = {
        { "set_record_quantize", "{}", "needs enabled, grid_beats or both" },
        { "generate_song_loop", "{}", "needs a prompt or a loop_plan_json" },
        { "set_feature_flag", R"({"flag_id":"no_such_flag","enabled":true})", "No feature flag \"no_such_flag\" (flags: " },
        { "load_stock_preset", "{}", "needs preset_name or preset_index" },
        { "load_stock_preset", R"({"preset_name":"Reese Bass"})", "needs track_names" },
        { "move_clip", clipArgs ("\"clip_id\":\"" + nobody + "\",\"new_start_beat\":4"), "No clip with id \"" + nobody + "\" on track 0" },
        { "move_clip", R"({"track_index":999,"start_beat":0,"new_start_beat":4})", "track_index 999 names no track (the project has " + tracks },
        { "resize_clip", clipArgs ("\"start_beat\":9999,\"new_start_beat\":0,\"new_length_beats\":4"), "No clip starts within 0.05 beats of beat 9999" },
        { "delete_clip", clipArgs ("\"match_tolerance_beats\":1"), "Name the clip with clip_id or start_beat" },
        { "rename_marker", "{\"marker_id\":\"" + nobody + "\",\"new_name\":\"Verse\"}", "No marker with id \"" + nobody + "\"" },
        { "move_marker", "{\"marker_id\":\"" + nobody + "\",\"new_position_beats\":8}", "No marker with id \"" + nobody + "\"" },
        { "delete_vca_group", R"({"group_name":"Nope"})", "No VCA group named \"Nope\"; there are no VCA groups" },
        { "set_vca_fader", R"({"group_name":"Nope","value_db":-3})", "No VCA group named \"Nope\"" },
        { "route_track_to_bus", "{}", "is reserved and does nothing yet; use route_tracks_to_bus" },
        { "set_project_key", R"({"key_root":"H#","key_scale":"major"})", "key_root \"H#\" is no key root; it is one of C, C#, Db" },
        { "set_project_key", R"({"key_root":"Lead","key_scale":"major"})", "key_root \"Lead\" is no key root" },
    };

    const auto before = h.tree();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tool) + " " + c.args);
        EXPECT_EQ (h.create (c.tool, c.args), nullptr);
        EXPECT_TRUE (h.lastRefusal.contains (c.says)) << h.lastRefusal;
        EXPECT_FALSE (h.lastRefusal.contains ("refused these arguments")) << h.lastRefusal;
    }
    EXPECT_EQ (h.tree(), before) << "nothing was changed";

    // Every root a key can have is still taken, in any case.
    for (const auto* root : { "C", "c#", "Db", "eb", "F#", "Bb", " b " })
        EXPECT_NE (h.create ("set_project_key", "{\"key_root\":\"" + juce::String (root) + "\",\"key_scale\":\"major\"}"), nullptr) << root;
}
} // namespace kavrodaw::test
