#include "cloud/BackendFeature.h"
#include "cloud/BackendJob.h"
#include "cloud/BackendRequests.h"
#include "CloudTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrodaw::cloud
{
namespace
{
TEST (BackendFeatureWording, TableOfTexts)
{
    struct Row { int feature; const char* code; const char* message; const char* expected; };
    const Row rows[] = {
        { 7, "c", "m", "Stem separation failed (c): m" },
        { 7, "", "", "Stem separation failed." },
        { 2, "", "HTTP 500", "Text-to-speech failed: HTTP 500" },
        { 9, "", "", "Backend request failed." },
        { -1, "x", "", "Backend request failed (x)." },
        { 0, "rate_limited", "ignored", "Too many requests. Please wait a moment and try again." },
        { 9, "rate_limited", "", "Too many requests. Please wait a moment and try again." },
        { 7, "auth_expired", "m", "Sign in to use cloud stem separation." },
        { 1, "auth_missing", "", "Sign in to use the voice assistant." },
        { 9, "auth_invalid", "", "Sign in to use this feature." },
        { 4, "upstream_timeout", "", "Music generation timed out. Try a shorter duration or try again." },
        { 9, "upstream_timeout", "", "Request timed out." },
        { 6, "Rate_Limited", "", "MIDI arrangement failed (Rate_Limited)." },
    };
    for (const auto& row : rows)
        EXPECT_EQ (formatUserFacingError ((BackendFeature) row.feature, row.code, row.message), juce::String (row.expected))
            << row.feature << " " << row.code;
}

TEST (BackendRequestId, IsAnUpperCaseDashedRandomUuid)
{
    const auto a = makeRequestId(), b = makeRequestId();
    EXPECT_NE (a, b);
    const auto groups = juce::StringArray::fromTokens (a, "-", "");
    ASSERT_EQ (groups.size(), 5);
    const int lengths[] = { 8, 4, 4, 4, 12 };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (groups[i].length(), lengths[i]);
        EXPECT_TRUE (groups[i].containsOnly ("0123456789ABCDEF"));
    }
}

//==============================================================================
class BackendJobSequence : public test::BackendTest
{
protected:
    BackendJobSpec spec (const juce::String& path, BackendFeature feature = BackendFeature::StemSeparation)
    {
        BackendJobSpec s;
        s.clientName = "Backend Test";
        s.path = path;
        s.jsonBody = "{\"input\":1}";
        s.feature = feature;
        s.timeoutMs = 10000;
        return s;
    }

    SseJobAggregator<juce::String> aggregator()
    {
        SseJobAggregator<juce::String> events;
        events.parseOutput = [] (const juce::var& output) { return output["text"].toString(); };
        events.onProgress = [this] (const juce::String& stage) { stages.add (stage); };
        return events;
    }

    juce::StringArray stages;
};

TEST_F (BackendJobSequence, SuccessNeedsResultAndDoneAndSendsTheStandardHeaders)
{
    storeSession (3600000);
    server.addRoute ("POST", "/inference/runpod/stemsplit", test::ScriptedResponse::sse ({
        { "progress", "{\"stage\":\"queued\"}" }, { "progress", "not json" }, { "progress", "{\"stage\":\"\"}" },
        { "result", "{\"output\":{\"text\":\"stems\"}}" }, { "done", "{}" }, { "error", "{\"code\":\"late\"}" } }));

    auto events = aggregator();
    const auto outcome = runBackendJob (spec ("/inference/runpod/stemsplit"), events);

    EXPECT_TRUE (outcome.succeeded());
    EXPECT_EQ (events.result, "stems");
    EXPECT_EQ (stages, juce::StringArray ("queued"));
    EXPECT_FALSE (events.hasError()); // nothing after "done" is read

    const auto request = server.getRequests().at (0);
    EXPECT_EQ (request.headers["authorization"], "Bearer access-1");
    EXPECT_EQ (request.headers["x-request-id"], outcome.requestId);
    EXPECT_EQ (request.headers["accept"], "text/event-stream");
    EXPECT_EQ (request.headers["content-type"], "application/json");
    EXPECT_EQ (request.getBodyAsString(), "{\"input\":1}");
    EXPECT_TRUE (test::pumpUntil ([&] { return log.contains ("Backend Test done request_id=" + outcome.requestId); }));
}

TEST_F (BackendJobSequence, FailuresAreWordedPerFeature)
{
    storeSession (3600000);
    server.addRoute ("POST", "/expired", test::ScriptedResponse::json (401, "{\"code\":\"auth_expired\",\"message\":\"x\"}"));
    server.addRoute ("POST", "/broken", test::ScriptedResponse::text (500, "<html>oops</html>"));
    server.addRoute ("POST", "/error-event", test::ScriptedResponse::sse ({ { "progress", "{\"stage\":\"a\"}" },
                                                                            { "error", "{\"code\":\"c\",\"error\":\"m\"}" } }));
    server.addRoute ("POST", "/done-only", test::ScriptedResponse::sse ({ { "done", "{}" } }));
    server.addRoute ("POST", "/result-only", test::ScriptedResponse::sse ({ { "result", "{\"output\":{}}" } }));
    const std::string notUtf8 = "event: progress\ndata: {\"stage\":\"a\"}\n\n"
                                "event: result\ndata: {\"output\":{\"text\":\"Kick\xc3(Bad\"}}\n\n"
                                "event: done\ndata: {}\n\n";
    server.addRoute ("POST", "/not-utf8", test::ScriptedResponse::binary (200, juce::MemoryBlock (notUtf8.data(), notUtf8.size()),
                                                                        "text/event-stream"));

    struct Row { const char* path; BackendFeature feature; BackendJobOutcome::Status status; const char* code; const char* text; };
    const Row rows[] = {
        { "/expired", BackendFeature::StemSeparation, BackendJobOutcome::Status::httpError, "auth_expired", "Sign in to use cloud stem separation." },
        { "/broken", BackendFeature::TextToSpeech, BackendJobOutcome::Status::httpError, "", "Text-to-speech failed: HTTP 500" },
        { "/error-event", BackendFeature::StemSeparation, BackendJobOutcome::Status::jobError, "c", "Stem separation failed (c): m" },
        { "/done-only", BackendFeature::StemSeparation, BackendJobOutcome::Status::streamEnded, "stream_incomplete", "Stream ended unexpectedly" },
        { "/result-only", BackendFeature::StemSeparation, BackendJobOutcome::Status::streamEnded, "stream_incomplete", "Stream ended unexpectedly" },
        { "/not-utf8", BackendFeature::StemSeparation, BackendJobOutcome::Status::streamEnded, "stream_malformed",
          "The Kavro backend's job stream sent an event that is not UTF-8 text; the job was stopped there." },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.path);
        auto events = aggregator();
        const auto outcome = runBackendJob (spec (row.path, row.feature), events);
        EXPECT_EQ (outcome.status, row.status);
        EXPECT_EQ (outcome.errorCode, row.code);
        EXPECT_EQ (outcome.userMessage, row.text);
    }
    EXPECT_TRUE (test::pumpUntil ([&] { return log.contains ("Backend Test HTTP 500 request_id="); }));
    EXPECT_TRUE (test::pumpUntil ([&] { return log.contains ("body=<html>oops</html>"); }));
}

