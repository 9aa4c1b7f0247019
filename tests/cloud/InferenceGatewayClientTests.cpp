#include "cloud/InferenceGatewayClient.h"
#include "CloudTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrodaw::cloud
{
namespace
{
class InferenceGatewayTest : public ::testing::Test
{
protected:
    InferenceGatewayTest()
    {
        gateway.setBaseUrl (server.getBaseUrl());
        gateway.configure ("rp-secret-key-1234");
        gateway.setEndpointId ("stemsplit", "ep-1");
    }

    int statusPolls() const
    {
        int n = 0;
        for (const auto& r : server.getRequests())
            n += r.path.startsWith ("/v2/ep-1/status/") ? 1 : 0;
        return n;
    }

    test::LogCapture log;
    test::ScriptedHttpServer server;
    InferenceGatewayClient gateway;
};

TEST_F (InferenceGatewayTest, CompletesAtOnceWithTheKeyAsBearerAndTheInputWrapped)
{
    server.addRoute ("POST", "/v2/ep-1/runsync", test::ScriptedResponse::json (200, "{\"status\":\"COMPLETED\",\"output\":{\"stems\":4}}"));

    const auto result = gateway.invoke ("stemsplit", juce::JSON::parse ("{\"audio\":\"a\"}"), 60000);
    EXPECT_TRUE (result.success);
    EXPECT_EQ (result.error, "");
    EXPECT_EQ ((int) result.output["stems"], 4);

    const auto request = server.getRequests().at (0);
    EXPECT_EQ (request.headers["authorization"], "Bearer rp-secret-key-1234");
    EXPECT_EQ (request.headers["content-type"], "application/json");
    EXPECT_EQ (juce::JSON::parse (request.getBodyAsString())["input"]["audio"].toString(), "a");

    test::pumpFor (20);
    EXPECT_TRUE (test::pumpUntil ([&] { return log.contains ("InferenceGateway: configured with API key (18 chars)"); }));
    EXPECT_FALSE (log.contains ("rp-secret-key-1234"));
}

TEST_F (InferenceGatewayTest, FailureTexts)
{
    // A completed answer whose text holds a byte that no UTF-8 has: never read as another encoding.
    const auto notUtf8Reply = []
    {
        const std::string bytes = "{\"status\":\"COMPLETED\",\"output\":{\"name\":\"Kick\xc3(Bad\"}}";
        return juce::MemoryBlock (bytes.data(), bytes.size());
    };
    const juce::String errorObject = "{\"error\":\"bad input\",\"detail\":\"" + juce::String::repeatedString ("z", 400) + "\"}";
    struct Row { const char* what; juce::String service; std::optional<test::ScriptedResponse> runsync; juce::String expected; };
    const std::vector<Row> rows {
        { "unknown service", "missing", {}, "No endpoint ID configured for service: missing" },
        { "letter case counts", "StemSplit", {}, "No endpoint ID configured for service: StemSplit" },
        { "queued without id", "stemsplit", test::ScriptedResponse::json (200, "{\"status\":\"IN_PROGRESS\"}"),
          "RunPod returned queued status but no job ID" },
        { "job id that is a path", "stemsplit", test::ScriptedResponse::json (200, "{\"status\":\"IN_QUEUE\",\"id\":\"../../v2/other/cancel\"}"),
          "RunPod returned an invalid job ID" },
        { "job id too long", "stemsplit", test::ScriptedResponse::json (200, "{\"status\":\"IN_QUEUE\",\"id\":\"" + juce::String::repeatedString ("a", 129) + "\"}"),
          "RunPod returned an invalid job ID" },
        { "failed without error", "stemsplit", test::ScriptedResponse::json (200, "{\"status\":\"FAILED\"}"),
          "RunPod job failed: {\"status\":\"FAILED\"}" },
        { "failed with error", "stemsplit", test::ScriptedResponse::json (500, "{\"status\":\"FAILED\",\"error\":\"oom\"}"), "RunPod job failed: oom" },
        { "error object without status", "stemsplit", test::ScriptedResponse::json (401, errorObject),
          "RunPod unexpected status:  -- " + errorObject.substring (0, 300) },
        { "not JSON", "stemsplit", test::ScriptedResponse::text (502, "<html>bad gateway</html>"), "Invalid JSON response from RunPod" },
        { "too deep", "stemsplit", test::ScriptedResponse::json (200, juce::String::repeatedString ("[", 5000)), "Invalid JSON response from RunPod" },
        { "not UTF-8", "stemsplit", test::ScriptedResponse::binary (200, notUtf8Reply(), "application/json"),
          "Invalid response from RunPod: the reply is not readable text: the text is not UTF-8" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        test::ScriptedHttpServer backend;
        gateway.setBaseUrl (backend.getBaseUrl());
        if (row.runsync)
            backend.addRoute ("POST", "/v2/ep-1/runsync", *row.runsync);
        const auto result = gateway.invoke (row.service, juce::var(), 60000);
        EXPECT_FALSE (result.success);
        EXPECT_EQ (result.error, row.expected);
        EXPECT_TRUE (result.output.isVoid());
        if (! row.runsync)
        {
            EXPECT_EQ (result.elapsedMs, 0);
        }
        EXPECT_EQ (backend.getRequestCount(), row.runsync ? 1 : 0); // never a status poll
    }

    InferenceGatewayClient keyless;
    keyless.setEndpointId ("stemsplit", "ep-1");
    EXPECT_EQ (keyless.invoke ("stemsplit", {}, 1000).error, "API key not configured");

    const auto deadPort = [] { juce::StreamingSocket s; s.createListener (0, "127.0.0.1"); return s.getBoundPort(); }();
    gateway.setBaseUrl ("http://127.0.0.1:" + juce::String (deadPort));
    EXPECT_EQ (gateway.invoke ("stemsplit", {}, 2000).error,
               "Could not connect to RunPod endpoint: http://127.0.0.1:" + juce::String (deadPort) + "/v2/ep-1");
}

TEST_F (InferenceGatewayTest, PollsUntilDoneAndRetriesFailedConnections)
{
    test::ScopedPauseScale fast (0.001);
    server.addRoute ("POST", "/v2/ep-1/runsync", test::ScriptedResponse::json (200, "{\"status\":\"IN_QUEUE\",\"id\":\"job-1_a\"}"));
    server.addRoute ("GET", "/v2/ep-1/status/job-1_a", test::ScriptedResponse::json (200, "{\"status\":\"IN_PROGRESS\"}"));
    server.addRoute ("GET", "/v2/ep-1/status/job-1_a", [] { test::ScriptedResponse r; r.dropConnection = true; return r; }());
    server.addRoute ("GET", "/v2/ep-1/status/job-1_a", test::ScriptedResponse::text (200, "garbage"));
    server.addRoute ("GET", "/v2/ep-1/status/job-1_a", test::ScriptedResponse::json (200, "{\"status\":\"COMPLETED\",\"output\":[1,2]}"));

    const auto result = gateway.invoke ("stemsplit", {}, 60000);
    EXPECT_TRUE (result.success) << result.error;
    EXPECT_EQ (result.output.size(), 2);
    EXPECT_EQ (statusPolls(), 4);
    EXPECT_EQ (server.getRequests().back().headers["authorization"], "Bearer rp-secret-key-1234");
    EXPECT_TRUE (test::pumpUntil ([&] { return log.contains ("InferenceGateway: poll 1 -- connection failed, retrying"); }));
}

TEST_F (InferenceGatewayTest, PollsAllowedByTheTimeOut)
{
    test::ScopedPauseScale fast (0.0001);
    server.addRoute ("POST", "/v2/ep-1/runsync", test::ScriptedResponse::json (200, "{\"status\":\"IN_QUEUE\",\"id\":\"j\"}"));
    server.addRoute ("GET", "/v2/ep-1/status/j", test::ScriptedResponse::json (200, "{\"status\":\"IN_QUEUE\"}"));

    for (const auto& [timeoutMs, polls] : std::vector<std::pair<int, int>> { { 180000, 90 }, { 600000, 300 }, { 1200000, 300 }, { 3000, 1 }, { 1500, 1 } })
    {
        SCOPED_TRACE (timeoutMs);
        EXPECT_EQ (InferenceGatewayClient::maxPollsFor (timeoutMs), polls);
        const auto before = statusPolls();
        const auto result = gateway.invoke ("stemsplit", {}, timeoutMs);
        EXPECT_EQ (result.error, "RunPod job timed out after " + juce::String (timeoutMs) + "ms");
        EXPECT_EQ (statusPolls() - before, polls);
    }
}

TEST_F (InferenceGatewayTest, EndsOnServerVerdicts)
{
    test::ScopedPauseScale fast (0.001);
    for (const auto& [answer, expected] : std::vector<std::pair<juce::String, juce::String>> {
             { "{\"status\":\"FAILED\"}", "RunPod job failed: unknown" },
             { "{\"status\":\"FAILED\",\"error\":\"gpu lost\"}", "RunPod job failed: gpu lost" },
             { "{\"status\":\"CANCELLED\"}", "RunPod job was cancelled server-side" } })
    {
        test::ScriptedHttpServer backend;
        gateway.setBaseUrl (backend.getBaseUrl());
        backend.addRoute ("POST", "/v2/ep-1/runsync", test::ScriptedResponse::json (200, "{\"status\":\"IN_PROGRESS\",\"id\":\"j\"}"));
        backend.addRoute ("GET", "/v2/ep-1/status/j", test::ScriptedResponse::json (200, answer));
        EXPECT_EQ (gateway.invoke ("stemsplit", {}, 60000).error, expected);
    }
}

TEST_F (InferenceGatewayTest, RealPauseBeforeEachPoll)
{
    server.addRoute ("POST", "/v2/ep-1/runsync", test::ScriptedResponse::json (200, "{\"status\":\"IN_QUEUE\",\"id\":\"j\"}"));
    server.addRoute ("GET", "/v2/ep-1/status/j", test::ScriptedResponse::json (200, "{\"status\":\"COMPLETED\",\"output\":1}"));
    const auto result = gateway.invoke ("stemsplit", {}, 60000);
    EXPECT_TRUE (result.success);
    EXPECT_GE (result.elapsedMs, InferenceGatewayClient::pollPauseMs);
}

TEST_F (InferenceGatewayTest, CancelDuringAPauseOrAHeldPollEndsAtOnce)
{
    for (const bool duringPoll : { false, true })
    {
        SCOPED_TRACE (duringPoll ? "held poll" : "pause");
        gateway.reset(); // the same client makes a new call after a cancel
        test::ScopedPauseScale pauses (duringPoll ? 0.001 : 1.0);
        test::ScriptedHttpServer backend;
        gateway.setBaseUrl (backend.getBaseUrl());
        backend.addRoute ("POST", "/v2/ep-1/runsync", test::ScriptedResponse::json (200, "{\"status\":\"IN_QUEUE\",\"id\":\"j\"}"));
        auto held = test::ScriptedResponse::json (200, "{\"status\":\"COMPLETED\"}");
        held.delayBeforeHeadersMs = 8000;
        backend.addRoute ("GET", "/v2/ep-1/status/j", held);

        std::thread canceller ([&]
        {
            backend.waitForRequests (duringPoll ? 2 : 1);
            juce::Thread::sleep (100);
            gateway.cancel();
        });
        const auto started = juce::Time::getMillisecondCounter();
        const auto result = gateway.invoke ("stemsplit", {}, 600000);
        canceller.join();
        EXPECT_EQ (result.error, "Cancelled during polling");
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1800u);
    }
}

TEST_F (InferenceGatewayTest, ACancelBeforeTheCallStartsStillReachesIt)
{
    // A job's cancel may come while its worker is still handing it to the client.
    test::ScriptedHttpServer backend;
    gateway.setBaseUrl (backend.getBaseUrl());
    backend.addRoute ("POST", "/v2/ep-1/runsync", test::ScriptedResponse::json (200, "{\"status\":\"COMPLETED\",\"output\":{}}"));
    gateway.cancel();
    EXPECT_EQ (gateway.invoke ("stemsplit", {}, 10000).error, "Cancelled before request");
    EXPECT_EQ (gateway.invoke ("stemsplit", {}, 10000).error, "Cancelled before request") << "the cancel stays";
    EXPECT_EQ (backend.getRequestCount(), 0);

    gateway.reset();
    EXPECT_TRUE (gateway.invoke ("stemsplit", {}, 10000).success);
    EXPECT_EQ (backend.getRequestCount(), 1);
}

TEST_F (InferenceGatewayTest, ConfigurationAndBase)
{
    EXPECT_TRUE (gateway.isConfigured());
    EXPECT_EQ (gateway.getEndpointId ("stemsplit"), "ep-1");
    EXPECT_EQ (gateway.getEndpointId ("STEMSPLIT"), "");
    InferenceGatewayClient empty;
    EXPECT_FALSE (empty.isConfigured());
    empty.configure ("k");
    EXPECT_FALSE (empty.isConfigured());

    EXPECT_EQ (InferenceGatewayClient::buildExtraHeaders (""), "Content-Type: application/json\r\n");
    EXPECT_EQ (InferenceGatewayClient::buildExtraHeaders ("k"), "Content-Type: application/json\r\nAuthorization: Bearer k\r\n");

    empty.setBaseUrl ("http://runpod.example.test");
    EXPECT_EQ (empty.getBaseUrl(), InferenceGatewayClient::defaultBaseUrl);
    empty.setBaseUrl ("https://proxy.example.test/");
    EXPECT_EQ (empty.getBaseUrl(), "https://proxy.example.test");
}
} // namespace
} // namespace kavrodaw::cloud
