#include <gtest/gtest.h>

#include "support/ScriptedHttpServer.h"

using namespace kavrodaw::test;

namespace
{
juce::String fetch (const juce::URL& url, int& status, juce::StringPairArray* headers = nullptr)
{
    auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                             .withConnectionTimeoutMs (5000)
                                             .withStatusCode (&status)
                                             .withResponseHeaders (headers));
    return stream != nullptr ? stream->readEntireStreamAsString() : juce::String();
}
/** The raw bytes of a response, read until the server closes. */
juce::String rawGet (int port, const juce::String& path)
{
    juce::StreamingSocket socket;
    if (! socket.connect ("127.0.0.1", port, 5000))
        return {};
    const auto request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    socket.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());

    juce::MemoryOutputStream out;
    char buffer[4096];
    while (socket.waitUntilReady (true, 5000) == 1)
    {
        const int n = socket.read (buffer, sizeof (buffer), false);
        if (n <= 0)
            break;
        out.write (buffer, (size_t) n);
    }
    return out.toString();
}
} // namespace

TEST (ScriptedHttpServer, DeliversLargeBodiesWholeAndRecordsRequests)
{
    ScriptedHttpServer server;
    const auto big = juce::String::repeatedString ("0123456789", 50000);
    server.addRoute ("GET", "/big", ScriptedResponse::text (200, big));

    int status = 0;
    const auto body = fetch (juce::URL (server.getBaseUrl() + "/big?x=1"), status);
    EXPECT_EQ (status, 200);
    EXPECT_EQ (body.length(), big.length());

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].path, "/big");
    EXPECT_EQ (requests[0].query, "x=1");
}

TEST (ScriptedHttpServer, QueuedResponsesRunInOrderAndTheLastRepeats)
{
    ScriptedHttpServer server;
    server.addRoute ("GET", "/q", ScriptedResponse::json (500, "{}"));
    server.addRoute ("GET", "/q", ScriptedResponse::json (200, "{\"ok\":true}"));

    const int expected[] = { 500, 200, 200 };
    for (int want : expected)
    {
        int status = 0;
        fetch (juce::URL (server.getBaseUrl() + "/q"), status);
        EXPECT_EQ (status, want);
    }

    int status = 0;
    fetch (juce::URL (server.getBaseUrl() + "/unknown"), status);
    EXPECT_EQ (status, 404);
}

TEST (ScriptedHttpServer, PostBodiesAreRecorded)
{
    ScriptedHttpServer server;
    server.addRoute ("POST", "/p", ScriptedResponse::json (201, "{}"));

    int status = 0;
    fetch (juce::URL (server.getBaseUrl() + "/p").withPOSTData ("{\"a\":1}"), status);
    EXPECT_EQ (status, 201);
    ASSERT_EQ (server.getRequestCount(), 1);
    EXPECT_EQ (server.getRequests()[0].getBodyAsString(), "{\"a\":1}");
}

TEST (ScriptedHttpServer, TruncatedAndEventStreamBodies)
{
    ScriptedHttpServer server;
    server.addRoute ("GET", "/cut", ScriptedResponse::truncated (200, "abcdefghij", 4));
    server.addRoute ("GET", "/sse", ScriptedResponse::sse ({ { "progress", "{\"p\":0.5}", 0 }, { "", "line1\nline2", 10 } }));

    const auto cut = rawGet (server.getPort(), "/cut");
    EXPECT_TRUE (cut.contains ("Content-Length: 10\r\n"));
    EXPECT_TRUE (cut.endsWith ("\r\n\r\nabcd"));

    const auto sse = rawGet (server.getPort(), "/sse");
    EXPECT_TRUE (sse.contains ("Content-Type: text/event-stream\r\n"));
    EXPECT_FALSE (sse.contains ("Content-Length"));
    EXPECT_TRUE (sse.endsWith ("\r\n\r\nevent: progress\ndata: {\"p\":0.5}\n\ndata: line1\ndata: line2\n\n"));
}
