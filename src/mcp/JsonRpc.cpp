#include "mcp/JsonRpc.h"

#include "app/JsonWriter.h"
#include "app/OutsideText.h"


namespace kavrodaw::mcp::jsonrpc
{
namespace
{
    // The codes the layer answers with on its own.
    constexpr int parseErrorCode = -32700;
    constexpr int invalidRequestCode = -32600;

    juce::var object() { return juce::var (new juce::DynamicObject()); } // owned by the var

    /** An id as it may go back: a number read as a double (written with a point or an
        exponent, or past 64 bits) would not go back as it was sent, so it goes back as null. */
    juce::var answerableId (const juce::var& id)
    {
        return id.isDouble() ? juce::var() : id;
    }
} // namespace

juce::var errorObject (const juce::var& id, int code, const juce::String& text)
{
    auto error = object();
    error.getDynamicObject()->setProperty ("code", code);
    error.getDynamicObject()->setProperty ("message", text);
    auto reply = object();
    reply.getDynamicObject()->setProperty ("jsonrpc", "2.0");
    reply.getDynamicObject()->setProperty ("id", answerableId (id));
    reply.getDynamicObject()->setProperty ("error", error);
    return reply;
}

juce::var resultObject (const juce::var& id, const juce::var& result)
{
    auto reply = object();
    reply.getDynamicObject()->setProperty ("jsonrpc", "2.0");
    reply.getDynamicObject()->setProperty ("id", answerableId (id));
    reply.getDynamicObject()->setProperty ("result", result);
    return reply;
}

juce::String toJsonLine (const juce::var& value)
{
    return JsonWriter::toString (value, true, 15);
}

namespace
{
    /** The value with every string, array and object cut after `keep` characters, items or
        members. Each of them writes at least one character of JSON, and what a string's first
        characters write does not depend on those after them, so the first `keep` characters
        of the copy's JSON are those of the value's. */
    juce::var cutFor (const juce::var& value, int keep)
    {
        if (value.isString())
        {
            const auto text = value.toString();
            return text.length() > keep ? juce::var (text.substring (0, keep)) : value;
        }
        if (const auto* items = value.getArray())
        {
            juce::Array<juce::var> kept;
            for (int i = 0; i < juce::jmin (items->size(), keep); ++i)
                kept.add (cutFor (items->getReference (i), keep));
            return kept;
        }
        if (auto* members = value.getDynamicObject())
        {
            auto copy = object();
            int taken = 0;
            for (const auto& member : members->getProperties())
            {
                if (taken++ >= keep)
                    break;
                const auto name = member.name.toString();
                copy.getDynamicObject()->setProperty (name.length() > keep ? juce::Identifier (name.substring (0, keep)) : member.name,
                                                      cutFor (member.value, keep));
            }
            return copy;
        }
        return value;
    }
} // namespace

juce::String toJsonLineStart (const juce::var& value, int maxChars)
{
    return toJsonLine (cutFor (value, juce::jmax (0, maxChars) + 1)).substring (0, juce::jmax (0, maxChars));
}

bool isJsonObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr && ! value.isArray();
}

bool hasId (const juce::var& message)
{
    const auto* o = message.getDynamicObject();
    return o != nullptr && o->hasProperty ("id");
}

juce::String errorReply (const juce::var& id, int code, const juce::String& text)
{
    return toJsonLine (errorObject (id, code, text));
}

juce::String errorReplyFor (const juce::var& message, int code, const juce::String& text)
{
    if (const auto* batch = message.getArray())
    {
        juce::Array<juce::var> replies;
        for (const auto& m : *batch)
            if (hasId (m))
                replies.add (errorObject (m["id"], code, text));
        if (batch->isEmpty())
            return errorReply ({}, code, text);
        return replies.isEmpty() ? juce::String() : toJsonLine (replies);
    }
    if (message.isObject() && ! hasId (message))
        return {};
    return errorReply (message.isObject() ? message["id"] : juce::var(), code, text);
}

juce::String decodeMessage (const void* data, size_t size)
{
    juce::MemoryBlock bytes (data, size);
    return OutsideText::decodeText (bytes);
}

juce::Result parse (const void* data, size_t size, juce::int64 maxBytes, juce::var& message, juce::String& errorText)
{
    // A message that is not UTF-8 is refused whole: read in another encoding, every
    // character past ASCII in it would change.
    juce::String text;
    if (const auto decoded = OutsideText::decodeUtf8 (data, size, text); decoded.failed())
    {
        errorText = errorReply ({}, parseErrorCode, "Parse error: " + decoded.getErrorMessage());
        return decoded;
    }

    const auto first = text.trimStart()[0];
    if (first == '{' || first == '[')
    {
        // The one strict reader: an agent's message is held to JSON as written (no member
        // named twice, no trailing comma, no raw control character, no integer wrapped round),
        // so that what it meant is never guessed at.
        if (const auto parsed = OutsideText::parseJson (text, OutsideText::JsonType::any, message, maxBytes); parsed.failed())
        {
            errorText = errorReply ({}, parseErrorCode, "Parse error: " + parsed.getErrorMessage());
            return parsed;
        }
        return juce::Result::ok();
    }
    // A lone value is valid JSON but no request.
    if (OutsideText::checkStrictJson (text).wasOk())
        errorText = errorReply ({}, invalidRequestCode, "Invalid Request: a message is a JSON object or a batch");
    else
        errorText = errorReply ({}, parseErrorCode, "Parse error: not JSON");
    return juce::Result::fail ("not a request");
}

Envelope readEnvelope (const juce::var& message, int invalidRequest)
{
    Envelope e;
    auto* o = message.getDynamicObject();
    if (o == nullptr || message.isArray())
    {
        e.refusal = errorObject ({}, invalidRequest, "Invalid Request: a message is a JSON object");
        return e;
    }

    const bool isRequest = o->hasProperty ("id");
    e.id = o->getProperty ("id");
    const auto& method = o->getProperty ("method");

    // An id goes back exactly as it came: a number with a point or an exponent, or past 64
    // bits (read as the nearest double), could not be written back as sent, so it is refused.
    if (isRequest && ! (e.id.isString() || e.id.isInt() || e.id.isInt64() || e.id.isVoid()))
    {
        e.id = juce::var();
        e.refusal = errorObject ({}, invalidRequest,
                                 "Invalid Request: id must be a string, a whole number of at most 64 bits written without a point, or null");
        return e;
    }
    if (o->getProperty ("jsonrpc").toString() != "2.0" || ! o->getProperty ("jsonrpc").isString())
    {
        e.refusal = errorObject (e.id, invalidRequest, "Invalid Request: jsonrpc must be \"2.0\"");
        return e;
    }
    if (! method.isString())
    {
        // An answer from the agent to a request of ours: the server sends none, so it is dropped.
        if (o->hasProperty ("result") || o->hasProperty ("error"))
        {
            e.kind = Envelope::Kind::answer;
            return e;
        }
        e.refusal = errorObject (e.id, invalidRequest, "Invalid Request: method must be a string");
        return e;
    }

    e.method = method.toString();
    e.params = o->getProperty ("params");
    e.kind = isRequest ? Envelope::Kind::request : Envelope::Kind::notification;
    return e;
}
} // namespace kavrodaw::mcp::jsonrpc
