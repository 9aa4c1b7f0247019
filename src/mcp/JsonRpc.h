#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::mcp::jsonrpc
{
/** The JSON-RPC 2.0 layer of the MCP server, on its own: reading a message's text
    through the guarded JSON reader, checking one message's envelope and writing
    the answers. No state; any thread. */

/** {"jsonrpc": "2.0", "id": id, "error": {"code", "message"}}. */
juce::var errorObject (const juce::var& id, int code, const juce::String& text);
/** {"jsonrpc": "2.0", "id": id, "result": result}. */
juce::var resultObject (const juce::var& id, const juce::var& result);
/** One line of JSON. */
juce::String toJsonLine (const juce::var& value);
/** The first maxChars characters of the value's line of JSON, written from a copy cut to
    what can show in them: a megabyte string costs no more than a short one. */
juce::String toJsonLineStart (const juce::var& value, int maxChars);

/** A JSON object (juce counts arrays as objects too). */
bool isJsonObject (const juce::var& value);
/** An object with an "id" member (a request, as against a notification). */
bool hasId (const juce::var& message);

juce::String errorReply (const juce::var& id, int code, const juce::String& text);
/** An error answer for every request in the message (one for a single message, an
    array for a batch), or for id null when nothing can be read; empty when the
    message holds only notifications. */
juce::String errorReplyFor (const juce::var& message, int code, const juce::String& text);

/** A message's bytes as text: broken UTF-8 is read as the guarded reader reads a file's
    text, never handed to juce's string as it is (which reads past its end). */
juce::String decodeMessage (const void* data, size_t size);

/** Reads a message's bytes (an object or a batch) through the guarded JSON reader, at most
    maxBytes; on failure errorText holds the answer to send (a parse error for bytes that are
    not UTF-8 or not one JSON value, or an invalid request for a lone value). */
juce::Result parse (const void* data, size_t size, juce::int64 maxBytes, juce::var& message, juce::String& errorText);

/** What one message of a batch (or a lone message) is. */
struct Envelope
{
    enum class Kind
    {
        request,      // has an id and a method: answered
        notification, // a method and no id: not answered
        answer,       // a result or an error from the agent: dropped
        invalid       // refused: `refusal` is the error object to send
    };

    Kind kind = Kind::invalid;
    juce::var id;
    juce::String method;
    juce::var params;
    juce::var refusal;
};

/** Checks "jsonrpc", "id" and "method" as JSON-RPC 2.0 has them. An id goes back exactly as
    the agent wrote it: a string, null, or a whole number of at most 64 bits written without
    a point or an exponent; any other number is refused (with id null), since the number read
    would not be written back as it was sent. */
Envelope readEnvelope (const juce::var& message, int invalidRequestCode);
} // namespace kavrodaw::mcp::jsonrpc
