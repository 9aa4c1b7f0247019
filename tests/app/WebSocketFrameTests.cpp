#include "app/WebSocketFrame.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavrodaw
{
namespace
{
    juce::MemoryBlock maskedFrame (int opcode, const juce::MemoryBlock& payload, const juce::uint8 (&mask)[4])
    {
        std::vector<juce::uint8> bytes;
        bytes.push_back ((juce::uint8) (0x80 | opcode));
        const auto n = payload.getSize();
        if (n <= 125)
            bytes.push_back ((juce::uint8) (0x80 | n));
        else if (n <= 65535)
        {
            bytes.push_back (0x80 | 126);
            bytes.push_back ((juce::uint8) (n >> 8));
            bytes.push_back ((juce::uint8) n);
        }
        else
        {
            bytes.push_back (0x80 | 127);
            for (int i = 0; i < 8; ++i)
                bytes.push_back ((juce::uint8) ((juce::uint64) n >> (56 - 8 * i)));
        }
        bytes.insert (bytes.end(), mask, mask + 4);
        for (size_t i = 0; i < n; ++i)
            bytes.push_back ((juce::uint8) (static_cast<const juce::uint8*> (payload.getData())[i] ^ mask[i & 3]));
        return juce::MemoryBlock (bytes.data(), bytes.size());
    }

    juce::MemoryBlock patterned (size_t n)
    {
        juce::MemoryBlock block (n);
        for (size_t i = 0; i < n; ++i)
            static_cast<juce::uint8*> (block.getData())[i] = (juce::uint8) ('a' + (i % 26));
        return block;
    }
} // namespace

TEST (WebSocketFrame, LengthsTakeTheirShortestFormAndDecodeBack)
{
    struct Case
    {
        size_t length;
        size_t headerBytes;
        int lengthByte;
    };
    for (const auto& c : { Case { 0, 2, 0 }, Case { 125, 2, 125 }, Case { 126, 4, 126 }, Case { 65535, 4, 126 },
                           Case { 65536, 10, 127 } })
    {
        SCOPED_TRACE (c.length);
        const auto payload = patterned (c.length);
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (payload.getData()), (int) c.length);

        for (const auto& frame : { encodeTextFrame (text), encodeBinaryFrame (payload.getData(), payload.getSize()) })
        {
            ASSERT_EQ (frame.getSize(), c.headerBytes + c.length);
            EXPECT_EQ ((int) static_cast<const juce::uint8*> (frame.getData())[1], c.lengthByte);
            const auto decoded = decodeFrame (frame.getData(), frame.getSize());
            ASSERT_TRUE (decoded.ok);
            EXPECT_EQ (decoded.bytesUsed, frame.getSize());
            EXPECT_TRUE (decoded.frame.fin);
            EXPECT_FALSE (decoded.frame.masked);
            EXPECT_EQ (decoded.frame.payload, payload);
        }
        EXPECT_EQ (static_cast<const juce::uint8*> (encodeTextFrame (text).getData())[0], 0x81);
        EXPECT_EQ (static_cast<const juce::uint8*> (encodeBinaryFrame (payload.getData(), c.length).getData())[0], 0x82);
        EXPECT_EQ (decodeFrame (encodeTextFrame (text).getData(), c.headerBytes + c.length).frame.textPayload(), text);

        // A 65536-byte length is written in the 64-bit form even though it would fit in 32 bits.
        if (c.lengthByte == 127)
        {
            const auto frame = encodeTextFrame (text);
            const auto* h = static_cast<const juce::uint8*> (frame.getData());
            EXPECT_EQ (std::vector<int> (h + 2, h + 10), (std::vector<int> { 0, 0, 0, 0, 0, 1, 0, 0 }));
        }
    }
}

TEST (WebSocketFrame, RawEncodersWriteAtExactCapacityAndNothingWhenShort)
{
    for (size_t length : { (size_t) 5, (size_t) 300, (size_t) 70000 })
    {
        SCOPED_TRACE (length);
        const auto payload = patterned (length);
        const auto expected = encodeBinaryFrame (payload.getData(), length);
        const auto total = expected.getSize();

        std::vector<juce::uint8> out (total + 4, 0xEE);
        EXPECT_EQ (encodeBinaryFrameRaw (payload.getData(), length, out.data(), total), total);
        EXPECT_EQ (juce::MemoryBlock (out.data(), total), expected);
        EXPECT_EQ (out[total], 0xEE) << "wrote past the frame";

        std::fill (out.begin(), out.end(), 0xEE);
        EXPECT_EQ (encodeBinaryFrameRaw (payload.getData(), length, out.data(), total - 1), 0u);
        EXPECT_EQ (encodeTextFrameRaw (static_cast<const char*> (payload.getData()), length, out.data(), total - 1), 0u);
        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (auto b) { return b == 0xEE; })) << "a refused encode wrote";

        EXPECT_EQ (encodeTextFrameRaw (static_cast<const char*> (payload.getData()), length, out.data(), total), total);
        EXPECT_EQ (out[0], 0x81);
        EXPECT_EQ (encodeTextFrameRaw (static_cast<const char*> (payload.getData()), length, nullptr, total), 0u);
        EXPECT_EQ (encodeBinaryFrameRaw (payload.getData(), length, nullptr, 1 << 20), 0u);
    }
}

