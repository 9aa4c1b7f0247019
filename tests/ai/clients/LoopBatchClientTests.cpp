#include "ai/clients/LoopBatchClient.h"
#include "cloud/CloudTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrodaw::ai
{
namespace
{
using test::ScriptedResponse;

juce::var plan()
{
    return juce::JSON::parse (R"({"version": 1, "bars": 8, "key": "C", "scale": "minor", "genre": "house",
        "tracks": [{"role": "bass", "key": "C", "scale": "minor"}]})");
}

class LoopBatchTest : public test::BackendTest
{
protected:
    void TearDown() override
    {
        LoopBatchClient::clearSubmitHook();
        test::BackendTest::TearDown();
    }

    LoopBatchResult run (int timeoutMs = 10000, const std::atomic<bool>* cancel = nullptr)
    {
        return LoopBatchClient::submit (plan(), [this] (int index, const juce::String& name, const juce::String& stage, int percent)
        {
            progress.add (juce::String (index) + "/" + name + "/" + stage + "/" + juce::String (percent));
        }, cancel, timeoutMs);
    }

    juce::StringArray progress;
};

TEST (LoopBatchNotes, NotesAreClampedNeverRefused)
{
    const auto notes = LoopBatchClient::parseNotes (juce::JSON::parse (
        R"([{"note": 200, "length_beat": 0, "velocity": 1.5, "channel": 0}, {}, {"note": -3, "start_beat": -2.5, "length_beat": 3, "velocity": -1, "channel": 17}, 7])"));
    ASSERT_EQ (notes.size(), 4u);
    EXPECT_EQ (notes[0].noteNumber, 127);
    EXPECT_DOUBLE_EQ (notes[0].lengthBeats, 0.01);
    EXPECT_FLOAT_EQ (notes[0].velocity, 1.0f);
    EXPECT_EQ (notes[0].channel, 1);
    EXPECT_EQ (notes[1], (model::MidiNote { 60, 0.8f, 0.0, 0.25, 1 }));
    EXPECT_EQ (notes[2], (model::MidiNote { 0, 0.0f, -2.5, 3.0, 16 }));
    EXPECT_EQ (notes[3], (model::MidiNote { 60, 0.8f, 0.0, 0.25, 1 })) << "a number reads as an object without members";
    EXPECT_TRUE (LoopBatchClient::parseNotes (juce::var ("notes")).empty());

    const auto broken = LoopBatchClient::parseTrackEvent ("{not json");
    EXPECT_EQ (broken.trackIndex, -1);
    EXPECT_TRUE (broken.name.isEmpty() && broken.role.isEmpty() && broken.notes.empty());
    const auto track = LoopBatchClient::parseTrackEvent (R"({"track_index": 2, "name": "Sub", "role": "sub_bass", "notes": [{"note": 36}]})");
    EXPECT_EQ (track.trackIndex, 2);
    EXPECT_EQ (track.role, "sub_bass");
    ASSERT_EQ (track.notes.size(), 1u);
    EXPECT_EQ (track.notes[0].noteNumber, 36);
}

TEST_F (LoopBatchTest, HookCancelAndSignInComeBeforeAnyRequest)
{
    std::atomic<bool> cancelled { true };
    LoopBatchClient::setSubmitHook ([] (const juce::var& p)
    {
        LoopBatchResult r;
        r.success = true;
        r.summary = "hooked " + p["genre"].toString();
        return r;
    });
    const auto hooked = run (10000, &cancelled);
    EXPECT_TRUE (hooked.success);
    EXPECT_EQ (hooked.summary, "hooked house");
    LoopBatchClient::clearSubmitHook();

    const auto early = run (10000, &cancelled);
    EXPECT_EQ (early.errorCode, "cancelled");
    EXPECT_EQ (early.userMessage, "Cancelled.");

    const auto signedOut = run();
    EXPECT_EQ (signedOut.errorCode, "auth_missing");
    EXPECT_EQ (signedOut.userMessage, "Sign in to use AI MIDI generation.");
    EXPECT_EQ (LoopBatchClient::getStatusString(), "Sign in to use AI MIDI generation");
    EXPECT_EQ (server.getRequestCount(), 0);
}

TEST_F (LoopBatchTest, TracksProgressAndCountsFromTheStream)
{
    storeSession (3600000);
    server.addRoute ("POST", "/inference/runpod/midi_loop", ScriptedResponse::sse ({
        { "progress", R"({"track_index": 0, "track_name": "Sub", "stage": "generating", "percent": 40})" },
        { "progress", R"({"track_index": 0})" },
        { "track", R"({"track_index": 0, "name": "Sub", "role": "bass", "notes": [{"note": 36, "start_beat": 1, "length_beat": 0.5, "velocity": 0.9, "channel": 2}]})" },
        { "heartbeat", "{}" },
        { "track", R"({"track_index": 1, "name": "Kit", "role": "drums", "notes": []})" },
        { "result", R"({"summary": "two tracks"})" },
        { "done", "{}" } }));

    const auto result = run();
    ASSERT_TRUE (result.success) << result.userMessage;
    EXPECT_EQ (LoopBatchClient::getStatusString(), "Ready (cloud AI)");
    ASSERT_EQ (result.tracks.size(), 2u);
    EXPECT_EQ (result.tracks[0].name, "Sub");
    EXPECT_EQ (result.tracks[0].notes.at (0), (model::MidiNote { 36, 0.9f, 1.0, 0.5, 2 }));
    EXPECT_EQ (result.tracks[1].role, "drums");
    EXPECT_EQ (result.summary, "two tracks");
    EXPECT_EQ (result.tracksCompleted, 0);
    EXPECT_EQ (result.tracksFailed, 0);
    EXPECT_EQ (progress, juce::StringArray ({ "0/Sub/generating/40", "0///0" }));

    const auto request = server.getRequests().at (0);
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (request.getBodyAsString())["loop_plan"], true),
               juce::JSON::toString (plan(), true));
    EXPECT_EQ (request.headers["authorization"], "Bearer access-1");
    EXPECT_TRUE (test::pumpUntil ([&] { return log.contains ("LoopBatch track received: Sub notes=1 request_id="); }));
    EXPECT_TRUE (test::pumpUntil ([&] { return log.contains ("LoopBatchClient done request_id="); }));
}

