#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

namespace kavrodaw::test
{
/** A bare HTTP/1.1 client on POSIX sockets, so tests can send what no
    well-behaved client would: foreign Host headers, broken request lines,
    lengths larger than the body.
*/
struct RawReply
{
    int status = 0; // 0: no answer
    std::map<std::string, std::string> headers; // names lower-cased; Set-Cookie lines joined by "\n"
    std::string body;                           // chunked bodies decoded

    /** How the exchange went, for a failure to name what happened: the connect's errno (0 once
        connected), the bytes sent of the request and the send's errno when it stopped short, the
        bytes received, how the reading ended and how long the whole exchange took. */
    enum class Ending
    {
        notConnected,
        closed,   // the server closed the connection (or the answer was read whole)
        reset,    // a read failed: readErrno
        timedOut, // the client's own wait ran out
    };
    int connectErrno = 0;
    size_t bytesSent = 0;
    int sendErrno = 0;
    size_t bytesReceived = 0;
    Ending ending = Ending::notConnected;
    int readErrno = 0;
    juce::uint32 elapsedMs = 0;

    /** "status 503, 180 bytes in 312 ms, closed by the server; body: {...}" and the like. */
    std::string describe() const;

    juce::var json() const { return juce::JSON::parse (juce::String::fromUTF8 (body.data(), (int) body.size())); }
    std::string header (const std::string& name) const;
    /** The value of a cookie that the reply sets. */
    std::string setCookie (const std::string& name) const;
};

/** Connects to 127.0.0.1:port; -1 on failure. */
int connectLoopback (int port);

/** Sends the bytes, then reads the answer until the connection closes or timeoutMs passes. */
RawReply exchange (int port, const std::string& requestBytes, int timeoutMs = 10000);

/** A request with "Host: 127.0.0.1:port" and "Connection: close" added unless given. */
RawReply request (int port, const std::string& method, const std::string& path,
                  std::vector<std::pair<std::string, std::string>> headers = {}, const std::string& body = {},
                  int timeoutMs = 10000);

/** Parses a whole HTTP answer as read from the socket. */
RawReply parseReply (const std::string& bytes);
} // namespace kavrodaw::test
