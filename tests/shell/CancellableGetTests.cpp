#include "shell/CancellableGet.h"
#include "support/ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kavrodaw::test
{
namespace
{
juce::String readAll (CancellableGet& get)
{
    juce::MemoryBlock body;
    char buffer[256];
    for (int n; (n = get.read (buffer, (int) sizeof (buffer))) > 0;)
        body.append (buffer, (size_t) n);
    return body.toString();
}

ScriptedResponse redirectTo (const juce::String& location, int status = 302)
{
    auto response = ScriptedResponse::text (status, "moved");
    response.headers.set ("Location", location);
    return response;
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

TEST (CancellableGet, FollowsRedirectsHopByHopWithItsHeadersAndReadsTheBody)
{
    ScriptedHttpServer server;
    server.addRoute ("GET", "/latest", redirectTo ("files/kavro.zip?v=2"));
    server.addRoute ("GET", "/files/kavro.zip", redirectTo (server.getBaseUrl() + "/cdn/kavro.zip", 307));
    server.addRoute ("GET", "/cdn/kavro.zip", ScriptedResponse::text (200, "package bytes", "application/zip"));
    server.addRoute ("GET", "/elsewhere", redirectTo ("ftp://127.0.0.1/kavro.zip"));

    CancellableGet get;
    int status = 0;
    ASSERT_TRUE (get.open (juce::URL (server.getBaseUrl() + "/latest"), { 5000, 5, "X-Kavro-Version: 1.2.3\r\n" }, status));
    EXPECT_EQ (status, 200);
    EXPECT_EQ (get.getContentLength(), 13);
    EXPECT_EQ (readAll (get), "package bytes");

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[1].path, "/files/kavro.zip");
    EXPECT_EQ (requests[1].query, "v=2");
    for (const auto& r : requests)
        EXPECT_EQ (r.headers["x-kavro-version"], "1.2.3") << r.path;

    // Past the allowed hops, or to a scheme that is not followed, the redirect itself is the answer.
    get.close();
    ASSERT_TRUE (get.open (juce::URL (server.getBaseUrl() + "/latest"), { 5000, 1, {} }, status));
    EXPECT_EQ (status, 307);
    ASSERT_TRUE (get.open (juce::URL (server.getBaseUrl() + "/elsewhere"), { 5000, 5, {} }, status));
    EXPECT_EQ (status, 302);
    EXPECT_EQ (readAll (get), "moved");
}

TEST (CancellableGet, RedirectTargetsAreResolvedAndUnsafeOnesRefused)
{
    for (const auto& [from, location, expected] : std::initializer_list<std::tuple<const char*, const char*, const char*>> {
             { "http://h:8080/a/b.json", "c.json", "http://h:8080/a/c.json" },
             { "http://h/a/b?next=/x/y", "c", "http://h/a/c" },
             { "http://h", "c", "http://h/c" },
             { "http://h/a/b", "/root", "http://h/root" },
             { "https://h/a", "//cdn.example/pkg", "https://cdn.example/pkg" },
             { "http://h/a", "https://cdn.example/pkg", "https://cdn.example/pkg" },
             { "https://h/a", "http://cdn.example/pkg", "" },  // never down from https to http
             { "https://h/a", "HTTP://cdn.example/pkg", "" },
             { "http://h/a", "ftp://cdn.example/pkg", "" },
             { "http://h/a", "file:///etc/passwd", "" },
             { "http://h/a", "javascript:alert(1)", "" },
             { "http://h/a", "https://user:pw@cdn.example/", "" },
             { "http://h/a", "   ", "" },
             { "not a url", "/x", "" },
         })
    {
        EXPECT_EQ (CancellableGet::resolveRedirect (from, location), expected) << from << " + " << location;
    }
}

TEST (CancellableGet, ReadGivesWhatCameWithoutWaitingForAFullBuffer)
{
    ScriptedHttpServer server;
    auto gate = std::make_shared<juce::WaitableEvent>();
    ScriptedResponse response;
    response.chunks = { { "first part;", 0, nullptr }, { "second part", 0, gate } };
    server.addRoute ("GET", "/notes", response);

    CancellableGet get;
    int status = 0;
    ASSERT_TRUE (get.open (juce::URL (server.getBaseUrl() + "/notes"), {}, status));
    char buffer[4096];
    const int n = get.read (buffer, (int) sizeof (buffer)); // the rest is held back by the server
    EXPECT_EQ (juce::String::fromUTF8 (buffer, n), "first part;");
    gate->signal();
    EXPECT_EQ (readAll (get), "second part");
}

TEST (CancellableGet, CancelFromAnotherThreadEndsAConnectOrReadAndHoldsUntilReset)
{
    ScriptedHttpServer server;
    auto silent = ScriptedResponse::text (200, "late");
    silent.delayBeforeHeadersMs = 8000;
    server.addRoute ("GET", "/silent", silent);
    auto never = std::make_shared<juce::WaitableEvent>();
    ScriptedResponse stalled;
    stalled.chunks = { { "head;", 0, nullptr }, { "never", 0, never } };
    server.addRoute ("GET", "/stalled", stalled);
    server.addRoute ("GET", "/ok", ScriptedResponse::text (200, "fine"));

    CancellableGet get;
    int status = -1;

    // During the connect: the server would answer only after 8 s.
    auto start = std::chrono::steady_clock::now();
    std::thread canceller ([&] { std::this_thread::sleep_for (std::chrono::milliseconds (200)); get.cancel(); });
    EXPECT_FALSE (get.open (juce::URL (server.getBaseUrl() + "/silent"), { 30000, 5, {} }, status));
    canceller.join();
    EXPECT_LT (secondsSince (start), 6.0);
    EXPECT_EQ (status, 0);
    EXPECT_TRUE (get.isCancelled());

    // Refused until reset.
    EXPECT_FALSE (get.open (juce::URL (server.getBaseUrl() + "/ok"), {}, status));
    get.reset();
    ASSERT_TRUE (get.open (juce::URL (server.getBaseUrl() + "/ok"), {}, status));
    EXPECT_EQ (readAll (get), "fine");

    // During a read that waits for bytes that never come.
    ASSERT_TRUE (get.open (juce::URL (server.getBaseUrl() + "/stalled"), { 30000, 5, {} }, status));
    char buffer[64];
    EXPECT_EQ (get.read (buffer, (int) sizeof (buffer)), 5);
    start = std::chrono::steady_clock::now();
    std::thread readCanceller ([&] { std::this_thread::sleep_for (std::chrono::milliseconds (200)); get.cancel(); });
    EXPECT_EQ (get.read (buffer, (int) sizeof (buffer)), 0);
    readCanceller.join();
    EXPECT_LT (secondsSince (start), 6.0);
    EXPECT_EQ (get.read (buffer, (int) sizeof (buffer)), 0);
    never->signal();
}
} // namespace kavrodaw::test
