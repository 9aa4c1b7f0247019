#include "app/WebSocketFrame.h"

#include "app/OutsideText.h"

#include <openssl/evp.h>

#include <cstring>

namespace kavrodaw
{
namespace
{
    size_t headerSize (size_t length) noexcept
    {
        return length <= 125 ? 2 : (length <= 65535 ? 4 : 10);
    }

    size_t writeFrame (juce::uint8 firstByte, const void* payload, size_t length, void* out, size_t capacity) noexcept
    {
        const auto header = headerSize (length);
        if (out == nullptr || capacity < header || capacity - header < length)
            return 0;
        auto* bytes = static_cast<juce::uint8*> (out);
        bytes[0] = firstByte;
        if (length <= 125)
        {
            bytes[1] = (juce::uint8) length;
        }
        else if (length <= 65535)
        {
            bytes[1] = 126;
            bytes[2] = (juce::uint8) (length >> 8);
            bytes[3] = (juce::uint8) length;
        }
        else
        {
            bytes[1] = 127;
            for (int i = 0; i < 8; ++i)
                bytes[2 + i] = (juce::uint8) ((juce::uint64) length >> (56 - 8 * i));
        }
        if (length > 0)
            std::memcpy (bytes + header, payload, length);
        return header + length;
    }

    juce::MemoryBlock makeFrame (juce::uint8 firstByte, const void* payload, size_t length)
    {
        juce::MemoryBlock block (headerSize (length) + length);
        writeFrame (firstByte, payload, length, block.getData(), block.getSize());
        return block;
    }
} // namespace

juce::String WebSocketFrame::textPayload() const
{
    // Outside bytes: broken UTF-8 must not reach juce's string as it is.
    auto bytes = payload;
    return OutsideText::decodeText (bytes);
}

juce::MemoryBlock encodeTextFrame (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    return makeFrame (0x81, utf8, std::strlen (utf8));
}

juce::MemoryBlock encodeBinaryFrame (const void* data, size_t length)
{
    return makeFrame (0x82, data, length);
}

size_t encodeTextFrameRaw (const char* utf8, size_t length, void* out, size_t outCapacity)
{
    return writeFrame (0x81, utf8, length, out, outCapacity);
}

size_t encodeBinaryFrameRaw (const void* payload, size_t payloadSize, void* out, size_t outCapacity)
{
    return writeFrame (0x82, payload, payloadSize, out, outCapacity);
}

juce::MemoryBlock encodeCloseFrame (juce::uint16 status)
{
    const juce::uint8 bytes[] = { 0x88, 0x02, (juce::uint8) (status >> 8), (juce::uint8) status };
    return juce::MemoryBlock (bytes, sizeof (bytes));
}

juce::MemoryBlock encodePongFrame (const juce::MemoryBlock& payload)
{
    return makeFrame (0x8A, payload.getData(), std::min<size_t> (payload.getSize(), 125));
}

juce::MemoryBlock encodePingFrame (const juce::MemoryBlock& payload)
{
    return makeFrame (0x89, payload.getData(), std::min<size_t> (payload.getSize(), 125));
}

DecodeResult decodeFrame (const void* data, size_t size)
{
    DecodeResult result;
    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (bytes == nullptr || size < 2)
    {
        result.needsMoreBytes = true;
        return result;
    }

    const bool masked = (bytes[1] & 0x80) != 0;
    const int lengthCode = bytes[1] & 0x7F;
    size_t pos = 2;
    uint64_t length = (uint64_t) lengthCode;
    if (lengthCode == 126 || lengthCode == 127)
    {
        const size_t lengthBytes = lengthCode == 126 ? 2 : 8;
        if (size < pos + lengthBytes)
        {
            result.needsMoreBytes = true;
            return result;
        }
        length = 0;
        for (size_t i = 0; i < lengthBytes; ++i)
            length = (length << 8) | bytes[pos + i];
        pos += lengthBytes;
    }
    result.headerComplete = true;
    result.declaredPayloadLength = length;

    juce::uint8 mask[4] = {};
    if (masked)
    {
        if (size < pos + 4)
        {
            result.needsMoreBytes = true;
            return result;
        }
        std::memcpy (mask, bytes + pos, 4);
        pos += 4;
    }

    if ((uint64_t) (size - pos) < length)
    {
        result.needsMoreBytes = true;
        return result;
    }

    auto& frame = result.frame;
    frame.opcode = bytes[0] & 0x0F;
    frame.fin = (bytes[0] & 0x80) != 0;
    frame.masked = masked;
    frame.payload.setSize ((size_t) length, false);
    auto* payload = static_cast<juce::uint8*> (frame.payload.getData());
    if (length > 0)
    {
        std::memcpy (payload, bytes + pos, (size_t) length);
        if (masked)
            for (size_t i = 0; i < (size_t) length; ++i)
                payload[i] ^= mask[i & 3];
    }
    result.ok = true;
    result.bytesUsed = pos + (size_t) length;
    return result;
}

juce::String parseUpgradeRequest (const juce::String& request)
{
    const auto lines = juce::StringArray::fromLines (request);
    for (const auto& line : lines)
        if (line.startsWithIgnoreCase ("Sec-WebSocket-Key:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim();
    return {};
}

juce::String computeAcceptKey (const juce::String& key)
{
    const auto text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    const auto* utf8 = text.toRawUTF8();
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int digestLength = 0;
    if (EVP_Digest (utf8, std::strlen (utf8), digest, &digestLength, EVP_sha1(), nullptr) != 1)
        return {};
    return juce::Base64::toBase64 (digest, digestLength);
}

juce::String buildUpgradeResponse (const juce::String& key)
{
    return "HTTP/1.1 101 Switching Protocols\r\n"
           "Upgrade: websocket\r\n"
           "Connection: Upgrade\r\n"
           "Sec-WebSocket-Accept: "
           + computeAcceptKey (key) + "\r\n\r\n";
}
} // namespace kavrodaw
