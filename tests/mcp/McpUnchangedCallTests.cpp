#include "McpHarness.h"

#include "ai/registry/ToolCall.h"
#include "app/MessageThreadHop.h"
#include "model/Project.h"
#include "model/TrackActions.h"

#include <gtest/gtest.h>

#include <functional>

namespace kavrodaw::test
{
namespace
{
    bool connectUnchangedAgent (WsClient& ws, int port)
    {
        if (! ws.connect (port))
            return false;
        const auto answer = ws.call (initializeRequest (1), 1);
        return answer["result"]["protocolVersion"].toString() == "2024-11-05";
    }

    /** The project as text, its modification stamps left out. */
    juce::String savedContentOf (const model::Project& project)
    {
        auto tree = project.toValueTree();
        auto meta = tree.getChildWithName ("Metadata");
        for (const auto* stamp : { "modifiedAt", "modifiedAtMs" })
            meta.removeProperty (stamp, nullptr);
        return tree.toXmlString();
    }
} // namespace

// mute_tracks on a muted track, set_volume at the level it has, solo_tracks false on an
// unsoloed track, set_pan 0 at 0 (and arm, route) each recorded an undo step, marked the
// project changed and dropped the redo steps, and answered as if they had done it.
TEST (McpUnchangedCalls, ACallThatChangesNothingRecordsNoStepKeepsTheRedoAndSaysSo)
{
    McpHarness h;
    auto& bass = *h.project->getTrack (h.info.bassTrack);
    const auto reverbId = h.info.reverbBus;

    struct Case
    {
        const char* label;
        std::function<void (model::Track&)> prepare; // makes the track already hold what the call asks
        const char* tool;
        const char* args;
        const char* answer;
    };
    const Case cases[] = {
        { "mute on a muted track", [] (model::Track& t) { t.setMuted (true); }, "mute_tracks",
          R"({"track_names":["Bass"],"mute":true})", "Nothing was changed: \"Bass\" was muted already." },
        { "volume at its level", [] (model::Track& t) { t.setVolumeDb (-6.0f); }, "set_volume",
          R"({"track_names":["Bass"],"volume_db":-6})", "Nothing was changed: the volume of \"Bass\" is -6.0 dB already." },
        { "unsolo on an unsoloed track", [] (model::Track& t) { t.setSoloed (false); }, "solo_tracks",
          R"({"track_names":["Bass"],"solo":false})", "Nothing was changed: \"Bass\" was already not soloed." },
        { "pan 0 at 0", [] (model::Track& t) { t.setPan (0.0f); }, "set_pan", R"({"track_names":["Bass"],"pan":0})",
          "Nothing was changed: the pan of \"Bass\" is 0.00 already." },
        { "disarm a disarmed track", [] (model::Track& t) { t.setArmed (false); }, "arm_track",
          R"({"track_names":["Bass"],"armed":false})", "Nothing was changed: \"Bass\" was already disarmed." },
        { "route to the bus it feeds", [reverbId] (model::Track& t) { t.getRouting().setOutputBusId (reverbId); }, "route_tracks_to_bus",
          R"({"track_names":["Bass"],"bus_name":"Reverb"})", "Nothing was changed: \"Bass\" goes to the bus \"Reverb\" already." },
    };

    WsClient ws;
    int id = 10;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        c.prepare (bass);
        // A step to redo: the next edit would drop it, a call that changes nothing must not.
        bass.setColor (juce::Colours::red);
        h.project->markClean();
        ASSERT_TRUE (h.executor.perform (std::make_unique<model::SetTrackPropertyAction> (*h.project, bass, model::SetTrackPropertyAction::volume,
                                                                                            (double) bass.getVolumeDb() - 1.0)));
        ASSERT_TRUE (h.executor.undo());
        ASSERT_TRUE (h.undoManager.canRedo());
        h.project->markClean();
        const auto undoSteps = h.undoManager.getUndoDescriptions();
        const auto before = savedContentOf (*h.project);

        juce::var payload;
        runWhilePumping ([&] {
            if (! ws.isOpen())
            {
                ASSERT_TRUE (connectUnchangedAgent (ws, h.server->getWebSocketPort()));
            }
            payload = toolPayload (ws.call (toolCall (id, c.tool, c.args), id));
        });
        ++id;

        ASSERT_TRUE ((bool) payload["success"]) << juce::JSON::toString (payload);
        EXPECT_EQ (payload["result"].toString(), c.answer);
        EXPECT_EQ (savedContentOf (*h.project), before);
        EXPECT_FALSE (h.project->isDirty()) << "the project reads as changed";
        EXPECT_EQ (h.undoManager.getUndoDescriptions(), undoSteps) << "an undo step was recorded";
        EXPECT_TRUE (h.undoManager.canRedo()) << "the redo step was dropped";
    }

