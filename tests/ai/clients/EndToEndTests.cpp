#include "ai/clients/LoopBatchClient.h"
#include "app/AppSettings.h"
#include "app/JsonWriter.h"
#include "backend/ServiceFixture.h"
#include "cloud/CloudTestSupport.h"
#include "cloud/AllegroClient.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/BackendMidiClient.h"
#include "cloud/LLMClient.h"
#include "cloud/LoopPlanClient.h"
#include "support/MessagePump.h"
#include "support/ScriptedHttpServer.h"
#include "support/StrictJson.h"
#include "support/TempAppData.h"

#include <optional>
#include <sys/stat.h>

namespace kavrodaw::test
{
namespace
{
/** The real local service on a free port with a scripted upstream behind it, and
    the app's clients signed in to it as a user would be. */
class EndToEnd : public ServiceFixture
{
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        cloud::BackendAuthClient::getInstance().resetForTesting();
    }

    void TearDown() override
    {
        cloud::BackendAuthClient::getInstance().resetForTesting();
        pumpFor (20);
        backendUrl.reset();
        ServiceFixture::TearDown();
    }

    /** Restarts the service with these models and signs the app in through it. */
    void startWith (const juce::String& backendJson, const juce::String& secretsJson)
    {
        if (backendJson.isNotEmpty())
        {
            (void) dataDir.getChildFile ("backend.json").replaceWithText (backendJson);
            const auto secrets = dataDir.getChildFile ("secrets.json");
            (void) secrets.replaceWithText (secretsJson);
            ::chmod (secrets.getFullPathName().toRawUTF8(), 0600);
            startService();
        }
        backendUrl.emplace ("KAVRODAW_BACKEND_URL", ("http://127.0.0.1:" + std::to_string (port)).c_str());
        const auto tokens = signIn ("e2e@example.com");
        AppSettings::setBackendAuth (tokens.access, tokens.refresh, juce::Time::currentTimeMillis() + tokens.expiresIn * 1000);
        ASSERT_TRUE (cloud::BackendAuthClient::getInstance().isSignedIn());
    }

    juce::String llmConfig (const char* kind) const
    {
        return juce::String ("{\"llm\": {\"kind\": \"") + kind + "\", \"base\": \"" + upstream.getBaseUrl() + "\", \"model\": \"e2e-model\"}}";
    }

    juce::String jobsConfig() const
    {
        return "{\"jobs\": {\"base\": \"" + upstream.getBaseUrl() + "\", \"endpoints\": {\"allegro\": \"ep-allegro\", \"midi_loop\": \"ep-loop\"}}}";
    }

    cloud::LLMClient::Response chat (const juce::String& userText)
    {
        std::optional<cloud::LLMClient::Response> response;
        const juce::Array<juce::var> messages { juce::JSON::parse ("{\"role\": \"user\", \"content\": " + juce::JSON::toString (userText) + "}") };
        cloud::LLMClient().sendChat (messages, "You edit a DAW session.", tools(),
                                          juce::JSON::parse ("{\"projectName\": \"E2E\"}"),
                                          [&response] (const auto& r) { response = r; });
        EXPECT_TRUE (pumpUntil ([&] { return response.has_value(); }, 20000));
        return response.value_or (cloud::LLMClient::Response {});
    }

    static juce::var tools()
    {
        return juce::JSON::parse (R"([{"name": "add_track", "description": "Adds a track",
            "input_schema": {"type": "object", "properties": {"kind": {"type": "string"}}, "required": ["kind"]}}])");
    }

    TempAppData appData;
    ScriptedHttpServer upstream;
    std::optional<ScopedEnvironment> backendUrl;
};

