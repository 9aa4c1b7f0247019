#include "app/SocketWrite.h"

#include <cerrno>
#include <sys/socket.h>

namespace kavrodaw::net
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

void shutdownBothWays (juce::StreamingSocket& socket)
{
    const int handle = socket.getRawSocketHandle();
    if (handle >= 0)
        ::shutdown (handle, SHUT_RDWR);
}
} // namespace kavrodaw::net