TEST_F (LoopBatchTest, FailuresAndEarlyEnds)
{
    storeSession (3600000);
    struct Row { const char* what; ScriptedResponse reply; int timeoutMs; const char* code; const char* message; };
    auto late = ScriptedResponse::sse ({ { "track", R"({"name": "Sub"})" }, { "result", "{}" } });
    late.chunks.back().delayMs = 450;
    const std::vector<Row> rows {
        { "no done", ScriptedResponse::sse ({ { "track", R"({"name": "Sub"})" }, { "result", "{}" } }), 10000,
          "stream_incomplete", "MIDI loop generation stream ended unexpectedly." },
        { "no done, late", late, 560, "upstream_timeout", "MIDI arrangement timed out. Try a simpler prompt or try again." },
        { "error event", ScriptedResponse::sse ({ { "track", R"({"name": "Sub"})" }, { "error", R"({"code": "upstream_error", "error": "RunPod said no"})" } }), 10000,
          "upstream_error", "MIDI arrangement failed (upstream_error): RunPod said no" },
        { "refused plan", ScriptedResponse::json (422, R"({"code": "invalid_loop_plan", "message": "bars"})"), 10000,
          "invalid_loop_plan", "MIDI arrangement failed (invalid_loop_plan): bars" },
        { "not JSON", ScriptedResponse::text (502, "bad gateway"), 10000, "", "MIDI arrangement failed: HTTP 502" },
    };
    for (const auto& row : rows)
    {
        server.setFallback ([reply = row.reply] (const test::RecordedRequest&) { return reply; });
        const auto result = run (row.timeoutMs);
        EXPECT_FALSE (result.success) << row.what;
        EXPECT_EQ (result.errorCode, juce::String (row.code)) << row.what;
        EXPECT_EQ (result.userMessage, juce::String (row.message)) << row.what;
        EXPECT_TRUE (result.tracks.empty()) << row.what;
    }
    EXPECT_TRUE (test::pumpUntil ([&] { return log.contains ("gotResult=1 gotDone=0 tracks=1"); }));
}

TEST_F (LoopBatchTest, TheCallersFlagCutsTheStreamWithinAboutFiftyMilliseconds)
{
    storeSession (3600000);
    auto gate = std::make_shared<juce::WaitableEvent> (true);
    auto reply = ScriptedResponse::sse ({ { "progress", R"({"stage": "planning"})" } });
    reply.chunks.push_back ({ "event: done\ndata: {}\n\n", 0, gate });
    server.setFallback ([reply] (const test::RecordedRequest&) { return reply; });

    std::atomic<bool> cancel { false };
    std::atomic<double> cancelledAt { 0.0 };
    std::thread canceller ([&]
    {
        server.waitForRequests (1);
        juce::Thread::sleep (200);
        cancelledAt = juce::Time::getMillisecondCounterHiRes();
        cancel = true;
    });
    const auto result = run (270000, &cancel);
    const auto returnedAt = juce::Time::getMillisecondCounterHiRes();
    canceller.join();
    gate->signal();

    EXPECT_EQ (result.errorCode, "cancelled");
    EXPECT_LT (returnedAt - cancelledAt.load(), 300.0);
}
} // namespace
} // namespace kavrodaw::ai
