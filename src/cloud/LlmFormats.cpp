#include "cloud/LlmFormats.h"

#include "app/JsonWriter.h"
#include "app/OutsideText.h"

namespace kavrodaw::cloud
{
namespace
{
    juce::DynamicObject* asObject (const juce::var& value)
    {
        return value.isArray() ? nullptr : value.getDynamicObject();
    }

    juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* object = new juce::DynamicObject(); // owned by the var
        for (const auto& [name, value] : properties)
            object->setProperty (name, value);
        return juce::var (object);
    }

    juce::var emptyObjectSchema()
    {
        return makeObject ({ { "type", "object" }, { "properties", makeObject ({}) }, { "required", juce::Array<juce::var>() } });
    }

    juce::String toJsonLine (const juce::var& value)
    {
        return JsonWriter::toString (value, true, 15);
    }

    bool isPlainUserTurn (const ConversationTurn& turn)
    {
        return turn.role == "user" && turn.toolResults.empty();
    }
} // namespace

juce::var convertToolsForAnthropic (const juce::var& toolDefinitions)
{
    juce::Array<juce::var> tools;
    if (const auto* definitions = toolDefinitions.getArray())
        for (const auto& definition : *definitions)
            if (auto* object = asObject (definition))
            {
                juce::var schema = object->hasProperty ("input_schema") ? object->getProperty ("input_schema")
                                 : object->hasProperty ("parameters")   ? object->getProperty ("parameters")
                                                                        : emptyObjectSchema();
                tools.add (makeObject ({ { "name", object->getProperty ("name") },
                                         { "description", object->getProperty ("description") },
                                         { "input_schema", schema } }));
            }
    return tools;
}

juce::var convertToolsForOpenAI (const juce::var& toolDefinitions)
{
    juce::Array<juce::var> tools;
    if (const auto* definitions = toolDefinitions.getArray())
        for (const auto& definition : *definitions)
            if (auto* object = asObject (definition))
            {
                auto function = makeObject ({ { "name", object->getProperty ("name") },
                                              { "description", object->getProperty ("description") } });
                if (object->hasProperty ("parameters"))
                    function.getDynamicObject()->setProperty ("parameters", object->getProperty ("parameters"));
                else if (object->hasProperty ("input_schema"))
                    function.getDynamicObject()->setProperty ("parameters", object->getProperty ("input_schema"));
                tools.add (makeObject ({ { "type", "function" }, { "function", function } }));
            }
    return tools;
}

juce::var makeAnthropicToolResultBlock (const juce::String& toolUseId, const juce::String& resultText)
{
    return makeObject ({ { "type", "tool_result" }, { "tool_use_id", toolUseId }, { "content", resultText } });
}

juce::Array<juce::var> conversationTurnsToAnthropicMessages (const std::vector<ConversationTurn>& history)
{
    juce::Array<juce::var> messages;
    for (const auto& turn : history)
    {
        juce::var content;
        if (turn.role == "assistant")
        {
            juce::Array<juce::var> blocks;
            if (turn.text.isNotEmpty())
                blocks.add (makeObject ({ { "type", "text" }, { "text", turn.text } }));
            for (const auto& call : turn.toolCalls)
            {
                auto block = makeObject ({ { "type", "tool_use" } });
                if (call.id.isNotEmpty())
                    block.getDynamicObject()->setProperty ("id", call.id);
                block.getDynamicObject()->setProperty ("name", call.name);
                block.getDynamicObject()->setProperty ("input", call.input);
                blocks.add (block);
            }
            content = blocks;
        }
        else if (turn.toolResults.empty())
        {
            content = turn.text;
        }
        else
        {
            juce::Array<juce::var> blocks;
            for (const auto& result : turn.toolResults)
                blocks.add (makeAnthropicToolResultBlock (result.toolUseId, result.content));
            if (turn.text.isNotEmpty())
                blocks.add (makeObject ({ { "type", "text" }, { "text", turn.text } }));
            content = blocks;
        }
        messages.add (makeObject ({ { "role", turn.role }, { "content", content } }));
    }
    return messages;
}

void trimConversationHistory (std::vector<ConversationTurn>& history, int maxTurns)
{
    const auto keep = (size_t) juce::jmax (0, maxTurns);
    if (history.size() <= keep)
        return;

    history.erase (history.begin(), history.end() - (std::ptrdiff_t) keep);

    auto firstPlainUser = std::find_if (history.begin(), history.end(), isPlainUserTurn);
    history.erase (history.begin(), firstPlainUser);
}

