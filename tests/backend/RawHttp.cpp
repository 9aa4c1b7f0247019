#include "backend/RawHttp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrodaw::test
{
namespace
{
    std::string lower (std::string s)
    {
        for (auto& c : s)
            c = (char) std::tolower ((unsigned char) c);
        return s;
    }

    bool hasHeader (const std::vector<std::pair<std::string, std::string>>& headers, const std::string& name)
    {
        for (const auto& h : headers)
            if (lower (h.first) == lower (name))
                return true;
        return false;
    }
} // namespace

std::string RawReply::header (const std::string& name) const
{
    const auto it = headers.find (lower (name));
    return it != headers.end() ? it->second : std::string();
}

std::string RawReply::setCookie (const std::string& name) const
{
    const auto all = header ("set-cookie");
    size_t start = 0;
    while (start < all.size())
    {
        auto end = all.find ('\n', start);
        if (end == std::string::npos)
            end = all.size();
        const auto line = all.substr (start, end - start);
        if (line.rfind (name + "=", 0) == 0)
            return line.substr (name.size() + 1, line.find (';') - name.size() - 1);
        start = end + 1;
    }
    return {};
}

std::string RawReply::describe() const
{
    std::string text = "status " + std::to_string (status);
    if (ending == Ending::notConnected)
        return text + ", no connection (connect: " + std::strerror (connectErrno) + ") after " + std::to_string (elapsedMs) + " ms";
    text += ", " + std::to_string (bytesReceived) + " bytes in " + std::to_string (elapsedMs) + " ms, ";
    switch (ending)
    {
        case Ending::closed:
            text += "closed by the server";
            break;
        case Ending::reset:
            text += std::string ("read failed: ") + std::strerror (readErrno);
            break;
        case Ending::timedOut:
            text += "the client's wait ran out";
            break;
        case Ending::notConnected:
            break;
    }
    if (sendErrno != 0)
        text += "; sent " + std::to_string (bytesSent) + " bytes of the request, then: " + std::strerror (sendErrno);
    if (status != 0 && ! body.empty())
        text += "; body: " + body.substr (0, 160);
    return text;
}

namespace
{
    int connectLoopback (int port, int& error)
    {
        error = 0;
        const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
        {
            error = errno;
            return -1;
        }
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        if (::connect (fd, (sockaddr*) &address, sizeof (address)) != 0)
        {
            error = errno;
            ::close (fd);
            return -1;
        }
        return fd;
    }
} // namespace

int connectLoopback (int port)
{
    int error = 0;
    return connectLoopback (port, error);
}

RawReply parseReply (const std::string& bytes)
{
    RawReply reply;
    const auto headerEnd = bytes.find ("\r\n\r\n");
    if (headerEnd == std::string::npos)
        return reply;
    const auto head = bytes.substr (0, headerEnd);
    const auto firstSpace = head.find (' ');
    if (firstSpace == std::string::npos)
        return reply;
    reply.status = std::atoi (head.c_str() + firstSpace + 1);
    size_t start = head.find ("\r\n");
    while (start != std::string::npos && start < head.size())
    {
        start += 2;
        auto end = head.find ("\r\n", start);
        const auto line = head.substr (start, end == std::string::npos ? std::string::npos : end - start);
        const auto colon = line.find (':');
        if (colon != std::string::npos)
        {
            auto name = lower (line.substr (0, colon));
            auto value = line.substr (colon + 1);
            while (! value.empty() && value.front() == ' ')
                value.erase (0, 1);
            auto& slot = reply.headers[name];
            slot = slot.empty() ? value : slot + "\n" + value;
        }
        start = end;
    }
    auto body = bytes.substr (headerEnd + 4);
    if (lower (reply.header ("transfer-encoding")).find ("chunked") != std::string::npos)
    {
        std::string decoded;
        size_t pos = 0;
        for (;;)
        {
            const auto lineEnd = body.find ("\r\n", pos);
            if (lineEnd == std::string::npos)
                break;
            const auto size = std::strtoul (body.substr (pos, lineEnd - pos).c_str(), nullptr, 16);
            if (size == 0 || lineEnd + 2 + size > body.size())
            {
                if (size != 0)
                    decoded += body.substr (lineEnd + 2);
                break;
            }
            decoded += body.substr (lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
        }
        body = decoded;
    }
    reply.body = body;
    return reply;
}

RawReply exchange (int port, const std::string& requestBytes, int timeoutMs)
{
    const auto started = juce::Time::getMillisecondCounter();
    int connectError = 0;
    const int fd = connectLoopback (port, connectError);
    if (fd < 0)
    {
        RawReply failed;
        failed.connectErrno = connectError;
        failed.elapsedMs = juce::Time::getMillisecondCounter() - started;
        return failed;
    }
    size_t sent = 0;
    int sendError = 0;
    while (sent < requestBytes.size())
    {
        const auto n = ::send (fd, requestBytes.data() + sent, requestBytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
        {
            sendError = n < 0 ? errno : 0;
            break;
        }
        sent += (size_t) n;
    }
    std::string received;
    auto ending = RawReply::Ending::timedOut;
    int readError = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    char buffer[65536];
    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline)
            break;
        pollfd p { fd, POLLIN, 0 };
        const int ready = ::poll (&p, 1, (int) (deadline - now));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
        {
            ending = RawReply::Ending::reset;
            readError = errno;
            break;
        }
        if (ready == 0)
            break;
        const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ending = n == 0 ? RawReply::Ending::closed : RawReply::Ending::reset;
            readError = n < 0 ? errno : 0;
            break;
        }
        received.append (buffer, (size_t) n);
    }
    ::close (fd);
    auto reply = parseReply (received);
    reply.bytesSent = sent;
    reply.sendErrno = sendError;
    reply.bytesReceived = received.size();
    reply.ending = ending;
    reply.readErrno = readError;
    reply.elapsedMs = juce::Time::getMillisecondCounter() - started;
    return reply;
}

RawReply request (int port, const std::string& method, const std::string& path,
                  std::vector<std::pair<std::string, std::string>> headers, const std::string& body, int timeoutMs)
{
    std::string text = method + " " + path + " HTTP/1.1\r\n";
    if (! hasHeader (headers, "host"))
        headers.insert (headers.begin(), { "Host", "127.0.0.1:" + std::to_string (port) });
    if (! hasHeader (headers, "connection"))
        headers.push_back ({ "Connection", "close" });
    if (! body.empty() || method == "POST")
        if (! hasHeader (headers, "content-length"))
            headers.push_back ({ "Content-Length", std::to_string (body.size()) });
    for (const auto& [name, value] : headers)
        text += name + ": " + value + "\r\n";
    text += "\r\n" + body;
    return exchange (port, text, timeoutMs);
}
} // namespace kavrodaw::test
