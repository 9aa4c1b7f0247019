#include "McpHarness.h"

#include "ai/registry/ArgumentCheck.h"
#include "ai/registry/MessageThread.h"
#include "ai/registry/NameResolver.h"
#include "ai/registry/ToolCall.h"
#include "ai/registry/ToolSupport.h"
#include "app/MessageThreadHop.h"
#include "model/Clip.h"
#include "model/DAWAction.h"
#include "model/Project.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

namespace kavrodaw::test
{
namespace
{
    mcp::MCPServer::Options roomyOptions()
    {
        auto options = McpHarness::defaultOptions();
        options.rateBurst = 10000.0; // two agents as fast as they go; the rate is not what is tried here
        options.ratePerSecond = 10000.0;
        return options;
    }

    model::Track* trackNamed (model::Project& project, const juce::String& name)
    {
        for (const auto& track : project.getTracks())
            if (track->getName() == name)
                return track.get();
        return nullptr;
    }

    /** One call of each agent at one instant: tool and arguments of each. */
    struct Pair
    {
        juce::String httpTool, httpArgs, wsTool, wsArgs;
    };

    /** What each agent was answered. */
    struct Answers
    {
        juce::var http, ws;
        bool succeeded (const juce::var& payload) const { return (bool) payload["success"]; }
        juce::String said (const juce::var& payload) const
        {
            return succeeded (payload) ? payload["result"].toString() : payload["error"].toString();
        }
    };

    /** Sends each pair's calls, one over HTTP and one over a WebSocket, released together by a barrier. */
    std::vector<Answers> sendTogether (McpHarness& h, const std::vector<Pair>& pairs)
    {
        std::vector<Answers> answers (pairs.size());
        runWhilePumping ([&] {
            const auto session = initialiseHttp (h.server->getHttpPort(), "http-agent");
            WsClient ws;
            ASSERT_TRUE (session.isNotEmpty());
            ASSERT_TRUE (ws.connect (h.server->getWebSocketPort()));
            ASSERT_EQ (ws.call (initializeRequest (1, "ws-agent"), 1)["result"]["protocolVersion"].toString(), "2024-11-05");

            std::barrier together (2);
            std::thread overHttp ([&] {
                for (size_t i = 0; i < pairs.size(); ++i)
                {
                    together.arrive_and_wait();
                    const auto request = toolCall (10 + (int) i, pairs[i].httpTool, pairs[i].httpArgs);
                    answers[i].http = toolPayload (postMcp (h.server->getHttpPort(), request, session).json());
                }
            });
            for (size_t i = 0; i < pairs.size(); ++i)
            {
                together.arrive_and_wait();
                answers[i].ws = toolPayload (ws.call (toolCall (10 + (int) i, pairs[i].wsTool, pairs[i].wsArgs), 10 + (int) i));
            }
            overHttp.join();
        }, 240000);
        return answers;
    }

