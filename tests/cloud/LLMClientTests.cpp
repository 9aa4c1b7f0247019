#include "app/AppSettings.h"
#include "cloud/BackgroundWorkers.h"
#include "cloud/LLMClient.h"
#include "CloudTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace kavrodaw::cloud
{
namespace
{
using test::ScriptedResponse;

juce::var tools()
{
    return juce::JSON::parse ("[{\"name\":\"add_track\",\"description\":\"Adds a track\",\"input_schema\":{\"type\":\"object\"}}]");
}

juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* dynamic = object.getDynamicObject())
        for (const auto& property : dynamic->getProperties())
            keys.add (property.name.toString());
    return keys;
}

/** A signed-out user with no keys, the backend and both providers scripted on loopback. */
class LLMClientTest : public test::BackendTest
{
protected:
    LLMClientTest()
        : openAiBase ("KAVRO_OPENAI_BASE_URL", openAi.getBaseUrl().toRawUTF8()),
          anthropicBase ("KAVRO_ANTHROPIC_BASE_URL", anthropic.getBaseUrl().toRawUTF8())
    {
    }

    void TearDown() override
    {
        LLMClient::clearPerformRequestHook();
        test::BackendTest::TearDown();
    }

    /** Runs sendCommand or sendChat and waits on the message thread for its one callback. */
    LLMClient::Response waitFor (const std::function<void (LLMClient::Callback)>& send)
    {
        std::optional<LLMClient::Response> response;
        int calls = 0;
        bool onMessageThread = false;
        send ([&] (const LLMClient::Response& r)
        {
            ++calls;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            response = r;
        });
        EXPECT_TRUE (test::pumpUntil ([&] { return response.has_value(); }));
        test::pumpFor (20);
        EXPECT_EQ (calls, 1);
        EXPECT_TRUE (onMessageThread);
        return response.value_or (LLMClient::Response {});
    }

    test::ScriptedHttpServer openAi, anthropic;
    test::ScopedEnvironment openAiBase, anthropicBase;
    test::ScopedEnvironment openAiEnvKey { "OPENAI_API_KEY", nullptr };
    test::ScopedEnvironment anthropicEnvKey { "ANTHROPIC_API_KEY", nullptr };
    LLMClient client;
};

TEST_F (LLMClientTest, ProviderChoice)
{
    struct Row { bool signedIn; const char* preferred; const char* openAiKey; const char* anthropicKey;
                 const char* openAiEnv; const char* anthropicEnv; const char* provider; const char* key; };
    const Row rows[] = {
        { false, "openai", "", "", nullptr, "env-anthropic", "anthropic", "env-anthropic" },
        { true, "openai", "sk-o", "sk-a", nullptr, nullptr, "backend", "" },
        { false, "openai", "sk-o", "sk-a", nullptr, nullptr, "openai", "sk-o" },
        { false, "anthropic", "sk-o", "sk-a", nullptr, nullptr, "anthropic", "sk-a" },
        { false, "anthropic", "sk-o", "", nullptr, nullptr, "openai", "sk-o" },
        { false, "openai", "", "sk-a", nullptr, nullptr, "anthropic", "sk-a" },
        { false, "anthropic", "", "", "env-openai", nullptr, "openai", "env-openai" },
        { false, "openai", "sk-o", "", "env-openai", nullptr, "openai", "sk-o" },
        { false, "openai", "", "", nullptr, nullptr, "", "" },
    };
    for (const auto& row : rows)
    {
        BackendAuthClient::getInstance().resetForTesting();
        AppSettings::clearBackendAuth();
        if (row.signedIn)
            storeSession (3600000);
        AppSettings::setPreferredAIProvider (row.preferred);
        AppSettings::setOpenAIApiKey (row.openAiKey);
        AppSettings::setAnthropicApiKey (row.anthropicKey);
        test::ScopedEnvironment openAiEnv ("OPENAI_API_KEY", row.openAiEnv);
        test::ScopedEnvironment anthropicEnv ("ANTHROPIC_API_KEY", row.anthropicEnv);

        const auto [provider, key] = LLMClient::resolveProvider();
        EXPECT_EQ (provider, juce::String (row.provider)) << row.preferred << " " << row.openAiKey << " " << row.anthropicKey;
        EXPECT_EQ (key, juce::String (row.key)) << row.preferred;
    }
}