TEST_F (EndToEnd, ChatWithToolsThroughAnAnthropicModel)
{
    upstream.addRoute ("POST", "/v1/messages", ScriptedResponse::json (200, R"({"type": "message", "content": [
        {"type": "text", "text": "Adding drums."}, {"type": "tool_use", "id": "tu_1", "name": "add_track", "input": {"kind": "drums"}}]})"));
    startWith (llmConfig ("anthropic"), R"({"llm": "sk-ant-e2e"})");

    const auto reply = chat ("Add a drum track");
    ASSERT_TRUE (reply.success) << reply.text;
    EXPECT_EQ (reply.text, "Adding drums.");
    ASSERT_EQ (reply.functionCalls.size(), 1u);
    EXPECT_EQ (reply.functionCalls[0].name, "add_track");
    EXPECT_EQ (reply.functionCalls[0].id, "tu_1");
    EXPECT_EQ (reply.functionCalls[0].arguments["kind"].toString(), "drums");

    const auto sent = juce::JSON::parse (upstream.getRequests().at (0).getBodyAsString());
    EXPECT_EQ (sent["model"].toString(), "e2e-model");
    EXPECT_EQ (sent["tools"][0]["name"].toString(), "add_track");
    EXPECT_TRUE (sent["system"].toString().endsWith ("Session context (JSON):\n{\"projectName\": \"E2E\"}"));
}

TEST_F (EndToEnd, ChatWithToolsThroughAnOpenAiModel)
{
    upstream.addRoute ("POST", "/v1/chat/completions", ScriptedResponse::json (200, R"({"choices": [{"message": {"content": "",
        "tool_calls": [{"id": "call_1", "type": "function", "function": {"name": "add_track", "arguments": "{\"kind\": \"bass\"}"}}]}}]})"));
    startWith (llmConfig ("openai"), R"({"llm": "sk-openai-e2e"})");

    const auto reply = chat ("Add a bass track");
    ASSERT_TRUE (reply.success) << reply.text;
    ASSERT_EQ (reply.functionCalls.size(), 1u);
    EXPECT_EQ (reply.functionCalls[0].id, "call_1");
    EXPECT_EQ (reply.functionCalls[0].arguments["kind"].toString(), "bass");

    const auto sent = juce::JSON::parse (upstream.getRequests().at (0).getBodyAsString());
    EXPECT_EQ (sent["tools"][0]["function"]["name"].toString(), "add_track");
    EXPECT_EQ (sent["messages"][1]["content"].toString(), "Add a bass track");
}

// A conversation whose texts hold control characters: what the app sends the service, what the
// service sends the model and what it answers the app are each JSON a strict reader takes.
TEST_F (EndToEnd, ControlCharactersInAChatAreStrictJsonOnTheWayToTheModelAndBack)
{
    upstream.addRoute ("POST", "/v1/messages", ScriptedResponse::json (200, R"({"type": "message", "content": [
        {"type": "text", "text": "Ring\u0007ing"}, {"type": "tool_use", "id": "tu_1", "name": "add_track", "input": {"kind": "Bell\u0007s"}}]})"));
    startWith (llmConfig ("anthropic"), R"({"llm": "sk-ant-e2e"})");
    const auto raw = signIn ("raw@example.com");

    for (const auto& control : eachControlCharacter())
    {
        SCOPED_TRACE ((int) control[0]);
        const auto reply = chat ("Bell" + control + "s");
        ASSERT_TRUE (reply.success) << reply.text;
        EXPECT_EQ (reply.text, "Ring\aing");
        ASSERT_EQ (reply.functionCalls.size(), 1u);
        EXPECT_EQ (reply.functionCalls[0].arguments["kind"].toString(), "Bell\as");

        const auto sent = upstream.getRequests().back().getBodyAsString();
        EXPECT_EQ (strictJsonFault (sent), "") << sent;
        EXPECT_TRUE (juce::JSON::parse (sent)["messages"][0]["content"].toString().contains ("Bell" + control + "s")) << sent;

        // The service's own answer, as the bytes that came.
        const auto request = juce::JSON::parse (R"({"max_tokens": 64, "messages": [{"role": "user", "content": ""}]})");
        request["messages"][0].getDynamicObject()->setProperty ("content", "Bell" + control + "s");
        const auto answer = post ("/inference/llm/chat", JsonWriter::toString (request).toStdString(), raw.access);
        EXPECT_EQ (answer.status, 200) << answer.body;
        EXPECT_EQ (strictJsonFault (answer.body), "") << answer.body;
    }
}

