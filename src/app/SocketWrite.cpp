#include "app/SocketWrite.h"

#include <cerrno>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace kavrodaw
{
bool writeAll (juce::StreamingSocket& socket, const void* data, size_t size)
{
    const int handle = socket.getRawSocketHandle();
    if (handle < 0)
        return false;
    auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto written = ::send (handle, bytes, size, MSG_NOSIGNAL);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false;
        bytes += written;
        size -= (size_t) written;
    }
    return true;
}

bool hasRoomToSend (juce::StreamingSocket& socket, size_t size)
{
    const int handle = socket.getRawSocketHandle();
    if (handle < 0)
        return true;
    int queued = 0, limit = 0;
    socklen_t length = sizeof (limit);
    if (::ioctl (handle, SIOCOUTQ, &queued) != 0 || ::getsockopt (handle, SOL_SOCKET, SO_SNDBUF, &limit, &length) != 0)
        return true;
    // The kernel reports twice the buffer asked for: the other half pays for its own bookkeeping.
    return (size_t) juce::jmax (0, queued) + size <= (size_t) juce::jmax (0, limit) / 2;
}

void shutdownBothWays (juce::StreamingSocket& socket)
{
    const int handle = socket.getRawSocketHandle();
    if (handle >= 0)
        ::shutdown (handle, SHUT_RDWR);
}
} // namespace kavrodaw
