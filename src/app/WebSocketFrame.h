#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace kavrodaw
{
/** One decoded WebSocket frame (RFC 6455), the client's mask already removed. */
struct WebSocketFrame
{
    enum Opcode : int
    {
        continuation = 0x0,
        text = 0x1,
        binary = 0x2,
        close = 0x8,
        ping = 0x9,
        pong = 0xA
    };

    /** The low four bits of the first byte. */
    int opcode = 0;
    bool fin = false;
    bool masked = false;
    juce::MemoryBlock payload;

    /** The payload read as UTF-8. */
    juce::String textPayload() const;
};

/** What decodeFrame found at the start of the bytes. */
struct DecodeResult
{
    /** A whole frame was decoded into frame. */
    bool ok = false;
    /** The bytes end before the frame does (inside the header, the mask or the payload). */
    bool needsMoreBytes = false;
    /** Header, mask and payload of the decoded frame. */
    size_t bytesUsed = 0;
    /** The payload length the header declares, once the header is complete; lets a
        reader refuse an oversized message before its bytes arrive. */
    uint64_t declaredPayloadLength = 0;
    bool headerComplete = false;
    WebSocketFrame frame;
};

/** One unmasked final text frame (0x81) holding the text's UTF-8 bytes. */
juce::MemoryBlock encodeTextFrame (const juce::String& text);

/** One unmasked final binary frame (0x82). */
juce::MemoryBlock encodeBinaryFrame (const void* data, size_t length);

/** The text frame written into the caller's buffer without allocating: returns
    its size, or 0 (nothing written) for a null buffer or one that is too small. */
size_t encodeTextFrameRaw (const char* utf8, size_t length, void* out, size_t outCapacity);

/** The binary frame written into the caller's buffer; as encodeTextFrameRaw. */
size_t encodeBinaryFrameRaw (const void* payload, size_t payloadSize, void* out, size_t outCapacity);

/** The 4-byte close frame carrying the status. */
juce::MemoryBlock encodeCloseFrame (juce::uint16 status);

/** A pong (0x8A) echoing at most the first 125 bytes of the payload. */
juce::MemoryBlock encodePongFrame (const juce::MemoryBlock& payload);

/** A ping (0x89) carrying at most 125 bytes. */
juce::MemoryBlock encodePingFrame (const juce::MemoryBlock& payload);

/** Decodes one frame from the start of the bytes: 7-, 16- and 64-bit lengths,
    masked or not. Never reads past size. */
DecodeResult decodeFrame (const void* data, size_t size);

/** The trimmed value of the first line that starts, in any case, with
    "Sec-WebSocket-Key:"; empty when there is none. */
juce::String parseUpgradeRequest (const juce::String& request);

/** The RFC 6455 accept value of a client's key. */
juce::String computeAcceptKey (const juce::String& key);

/** The 101 answer to an upgrade request with the key's accept value. */
juce::String buildUpgradeResponse (const juce::String& key);
} // namespace kavrodaw
