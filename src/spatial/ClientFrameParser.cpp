#include "spatial/ClientFrameParser.h"

#include "app/WebSocketFrame.h"

#include <cstring>

namespace kavrodaw::spatial
{
namespace
{
    /** The value of a header line, and whether the line is there at all. */
    bool findHeader (const juce::StringArray& lines, const char* name, juce::String& value)
    {
        const auto prefix = juce::String (name) + ":";
        for (int i = 1; i < lines.size(); ++i)
            if (lines[i].startsWithIgnoreCase (prefix))
            {
                value = lines[i].fromFirstOccurrenceOf (":", false, false).trim();
                return true;
            }
        return false;
    }

    /** The "pair" parameter of a request target's query; empty when there is none. */
    juce::String pairingParameter (const juce::String& target)
    {
        const auto query = target.fromFirstOccurrenceOf ("?", false, false);
        for (const auto& part : juce::StringArray::fromTokens (query, "&", ""))
            if (part.startsWith ("pair="))
                return juce::URL::removeEscapeChars (part.substring (5));
        return {};
    }

    /** Compares without stopping at the first difference, so the time taken tells nothing of the code. */
    bool sameCode (const juce::String& given, const juce::String& expected)
    {
        const auto* a = given.toRawUTF8();
        const auto* b = expected.toRawUTF8();
        const auto lengthA = std::strlen (a), lengthB = std::strlen (b);
        unsigned difference = lengthA == lengthB ? 0u : 1u;
        for (size_t i = 0; i < lengthB; ++i)
            difference |= (unsigned) (juce::uint8) (i < lengthA ? a[i] : 0) ^ (unsigned) (juce::uint8) b[i];
        return difference == 0;
    }
} // namespace

UpgradeDecision evaluateUpgradeRequest (const juce::String& request, const juce::String& pairingCode)
{
    UpgradeDecision decision;
    const auto lines = juce::StringArray::fromLines (request);
    const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", "");
    if (requestLine.size() != 3 || requestLine[0] != "GET" || ! requestLine[2].startsWith ("HTTP/1."))
        return decision;

    juce::String origin;
    if (findHeader (lines, "Origin", origin))
    {
        decision.status = 403;
        return decision;
    }

    const auto key = kavrodaw::parseUpgradeRequest (request);
    if (key.isEmpty())
        return decision;

    if (pairingCode.isNotEmpty() && ! sameCode (pairingParameter (requestLine[1]), pairingCode))
    {
        decision.status = 403;
        return decision;
    }

    decision.status = 101;
    decision.key = key;
    return decision;
}

ClientFrameParser::ClientFrameParser (size_t maxBytes) : maxMessageBytes (maxBytes) {}

void ClientFrameParser::append (const void* data, size_t size)
{
    if (! closed && data != nullptr && size > 0)
        pending.append (data, size);
}

ClientFrameParser::Step ClientFrameParser::closeWith (juce::uint16 status)
{
    closed = true;
    pending.reset();
    message.reset();
    Step step;
    step.kind = Step::close;
    step.closeStatus = status;
    return step;
}

ClientFrameParser::Step ClientFrameParser::next()
{
    for (;;)
    {
        if (closed)
            return {};

        const auto decoded = kavrodaw::decodeFrame (pending.getData(), pending.getSize());
        const auto held = inMessage ? (juce::uint64) message.getSize() : 0;
        // Refused as soon as the header announces too much, before the bytes arrive.
        if (decoded.headerComplete && decoded.declaredPayloadLength + held > (juce::uint64) maxMessageBytes)
            return closeWith (closeTooBig);
        if (! decoded.ok)
            return {};
        pending.removeSection (0, decoded.bytesUsed);

        const auto& frame = decoded.frame;
        if (! frame.masked)
            return closeWith (closeProtocolError);

        switch (frame.opcode)
        {
            case kavrodaw::WebSocketFrame::text:
            case kavrodaw::WebSocketFrame::continuation:
            {
                const bool starts = frame.opcode == kavrodaw::WebSocketFrame::text;
                if (starts == inMessage)
                    return closeWith (closeProtocolError);
                if (starts)
                    message.reset();
                message.append (frame.payload.getData(), frame.payload.getSize());
                inMessage = ! frame.fin;
                if (frame.fin)
                {
                    Step step;
                    step.kind = Step::message;
                    step.payload.swapWith (message);
                    return step;
                }
                break;
            }
            case kavrodaw::WebSocketFrame::binary:
                return closeWith (closeUnsupportedData);
            case kavrodaw::WebSocketFrame::close:
                return closeWith (closeNormal);
            case kavrodaw::WebSocketFrame::ping:
            {
                // A control frame carries at most 125 bytes and is never fragmented.
                if (frame.payload.getSize() > 125 || ! frame.fin)
                    return closeWith (closeProtocolError);
                Step step;
                step.kind = Step::ping;
                step.payload = frame.payload;
                return step;
            }
            case kavrodaw::WebSocketFrame::pong:
                break;
            default:
                return closeWith (closeProtocolError);
        }
    }
}
} // namespace kavrodaw::spatial
