#include "backend/ServiceFixture.h"
#include "support/ScriptedHttpServer.h"
#include "support/StrictJsonRoads.h"

#include <mutex>
#include <sys/stat.h>

namespace kavrodaw::test
{
namespace
{
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
    {
        auto* o = new juce::DynamicObject(); // owned by the var
        for (const auto& [name, value] : members)
            o->setProperty (name, value);
        return juce::var (o);
    }

    /** The service with its language model at a scripted upstream that answers what the case
        in hand sets. */
    class StrictReaderTest : public ServiceFixture
    {
    protected:
        ScriptedHttpServer upstream;
        std::mutex answerLock;
        ScriptedResponse answer = ScriptedResponse::json (200, R"({"type":"message","content":[{"type":"text","text":"Hi"}]})");
        std::string access;

        void SetUp() override
        {
            ServiceFixture::SetUp();
            upstream.setFallback ([this] (const RecordedRequest&)
            {
                std::lock_guard<std::mutex> guard (answerLock);
                return answer;
            });
            dataDir.getChildFile ("backend.json")
                .replaceWithText ("{\"llm\": {\"kind\": \"anthropic\", \"base\": \"" + upstream.getBaseUrl() + "/\", \"model\": \"test-model\"}}");
            const auto secrets = dataDir.getChildFile ("secrets.json");
            secrets.replaceWithText (R"({"llm": "sk-ant-service-key"})");
            ::chmod (secrets.getFullPathName().toRawUTF8(), 0600);
            startService();
            access = signIn ("strict@example.com").access;
        }

        void answerWith (const juce::String& text)
        {
            std::lock_guard<std::mutex> guard (answerLock);
            answer = ScriptedResponse::json (200, text);
        }
    };
} // namespace

// What the app sends the service is held to the strict reader's table: every fault is a 400
// naming it, and nothing reaches the model. max_tokens 2^64 + 64 reached it as 64.
TEST_F (StrictReaderTest, RequestsFromTheAppThatAreNotStrictJsonOrHoldNumbersPastTheirFieldsAreRefused)
{
    const JsonRoadMessage chat { object ({ { "system", "Be brief." },
                                           { "messages", juce::Array<juce::var> { object ({ { "role", "user" }, { "content", "hello" } }) } },
                                           { "max_tokens", 64 } }),
                                 { "messages", 0, "content" },
                                 { "max_tokens" },
                                 {} };
    for (const auto& c : strictJsonCases())
    {
        SCOPED_TRACE (c.label);
        const auto body = withFault (chat, c);
        if (body.isEmpty())
            continue; // no object here is held to a schema
        const auto reply = post ("/inference/llm/chat", body.toStdString(), access);
        EXPECT_EQ (reply.status, 400) << reply.body;
        const auto message = reply.json()["message"].toString();
        if (c.kind == StrictJsonCase::Kind::notJson)
            EXPECT_TRUE (message.contains (c.reason)) << reply.body;
        else
            EXPECT_EQ (message, "\"max_tokens\" must be a whole number from 1 to 16384.") << reply.body;
    }
    EXPECT_EQ (upstream.getRequestCount(), 0) << "a refused request reached the model";

    const auto good = post ("/inference/llm/chat", JsonWriter::toString (chat.message, true).toStdString(), access);
    EXPECT_EQ (good.status, 200) << good.body;
    ASSERT_EQ (upstream.getRequestCount(), 1);
    EXPECT_EQ (juce::JSON::parse (upstream.getRequests().front().getBodyAsString())["max_tokens"].toString(), "64");
}

// The model's answer is read by the same reader: one that is not strict JSON is a 502 that
// says why, never half read; a number past 64 bits goes on as the number it is (the app's
// tool bounds then refuse it), never as the slot juce's reader wrapped it round to.
TEST_F (StrictReaderTest, AModelsAnswerIsReadStrictlyAndItsNumbersGoOnAsSent)
{
    const JsonRoadMessage reply { object ({ { "type", "message" },
                                            { "content", juce::Array<juce::var> {
                                                             object ({ { "type", "text" }, { "text", "Removing it." } }),
                                                             object ({ { "type", "tool_use" }, { "id", "tu_1" }, { "name", "remove_plugin" },
                                                                       { "input", object ({ { "track_names", juce::Array<juce::var> { "Keys" } },
                                                                                            { "slot_index", 1 } }) } }) } } }),
                                  { "content", 0, "text" },
                                  { "content", 1, "input", "slot_index" },
                                  {} };
    const std::string request = R"({"messages":[{"role":"user","content":"remove the gate"}]})";
    for (const auto& c : strictJsonCases())
    {
        SCOPED_TRACE (c.label);
        const auto text = withFault (reply, c);
        if (text.isEmpty())
            continue;
        answerWith (text);
        const auto answered = post ("/inference/llm/chat", request, access);
        if (c.kind == StrictJsonCase::Kind::notJson)
        {
            EXPECT_EQ (answered.status, 502) << answered.body;
            EXPECT_TRUE (answered.json()["message"].toString().contains (c.reason)) << answered.body;
            EXPECT_FALSE (answered.json().hasProperty ("data")) << answered.body;
        }
        else
        {
            ASSERT_EQ (answered.status, 200) << answered.body;
            // Past every 64-bit integer: no slot, and no field's bounds let it through.
            const auto slot = answered.json()["data"]["content"][1]["input"]["slot_index"];
            EXPECT_GE ((double) slot, 9223372036854775808.0) << answered.body;
        }
    }

    answerWith (JsonWriter::toString (reply.message, true));
    const auto good = post ("/inference/llm/chat", request, access);
    ASSERT_EQ (good.status, 200) << good.body;
    EXPECT_EQ (good.json()["data"]["content"][1]["input"]["slot_index"].toString(), "1");
}
} // namespace kavrodaw::test
