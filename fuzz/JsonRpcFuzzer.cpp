// Feeds arbitrary bytes to the MCP server's JSON-RPC layer the ways an agent's
// messages reach it: as the body of an HTTP POST, and as WebSocket frames whose
// text payloads are the messages. Every message that reads is checked as the
// server checks it, and every answer the server would write must read back as
// JSON. Any crash, hang, sanitizer report, runaway allocation or answer that is
// not JSON is a finding.

#include "app/OutsideText.h"
#include "app/WebSocketFrame.h"
#include "mcp/JsonRpc.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
using namespace kavrodaw;

constexpr int invalidRequest = -32600;
constexpr juce::int64 maxMessageBytes = 4 * 1024 * 1024;

void mustBeJson (const juce::String& answer)
{
    if (answer.isEmpty())
        return;
    juce::var parsed;
    if (OutsideText::parseJson (answer, OutsideText::JsonType::any, parsed).failed())
        std::abort(); // the server would send an answer no agent can read
}

void handle (const void* data, std::size_t size)
{
    juce::var message;
    juce::String refusal;
    if (mcp::jsonrpc::parse (data, size, maxMessageBytes, message, refusal).failed())
    {
        mustBeJson (refusal);
        return;
    }

    juce::Array<juce::var> single;
    const auto* batch = message.getArray();
    if (batch == nullptr)
    {
        single.add (message);
        batch = &single;
    }
    for (const auto& one : *batch)
    {
        const auto envelope = mcp::jsonrpc::readEnvelope (one, invalidRequest);
        if (envelope.kind == mcp::jsonrpc::Envelope::Kind::invalid)
            mustBeJson (mcp::jsonrpc::toJsonLine (envelope.refusal));
        else if (envelope.kind == mcp::jsonrpc::Envelope::Kind::request)
            mustBeJson (mcp::jsonrpc::toJsonLine (mcp::jsonrpc::resultObject (envelope.id, juce::var (envelope.method))));
    }
    mustBeJson (mcp::jsonrpc::errorReplyFor (message, invalidRequest, "refused"));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The HTTP transport: the body is the message.
    handle (data, size);

    // The WebSocket transport: frames one after another, text payloads as messages.
    size_t offset = 0;
    while (offset < size)
    {
        const auto decoded = kavrodaw::decodeFrame (data + offset, size - offset);
        if (! decoded.ok || decoded.bytesUsed == 0)
            break;
        offset += decoded.bytesUsed;
        if (decoded.frame.opcode == kavrodaw::WebSocketFrame::text)
            handle (decoded.frame.payload.getData(), decoded.frame.payload.getSize());
    }
    return 0;
}