TEST_F (LLMClientTest, AHookAnswersAtOnceOnTheCallersThreadAndSeesTheWholeRequest)
{
    juce::StringArray seen;
    LLMClient::setPerformRequestHook ([&seen] (const juce::String& json)
    {
        seen.add (json);
        LLMClient::Response response;
        response.success = true;
        response.text = "hooked";
        return response;
    });
    EXPECT_TRUE (LLMClient::hasPerformRequestHook());

    bool called = false;
    const juce::Array<juce::var> messages { juce::JSON::parse ("{\"role\":\"user\",\"content\":\"hi\"}") };
    client.sendChat (messages, "sys", tools(), juce::JSON::parse ("{\"tempo\":120}"), [&called] (const LLMClient::Response& r)
    {
        called = r.success && r.text == "hooked";
    });
    EXPECT_TRUE (called);
    EXPECT_EQ (client.sendCommandSync ("hello", "sys").text, "hooked");

    ASSERT_EQ (seen.size(), 2);
    const auto chat = juce::JSON::parse (seen[0]);
    EXPECT_EQ (keysOf (chat).joinIntoString (","), "messages,system,functions,context");
    EXPECT_EQ ((int) chat["context"]["tempo"], 120);
    EXPECT_EQ (keysOf (juce::JSON::parse (seen[1])).joinIntoString (","), "user,system");
    EXPECT_EQ (openAi.getRequestCount() + anthropic.getRequestCount() + server.getRequestCount(), 0);

    LLMClient::clearPerformRequestHook();
    EXPECT_FALSE (LLMClient::hasPerformRequestHook());
}

TEST_F (LLMClientTest, WithoutAProviderTheCallbackStillComesOnTheMessageThread)
{
    const auto response = waitFor ([this] (LLMClient::Callback cb) { client.sendCommand ("hi", "sys", {}, {}, cb); });
    EXPECT_FALSE (response.success);
    EXPECT_EQ (response.text, "AI Assistant requires sign-in. Restart Kavro and choose \"Continue with account\" on its welcome window to connect your Kavro account.");
    EXPECT_EQ (client.sendCommandSync ("hi", "sys").text, "AI Assistant requires sign-in.");
}

TEST_F (LLMClientTest, OpenAiGetsChatCompletionsWithToolsAndTheContextInTheSystemMessage)
{
    AppSettings::setPreferredAIProvider ("openai");
    AppSettings::setOpenAIApiKey ("sk-open-1234");
    openAi.addRoute ("POST", "/v1/chat/completions", ScriptedResponse::json (200,
        "{\"choices\":[{\"message\":{\"content\":null,\"tool_calls\":[{\"id\":\"c1\",\"type\":\"function\","
        "\"function\":{\"name\":\"add_track\",\"arguments\":\"{\\\"name\\\":\\\"Bass\\\"}\"}}]}}]}"));

    const auto withTools = waitFor ([this] (LLMClient::Callback cb)
    {
        client.sendCommand ("  ", "", tools(), juce::JSON::parse ("{\"tempo\":128}"), cb);
    });
    ASSERT_TRUE (withTools.success) << withTools.text;
    ASSERT_EQ (withTools.functionCalls.size(), 1u);
    EXPECT_EQ (withTools.functionCalls[0].id, "c1");
    EXPECT_EQ (withTools.functionCalls[0].arguments["name"].toString(), "Bass");

    (void) waitFor ([this] (LLMClient::Callback cb) { client.sendCommand ("hello", "Be brief.", juce::var (juce::Array<juce::var>()), {}, cb); });

    const auto requests = openAi.getRequests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].headers["authorization"], "Bearer sk-open-1234");
    const auto first = juce::JSON::parse (requests[0].getBodyAsString());
    EXPECT_EQ (keysOf (first).joinIntoString (","), "model,messages,tools,tool_choice");
    EXPECT_EQ (first["model"].toString(), "gpt-4o-mini");
    EXPECT_EQ (first["messages"][0]["content"].toString(), "\n\nSession context (JSON):\n{\"tempo\": 128}");
    EXPECT_EQ (first["messages"][1]["content"].toString(), ".");
    EXPECT_EQ (first["tools"][0]["function"]["name"].toString(), "add_track");
    EXPECT_EQ (first["tool_choice"].toString(), "auto");

    const auto second = juce::JSON::parse (requests[1].getBodyAsString());
    EXPECT_EQ (keysOf (second).joinIntoString (","), "model,messages");
    EXPECT_EQ (second["messages"][0]["content"].toString(), "Be brief.");
    EXPECT_EQ (second["messages"][1]["content"].toString(), "hello");
}

