#include "cloud/AllegroClient.h"
#include "cloud/BackendMidiClient.h"
#include "cloud/LoopPlanClient.h"
#include "CloudTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrodaw::cloud
{
namespace
{
using test::ScriptedResponse;
using Sse = ScriptedResponse::SseEvent;

class MidiClientTest : public test::BackendTest
{
protected:
    MidiBackendResponse run (const juce::String& mode, const juce::var& body = {})
    {
        return BackendMidiClient::submit ({ mode, body }, [this] (const juce::String& stage, int percent)
        {
            progress.add (stage + "/" + juce::String (percent));
        }, 10000, nullptr);
    }

    /** Every later request gets this reply. */
    void answerWith (ScriptedResponse reply)
    {
        {
            std::lock_guard<std::mutex> guard (replyLock);
            current = std::move (reply);
        }
        server.setFallback ([this] (const test::RecordedRequest&)
        {
            std::lock_guard<std::mutex> guard (replyLock);
            return current;
        });
    }

    juce::StringArray progress;
    std::mutex replyLock;
    ScriptedResponse current;
};

TEST_F (MidiClientTest, ModesPathsAndWhatIsRefusedBeforeAnyRequest)
{
    EXPECT_EQ (BackendMidiClient::endpointPathForMode ("allegro"), "/inference/runpod/allegro");
    EXPECT_EQ (BackendMidiClient::endpointPathForMode ("musiclang"), "/inference/runpod/musiclang");
    EXPECT_EQ (BackendMidiClient::endpointPathForMode ("advanced"), "/inference/runpod/midi_advanced");
    EXPECT_EQ (BackendMidiClient::endpointPathForMode ("Allegro"), "");

    const auto signedOut = run ("allegro");
    EXPECT_EQ (signedOut.errorCode, "auth_missing");
    EXPECT_EQ (signedOut.message, "Sign in to use AI MIDI generation.");
    EXPECT_EQ (BackendMidiClient::getStatusString(), "Sign in to use AI MIDI generation");

    storeSession (3600000);
    EXPECT_EQ (BackendMidiClient::getStatusString(), "Ready (cloud AI)");
    const auto unknown = run ("jazz");
    EXPECT_EQ (unknown.errorCode, "invalid_request");
    EXPECT_EQ (unknown.message, "Unknown MIDI generation mode: jazz");
    EXPECT_TRUE (log.contains ("BackendMidiClient: unknown mode 'jazz'"));

    std::atomic<bool> cancelled { true };
    const auto early = BackendMidiClient::submit ({ "allegro", {} }, {}, 10000, &cancelled);
    EXPECT_EQ (early.errorCode, "cancelled");
    EXPECT_EQ (early.message, "Cancelled.");
    EXPECT_EQ (server.getRequestCount(), 0);
}

TEST_F (MidiClientTest, AStreamGivesProgressThenTheOutputAndAVoidBodyIsSentAsAnEmptyObject)
{
    storeSession (3600000);
    server.addRoute ("POST", "/inference/runpod/midi_advanced", ScriptedResponse::sse ({
        { "progress", "{\"stage\":\"S1\"}" },
        { "progress", "{\"stage\":\"S2\"}" },
        { "result", "{\"output\":{\"notes\":[1,2]}}" },
        { "done", "{}" } }));

    const auto response = run ("advanced");
    ASSERT_TRUE (response.success) << response.message;
    EXPECT_EQ (response.output["notes"].size(), 2);
    EXPECT_EQ (progress, juce::StringArray ({ "S1/0", "S2/0" }));

    const auto request = server.getRequests().at (0);
    EXPECT_EQ (request.getBodyAsString(), "{}");
    EXPECT_EQ (request.headers["authorization"], "Bearer access-1");
    EXPECT_EQ (request.headers["x-request-id"].length(), 36);
}

TEST_F (MidiClientTest, FailuresAreWordedForChordGeneration)
{
    storeSession (3600000);
    struct Row { const char* what; ScriptedResponse reply; const char* code; const char* message; };
    const std::vector<Row> rows {
        { "422 with a code and message", ScriptedResponse::json (422, "{\"code\":\"invalid_request\",\"message\":\"bars must be 4\"}"),
          "invalid_request", "Chord generation failed (invalid_request): bars must be 4" },
        { "502 that is not JSON", ScriptedResponse::text (502, "<html>bad gateway</html>"),
          "", "Chord generation failed: HTTP 502" },
        { "an error event", ScriptedResponse::sse ({ { "progress", "{\"stage\":\"a\"}" }, { "error", "{\"code\":\"upstream_timeout\",\"error\":\"slow\"}" } }),
          "upstream_timeout", "Chord generation timed out. Try again or use fewer bars." },
        { "result without done", ScriptedResponse::sse ({ { "result", "{\"output\":1}" } }),
          "stream_incomplete", "MIDI generation stream ended unexpectedly." },
        { "done without result", ScriptedResponse::sse ({ { "done", "{}" } }),
          "stream_incomplete", "MIDI generation stream ended unexpectedly." },
    };
    for (const auto& row : rows)
    {
        answerWith (row.reply);
        const auto response = run ("musiclang", juce::JSON::parse ("{\"bars\":4}"));
        EXPECT_FALSE (response.success) << row.what;
        EXPECT_EQ (response.errorCode, juce::String (row.code)) << row.what;
        EXPECT_EQ (response.message, juce::String (row.message)) << row.what;
        EXPECT_TRUE (response.output.isVoid()) << row.what;
    }

    const auto requests = server.getRequests();
    EXPECT_EQ (requests.back().path, "/inference/runpod/musiclang");
    EXPECT_EQ (requests.back().getBodyAsString(), "{\"bars\": 4}");
}

TEST_F (MidiClientTest, TheCallersFlagCutsAStreamWithinAboutFiftyMilliseconds)
{
    storeSession (3600000);
    auto gate = std::make_shared<juce::WaitableEvent>();
    auto reply = ScriptedResponse::sse ({ { "progress", "{\"stage\":\"thinking\"}" } });
    reply.chunks.push_back ({ "event: done\ndata: {}\n\n", 0, gate });
    server.addRoute ("POST", "/inference/runpod/allegro", reply);

    std::atomic<bool> cancel { false };
    std::atomic<juce::int64> cancelledAt { 0 };
    std::thread canceller ([&]
    {
        server.waitForRequests (1);
        juce::Thread::sleep (200);
        cancelledAt = juce::Time::getMillisecondCounterHiRes();
        cancel = true;
    });

    const auto response = BackendMidiClient::submit ({ "allegro", {} }, {}, 10000, &cancel);
    const auto returnedAt = juce::Time::getMillisecondCounterHiRes();
    canceller.join();
    gate->signal();

    EXPECT_EQ (response.errorCode, "cancelled");
    EXPECT_EQ (response.message, "Cancelled.");
    EXPECT_LT (returnedAt - (double) cancelledAt.load(), 300.0);
}

//==============================================================================
TEST (AllegroReplies, NotesAndFailuresAsTheModelSendsThem)
{
    struct Row { const char* output; bool success; const char* error; };
    const Row rows[] = {
        { "{\"error\":\"model crashed\",\"notes\":[{\"pitch\":60}]}", false, "model crashed" },
        { "{\"source\":\"x\"}", false, "AllegroClient: response missing 'notes' array" },
        { "{\"notes\":{}}", false, "AllegroClient: response missing 'notes' array" },
        { "[1,2]", false, "AllegroClient: malformed JSON response: [1,2]" },
        { "{\"notes\":[]}", true, "" },
    };
    for (const auto& row : rows)
    {
        const auto result = cloud::AllegroClient::parseResponse (row.output);
        EXPECT_EQ (result.success, row.success) << row.output;
        EXPECT_EQ (result.error, juce::String (row.error)) << row.output;
        EXPECT_TRUE (result.notes.empty()) << row.output;
    }

    const auto longText = juce::String::repeatedString ("x", 300);
    EXPECT_EQ (cloud::AllegroClient::parseResponse (longText).error,
               "AllegroClient: malformed JSON response: " + longText.substring (0, 200));

    const auto parsed = cloud::AllegroClient::parseResponse (
        "{\"source\":\"allegro-tiny\",\"warning\":\"short\",\"notes\":["
        "{\"beat\":2,\"pitch\":130,\"velocity\":0},"
        "7,"
        "{\"beat\":0.5,\"duration_beats\":1.5,\"pitch\":-4,\"velocity\":300,\"channel\":9}]}");
    ASSERT_TRUE (parsed.success);
    EXPECT_EQ (parsed.source, "allegro-tiny");
    EXPECT_EQ (parsed.warning, "short");
    ASSERT_EQ (parsed.notes.size(), 2u);
    EXPECT_DOUBLE_EQ (parsed.notes[0].beat, 2.0);
    EXPECT_DOUBLE_EQ (parsed.notes[0].durationBeats, 0.5);
    EXPECT_EQ (parsed.notes[0].pitch, 127);
    EXPECT_EQ (parsed.notes[0].velocity, 1);
    EXPECT_DOUBLE_EQ (parsed.notes[1].durationBeats, 1.5);
    EXPECT_EQ (parsed.notes[1].pitch, 0);
    EXPECT_EQ (parsed.notes[1].velocity, 127);
    EXPECT_EQ (parsed.notes[1].channel, 9);
}

TEST_F (MidiClientTest, AllegroSendsItsBodyAsAnAllegroJob)
{
    cloud::AllegroClient::Request request;
    EXPECT_EQ (cloud::AllegroClient::generate (request, 10000).error, "Sign in to use AI MIDI generation.");
    EXPECT_EQ (cloud::AllegroClient::getStatusString(), "Sign in to use AI melody generation");

    storeSession (3600000);
    server.addRoute ("POST", "/inference/runpod/allegro", ScriptedResponse::sse ({
        { "result", "{\"output\":{\"notes\":[{\"beat\":1,\"pitch\":64,\"velocity\":90,\"channel\":0}]}}" },
        { "done", "{}" } }));
    request.key = "D";
    request.bars = 8;
    const auto result = cloud::AllegroClient::generate (request, 10000);
    ASSERT_TRUE (result.success) << result.error;
    ASSERT_EQ (result.notes.size(), 1u);
    EXPECT_EQ (result.notes[0].pitch, 64);

    const auto body = juce::JSON::parse (server.getRequests().at (0).getBodyAsString());
    juce::StringArray keys;
    for (const auto& property : body.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    EXPECT_EQ (keys.joinIntoString (","), "key,scale,instrument,drums,bars,beats_per_bar,bpm,temperature,tokens,model_size");
    EXPECT_EQ (body["key"].toString(), "D");
    EXPECT_FALSE ((bool) body["drums"]);
    EXPECT_EQ ((int) body["bars"], 8);
    EXPECT_DOUBLE_EQ ((double) body["temperature"], 0.9);
    EXPECT_EQ (body["model_size"].toString(), "tiny");
}

//==============================================================================
TEST_F (MidiClientTest, LoopPlansComeFromTheEnvelopeAndFailuresGetTheirOwnTexts)
{
    const auto signedOut = LoopPlanClient::submit ("dark techno", 30000);
    EXPECT_EQ (signedOut.errorCode, "auth_missing");
    EXPECT_EQ (signedOut.userMessage, "Sign in to use AI MIDI arrangement.");
    EXPECT_EQ (server.getRequestCount(), 0);

    storeSession (3600000);
    struct Row { const char* what; ScriptedResponse reply; bool success; const char* code; const char* message; };
    const std::vector<Row> rows {
        { "plan", ScriptedResponse::json (200, "{\"data\":{\"version\":1,\"bars\":8}}"), true, "", "" },
        { "not JSON", ScriptedResponse::text (200, "plan?"), false, "invalid_response", "MIDI arrangement failed (invalid_response): missing data field" },
        { "no data", ScriptedResponse::json (200, "{\"plan\":{}}"), false, "invalid_response", "MIDI arrangement failed (invalid_response): missing data field" },
        { "bars", ScriptedResponse::json (422, "{\"code\":\"invalid_bars\"}"), false, "invalid_bars", "The AI returned an unsupported bar count. Try asking for 8 or 16 bars." },
        { "key", ScriptedResponse::json (422, "{\"code\":\"key_mismatch\",\"message\":\"C vs D\"}"), false, "key_mismatch", "AI returned inconsistent key information -- please retry." },
        { "llm", ScriptedResponse::json (422, "{\"code\":\"invalid_llm_response\"}"), false, "invalid_llm_response", "The AI returned an unexpected response. Try a more specific prompt." },
        { "plan rules", ScriptedResponse::json (422, "{\"code\":\"invalid_loop_plan\"}"), false, "invalid_loop_plan", "The AI returned an invalid arrangement plan. Try a more specific prompt." },
        { "other", ScriptedResponse::text (503, "down"), false, "", "MIDI arrangement failed: HTTP 503" },
        { "limits", ScriptedResponse::json (429, "{\"code\":\"rate_limited\",\"message\":\"x\"}"), false, "rate_limited", "Too many requests. Please wait a moment and try again." },
    };
    for (const auto& row : rows)
    {
        answerWith (row.reply);
        const auto result = LoopPlanClient::submit ("dark techno", 30000);
        EXPECT_EQ (result.success, row.success) << row.what;
        EXPECT_EQ (result.errorCode, juce::String (row.code)) << row.what;
        EXPECT_EQ (result.userMessage, juce::String (row.message)) << row.what;
        if (row.success)
        {
            EXPECT_EQ (result.planJson, "{\"version\": 1, \"bars\": 8}");
        }
    }

    const auto first = server.getRequests().at (0);
    EXPECT_EQ (first.path, "/inference/llm/midi_enhance");
    EXPECT_EQ (first.getBodyAsString(), "{\"prompt\": \"dark techno\"}");
    EXPECT_EQ (first.headers["content-type"], "application/json");
    test::pumpFor (20);
    EXPECT_TRUE (test::pumpUntil ([&] { return log.contains ("LoopPlanClient HTTP 422 request_id="); }));
    EXPECT_TRUE (test::pumpUntil ([&] { return log.contains ("body={\"code\":\"invalid_bars\"}"); }));
    (void) test::pumpUntil ([&] { return log.countContaining ("LoopPlanClient: envelope missing data field request_id=") >= 2; });
    EXPECT_EQ (log.countContaining ("LoopPlanClient: envelope missing data field request_id="), 2);
    EXPECT_EQ (log.countContaining ("LoopPlanClient success request_id="), 1);
    EXPECT_TRUE (log.contains ("plan_len=25"));
}

TEST (LoopPlanClientReach, AnUnreachableBackendIsWordedAsSuch)
{
    test::TempAppData appData;
    test::ScopedEnvironment backend ("KAVRODAW_BACKEND_URL", "http://127.0.0.1:1");
    BackendAuthClient::getInstance().resetForTesting();
    AppSettings::setBackendAuth ("a", "r", juce::Time::currentTimeMillis() + 3600000);

    test::LogCapture log;
    const auto result = LoopPlanClient::submit ("x", 2000);
    EXPECT_TRUE (test::pumpUntil ([&] { return log.contains ("LoopPlanClient connect failed: http://127.0.0.1:1/inference/llm/midi_enhance"); }));
    EXPECT_EQ (result.errorCode, "backend_unavailable");
    EXPECT_EQ (result.userMessage, "MIDI arrangement failed (backend_unavailable).");
    BackendAuthClient::getInstance().resetForTesting();
}
} // namespace
} // namespace kavrodaw::cloud
