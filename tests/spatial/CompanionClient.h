#pragma once

#include "app/WebSocketFrame.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

namespace kavrodaw::test
{
/** A small companion over a real socket to 127.0.0.1: sends raw bytes or masked frames,
    reads the server's answer and its frames with generous bounded waits. */
class CompanionClient
{
public:
    static constexpr const char* sampleKey = "dGhlIHNhbXBsZSBub25jZQ==";

    bool connect (int port)
    {
        socket = std::make_unique<juce::StreamingSocket>();
        return socket->connect ("127.0.0.1", port, 5000);
    }

    static juce::String upgradeRequest (const juce::String& target = "/", const juce::String& extraHeaders = {})
    {
        return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: " + juce::String (sampleKey) + "\r\nSec-WebSocket-Version: 13\r\n" + extraHeaders + "\r\n";
    }

    bool sendRaw (const void* data, size_t size)
    {
        return socket->write (data, (int) size) == (int) size;
    }

    bool sendText (const juce::String& text) { return sendRaw (text.toRawUTF8(), text.getNumBytesAsUTF8()); }

    /** One masked client frame. */
    static juce::MemoryBlock maskedFrame (int opcode, const void* payload, size_t size, bool fin = true)
    {
        juce::MemoryBlock out;
        const juce::uint8 first = (juce::uint8) ((fin ? 0x80 : 0) | opcode);
        out.append (&first, 1);
        if (size <= 125)
        {
            const juce::uint8 b = (juce::uint8) (0x80 | size);
            out.append (&b, 1);
        }
        else if (size <= 65535)
        {
            const juce::uint8 b[] = { 0x80 | 126, (juce::uint8) (size >> 8), (juce::uint8) size };
            out.append (b, sizeof (b));
        }
        else
        {
            juce::uint8 b[9] = { 0x80 | 127 };
            for (int i = 0; i < 8; ++i)
                b[1 + i] = (juce::uint8) ((juce::uint64) size >> (56 - 8 * i));
            out.append (b, sizeof (b));
        }
        const juce::uint8 mask[4] = { 0x12, 0x34, 0x56, 0x78 };
        out.append (mask, 4);
        const auto start = out.getSize();
        out.append (payload, size);
        auto* bytes = static_cast<juce::uint8*> (out.getData());
        for (size_t i = 0; i < size; ++i)
            bytes[start + i] ^= mask[i & 3];
        return out;
    }

    static juce::MemoryBlock maskedText (const juce::String& text, bool fin = true, int opcode = 1)
    {
        return maskedFrame (opcode, text.toRawUTF8(), text.getNumBytesAsUTF8(), fin);
    }

    bool sendFrame (const juce::MemoryBlock& frame) { return sendRaw (frame.getData(), frame.getSize()); }

    /** Reads until the answer's header has ended; the header text, or empty when the connection ended first. */
    juce::String readAnswer (int timeoutMs = 30000)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            const auto text = juce::String::fromUTF8 (static_cast<const char*> (received.getData()), (int) received.getSize());
            const int end = text.indexOf ("\r\n\r\n");
            if (end >= 0)
            {
                const auto headerBytes = (size_t) text.substring (0, end + 4).getNumBytesAsUTF8();
                received.removeSection (0, headerBytes);
                return text.substring (0, end + 4);
            }
            if (! readSome (100))
                return {};
        }
        return {};
    }

    bool upgrade (int port, const juce::String& target = "/")
    {
        return connect (port) && sendText (upgradeRequest (target)) && readAnswer().startsWith ("HTTP/1.1 101");
    }

    /** The next whole server frame, or nothing when the connection ended or the wait ran out. */
    std::optional<kavrodaw::WebSocketFrame> readFrame (int timeoutMs = 30000)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        for (;;)
        {
            const auto decoded = kavrodaw::decodeFrame (received.getData(), received.getSize());
            if (decoded.ok)
            {
                received.removeSection (0, decoded.bytesUsed);
                return decoded.frame;
            }
            if (juce::Time::getMillisecondCounterHiRes() > deadline || ! readSome (100))
                return std::nullopt;
        }
    }

    /** The next text frame, skipping binary ones. */
    std::optional<juce::String> readText (int timeoutMs = 30000)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            auto frame = readFrame ((int) (deadline - juce::Time::getMillisecondCounterHiRes()));
            if (! frame)
                return std::nullopt;
            if (frame->opcode == kavrodaw::WebSocketFrame::text)
                return frame->textPayload();
        }
        return std::nullopt;
    }

    /** True once the server has ended the connection (read returns 0 or fails) within the wait. */
    bool waitForServerClose (int timeoutMs = 30000)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (juce::Time::getMillisecondCounterHiRes() < deadline)
            if (! readSome (100))
                return true;
        return false;
    }

    void close()
    {
        if (socket != nullptr)
            socket->close();
    }

    juce::StreamingSocket& getSocket() { return *socket; }
    juce::MemoryBlock received;

private:
    /** False when the connection has ended. */
    bool readSome (int waitMs)
    {
        const int ready = socket->waitUntilReady (true, waitMs);
        if (ready < 0)
            return false;
        if (ready == 0)
            return true;
        char chunk[65536];
        const int n = socket->read (chunk, (int) sizeof (chunk), false);
        if (n <= 0)
            return false;
        received.append (chunk, (size_t) n);
        return true;
    }

    std::unique_ptr<juce::StreamingSocket> socket;
};
} // namespace kavrodaw::test
