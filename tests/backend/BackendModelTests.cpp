#include "backend/ServiceFixture.h"
#include "support/ScriptedHttpServer.h"

#include "backend/Database.h"

#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrodaw::test
{
namespace
{
    struct SseEvent
    {
        std::string event, data;
    };

    std::vector<SseEvent> eventsOf (const std::string& body)
    {
        std::vector<SseEvent> events;
        SseEvent current;
        for (const auto& line : juce::StringArray::fromLines (juce::String (body)))
        {
            if (line.isEmpty())
            {
                if (! current.event.empty() || ! current.data.empty())
                    events.push_back (current);
                current = {};
            }
            else if (line.startsWith ("event: "))
                current.event = line.substring (7).toStdString();
            else if (line.startsWith ("data: "))
                current.data = line.substring (6).toStdString();
        }
        return events;
    }

    juce::var dataOf (const SseEvent& e) { return juce::JSON::parse (juce::String (e.data)); }

    /** The service with models pointed at a scripted upstream. */
    class ModelTest : public ServiceFixture
    {
    protected:
        ScriptedHttpServer upstream;
        std::string access;

        void configure (const juce::String& backendJson, const juce::String& secretsJson)
        {
            dataDir.getChildFile ("backend.json").replaceWithText (backendJson);
            const auto secrets = dataDir.getChildFile ("secrets.json");
            secrets.replaceWithText (secretsJson);
            ::chmod (secrets.getFullPathName().toRawUTF8(), 0600);
            startService();
            access = signIn ("mo@example.com").access;
        }

        RawReply job (const std::string& path, const std::string& body)
        {
            return request (port, "POST", path,
                            { { "Authorization", "Bearer " + access }, { "Accept", "text/event-stream" },
                              { "Content-Type", "application/json" }, { "X-Request-Id", "3F2504E0-4F89-11D3-9A0C-0305E82C3301" } },
                            body, 20000);
        }

        juce::String llmConfig (const char* kind) const
        {
            return juce::String ("{\"llm\": {\"kind\": \"") + kind + "\", \"base\": \"" + upstream.getBaseUrl() + "/\", \"model\": \"test-model\"}}";
        }

        juce::String jobsConfig() const
        {
            return "{\"jobs\": {\"base\": \"" + upstream.getBaseUrl()
                   + "\", \"endpoints\": {\"stemsplit\": \"ep-stem\", \"midi_loop\": \"ep-loop\", \"minimax\": \"ep-mm\", \"tutorial\": \"ep-tut\"}}}";
        }
    };

    const char* const chatRequest = R"({"max_tokens": 4096, "system": "Be brief.", "messages": [{"role": "user", "content": "Add a drum track"}],
        "tools": [{"name": "add_track", "description": "Adds a track", "input_schema": {"type": "object", "properties": {}}}]})";
} // namespace

TEST_F (ModelTest, ChatGoesToAnthropicWithTheServicesKeyAndComesBackInData)
{
    upstream.addRoute ("POST", "/v1/messages",
                       ScriptedResponse::json (200, R"({"type": "message", "content": [{"type": "text", "text": "Done."},
                           {"type": "tool_use", "id": "tu_1", "name": "add_track", "input": {"kind": "drums"}}]})"));
    configure (llmConfig ("anthropic"), R"({"llm": "sk-ant-service-key"})");

    const auto reply = post ("/inference/llm/chat", chatRequest, access);
    ASSERT_EQ (reply.status, 200) << reply.body;
    EXPECT_EQ (reply.json()["data"]["content"][1]["name"].toString(), "add_track");

    ASSERT_EQ (upstream.getRequestCount(), 1);
    const auto sent = upstream.getRequests().front();
    EXPECT_EQ (sent.headers["x-api-key"], "sk-ant-service-key");
    EXPECT_EQ (sent.headers["anthropic-version"], "2023-06-01");
    const auto body = juce::JSON::parse (sent.getBodyAsString());
    EXPECT_EQ (body["model"].toString(), "test-model");
    EXPECT_EQ (body["system"].toString(), "Be brief.");
    EXPECT_EQ (body["tools"][0]["input_schema"]["type"].toString(), "object");
    EXPECT_EQ (body["messages"][0]["content"].toString(), "Add a drum track");
}