TEST_F (BackendJobSequence, NoRequestWithoutSignInAndUnreachableBackend)
{
    auto events = aggregator();
    const auto signedOut = runBackendJob (spec ("/x"), events);
    EXPECT_EQ (signedOut.status, BackendJobOutcome::Status::notSignedIn);
    EXPECT_EQ (signedOut.errorCode, "auth_missing");
    EXPECT_EQ (signedOut.userMessage, "Sign in to use cloud stem separation.");
    EXPECT_EQ (server.getRequestCount(), 0);

    storeSession (3600000);
    const auto deadPort = [] { juce::StreamingSocket s; s.createListener (0, "127.0.0.1"); return s.getBoundPort(); }();
    test::ScopedEnvironment deadBackend ("KAVRODAW_BACKEND_URL", ("http://127.0.0.1:" + juce::String (deadPort)).toRawUTF8());
    const auto unreachable = runBackendJob (spec ("/x"), events);
    EXPECT_EQ (unreachable.status, BackendJobOutcome::Status::unreachable);
    EXPECT_EQ (unreachable.errorCode, "backend_unavailable");
}

TEST_F (BackendJobSequence, CancelFromAnotherThreadEndsAQuietStreamAsCancelled)
{
    storeSession (3600000);
    test::ScriptedResponse quiet = test::ScriptedResponse::sse ({ { "progress", "{\"stage\":\"working\"}" } });
    quiet.chunks.push_back ({ "event: done\ndata: {}\n\n", 8000, {} });
    server.addRoute ("POST", "/quiet", quiet);

    BackendJobControl control;
    auto events = aggregator();
    events.onProgress = [&control] (const juce::String&) { control.cancel(); };

    const auto started = juce::Time::getMillisecondCounter();
    const auto outcome = runBackendJob (spec ("/quiet"), events, &control);
    EXPECT_EQ (outcome.status, BackendJobOutcome::Status::cancelled);
    EXPECT_EQ (outcome.errorCode, "cancelled");
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 4000u);
}
} // namespace
} // namespace kavrodaw::cloud
