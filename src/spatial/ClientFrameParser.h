#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace kavrodaw::spatial
{
/** What a companion's upgrade request earns: 101 with the key, or the refusal's status. */
struct UpgradeDecision
{
    int status = 400;
    juce::String key;
};

/** Judges the header of an upgrade request (up to and including its empty line): a GET
    with an HTTP/1.x version and a "Sec-WebSocket-Key" is upgraded (101); a request
    carrying an Origin header (a web page) is refused 403, and so is one without the
    right "pair" query parameter when a pairing code is set; anything else is 400.
*/
UpgradeDecision evaluateUpgradeRequest (const juce::String& request, const juce::String& pairingCode);

/** Reads a companion's WebSocket byte stream into whole client messages.

    Bytes are appended as they arrive; next() returns the next step. Client frames must
    be masked; text frames and their continuations are reassembled up to
    maxMessageBytes (announcing more closes with 1009, before the bytes arrive); pings
    of at most 125 bytes are answered; pongs are ignored; binary frames close with
    1003; a close frame is answered with 1000; anything else closes with 1002.
    After a close step the parser reads nothing more.
*/
class ClientFrameParser final
{
public:
    struct Step
    {
        enum Kind
        {
            needMoreBytes,
            message,
            ping,
            close
        };

        Kind kind = needMoreBytes;
        /** The message's UTF-8 bytes, or the ping's payload. */
        juce::MemoryBlock payload;
        /** The status of the close frame to send (close steps only). */
        juce::uint16 closeStatus = 0;
    };

    static constexpr juce::uint16 closeNormal = 1000;
    static constexpr juce::uint16 closeProtocolError = 1002;
    static constexpr juce::uint16 closeUnsupportedData = 1003;
    static constexpr juce::uint16 closeTooBig = 1009;

    explicit ClientFrameParser (size_t maxMessageBytes);

    void append (const void* data, size_t size);
    Step next();
    /** Bytes held for frames not yet complete. */
    size_t getBytesHeld() const noexcept { return pending.getSize() + message.getSize(); }

private:
    Step closeWith (juce::uint16 status);

    const size_t maxMessageBytes;
    juce::MemoryBlock pending;
    juce::MemoryBlock message;
    bool inMessage = false;
    bool closed = false;
};
} // namespace kavrodaw::spatial
