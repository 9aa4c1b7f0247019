#include "cloud/LlmFormats.h"

#include <benchmark/benchmark.h>

using namespace kavrodaw;

namespace
{
/** 115 tool definitions of the registry's shape. */
juce::var toolDefinitions()
{
    juce::Array<juce::var> tools;
    for (int i = 0; i < 115; ++i)
    {
        auto* schema = new juce::DynamicObject();
        schema->setProperty ("type", "object");
        auto* properties = new juce::DynamicObject();
        for (int p = 0; p < 4; ++p)
            properties->setProperty ("arg" + juce::String (p), juce::JSON::parse (R"({"type": "string", "description": "An argument of the tool."})"));
        schema->setProperty ("properties", juce::var (properties));
        schema->setProperty ("required", juce::Array<juce::var> { "arg0" });

        auto* tool = new juce::DynamicObject();
        tool->setProperty ("name", "tool_" + juce::String (i));
        tool->setProperty ("description", "Does one thing to the session, described in a sentence or two for the model.");
        tool->setProperty ("input_schema", juce::var (schema));
        tool->setProperty ("parameters", juce::var (schema));
        tools.add (juce::var (tool));
    }
    return tools;
}

/** Ten turns: a request, then assistant tool calls and user tool results of 50 KB each. */
juce::var history()
{
    const auto result = juce::String::repeatedString ("{\"track\":\"Bass\",\"ok\":true} ", 50 * 1024 / 27);
    juce::Array<juce::var> messages;
    messages.add (juce::JSON::parse (R"({"role": "user", "content": "Build a house groove with bass and drums."})"));
    for (int turn = 1; turn < 10; ++turn)
    {
        if (turn % 2 == 1)
        {
            auto* assistant = new juce::DynamicObject();
            assistant->setProperty ("role", "assistant");
            juce::Array<juce::var> blocks { juce::JSON::parse (R"({"type": "text", "text": "Working on it."})") };
            for (int c = 0; c < 3; ++c)
                blocks.add (juce::JSON::parse ("{\"type\": \"tool_use\", \"id\": \"tu_" + juce::String (turn * 10 + c)
                                               + "\", \"name\": \"tool_" + juce::String (c) + "\", \"input\": {\"arg0\": \"x\"}}"));
            assistant->setProperty ("content", blocks);
            messages.add (juce::var (assistant));
        }
        else
        {
            auto* user = new juce::DynamicObject();
            user->setProperty ("role", "user");
            juce::Array<juce::var> blocks;
            for (int c = 0; c < 3; ++c)
                blocks.add (kavrodaw::cloud::makeAnthropicToolResultBlock ("tu_" + juce::String ((turn - 1) * 10 + c), result));
            user->setProperty ("content", blocks);
            messages.add (juce::var (user));
        }
    }
    return messages;
}
} // namespace

/** The OpenAI road's request body: messages converted and sanitised, tools converted, written as text. */
static void BM_ChatRoadOpenAiBody (benchmark::State& state)
{
    const auto tools = toolDefinitions();
    const auto messages = history();
    size_t bytes = 0;
    for (auto _ : state)
    {
        auto converted = kavrodaw::cloud::buildOpenAiMessagesFromAnthropicStyle (messages, "You edit a DAW session.");
        kavrodaw::cloud::sanitizeOpenAiMessagesForUserContent (converted);
        auto* body = new juce::DynamicObject();
        body->setProperty ("model", "gpt-4o");
        body->setProperty ("messages", converted);
        body->setProperty ("tools", kavrodaw::cloud::convertToolsForOpenAI (tools));
        const auto text = juce::JSON::toString (juce::var (body), true, 15);
        bytes = text.getNumBytesAsUTF8();
        benchmark::DoNotOptimize (text);
    }
    state.counters["body_bytes"] = (double) bytes;
}
BENCHMARK (BM_ChatRoadOpenAiBody)->Unit (benchmark::kMillisecond);

/** A reply with text and tool calls, in each provider's shape. */
static void BM_ChatRoadParseResponse (benchmark::State& state)
{
    juce::String anthropic = R"({"type": "message", "content": [{"type": "text", "text": "Adding tracks."})";
    juce::String openAi = R"({"choices": [{"message": {"content": "Adding tracks.", "tool_calls": [)";
    for (int c = 0; c < 8; ++c)
    {
        anthropic << ", {\"type\": \"tool_use\", \"id\": \"tu_" << c << "\", \"name\": \"tool_" << c
                  << "\", \"input\": {\"arg0\": \"value\", \"arg1\": [1, 2, 3]}}";
        openAi << (c > 0 ? ", " : "") << "{\"id\": \"call_" << c << "\", \"type\": \"function\", \"function\": {\"name\": \"tool_" << c
               << "\", \"arguments\": \"{\\\"arg0\\\": \\\"value\\\", \\\"arg1\\\": [1, 2, 3]}\"}}";
    }
    anthropic << "]}";
    openAi << "]}}]}";
    const bool useOpenAi = state.range (0) == 1;
    const auto& reply = useOpenAi ? openAi : anthropic;
    for (auto _ : state)
    {
        const auto response = kavrodaw::cloud::parseLlmResponse (reply);
        if (response.functionCalls.size() != 8)
            state.SkipWithError ("tool calls lost");
        benchmark::DoNotOptimize (response);
    }
}
BENCHMARK (BM_ChatRoadParseResponse)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