TEST_F (ModelTest, AModelThatThinksLongerThanTheIdleTimeOutStillAnswers)
{
    auto slow = ScriptedResponse::json (200, R"({"content": [{"type": "text", "text": "Slowly."}]})");
    slow.delayBeforeHeadersMs = 2500;
    upstream.addRoute ("POST", "/v1/messages", slow);
    dataDir.getChildFile ("backend.json").replaceWithText (llmConfig ("anthropic"));
    const auto secrets = dataDir.getChildFile ("secrets.json");
    secrets.replaceWithText (R"({"llm": "sk-ant-service-key"})");
    ::chmod (secrets.getFullPathName().toRawUTF8(), 0600);
    startService ([] (backend::BackendService::Options& o) { o.idleTimeoutSeconds = 1; });
    access = signIn ("sl@example.com").access;

    const auto reply = post ("/inference/llm/chat", chatRequest, access);
    EXPECT_EQ (reply.status, 200) << reply.body;
    EXPECT_EQ (reply.json()["data"]["content"][0]["text"].toString(), "Slowly.");
}

TEST_F (ModelTest, ChatGoesToOpenAiConvertedAndUpstreamFailuresAreWordedNeverAs401)
{
    // The upstream answers what the case in hand sets.
    std::mutex answerLock;
    auto answer = ScriptedResponse::json (200, R"({"choices": [{"message": {"role": "assistant", "content": "Hi"}}]})");
    upstream.setFallback ([&] (const RecordedRequest&)
    {
        std::lock_guard<std::mutex> guard (answerLock);
        return answer;
    });
    configure (llmConfig ("openai"), R"({"llm": "sk-openai-service-key"})");

    const auto reply = post ("/inference/llm/chat", chatRequest, access);
    ASSERT_EQ (reply.status, 200) << reply.body;
    EXPECT_EQ (reply.json()["data"]["choices"][0]["message"]["content"].toString(), "Hi");
    const auto sent = upstream.getRequests().front();
    EXPECT_EQ (sent.headers["authorization"], "Bearer sk-openai-service-key");
    const auto body = juce::JSON::parse (sent.getBodyAsString());
    EXPECT_EQ (body["messages"][0]["role"].toString(), "system");
    EXPECT_EQ (body["messages"][0]["content"].toString(), "Be brief.");
    EXPECT_EQ (body["messages"][1]["content"].toString(), "Add a drum track");
    EXPECT_EQ (body["tools"][0]["function"]["name"].toString(), "add_track");
    EXPECT_EQ (body["tool_choice"].toString(), "auto");

    const std::vector<std::tuple<ScriptedResponse, int, std::string>> failures {
        { ScriptedResponse::json (401, R"({"error": {"message": "bad key"}})"), 502, "upstream_auth" },
        { ScriptedResponse::json (403, "{}"), 502, "upstream_auth" },
        { ScriptedResponse::json (500, "oops"), 502, "upstream_error" },
        { ScriptedResponse::json (200, "not json"), 502, "upstream_error" },
        { ScriptedResponse::json (200, std::string (300, '[') + std::string (300, ']')), 502, "upstream_error" },
        { ScriptedResponse::truncated (200, R"({"choices": []})", 5), 502, "upstream_unreachable" },
    };
    for (const auto& [scripted, status, code] : failures)
    {
        {
            std::lock_guard<std::mutex> guard (answerLock);
            answer = scripted;
        }
        const auto failed = post ("/inference/llm/chat", chatRequest, access);
        EXPECT_EQ (failed.status, status) << code;
        EXPECT_EQ (failed.json()["code"].toString().toStdString(), code);
        EXPECT_FALSE (failed.json()["message"].toString().isEmpty());
    }
    EXPECT_EQ (post ("/inference/llm/chat", R"({"messages": "hello"})", access).status, 400);
}

TEST_F (ModelTest, LoopPlansAreCheckedBeforeTheyAreHandedOn)
{
    std::mutex answerLock;
    ScriptedResponse answer;
    upstream.setFallback ([&] (const RecordedRequest&)
    {
        std::lock_guard<std::mutex> guard (answerLock);
        return answer;
    });
    configure (llmConfig ("anthropic"), R"({"llm": "sk-ant-service-key"})");
    const auto planReply = [] (const juce::String& plan)
    {
        auto* block = new juce::DynamicObject();
        block->setProperty ("type", "text");
        block->setProperty ("text", "Here is the plan:\n```json\n" + plan + "\n```");
        auto* reply = new juce::DynamicObject();
        reply->setProperty ("content", juce::Array<juce::var> { juce::var (block) });
        return ScriptedResponse::json (200, juce::JSON::toString (juce::var (reply), true));
    };
    const juce::String good = R"({"version": 1, "bars": 8, "key": "C", "scale": "minor", "genre": "house",
        "tracks": [{"role": "Bass", "key": "C", "scale": "Minor", "name": "Sub"}, {"role": "drums", "key": "C", "scale": "minor"}]})";
    const std::vector<std::pair<juce::String, std::string>> cases {
        { good, "" },
        { "I would rather not.", "invalid_llm_response" },
        { good.replace ("\"bars\": 8", "\"bars\": 12"), "invalid_bars" },
        { good.replace ("{\"role\": \"drums\", \"key\": \"C\"", "{\"role\": \"drums\", \"key\": \"c\""), "key_mismatch" },
        { good.replace ("\"drums\"", "\"kazoo\""), "invalid_loop_plan" },
    };
    for (const auto& [plan, code] : cases)
    {
        {
            std::lock_guard<std::mutex> guard (answerLock);
            answer = planReply (plan);
        }
        const auto reply = post ("/inference/llm/midi_enhance", R"({"prompt": "dark house loop"})", access);
        if (code.empty())
        {
            ASSERT_EQ (reply.status, 200) << reply.body;
            EXPECT_EQ (reply.json()["data"]["genre"].toString(), "house");
            EXPECT_EQ (reply.json()["data"]["tracks"].size(), 2);
        }
        else
        {
            EXPECT_EQ (reply.status, 422) << code;
            EXPECT_EQ (reply.json()["code"].toString().toStdString(), code);
        }
    }
    const auto asked = juce::JSON::parse (upstream.getRequests().front().getBodyAsString());
    EXPECT_EQ (asked["messages"][0]["content"].toString(), "dark house loop");
}

