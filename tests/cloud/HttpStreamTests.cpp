#include "cloud/HttpStream.h"
#include "support/ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrodaw::cloud
{
namespace
{
HttpStream::Options postOptions (const juce::String& body, juce::StringArray headers = {})
{
    HttpStream::Options options;
    options.method = "POST";
    options.headers = std::move (headers);
    options.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    options.connectTimeoutMs = 5000;
    return options;
}

/** Runs work on another thread after a pause and measures how long `blocking` took. */
template <typename Blocking, typename Interrupt>
juce::uint32 timeWithInterrupt (Blocking&& blocking, Interrupt&& interrupt, int afterMs)
{
    std::thread other ([&] { juce::Thread::sleep (afterMs); interrupt(); });
    const auto started = juce::Time::getMillisecondCounter();
    blocking();
    const auto took = juce::Time::getMillisecondCounter() - started;
    other.join();
    return took;
}

TEST (HttpStream, SendsMethodHeadersAndBodyAndReadsTheReply)
{
    test::ScriptedHttpServer server;
    server.addRoute ("POST", "/echo", test::ScriptedResponse::json (201, "{\"ok\":true}"));

    HttpStream stream (server.getBaseUrl() + "/echo", postOptions ("{\"a\":1}", { "X-One: 1", "", "  ", "X-Two: 2" }));
    ASSERT_TRUE (stream.connect());
    EXPECT_EQ (stream.getStatusCode(), 201);
    EXPECT_EQ (stream.getResponseHeader ("content-type"), "application/json");
    EXPECT_EQ (stream.getTotalLength(), 11);

    juce::MemoryBlock body;
    EXPECT_TRUE (stream.readRemaining (body, 1024));
    EXPECT_EQ (body.toString(), "{\"ok\":true}");
    EXPECT_TRUE (stream.isExhausted());

    const auto request = server.getRequests().at (0);
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.getBodyAsString(), "{\"a\":1}");
    EXPECT_EQ (request.headers["x-one"], "1");
    EXPECT_EQ (request.headers["x-two"], "2");
    EXPECT_FALSE (request.headers.containsKey ("expect"));
}

TEST (HttpStream, ReadGivesWhatCameWithoutWaitingForAFullBuffer)
{
    test::ScriptedHttpServer server;
    auto gate = std::make_shared<juce::WaitableEvent>();
    test::ScriptedResponse response;
    response.sendContentLength = false;
    response.chunks = { { "first", 0, {} }, { "second", 0, gate } };
    server.addRoute ("GET", "/slow", response);

    HttpStream stream (server.getBaseUrl() + "/slow", {});
    ASSERT_TRUE (stream.connect());

    char buffer[65536];
    const int n = stream.read (buffer, (int) sizeof (buffer));
    ASSERT_EQ (n, 5);
    EXPECT_EQ (juce::String (buffer, 5), "first");
    gate->signal();

    juce::MemoryBlock rest;
    EXPECT_TRUE (stream.readRemaining (rest, 1024));
    EXPECT_EQ (rest.toString(), "second");
}

TEST (HttpStream, RedirectsAreNotFollowed)
{
    test::ScriptedHttpServer server;
    auto redirect = test::ScriptedResponse::text (302, "moved");
    redirect.headers.set ("Location", server.getBaseUrl() + "/elsewhere");
    server.addRoute ("GET", "/here", redirect);
    server.addRoute ("GET", "/elsewhere", test::ScriptedResponse::text (200, "secret"));

    const auto result = fetch (server.getBaseUrl() + "/here", {}, 1024);
    EXPECT_EQ (result.status, 302);
    EXPECT_EQ (result.getBodyText(), "moved");
    EXPECT_EQ (server.getRequestCount(), 1);
}

TEST (HttpStream, FailuresReportNoResponse)
{
    test::ScriptedHttpServer server;
    server.addRoute ("GET", "/drop", [] { test::ScriptedResponse r; r.dropConnection = true; return r; }());
    const auto deadPort = [] { juce::StreamingSocket s; s.createListener (0, "127.0.0.1"); return s.getBoundPort(); }();

    for (const auto& url : { server.getBaseUrl() + "/drop",
                             "http://127.0.0.1:" + juce::String (deadPort) + "/",
                             juce::String ("ftp://127.0.0.1/file") })
    {
        SCOPED_TRACE (url);
        HttpStream stream (url, {});
        EXPECT_FALSE (stream.connect());
        EXPECT_EQ (stream.getStatusCode(), 0);
        EXPECT_TRUE (stream.isExhausted());
        char byte;
        EXPECT_EQ (stream.read (&byte, 1), 0);
    }
}

TEST (HttpStream, CancelFromAnotherThreadEndsConnectAndReadAtOnce)
{
    test::ScriptedHttpServer server;
    auto silentHead = test::ScriptedResponse::text (200, "late");
    silentHead.delayBeforeHeadersMs = 8000;
    server.addRoute ("GET", "/silent-head", silentHead);

    test::ScriptedResponse silentBody;
    silentBody.sendContentLength = false;
    silentBody.chunks = { { "a", 0, {} }, { "b", 8000, {} } };
    server.addRoute ("GET", "/silent-body", silentBody);

    {
        HttpStream stream (server.getBaseUrl() + "/silent-head", {});
        bool connected = true;
        const auto took = timeWithInterrupt ([&] { connected = stream.connect(); }, [&] { stream.cancel(); }, 150);
        EXPECT_FALSE (connected);
        EXPECT_TRUE (stream.wasCancelled());
        EXPECT_LT (took, 3000u);
    }
    {
        RequestCanceller canceller;
        auto options = HttpStream::Options {};
        options.canceller = &canceller;
        HttpStream stream (server.getBaseUrl() + "/silent-body", options);
        ASSERT_TRUE (stream.connect());
        char buffer[16];
        ASSERT_EQ (stream.read (buffer, 16), 1);
        int got = -1;
        const auto took = timeWithInterrupt ([&] { got = stream.read (buffer, 16); }, [&] { canceller.cancel(); }, 150);
        EXPECT_EQ (got, 0);
        EXPECT_LT (took, 3000u);
        EXPECT_FALSE (stream.finishedCleanly());

        // A canceller stays cancelled: the next request never starts.
        HttpStream next (server.getBaseUrl() + "/silent-body", options);
        EXPECT_FALSE (next.connect());
    }
}

TEST (HttpStream, SilencePastTheIdleLimitEndsTheBody)
{
    test::ScriptedHttpServer server;
    test::ScriptedResponse response;
    response.sendContentLength = false;
    response.chunks = { { "a", 0, {} }, { "b", 8000, {} } };
    server.addRoute ("GET", "/idle", response);

    HttpStream::Options options;
    options.idleTimeoutMs = 300;
    HttpStream stream (server.getBaseUrl() + "/idle", options);
    ASSERT_TRUE (stream.connect());

    juce::MemoryBlock body;
    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (stream.readRemaining (body, 1024));
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 4000u);
    EXPECT_EQ (body.toString(), "a");
}

TEST (HttpStream, BodiesPastTheLimitAreCutAndSaidToBe)
{
    test::ScriptedHttpServer server;
    server.addRoute ("GET", "/big", test::ScriptedResponse::text (200, juce::String::repeatedString ("x", 5000)));
    server.addRoute ("GET", "/cut", test::ScriptedResponse::truncated (200, "0123456789", 4));

    const auto big = fetch (server.getBaseUrl() + "/big", {}, 1000);
    EXPECT_TRUE (big.tooLarge);
    EXPECT_FALSE (big.complete);
    EXPECT_EQ (big.body.getSize(), 1000u);

    const auto cut = fetch (server.getBaseUrl() + "/cut", {}, 1000);
    EXPECT_FALSE (cut.tooLarge);
    EXPECT_FALSE (cut.complete);
    EXPECT_EQ (cut.getBodyText(), "0123");
}
} // namespace
} // namespace kavrodaw::cloud
