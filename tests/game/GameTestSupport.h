#pragma once

#include "cloud/CloudTestSupport.h"
#include "support/MessagePump.h"
#include "support/ScriptedHttpServer.h"

#include <deque>
#include <map>
#include <mutex>

namespace kavrodaw::test
{
/** Answers each request with the next response queued for its path, each response once;
    a request with nothing queued gets 500. Serves every path that has no route. */
class ReplyQueue final
{
public:
    explicit ReplyQueue (ScriptedHttpServer& server)
    {
        server.setFallback ([state = state] (const RecordedRequest& request)
        {
            std::lock_guard<std::mutex> guard (state->lock);
            auto& queue = state->queues[request.path];
            if (queue.empty())
                return ScriptedResponse::text (500, "nothing scripted for " + request.path);
            auto response = queue.front();
            queue.pop_front();
            return response;
        });
    }

    void push (const juce::String& path, ScriptedResponse response)
    {
        std::lock_guard<std::mutex> guard (state->lock);
        state->queues[path].push_back (std::move (response));
    }

private:
    struct State
    {
        std::mutex lock;
        std::map<juce::String, std::deque<ScriptedResponse>> queues;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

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
