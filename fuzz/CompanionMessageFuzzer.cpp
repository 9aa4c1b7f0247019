// Feeds arbitrary bytes to the companion event server's inbound path the way a
// companion's connection delivers them: the first bytes as an upgrade request,
// the rest as the WebSocket stream, cut into reads of varying sizes. Every message
// that comes out goes through the message-type reader and both input parsers.
// Any crash, hang, sanitizer report or runaway allocation is a finding, and so is
// a parser that holds more than its limit of bytes or goes on after a close.

#include "app/OutsideText.h"
#include "app/WebSocketFrame.h"
#include "spatial/ClientFrameParser.h"
#include "spatial/SpatialProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
using namespace kavrodaw;

constexpr size_t maxMessageBytes = 64 * 1024;

void readMessage (juce::MemoryBlock& bytes)
{
    const auto text = OutsideText::decodeText (bytes);
    const auto type = spatial::parseMessageType (text);
    spatial::MouseEvent mouse;
    if (spatial::parseMouseEvent (text, mouse) && mouse.action.isEmpty())
        std::abort(); // accepted without the one member that makes it usable
    spatial::GestureEvent gesture;
    if (spatial::parseGestureEvent (text, gesture) && gesture.gesture.isEmpty())
        std::abort();
    (void) type;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;

    // The first byte picks where the upgrade request ends (its high bits, in steps of 16 bytes)
    // and whether a pairing code is asked for (its low bit); the second how the rest is cut.
    const size_t headerBytes = juce::jmin ((size_t) (data[0] >> 1) * 16, size - 2);
    const size_t readSize = 1 + (size_t) (data[1] % 64);
    juce::MemoryBlock header (data + 2, headerBytes);
    const auto decision = spatial::evaluateUpgradeRequest (OutsideText::decodeText (header), (data[0] & 1) == 0 ? "" : "123456");
    if (decision.status == 101 && decision.key.isEmpty())
        std::abort();
    if (decision.status == 101)
        (void) kavrodaw::buildUpgradeResponse (decision.key);

    spatial::ClientFrameParser parser (maxMessageBytes);
    bool closed = false;
    for (size_t at = 2 + headerBytes; at < size; at += readSize)
    {
        parser.append (data + at, juce::jmin (readSize, size - at));
        for (auto step = parser.next(); step.kind != spatial::ClientFrameParser::Step::needMoreBytes; step = parser.next())
        {
            if (closed)
                std::abort(); // nothing may come after a close
            if (step.kind == spatial::ClientFrameParser::Step::close)
                closed = true;
            else if (step.kind == spatial::ClientFrameParser::Step::ping && step.payload.getSize() > 125)
                std::abort();
            else if (step.kind == spatial::ClientFrameParser::Step::message)
            {
                if (step.payload.getSize() > maxMessageBytes)
                    std::abort();
                readMessage (step.payload);
            }
        }
        // Held bytes are bounded by the message limit plus one read and a frame header.
        if (parser.getBytesHeld() > maxMessageBytes + readSize + 14 + 4096)
            std::abort();
    }
    return 0;
}