TEST_F (LLMClientTest, AnthropicGetsMessagesAndFailuresAreWorded)
{
    AppSettings::setAnthropicApiKey ("sk-ant-5678");
    AppSettings::setAIModelTier ("best");
    anthropic.addRoute ("POST", "/v1/messages", ScriptedResponse::json (200,
        "{\"content\":[{\"type\":\"text\",\"text\":\"One\"},{\"type\":\"text\",\"text\":\"Two\"}]}"));

    const juce::Array<juce::var> messages { juce::JSON::parse ("{\"role\":\"user\",\"content\":\"  \"}"),
                                            juce::JSON::parse ("{\"role\":\"assistant\",\"content\":\"ok\"}") };
    const auto reply = waitFor ([&] (LLMClient::Callback cb) { client.sendChat (messages, "sys", juce::var(), {}, cb); });
    EXPECT_TRUE (reply.success);
    EXPECT_EQ (reply.text, "One\nTwo");

    const auto request = anthropic.getRequests().at (0);
    EXPECT_EQ (request.headers["x-api-key"], "sk-ant-5678");
    EXPECT_EQ (request.headers["anthropic-version"], "2023-06-01");
    const auto body = juce::JSON::parse (request.getBodyAsString());
    EXPECT_EQ (keysOf (body).joinIntoString (","), "model,max_tokens,system,messages");
    EXPECT_EQ (body["model"].toString(), "claude-opus-4-6");
    EXPECT_EQ ((int) body["max_tokens"], 4096);
    EXPECT_EQ (body["messages"][0]["content"].toString(), "Continue.");
    EXPECT_EQ (body["messages"][1]["content"].toString(), "ok");
    EXPECT_EQ (messages[0]["content"].toString(), "  ") << "the caller's conversation is left alone";

    test::ScriptedHttpServer overloaded;
    overloaded.addRoute ("POST", "/v1/messages", ScriptedResponse::text (529, "overloaded"));
    std::optional<test::ScopedEnvironment> busyBase;
    busyBase.emplace ("KAVRO_ANTHROPIC_BASE_URL", overloaded.getBaseUrl().toRawUTF8());
    const auto busy = LLMClient::performRequest ("{\"user\":\"x\",\"system\":\"\"}", "anthropic", "k");
    EXPECT_FALSE (busy.success);
    EXPECT_EQ (busy.text, "LLM HTTP error 529: overloaded");

    // A reply in another encoding than UTF-8 is refused with its reason, never read as Windows-1252.
    const std::string notUtf8 = "{\"content\":[{\"type\":\"text\",\"text\":\"Kick\xc3(Bad\"}]}";
    test::ScriptedHttpServer garbled;
    garbled.addRoute ("POST", "/v1/messages", ScriptedResponse::binary (200, juce::MemoryBlock (notUtf8.data(), notUtf8.size()),
                                                                      "application/json"));
    busyBase.reset();
    busyBase.emplace ("KAVRO_ANTHROPIC_BASE_URL", garbled.getBaseUrl().toRawUTF8());
    const auto unreadable = LLMClient::performRequest ("{\"user\":\"x\",\"system\":\"\"}", "anthropic", "k");
    EXPECT_FALSE (unreadable.success);
    EXPECT_EQ (unreadable.text, "Invalid response from anthropic API: the reply is not readable text: the text is not UTF-8.");
    EXPECT_EQ (LLMClient::performRequest ("[1]", "anthropic", "k").text, "Invalid LLM request JSON.");
    busyBase.reset();

    test::ScopedEnvironment nowhere ("KAVRO_ANTHROPIC_BASE_URL", "http://127.0.0.1:1");
    EXPECT_EQ (LLMClient::performRequest ("{\"user\":\"x\"}", "anthropic", "k").text,
               "Failed to connect to anthropic API (http://127.0.0.1:1/v1/messages). Check your network connection.");
    test::ScopedEnvironment plainRemote ("KAVRO_ANTHROPIC_BASE_URL", "http://api.example.com");
    EXPECT_EQ (LLMClient::performRequest ("{\"user\":\"x\"}", "anthropic", "k").text,
               "Failed to connect to anthropic API (http://api.example.com/v1/messages). Check your network connection.");
    test::pumpFor (20);
    (void) test::pumpUntil ([&] { return log.countContaining ("refusing to send a key") >= 1; });
    EXPECT_EQ (log.countContaining ("refusing to send a key"), 1);
    EXPECT_FALSE (log.contains ("sk-ant-5678"));
}

TEST_F (LLMClientTest, TheBackendRoadRetriesOnceAfterA401)
{
    storeSession (3600000);
    server.setFallback ([] (const test::RecordedRequest&) { return ScriptedResponse::json (401, "{\"code\":\"auth_expired\"}"); });

    const auto twice = waitFor ([this] (LLMClient::Callback cb) { client.sendCommand ("hi", "sys", tools(), {}, cb); });
    EXPECT_FALSE (twice.success);
    EXPECT_EQ (twice.text, "Session expired. Restart Kavro and choose \"Continue with account\" on its welcome window to sign in again.");
    auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].path, "/inference/llm/chat");
    EXPECT_NE (requests[0].headers["x-request-id"], requests[1].headers["x-request-id"]);
    EXPECT_EQ (requests[0].getBodyAsString(), requests[1].getBodyAsString());

    BackendAuthClient::getInstance().resetForTesting();
    storeSession (3600000, "access-2", "");
    const auto once = LLMClient::performBackendRequest (juce::JSON::parse ("{\"user\":\"hi\",\"system\":\"\"}"));
    EXPECT_EQ (once.text, "Session expired. Restart Kavro and choose \"Continue with account\" on its welcome window to sign in again.");
    EXPECT_EQ (server.getRequestCount(), 3);
}

