#pragma once

#include "cloud/CloudTestSupport.h"
#include "support/MessagePump.h"
#include "support/ScriptedHttpServer.h"

namespace kavrodaw::test
{
/** One tool call of a scripted model reply. */
struct ModelCall
{
    juce::String name;
    juce::String argsJson = "{}";
};

/** A model reply as the backend's chat route wraps it: a text block and tool_use blocks under "data". */
inline ScriptedResponse modelAnswer (const juce::String& text, const std::vector<ModelCall>& calls = {})
{
    juce::Array<juce::var> content;
    auto* textBlock = new juce::DynamicObject();
    textBlock->setProperty ("type", "text");
    textBlock->setProperty ("text", text);
    content.add (juce::var (textBlock));
    int n = 0;
    for (const auto& call : calls)
    {
        auto* block = new juce::DynamicObject();
        block->setProperty ("type", "tool_use");
        block->setProperty ("id", "call-" + juce::String (++n));
        block->setProperty ("name", call.name);
        block->setProperty ("input", juce::JSON::parse (call.argsJson));
        content.add (juce::var (block));
    }
    auto* data = new juce::DynamicObject();
    data->setProperty ("content", content);
    auto* root = new juce::DynamicObject();
    root->setProperty ("data", juce::var (data));
    return ScriptedResponse::json (200, juce::JSON::toString (juce::var (root), true));
}

/** The user message of a chat request the scripted backend received. */
inline juce::String userMessageOf (const RecordedRequest& request)
{
    const auto body = juce::JSON::parse (request.getBodyAsString());
    juce::String all;
    if (const auto* messages = body["messages"].getArray())
        for (const auto& m : *messages)
            if (m["role"].toString() == "user")
                all << m["content"].toString();
    if (all.isEmpty())
        all = body["message"].toString() + body["prompt"].toString() + body["user"].toString();
    return all;
}
} // namespace kavrodaw::test