    // The same tool that does change something still records its step and marks the project.
    runWhilePumping ([&] {
        const auto payload = toolPayload (ws.call (toolCall (id, "mute_tracks", R"({"track_names":["Bass"],"mute":false})"), id));
        EXPECT_EQ (payload["result"].toString(), "Unmuted \"Bass\".");
    });
    EXPECT_FALSE (bass.isMuted());
    EXPECT_TRUE (h.project->isDirty());
    EXPECT_EQ (h.executor.getUndoDescription(), "Unmute tracks");
    EXPECT_FALSE (h.undoManager.canRedo());
}

// Several calls in one reply: the one that changes nothing leaves no part in the step, and
// a reply whose calls all change nothing records none.
TEST (McpUnchangedCalls, ABatchRecordsOnlyTheCallsThatChangedSomething)
{
    McpHarness h;
    auto& bass = *h.project->getTrack (h.info.bassTrack);
    bass.setMuted (true);
    bass.setSoloed (false);
    h.project->markClean();

    ai::ToolCall muted (h.registry, "mute_tracks", juce::JSON::parse (R"({"track_names":["Bass"],"mute":true})"));
    ai::ToolCall unsoloed (h.registry, "solo_tracks", juce::JSON::parse (R"({"track_names":["Bass"],"solo":false})"));
    MessageThreadHop hop;
    ASSERT_TRUE (muted.prepare (hop, *h.project, nullptr, nullptr));
    ASSERT_TRUE (unsoloed.prepare (hop, *h.project, nullptr, nullptr));
    ai::ToolCall::performAll ({ &muted, &unsoloed }, h.executor, "AI: multiple tools");
    EXPECT_EQ (muted.getStatus(), ai::ToolCall::Status::done);
    EXPECT_TRUE (muted.getText().startsWith ("Nothing was changed")) << muted.getText();
    EXPECT_TRUE (unsoloed.getText().startsWith ("Nothing was changed")) << unsoloed.getText();
    EXPECT_FALSE (h.undoManager.canUndo());
    EXPECT_FALSE (h.project->isDirty());

    ai::ToolCall again (h.registry, "mute_tracks", juce::JSON::parse (R"({"track_names":["Bass"],"mute":true})"));
    ai::ToolCall solo (h.registry, "solo_tracks", juce::JSON::parse (R"({"track_names":["Bass"],"solo":true})"));
    ASSERT_TRUE (again.prepare (hop, *h.project, nullptr, nullptr));
    ASSERT_TRUE (solo.prepare (hop, *h.project, nullptr, nullptr));
    ai::ToolCall::performAll ({ &again, &solo }, h.executor, "AI: multiple tools");
    EXPECT_EQ (solo.getText(), "Soloed \"Bass\".");
    EXPECT_TRUE (bass.isSoloed());
    ASSERT_EQ (h.undoManager.getUndoDescriptions().size(), 1);
    ASSERT_TRUE (h.executor.undo());
    EXPECT_FALSE (bass.isSoloed());
    EXPECT_TRUE (bass.isMuted());
    EXPECT_FALSE (h.undoManager.canUndo());
}
} // namespace kavrodaw::test