TEST_F (ModelTest, AJobStreamsProgressResultAndDoneFromTheUpstream)
{
    upstream.addRoute ("POST", "/v2/ep-stem/runsync",
                       ScriptedResponse::json (200, R"({"id": "job-1", "status": "COMPLETED", "output": {"stems": ["vocals", "drums"]}})"));
    upstream.addRoute ("POST", "/v2/ep-mm/runsync", ScriptedResponse::json (200, R"({"id": "job-2", "status": "FAILED", "error": "model crashed"})"));
    configure (jobsConfig(), R"({"jobs": "rp-service-key"})");

    const auto reply = job ("/inference/runpod/stemsplit", R"({"audio_b64": "AAAA", "stems": 2})");
    ASSERT_EQ (reply.status, 200) << reply.body;
    EXPECT_NE (reply.header ("content-type").find ("text/event-stream"), std::string::npos);
    const auto events = eventsOf (reply.body);
    ASSERT_GE (events.size(), 3u) << reply.body;
    EXPECT_EQ (events.front().event, "progress");
    EXPECT_FALSE (dataOf (events.front())["stage"].toString().isEmpty());
    EXPECT_EQ (events[events.size() - 2].event, "result");
    EXPECT_EQ (dataOf (events[events.size() - 2])["output"]["stems"][1].toString(), "drums");
    EXPECT_EQ (events.back().event, "done");

    const auto sent = upstream.getRequests().front();
    EXPECT_EQ (sent.headers["authorization"], "Bearer rp-service-key");
    EXPECT_EQ ((int) juce::JSON::parse (sent.getBodyAsString())["input"]["stems"], 2);

    const auto failed = eventsOf (job ("/inference/minimax/music", R"({"prompt": "x"})").body);
    ASSERT_FALSE (failed.empty());
    EXPECT_EQ (failed.back().event, "error");
    EXPECT_EQ (dataOf (failed.back())["code"].toString(), "upstream_error");
    EXPECT_NE (dataOf (failed.back())["error"].toString().indexOf ("model crashed"), -1);

    // A configured runner still leaves unnamed jobs unconfigured.
    const auto tts = job ("/inference/runpod/tts", "{}");
    EXPECT_EQ (tts.status, 503);
    EXPECT_EQ (tts.json()["message"].toString(), "The local Kavro service has no model configured for \"tts\". See the README.");
}

TEST_F (ModelTest, ALoopJobSendsOneTrackEventPerTrackThenCounts)
{
    upstream.addRoute ("POST", "/v2/ep-loop/runsync",
                       ScriptedResponse::json (200, R"({"status": "COMPLETED", "output": {"notes": [{"note": 36, "start_beat": 0, "length_beat": 1, "velocity": 0.9}]}})"));
    upstream.addRoute ("POST", "/v2/ep-loop/runsync", ScriptedResponse::json (200, R"({"status": "FAILED", "error": "no notes"})"));
    configure (jobsConfig(), R"({"jobs": "rp-service-key"})");

    const auto reply = job ("/inference/runpod/midi_loop", R"({"loop_plan": {"version": 1, "bars": 8, "key": "C", "scale": "minor", "genre": "house",
        "tracks": [{"role": "bass", "key": "C", "scale": "minor", "name": "Sub"}, {"role": "drums", "key": "C", "scale": "minor", "name": "Kit"}]}})");
    ASSERT_EQ (reply.status, 200) << reply.body;
    std::vector<SseEvent> tracks;
    juce::var result;
    bool done = false;
    for (const auto& e : eventsOf (reply.body))
    {
        if (e.event == "track")
            tracks.push_back (e);
        else if (e.event == "result")
            result = dataOf (e);
        else if (e.event == "done")
            done = true;
    }
    ASSERT_EQ (tracks.size(), 1u) << reply.body;
    EXPECT_EQ (dataOf (tracks[0])["name"].toString(), "Sub");
    EXPECT_EQ ((int) dataOf (tracks[0])["track_index"], 0);
    EXPECT_EQ ((int) dataOf (tracks[0])["notes"][0]["note"], 36);
    EXPECT_EQ ((int) result["tracks_completed"], 1);
    EXPECT_EQ ((int) result["tracks_failed"], 1);
    EXPECT_FALSE (result["summary"].toString().isEmpty());
    EXPECT_TRUE (done);

    const auto invalid = job ("/inference/runpod/midi_loop", R"({"loop_plan": {"version": 1, "bars": 12}})");
    EXPECT_EQ (invalid.status, 422);
    EXPECT_EQ (invalid.json()["code"].toString(), "invalid_loop_plan");
}

