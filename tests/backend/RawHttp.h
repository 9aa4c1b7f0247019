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
