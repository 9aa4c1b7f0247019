#include "McpHarness.h"

#include "app/AppSettings.h"
#include "model/Project.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace
{
    bool connectAnsweringAgent (WsClient& ws, int port)
    {
        if (! ws.connect (port))
            return false;
        return ws.call (initializeRequest (1), 1)["result"]["protocolVersion"].toString() == "2024-11-05";
    }
} // namespace

// Successes named nothing ("Set tempo", "Move clip", "Delete clip"...): an agent reads from the
// answer which object changed and to what.
TEST (McpAnswers, EverySuccessNamesTheObjectAndTheValueItChanged)
{
    McpHarness h;
    ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "full")); // the favourites' tools need it
    const auto& bass = *h.project->getTrack (h.info.bassTrack);
    ASSERT_GT (bass.getNumClips(), 0);
    const auto& clip = *bass.getClip (0);
    const auto clipName = clip.getName();
    const auto clipId = clip.getId().toString();
    const auto bassIndex = juce::String (bass.getIndex());
    const auto clipArgs = R"("track_index":)" + bassIndex + R"(,"clip_id":")" + clipId + "\"";

    struct Case
    {
        juce::String tool, args;
        juce::String answer;
    };
    const Case cases[] = {
        { "set_tempo", R"({"bpm":128})", "Set the tempo from 120.0 to 128.0 BPM." },
        { "set_time_signature", R"({"numerator":7,"denominator":8})", "Set the time signature to 7/8." },
        { "set_project_key", R"({"key_root":"f#","key_scale":"minor"})", "Set the project key to F# minor." },
        { "set_record_quantize", R"({"enabled":true,"grid_beats":0.5})", "Record quantize is on, to a grid of 0.5 beats." },
        { "transport_toggle_loop", R"({"looping":false})", "Looping is off." },
        { "move_clip", "{" + clipArgs + R"(,"new_start_beat":8})", "Moved the clip \"" + clipName + "\" to beat 8.00 on its track \"Bass\"." },
        { "resize_clip", "{" + clipArgs + R"(,"new_start_beat":8,"new_length_beats":4})",
          "The clip \"" + clipName + "\" of the track \"Bass\" now starts at beat 8.00 and is 4.00 beats long." },
        { "duplicate_clip", "{" + clipArgs + R"(,"place_start_beat":32})",
          "Made \"" + clipName + " Copy\", a copy of \"" + clipName + "\", at beat 32.00 on the track \"Bass\"." },
        { "delete_clip", "{" + clipArgs + "}", "Deleted the clip \"" + clipName + "\" (beats 8.00 to 12.00) from the track \"Bass\"." },
        { "save_preset_mapping", R"({"id":"warm","scope":"project","plugin_name":"ZOVad","preset_name":"Warm Pad","roles":["pad"]})",
          "Saved the mapping \"warm\" among the preset mappings of the project." },
        { "remove_preset_mapping", R"({"id":"warm","scope":"project"})", "Removed the mapping \"warm\" from the preset mappings of the project." },
        { "mark_serum_preset_favorite", R"({"preset_path":"/p/A.fxp"})", "Marked \"/p/A.fxp\" as a favourite Serum preset." },
        { "unmark_serum_preset_favorite", R"({"preset_path":"/p/A.fxp"})", "\"/p/A.fxp\" is no longer a favourite Serum preset." },
    };

    runWhilePumping ([&] {
        WsClient ws;
        ASSERT_TRUE (connectAnsweringAgent (ws, h.server->getWebSocketPort()));
        int id = 2;
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.tool.toStdString());
            const auto payload = toolPayload (ws.call (toolCall (id, c.tool, c.args), id));
            ++id;
            ASSERT_TRUE ((bool) payload["success"]) << juce::JSON::toString (payload);
            EXPECT_EQ (payload["result"].toString(), c.answer);
        }
    });
    EXPECT_DOUBLE_EQ (h.project->getTempo(), 128.0);
    EXPECT_EQ (h.project->getKeyRoot(), "F#");
}
} // namespace kavrodaw::test