TEST_F (ModelTest, AHangUpCancelsTheJobAndTheStreamKeepsAlive)
{
    upstream.addRoute ("POST", "/v2/ep-stem/runsync", ScriptedResponse::json (200, R"({"id": "job-9", "status": "IN_QUEUE"})"));
    upstream.setFallback ([] (const RecordedRequest&) { return ScriptedResponse::json (200, R"({"status": "IN_PROGRESS"})"); });
    dataDir.getChildFile ("backend.json").replaceWithText (jobsConfig());
    const auto secrets = dataDir.getChildFile ("secrets.json");
    secrets.replaceWithText (R"({"jobs": "rp-service-key"})");
    ::chmod (secrets.getFullPathName().toRawUTF8(), 0600);
    startService ([] (backend::BackendService::Options& o) { o.keepAliveMs = 300; });
    access = signIn ("hu@example.com").access;

    const int fd = connectLoopback (port);
    const std::string body = "{}";
    const std::string head = "POST /inference/runpod/stemsplit HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + access
                             + "\r\nAccept: text/event-stream\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n" + body;
    ::send (fd, head.data(), head.size(), MSG_NOSIGNAL);
    std::string received;
    char buffer[4096];
    const auto until = juce::Time::getMillisecondCounter() + 5000;
    while (received.find (": keep-alive") == std::string::npos && juce::Time::getMillisecondCounter() < until)
    {
        const auto n = ::recv (fd, buffer, sizeof (buffer), MSG_DONTWAIT);
        if (n > 0)
            received.append (buffer, (size_t) n);
        else
            juce::Thread::sleep (20);
    }
    EXPECT_NE (received.find (": keep-alive"), std::string::npos) << received;
    ::close (fd);

    // The job ends as cancelled soon after the hang-up, with no more polls.
    backend::Database db;
    ASSERT_TRUE (db.open (dataDir.getChildFile ("backend.db")).wasOk());
    std::string state;
    for (int i = 0; i < 600 && state != "cancelled"; ++i)
    {
        juce::Thread::sleep (50);
        if (auto rows = db.query ("SELECT state FROM jobs"); rows && ! rows->empty())
            state = backend::Database::asText (rows->front()[0]);
    }
    EXPECT_EQ (state, "cancelled");
}

TEST_F (ModelTest, KeysOnlyComeFromAPrivateSecretsFileOrTheEnvironment)
{
    upstream.addRoute ("POST", "/v1/messages", ScriptedResponse::json (200, R"({"content": [{"type": "text", "text": "ok"}]})"));
    // A key written into backend.json is not used, and a secrets file others may read is ignored.
    dataDir.getChildFile ("backend.json").replaceWithText (R"({"llm": {"kind": "anthropic", "base": ")" + upstream.getBaseUrl()
                                                           + R"(", "model": "m", "key": "sk-in-the-wrong-place"}})");
    const auto secrets = dataDir.getChildFile ("secrets.json");
    secrets.replaceWithText (R"({"llm": "sk-readable-by-all"})");
    ::chmod (secrets.getFullPathName().toRawUTF8(), 0644);
    startService();
    access = signIn ("ke@example.com").access;
    EXPECT_EQ (post ("/inference/llm/chat", chatRequest, access).status, 503);

    ::chmod (secrets.getFullPathName().toRawUTF8(), 0600);
    startService();
    EXPECT_EQ (post ("/inference/llm/chat", chatRequest, access).status, 200);

    // An upstream base that is plain http to another computer would carry the key in the clear.
    dataDir.getChildFile ("backend.json").replaceWithText (R"({"llm": {"kind": "anthropic", "base": "http://example.com", "model": "m"}})");
    startService();
    EXPECT_EQ (post ("/inference/llm/chat", chatRequest, access).status, 503);
}
} // namespace kavrodaw::test