TEST_F (LLMClientTest, TheBackendRoadsRepliesAndBody)
{
    storeSession (3600000);
    struct Row { const char* what; ScriptedResponse reply; bool success; const char* text; };
    // A reply in another encoding says so, as the direct road's does, not that it is no JSON.
    const std::string notUtf8Bytes = "{\"data\":{\"content\":[{\"type\":\"text\",\"text\":\"Kick\xc3(Bad\"}]}}";
    const auto notUtf8 = ScriptedResponse::binary (200, juce::MemoryBlock (notUtf8Bytes.data(), notUtf8Bytes.size()), "application/json");
    const std::vector<Row> rows {
        { "anthropic-style data", ScriptedResponse::json (200, "{\"data\":{\"content\":[{\"type\":\"text\",\"text\":\"Hello\"}]}}"), true, "Hello" },
        { "plain text data", ScriptedResponse::json (200, "{\"data\":\"just words\"}"), true, "\"just words\"" },
        { "no data", ScriptedResponse::json (200, "{\"reply\":1}"), false, "Backend response missing data field." },
        { "not JSON", ScriptedResponse::text (200, "<html>"), false, "Invalid response from backend (not JSON)." },
        { "not UTF-8", notUtf8, false, "Invalid response from backend: the reply is not readable text: the text is not UTF-8." },
        { "cut body", ScriptedResponse::truncated (200, "{\"data\":\"a long answer\"}", 10), false, "Invalid response from backend (not JSON)." },
        { "error text", ScriptedResponse::json (503, "{\"error\":\"model not configured\"}"), false, "model not configured" },
        { "message wins", ScriptedResponse::json (502, "{\"message\":\"upstream down\",\"error\":\"x\"}"), false, "upstream down" },
        { "bare status", ScriptedResponse::text (500, "oops"), false, "LLM backend error (HTTP 500)" },
    };
    for (const auto& row : rows)
    {
        server.setFallback ([reply = row.reply] (const test::RecordedRequest&) { return reply; });
        const auto response = LLMClient::performRequest (
            "{\"user\":\"\",\"system\":\"Plan.\",\"functions\":" + juce::JSON::toString (tools(), true)
                + ",\"context\":{\"projectName\":\"Demo\"}}", "backend", {});
        EXPECT_EQ (response.success, row.success) << row.what;
        EXPECT_EQ (response.text, juce::String (row.text)) << row.what;
    }

    const auto body = juce::JSON::parse (server.getRequests().at (0).getBodyAsString());
    EXPECT_EQ (keysOf (body).joinIntoString (","), "max_tokens,system,messages,tools");
    EXPECT_EQ (body["system"].toString(), "Plan.\n\nSession context (JSON):\n{\"projectName\": \"Demo\"}");
    EXPECT_EQ (body["messages"][0]["content"].toString(), "Continue.");
    EXPECT_EQ (body["tools"][0]["input_schema"]["type"].toString(), "object");
    EXPECT_FALSE (body.hasProperty ("model"));
}

TEST_F (LLMClientTest, QuittingCutsRequestsInFlightAndWaitsForTheirWorkers)
{
    AppSettings::setAnthropicApiKey ("sk-ant-5678");
    auto gate = std::make_shared<juce::WaitableEvent>();
    ScriptedResponse held = ScriptedResponse::json (200, "{\"content\":[]}");
    held.chunks.front().gate = gate;
    anthropic.addRoute ("POST", "/v1/messages", held);

    std::optional<LLMClient::Response> response;
    client.sendCommand ("hi", "sys", {}, {}, [&response] (const LLMClient::Response& r) { response = r; });
    ASSERT_TRUE (anthropic.waitForRequests (1));

    auto& workers = cloud::BackgroundWorkers::getInstance();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (workers.shutdown (3000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0);
    EXPECT_EQ (workers.getNumRunning(), 0);

    EXPECT_TRUE (test::pumpUntil ([&] { return response.has_value(); }));
    EXPECT_FALSE (response->success);
    EXPECT_EQ (response->text, "The request was cancelled because Kavro is closing.");

    response.reset();
    client.sendCommand ("hi", "sys", {}, {}, [&response] (const LLMClient::Response& r) { response = r; });
    EXPECT_TRUE (test::pumpUntil ([&] { return response.has_value(); }));
    EXPECT_EQ (response->text, "The request was cancelled because Kavro is closing.");

    gate->signal();
    workers.resetForTesting();
}
} // namespace
} // namespace kavrodaw::cloud
