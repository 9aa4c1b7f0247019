#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace kavrodaw
{
/** Writes every byte to a connected socket; false when the connection failed, the
    socket's send time-out ran out, or the socket has no handle. Never raises
    SIGPIPE: a peer that has gone, or a socket already shut down here, is an
    ordinary failure, whatever the process does with the signal. Any thread; the
    caller serialises writes to one socket.
*/
bool writeAll (juce::StreamingSocket& socket, const void* data, size_t size);

/** Whether the socket's send queue has room for size more bytes now, so that writing them
    would not wait for the peer to read. True when the queue cannot be asked (no handle, or
    the kernel does not say): the write then goes ahead and reports for itself. */
bool hasRoomToSend (juce::StreamingSocket& socket, size_t size);

/** Ends both directions of a connected socket without closing its handle, so that
    a read or write blocked on it returns at once while other threads may still
    hold the socket. The handle is closed when the socket is destroyed.
*/
void shutdownBothWays (juce::StreamingSocket& socket);
} // namespace kavrodaw
