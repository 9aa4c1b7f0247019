#include "backend/HoldingUpstream.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace kavrodaw::test
{
bool waitWithoutMessageLoop (const std::function<bool()>& condition, int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= until)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

HoldingUpstream::HoldingUpstream()
{
    listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (listener < 0 || ::bind (listener, (sockaddr*) &address, sizeof (address)) != 0 || ::listen (listener, 64) != 0)
        return;
    socklen_t length = sizeof (address);
    ::getsockname (listener, (sockaddr*) &address, &length);
    port = ntohs (address.sin_port);
    acceptor = std::thread ([this] { acceptLoop(); });
}

HoldingUpstream::~HoldingUpstream()
{
    stopping = true;
    if (acceptor.joinable())
        acceptor.join();
    std::vector<std::thread> toJoin;
    {
        std::lock_guard<std::mutex> guard (lock);
        toJoin.swap (holders);
    }
    for (auto& t : toJoin)
        t.join();
    if (listener >= 0)
        ::close (listener);
}

void HoldingUpstream::acceptLoop()
{
    while (! stopping)
    {
        pollfd p { listener, POLLIN, 0 };
        if (::poll (&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++alive;
        std::lock_guard<std::mutex> guard (lock);
        holders.emplace_back ([this, fd] { hold (fd); });
    }
}

void HoldingUpstream::hold (int fd)
{
    // Reads the request (head and a body of its Content-Length), then waits for the caller to leave.
    std::string bytes;
    bool counted = false;
    char buffer[65536];
    while (! stopping)
    {
        pollfd p { fd, POLLIN, 0 };
        if (::poll (&p, 1, 50) <= 0)
            continue;
        const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
        if (n <= 0)
            break;
        if (counted)
            continue;
        bytes.append (buffer, (size_t) n);
        const auto headEnd = bytes.find ("\r\n\r\n");
        if (headEnd == std::string::npos)
            continue;
        size_t length = 0;
        const auto head = juce::String (bytes.substr (0, headEnd)).toLowerCase();
        if (const auto at = head.indexOf ("content-length:"); at >= 0)
            length = (size_t) head.substring (at + 15).getLargeIntValue();
        if (bytes.size() >= headEnd + 4 + length)
        {
            counted = true;
            ++received;
        }
    }
    ::close (fd);
    --alive;
}
} // namespace kavrodaw::test