juce::Array<juce::var> buildOpenAiMessagesFromAnthropicStyle (const juce::var& messages, const juce::String& systemPrompt)
{
    juce::Array<juce::var> result;
    result.add (makeObject ({ { "role", "system" },
                              { "content", systemPrompt.isNotEmpty() ? systemPrompt : juce::String ("You are a helpful DAW assistant.") } }));

    const auto* list = messages.getArray();
    if (list == nullptr)
        return result;

    for (const auto& message : *list)
    {
        auto* object = asObject (message);
        if (object == nullptr)
            continue;

        const auto role = object->getProperty ("role").toString();
        const auto& content = object->getProperty ("content");

        if (role == "user")
        {
            if (content.isString())
            {
                const auto text = content.toString().trim();
                result.add (makeObject ({ { "role", "user" }, { "content", text.isNotEmpty() ? text : juce::String (".") } }));
            }
            else if (const auto* blocks = content.getArray())
            {
                juce::String pendingText;
                for (const auto& block : *blocks)
                {
                    auto* b = asObject (block);
                    if (b == nullptr)
                        continue;
                    const auto type = b->getProperty ("type").toString();
                    if (type == "tool_result")
                    {
                        const auto text = b->getProperty ("content").toString();
                        result.add (makeObject ({ { "role", "tool" },
                                                  { "tool_call_id", b->getProperty ("tool_use_id") },
                                                  { "content", text.trim().isNotEmpty() ? text : juce::String ("{}") } }));
                    }
                    else if (type == "text")
                    {
                        pendingText << b->getProperty ("text").toString();
                    }
                }
                pendingText = pendingText.trim();
                if (pendingText.isNotEmpty())
                    result.add (makeObject ({ { "role", "user" }, { "content", pendingText } }));
            }
        }
        else if (role == "assistant")
        {
            juce::String text;
            juce::Array<juce::var> toolCalls;
            if (const auto* blocks = content.getArray())
                for (const auto& block : *blocks)
                {
                    auto* b = asObject (block);
                    if (b == nullptr)
                        continue;
                    const auto type = b->getProperty ("type").toString();
                    if (type == "text")
                        text << b->getProperty ("text").toString();
                    else if (type == "tool_use")
                        toolCalls.add (makeObject ({ { "id", b->getProperty ("id") },
                                                     { "type", "function" },
                                                     { "function", makeObject ({ { "name", b->getProperty ("name") },
                                                                                 { "arguments", toJsonLine (b->getProperty ("input")) } }) } }));
                }

            auto assistant = makeObject ({ { "role", "assistant" }, { "content", text.trim() } });
            if (! toolCalls.isEmpty())
                assistant.getDynamicObject()->setProperty ("tool_calls", toolCalls);
            result.add (assistant);
        }
    }
    return result;
}

void sanitizeOpenAiMessagesForUserContent (juce::Array<juce::var>& messages)
{
    for (auto& message : messages)
        if (auto* object = asObject (message))
            if (object->getProperty ("role").toString() == "user"
                && object->getProperty ("content").toString().trim().isEmpty())
                object->setProperty ("content", ".");
}

LLMResponse parseLlmResponse (const juce::String& replyText)
{
    LLMResponse response;
    response.success = true;
    response.text = replyText;

    juce::var reply;
    if (OutsideText::parseJson (replyText, OutsideText::JsonType::object, reply, maxReplyJsonBytes).failed())
        return response;
    auto* root = asObject (reply);

    if (root->getProperty ("type").toString() == "error")
    {
        response.success = false;
        if (auto* error = asObject (root->getProperty ("error")))
            response.text = error->getProperty ("message").toString();
        return response;
    }

    if (root->hasProperty ("message"))
        response.text = root->getProperty ("message").toString();

    // OpenAI: choices[0].message
    if (const auto* choices = root->getProperty ("choices").getArray(); choices != nullptr && ! choices->isEmpty())
        if (auto* choice = asObject (choices->getReference (0)))
            if (auto* message = asObject (choice->getProperty ("message")))
            {
                response.text = message->getProperty ("content").toString();
                if (const auto* calls = message->getProperty ("tool_calls").getArray())
                    for (const auto& call : *calls)
                    {
                        auto* callObject = asObject (call);
                        auto* function = callObject != nullptr ? asObject (callObject->getProperty ("function")) : nullptr;
                        if (function == nullptr)
                            continue;

                        auto arguments = function->getProperty ("arguments");
                        if (arguments.isString())
                        {
                            const auto trimmed = arguments.toString().trim();
                            juce::var parsed;
                            if ((trimmed.startsWithChar ('{') || trimmed.startsWithChar ('['))
                                && OutsideText::parseJson (trimmed, OutsideText::JsonType::any, parsed, maxReplyJsonBytes).wasOk())
                                arguments = parsed;
                        }
                        response.functionCalls.push_back ({ function->getProperty ("name").toString(), arguments,
                                                            callObject->getProperty ("id").toString() });
                    }
            }

    // Anthropic: content blocks
    if (const auto* blocks = root->getProperty ("content").getArray(); blocks != nullptr && ! blocks->isEmpty())
    {
        juce::String accumulated;
        for (const auto& block : *blocks)
        {
            auto* b = asObject (block);
            if (b == nullptr)
                continue;
            const auto type = b->getProperty ("type").toString();
            if (type == "text")
                accumulated << b->getProperty ("text").toString() << "\n";
            else if (type == "tool_use")
                response.functionCalls.push_back ({ b->getProperty ("name").toString(), b->getProperty ("input"),
                                                    b->getProperty ("id").toString() });
        }
        if (accumulated.isNotEmpty())
            response.text = accumulated.trimEnd();
    }

    // The backend's own form
    if (const auto* calls = root->getProperty ("function_calls").getArray())
        for (const auto& call : *calls)
            if (auto* c = asObject (call))
                response.functionCalls.push_back ({ c->getProperty ("name").toString(), c->getProperty ("arguments"), {} });

    return response;
}
} // namespace kavrodaw::cloud