    juce::String number (int i) { return juce::String (i).paddedLeft ('0', 2); }
} // namespace

// Two agents act on one track at one instant, each call over its own transport. A call's
// names are looked up in the step that performs it, so the one that comes second finds the
// track as the first left it: of a rename and a rename, or a rename and a delete, one is
// done and the other refused as a call naming no track; a mute that comes after the rename
// is refused, one before it is done. No answer names a track the call did not name, or a blank.
TEST (McpOneStep, TwoAgentsOnOneTrackAtOneInstantAreAnsweredWhatEachReached)
{
    McpHarness h (roomyOptions());
    constexpr int pairsOfEach = 30;
    for (int i = 0; i < pairsOfEach; ++i)
        for (const auto* prefix : { "R", "D", "M" })
            h.project->addTrack (prefix + number (i), model::TrackType::midi);

    std::vector<Pair> pairs;
    for (int i = 0; i < pairsOfEach; ++i)
    {
        const auto n = number (i);
        pairs.push_back ({ "rename_track", R"({"track_names":["R)" + n + R"("],"new_name":"X)" + n + R"("})",
                           "rename_track", R"({"track_names":["R)" + n + R"("],"new_name":"Y)" + n + R"("})" });
        pairs.push_back ({ "delete_track", R"({"track_names":["D)" + n + R"("]})",
                           "rename_track", R"({"track_names":["D)" + n + R"("],"new_name":"E)" + n + R"("})" });
        pairs.push_back ({ "rename_track", R"({"track_names":["M)" + n + R"("],"new_name":"N)" + n + R"("})",
                           "mute_tracks", R"({"track_names":["M)" + n + R"("],"mute":true})" });
    }
    const auto answers = sendTogether (h, pairs);
    ASSERT_EQ (answers.size(), pairs.size());

    for (int i = 0; i < pairsOfEach; ++i)
    {
        const auto n = number (i);
        const auto noTrack = [] (const juce::String& name) { return "No track named \"" + name + "\""; };
        {
            SCOPED_TRACE ("rename and rename " + n);
            const auto& a = answers[(size_t) (3 * i)];
            ASSERT_NE (a.succeeded (a.http), a.succeeded (a.ws)) << a.said (a.http) << " | " << a.said (a.ws);
            const bool httpFirst = a.succeeded (a.http);
            const auto winner = httpFirst ? "X" + n : "Y" + n;
            EXPECT_EQ (a.said (httpFirst ? a.http : a.ws), "Renamed \"R" + n + "\" to \"" + winner + "\".");
            EXPECT_TRUE (a.said (httpFirst ? a.ws : a.http).startsWith (noTrack ("R" + n))) << a.said (httpFirst ? a.ws : a.http);
            EXPECT_NE (trackNamed (*h.project, winner), nullptr);
            EXPECT_EQ (trackNamed (*h.project, (httpFirst ? "Y" : "X") + n), nullptr);
        }
        {
            SCOPED_TRACE ("delete and rename " + n);
            const auto& a = answers[(size_t) (3 * i + 1)];
            ASSERT_NE (a.succeeded (a.http), a.succeeded (a.ws)) << a.said (a.http) << " | " << a.said (a.ws);
            if (a.succeeded (a.http))
            {
                EXPECT_EQ (a.said (a.http), "Deleted the track \"D" + n + "\".");
                EXPECT_TRUE (a.said (a.ws).startsWith (noTrack ("D" + n))) << a.said (a.ws);
                EXPECT_EQ (trackNamed (*h.project, "E" + n), nullptr);
            }
            else
            {
                EXPECT_EQ (a.said (a.ws), "Renamed \"D" + n + "\" to \"E" + n + "\".");
                EXPECT_TRUE (a.said (a.http).startsWith (noTrack ("D" + n))) << a.said (a.http);
                EXPECT_NE (trackNamed (*h.project, "E" + n), nullptr);
            }
            EXPECT_EQ (trackNamed (*h.project, "D" + n), nullptr);
        }
        {
            SCOPED_TRACE ("rename and mute " + n);
            const auto& a = answers[(size_t) (3 * i + 2)];
            EXPECT_EQ (a.said (a.http), "Renamed \"M" + n + "\" to \"N" + n + "\".");
            auto* renamed = trackNamed (*h.project, "N" + n);
            ASSERT_NE (renamed, nullptr);
            if (a.succeeded (a.ws))
            {
                // The mute came first, on the track as it was then named.
                EXPECT_EQ (a.said (a.ws), "Muted \"M" + n + "\".");
                EXPECT_TRUE (renamed->isMuted());
            }
            else
            {
                EXPECT_TRUE (a.said (a.ws).startsWith (noTrack ("M" + n))) << a.said (a.ws);
                EXPECT_FALSE (renamed->isMuted());
            }
        }
        for (const auto* payload : { &answers[(size_t) (3 * i)], &answers[(size_t) (3 * i + 1)], &answers[(size_t) (3 * i + 2)] })
            for (const auto& said : { payload->said (payload->http), payload->said (payload->ws) })
                EXPECT_FALSE (said.contains ("\"\"") || said.contains ("  ")) << said;
    }
}

// A clip named by a start beat and a tolerance that more than one clip starts within is
// refused, naming each of them by id and start: a delete retried after its clip went never
// takes a neighbour. So are a move, a resize and a duplicate.
TEST (McpOneStep, AStartBeatThatSeveralClipsFitIsRefusedNamingThem)
{
    McpHarness h (roomyOptions());
    auto* track = h.project->addTrack ("Clips", model::TrackType::midi);
    const auto at = juce::String (h.project->getNumTracks() - 1);
    std::vector<juce::Uuid> ids;
    for (const double start : { 0.0, 4.0, 8.0, 12.0 })
        ids.push_back (track->addClip (std::make_unique<model::Clip> ("c" + juce::String (start), model::ClipType::midi,
                                                                      model::TimeRange { .startBeat = start, .endBeat = start + 2.0 }))
                           ->getId());

    std::vector<juce::var> answers;
    runWhilePumping ([&] {
        const auto port = h.server->getHttpPort();
        const auto session = initialiseHttp (port);
        ASSERT_TRUE (session.isNotEmpty());
        const auto send = [&] (const juce::String& tool, const juce::String& args)
        { answers.push_back (toolPayload (postMcp (port, toolCall ((int) answers.size() + 2, tool, args), session).json())); };
        send ("delete_clip", R"({"track_index":)" + at + R"(,"start_beat":4,"match_tolerance_beats":1})");
        send ("delete_clip", R"({"track_index":)" + at + R"(,"start_beat":4,"match_tolerance_beats":4})"); // retried, wider
        send ("delete_clip", R"({"track_index":)" + at + R"(,"start_beat":10,"match_tolerance_beats":2})");
        send ("move_clip", R"({"track_index":)" + at + R"(,"start_beat":10,"match_tolerance_beats":2,"new_start_beat":40})");
        send ("resize_clip", R"({"track_index":)" + at + R"(,"start_beat":10,"match_tolerance_beats":2,"new_start_beat":40,"new_length_beats":1})");
        send ("duplicate_clip", R"({"track_index":)" + at + R"(,"start_beat":10,"match_tolerance_beats":2})");
    });
    ASSERT_EQ (answers.size(), 6u);
    EXPECT_TRUE ((bool) answers[0]["success"]) << answers[0]["error"].toString();
    const auto retried = answers[1]["error"].toString();
    EXPECT_FALSE ((bool) answers[1]["success"]);
    EXPECT_TRUE (retried.startsWith ("2 clips start within 4 beats of beat 4: clip " + ids[0].toString() + " at beat 0, clip "
                                     + ids[2].toString() + " at beat 8. Name the one meant by clip_id"))
        << retried;
    for (size_t i = 2; i < answers.size(); ++i)
    {
        EXPECT_FALSE ((bool) answers[i]["success"]);
        EXPECT_EQ (answers[i]["code"].toString(), "invalid_arguments");
        EXPECT_TRUE (answers[i]["error"].toString().contains (ids[2].toString() + " at beat 8, clip " + ids[3].toString() + " at beat 12"))
            << answers[i]["error"].toString();
    }
    ASSERT_EQ (track->getClips().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (track->getClips()[i]->getId(), ids[i == 0 ? 0 : i + 1]);
    EXPECT_EQ (h.undoManager.getUndoDescriptions().size(), 1);
}

// A name that is another thing's id written out (in any case) would be reached in its place
// by every call that names that thing by its id: a track given it is numbered, a bus refused,
// and the calls by the id still reach the thing whose id it is.
TEST (McpOneStep, ANameThatIsAnotherThingsIdIsNumberedOrRefused)
{
    McpHarness h (roomyOptions());
    auto* bass = h.project->getTrack (h.info.bassTrack);
    ASSERT_NE (bass, nullptr);
    const auto bassId = h.info.bassTrack.toString();
    const auto reverbId = h.info.reverbBus.toDashedString().toUpperCase();
    const int tracksBefore = h.project->getNumTracks();
    const auto busesBefore = h.project->getBuses().size();

    std::vector<juce::var> answers;
    runWhilePumping ([&] {
        const auto port = h.server->getHttpPort();
        const auto session = initialiseHttp (port);
        ASSERT_TRUE (session.isNotEmpty());
        const auto send = [&] (const juce::String& tool, const juce::String& args)
        { answers.push_back (toolPayload (postMcp (port, toolCall ((int) answers.size() + 2, tool, args), session).json())); };
        send ("create_tracks", R"({"count":1,"track_type":"midi","names":[")" + bassId + R"("]})");
        send ("rename_track", R"({"track_names":["Keys"],"new_name":")" + bassId.toUpperCase() + R"("})");
        send ("create_bus", R"({"name":")" + reverbId + R"(","bus_type":"aux"})");
        send ("set_volume", R"({"track_names":[")" + bassId + R"("],"volume_db":-12})");
        send ("route_tracks_to_bus", R"({"track_names":["Drums"],"bus_name":")" + reverbId + R"("})");
    });
    ASSERT_EQ (answers.size(), 5u);
    EXPECT_TRUE ((bool) answers[0]["success"]) << answers[0]["error"].toString();
    EXPECT_TRUE (answers[0]["result"].toString().contains ("is the id of the track \"Bass\"")) << answers[0]["result"].toString();
    EXPECT_EQ (h.project->getNumTracks(), tracksBefore + 1);
    EXPECT_NE (trackNamed (*h.project, bassId + " 2"), nullptr);
    // The rename meets the numbered name too, in another case: the next number.
    EXPECT_NE (trackNamed (*h.project, bassId.toUpperCase() + " 3"), nullptr) << answers[1]["result"].toString();
    EXPECT_FALSE ((bool) answers[2]["success"]);
    EXPECT_TRUE (answers[2]["error"].toString().contains ("is the id of the bus \"Reverb\"")) << answers[2]["error"].toString();
    EXPECT_EQ (h.project->getBuses().size(), busesBefore);
    EXPECT_TRUE ((bool) answers[3]["success"]);
    EXPECT_FLOAT_EQ (bass->getVolumeDb(), -12.0f);
    EXPECT_TRUE ((bool) answers[4]["success"]);
    EXPECT_EQ (h.project->getTrack (h.info.drumsTrack)->getRouting().getOutputBusId(), h.info.reverbBus);
}

// A route to the master of a track that already plays into it, by no output or by the
// master's own id, changes nothing: it says so, records no step and keeps the redo.
TEST (McpOneStep, ARouteToTheMasterOfATrackAlreadyThereRecordsNothing)
{
    McpHarness h (roomyOptions());
    auto* drums = h.project->getTrack (h.info.drumsTrack);
    auto* bass = h.project->getTrack (h.info.bassTrack);
    drums->getRouting().setOutputBusId (juce::Uuid::null());
    bass->getRouting().setOutputBusId (h.project->getMasterBus()->getId());
    drums->setMuted (false);
    // A step undone, whose redo a call that changes nothing must keep.
    ASSERT_TRUE (h.executor.perform (h.registry.createFromJson ("mute_tracks", *h.project, nullptr, R"({"track_names":["Drums"],"mute":true})")));
    ASSERT_TRUE (h.executor.undo());
    h.project->markClean();

    std::vector<juce::var> answers;
    runWhilePumping ([&] {
        const auto port = h.server->getHttpPort();
        const auto session = initialiseHttp (port);
        ASSERT_TRUE (session.isNotEmpty());
        const auto send = [&] (const juce::String& tool, const juce::String& args)
        { answers.push_back (toolPayload (postMcp (port, toolCall ((int) answers.size() + 2, tool, args), session).json())); };
        send ("route_tracks_to_bus", R"({"track_names":["Drums"],"bus_name":"Master"})");
        send ("route_tracks_to_bus", R"({"track_names":["Bass"],"bus_name":"master"})");
    });
    ASSERT_EQ (answers.size(), 2u);
    for (size_t i : { 0u, 1u })
    {
        EXPECT_TRUE ((bool) answers[i]["success"]) << answers[i]["error"].toString();
        EXPECT_TRUE (answers[i]["result"].toString().startsWith ("Nothing was changed")) << answers[i]["result"].toString();
    }
    EXPECT_FALSE (h.undoManager.canUndo());
    EXPECT_TRUE (h.undoManager.canRedo()); // the undone mute can still be redone
    EXPECT_EQ (bass->getRouting().getOutputBusId(), h.project->getMasterBus()->getId());
    EXPECT_TRUE (drums->getRouting().getOutputBusId().isNull());
    EXPECT_FALSE (h.project->isDirty());
}

// The tracks create_tracks made had a fresh random id as their output, a bus that is not
// there: they played into the master, but a route of one to the master wrote its output
// and was answered 'Routed "T01" to the master bus.' with a step recorded. A new track plays
// into the master by no output, and such a route changes nothing.
TEST (McpOneStep, ATrackCreateTracksMadeIsInTheMasterAlreadyAndARouteThereRecordsNothing)
{
    McpHarness h (roomyOptions());
    std::vector<juce::var> answers;
    runWhilePumping ([&] {
        const auto port = h.server->getHttpPort();
        const auto session = initialiseHttp (port);
        ASSERT_TRUE (session.isNotEmpty());
        const auto send = [&] (const juce::String& tool, const juce::String& args)
        { answers.push_back (toolPayload (postMcp (port, toolCall ((int) answers.size() + 2, tool, args), session).json())); };
        send ("create_tracks", R"({"count":2,"track_type":"midi","names":["New 1","New 2"]})");
        send ("route_tracks_to_bus", R"({"track_names":["New 1"],"bus_name":"Master"})");
    });
    ASSERT_EQ (answers.size(), 2u);
    ASSERT_TRUE ((bool) answers[0]["success"]) << answers[0]["error"].toString();
    for (const auto* name : { "New 1", "New 2" })
    {
        const auto* track = trackNamed (*h.project, name);
        ASSERT_NE (track, nullptr) << name;
        EXPECT_TRUE (track->getRouting().getOutputBusId().isNull()) << name << " goes to " << track->getRouting().getOutputBusId().toString();
    }
    EXPECT_TRUE ((bool) answers[1]["success"]) << answers[1]["error"].toString();
    EXPECT_TRUE (answers[1]["result"].toString().startsWith ("Nothing was changed")) << answers[1]["result"].toString();
    EXPECT_EQ (h.undoManager.getUndoDescriptions().size(), 1) << "only the creation is a step";
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
namespace
{
    /** Mutes the tracks it was made for, by id. */
    class MuteByIds final : public model::DAWAction
    {
    public:
        MuteByIds (model::Project& p, std::vector<juce::Uuid> t) : model::DAWAction ("Mute later"), project (p), ids (std::move (t)) {}
        bool perform() override { return set (true); }
        bool undo() override { return set (false); }
        juce::String getToolResultText() const override { return "Muted."; }

    private:
        bool set (bool muted)
        {
            for (const auto& id : ids)
                if (auto* track = project.getTrack (id))
                    track->setMuted (muted);
            return true;
        }
        model::Project& project;
        std::vector<juce::Uuid> ids;
    };
} // namespace

// A tool whose action is made on the caller's worker (a network wait) looks its names up
// before the step that performs it: the step refuses it when they no longer reach the tracks
// they reached, as a call naming no track is refused; when they still do, it is done.
TEST (McpOneStep, ACallMadeOnAWorkerIsRefusedWhenItsTrackWasRenamedBeforeItRan)
{
    McpHarness h;
    h.registry.registerAction (
        "mute_later", ai::ToolLevel::edit,
        ai::makeToolDef ("mute_later", "test",
                         ai::tools::schemaFromText (R"({"type":"object","properties":{"track_names":{"type":"array","items":{"type":"string"}}},"required":["track_names"]})")),
        [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
        {
            std::vector<juce::Uuid> ids;
            ai::runOnMessageThread ([&] { ids = ai::resolveTrackIdsByNames (project, args["track_names"]); });
            return std::make_unique<MuteByIds> (project, std::move (ids));
        },
        ai::ActionRegistry::FactoryThread::caller);
    auto* bass = h.project->getTrack (h.info.bassTrack);
    auto* keys = h.project->getTrack (h.info.keysTrack);
    const auto args = [] (const char* name) { return juce::JSON::parse (juce::String (R"({"track_names":[")") + name + R"("]})"); };

    MessageThreadHop hop;
    ai::ToolCall renamed (h.registry, "mute_later", args ("Bass"));
    ai::ToolCall kept (h.registry, "mute_later", args ("Keys"));
    bool ready = false;
    runWhilePumping ([&] { ready = renamed.prepare (hop, *h.project, nullptr, nullptr) && kept.prepare (hop, *h.project, nullptr, nullptr); });
    ASSERT_TRUE (ready) << renamed.getText() << kept.getText();

    bass->setName ("Low");
    ai::ToolCall::performAll ({ &renamed, &kept }, h.executor, "AI: multiple tools");
    EXPECT_EQ (renamed.getStatus(), ai::ToolCall::Status::refused);
    EXPECT_TRUE (renamed.getText().startsWith ("No track named \"Bass\"")) << renamed.getText();
    EXPECT_FALSE (bass->isMuted());
    EXPECT_EQ (kept.getStatus(), ai::ToolCall::Status::done) << kept.getText();
    EXPECT_TRUE (keys->isMuted());
}
} // namespace kavrodaw::test