TEST_F (EndToEnd, AnAllegroMelodyAndAMultiTrackLoopAsJobs)
{
    upstream.addRoute ("POST", "/v2/ep-allegro/runsync", ScriptedResponse::json (200, R"({"status": "COMPLETED", "output":
        {"source": "allegro-e2e", "notes": [{"beat": 0, "duration_beats": 1, "pitch": 62, "velocity": 100, "channel": 0},
                                            {"beat": 1, "pitch": 65, "velocity": 90}]}})"));
    upstream.addRoute ("POST", "/v2/ep-loop/runsync", ScriptedResponse::json (200, R"({"status": "COMPLETED", "output":
        {"notes": [{"note": 36, "start_beat": 0, "length_beat": 1, "velocity": 0.9}]}})"));
    startWith (jobsConfig(), R"({"jobs": "rp-e2e-key"})");

    cloud::AllegroClient::Request request;
    request.key = "D";
    const auto melody = cloud::AllegroClient::generate (request, 120000);
    ASSERT_TRUE (melody.success) << melody.error;
    EXPECT_EQ (melody.source, "allegro-e2e");
    ASSERT_EQ (melody.notes.size(), 2u);
    EXPECT_EQ (melody.notes[1].pitch, 65);
    EXPECT_DOUBLE_EQ (melody.notes[1].durationBeats, 0.5);
    EXPECT_EQ (juce::JSON::parse (upstream.getRequests().at (0).getBodyAsString())["input"]["key"].toString(), "D");

    const auto plan = juce::JSON::parse (R"({"version": 1, "bars": 8, "key": "C", "scale": "minor", "genre": "house",
        "tracks": [{"role": "bass", "key": "C", "scale": "minor", "name": "Sub"}, {"role": "drums", "key": "C", "scale": "minor", "name": "Kit"}]})");
    juce::StringArray stages;
    const auto loop = ai::LoopBatchClient::submit (plan, [&stages] (int, const juce::String&, const juce::String& stage, int)
    {
        stages.add (stage);
    }, nullptr, 270000);
    ASSERT_TRUE (loop.success) << loop.userMessage;
    ASSERT_EQ (loop.tracks.size(), 2u);
    EXPECT_EQ (loop.tracks[0].name, "Sub");
    EXPECT_EQ (loop.tracks[1].role, "drums");
    EXPECT_EQ (loop.tracks[0].notes.at (0).noteNumber, 36);
    EXPECT_EQ (loop.tracksCompleted, 2);
    EXPECT_EQ (loop.tracksFailed, 0);
    EXPECT_FALSE (loop.summary.isEmpty());
}

TEST_F (EndToEnd, WithoutModelsAUserReadsThatNothingIsConfigured)
{
    startWith ({}, {});

    const auto reply = chat ("hello");
    EXPECT_FALSE (reply.success);
    EXPECT_EQ (reply.text, "The local Kavro service has no model configured for \"llm\". See the README.");

    const auto melody = cloud::AllegroClient::generate ({}, 120000);
    EXPECT_EQ (melody.error, "Chord generation failed (not_configured): "
                             "The local Kavro service has no model configured for \"allegro\". See the README.");

    const auto advanced = cloud::BackendMidiClient::submit ({ "advanced", {} }, {}, 120000, nullptr);
    EXPECT_EQ (advanced.errorCode, "not_configured");

    const auto plan = cloud::LoopPlanClient::submit ("dark techno", 30000);
    EXPECT_EQ (plan.errorCode, "not_configured");
    EXPECT_EQ (plan.userMessage, "MIDI arrangement failed (not_configured): "
                                 "The local Kavro service has no model configured for \"llm\". See the README.");

    const auto loop = ai::LoopBatchClient::submit (juce::JSON::parse ("{}"), {}, nullptr, 270000);
    EXPECT_EQ (loop.userMessage, "MIDI arrangement failed (not_configured): "
                                 "The local Kavro service has no model configured for \"midi_loop\". See the README.");
    EXPECT_EQ (upstream.getRequestCount(), 0);
}
} // namespace
} // namespace kavrodaw::test