TEST (WebSocketFrame, MaskedFramesOfEveryLengthFormAreUnmasked)
{
    const juce::uint8 mask[4] = { 0x37, 0xFA, 0x21, 0x3D };
    for (size_t length : { (size_t) 0, (size_t) 5, (size_t) 126, (size_t) 65536 })
    {
        SCOPED_TRACE (length);
        const auto payload = patterned (length);
        const auto bytes = maskedFrame (WebSocketFrame::text, payload, mask);
        const auto decoded = decodeFrame (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (decoded.ok);
        EXPECT_TRUE (decoded.frame.masked);
        EXPECT_EQ (decoded.frame.opcode, WebSocketFrame::text);
        EXPECT_EQ (decoded.bytesUsed, bytes.getSize());
        EXPECT_EQ (decoded.frame.payload, payload);
    }
}

TEST (WebSocketFrame, EveryTruncationNeedsMoreBytesAndTrailingBytesAreLeft)
{
    const juce::uint8 mask[4] = { 1, 2, 3, 4 };
    for (size_t length : { (size_t) 3, (size_t) 200, (size_t) 65536 })
    {
        SCOPED_TRACE (length);
        auto bytes = maskedFrame (WebSocketFrame::binary, patterned (length), mask);
        for (size_t cut : { (size_t) 0, (size_t) 1, (size_t) 3, (size_t) 9, bytes.getSize() - 1 })
        {
            if (cut >= bytes.getSize())
                continue;
            const auto decoded = decodeFrame (bytes.getData(), cut);
            EXPECT_FALSE (decoded.ok) << cut;
            EXPECT_TRUE (decoded.needsMoreBytes) << cut;
            EXPECT_EQ (decoded.bytesUsed, 0u);
        }
        // A second frame behind the first stays for the next call.
        const auto whole = bytes.getSize();
        bytes.append (encodeCloseFrame (1000).getData(), 4);
        const auto first = decodeFrame (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (first.ok);
        EXPECT_EQ (first.bytesUsed, whole);
        const auto second = decodeFrame (static_cast<const char*> (bytes.getData()) + whole, 4);
        ASSERT_TRUE (second.ok);
        EXPECT_EQ (second.frame.opcode, WebSocketFrame::close);
    }
    // The declared length is known as soon as the header is, before the payload arrives.
    const auto big = encodeBinaryFrame (patterned (70000).getData(), 70000);
    const auto header = decodeFrame (big.getData(), 10);
    EXPECT_TRUE (header.needsMoreBytes);
    EXPECT_TRUE (header.headerComplete);
    EXPECT_EQ (header.declaredPayloadLength, 70000u);
}

TEST (WebSocketFrame, ControlFrames)
{
    const auto close = encodeCloseFrame (1009);
    EXPECT_EQ (close, juce::MemoryBlock ("\x88\x02\x03\xF1", 4));

    const auto pong = encodePongFrame (patterned (300));
    const auto decoded = decodeFrame (pong.getData(), pong.getSize());
    ASSERT_TRUE (decoded.ok);
    EXPECT_EQ (decoded.frame.opcode, WebSocketFrame::pong);
    EXPECT_EQ (decoded.frame.payload, patterned (125));
    EXPECT_EQ (decodeFrame (encodePongFrame (patterned (7)).getData(), 9).frame.payload, patterned (7));
    EXPECT_EQ (static_cast<const juce::uint8*> (encodePingFrame ({}).getData())[0], 0x89);
}

TEST (WebSocketFrame, UpgradeKeyAndAnswer)
{
    // The worked example of the WebSocket protocol's own document.
    EXPECT_EQ (computeAcceptKey ("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");

    const juce::String request = "GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\nsec-websocket-KEY:   dGhlIHNhbXBsZSBub25jZQ==  \r\n"
                                 "Sec-WebSocket-Key: second\r\n\r\n";
    EXPECT_EQ (parseUpgradeRequest (request), "dGhlIHNhbXBsZSBub25jZQ==");
    EXPECT_EQ (parseUpgradeRequest ("GET / HTTP/1.1\r\nHost: x\r\n\r\n"), "");

    EXPECT_EQ (buildUpgradeResponse ("dGhlIHNhbXBsZSBub25jZQ=="),
               "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}
} // namespace kavrodaw
