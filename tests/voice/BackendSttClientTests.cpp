#include "voice/BackendSttClient.h"

#include "cloud/CloudTestSupport.h"
#include "generation/GenerationTestSupport.h"
#include "voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace kavrodaw::voice
{
namespace
{
    using test::ScriptedResponse;
    using SttResult = BackendSttClient::Result;

    ScriptedResponse jobAnswer (const juce::String& output)
    {
        return ScriptedResponse::sse ({ { "progress", R"({"stage":"running"})" },
                                        { "result", "{\"output\": " + output + "}" },
                                        { "done", "{}" } });
    }

    class SttClientTest : public test::BackendTest
    {
    protected:
        SttClientTest() { storeSession (3600000); }

        /** Transcribes the samples and waits for the one result. */
        SttResult transcribe (const std::vector<float>& samples, int rate = 16000)
        {
            std::optional<SttResult> result;
            client.transcribe (samples.data(), (int) samples.size(), rate, [&result] (const SttResult& r) { result = r; });
            EXPECT_TRUE (test::pumpUntil ([&] { return result.has_value(); }));
            return result.value_or (SttResult {});
        }

        test::ReplyTable replies { server };
        BackendSttClient client;
    };
} // namespace

TEST (SttUpload, IsA16BitMonoWavWithSamplesClampedAndScaledTowardZero)
{
    const float samples[] = { 1.5f, 1.0f, -1.0f, -1.5f, 0.5f, 0.0f };
    const auto wav = BackendSttClient::encodeWav (samples, 6, 48000);
    ASSERT_EQ (wav.getSize(), 44u + 12u);
    const auto* b = static_cast<const char*> (wav.getData());
    EXPECT_EQ (juce::String (b, 4), "RIFF");
    EXPECT_EQ (test::read32 (wav, 4), 36u + 12u);
    EXPECT_EQ (juce::String (b + 8, 8), "WAVEfmt ");
    EXPECT_EQ (test::read32 (wav, 24), 48000u);
    EXPECT_EQ (test::read32 (wav, 28), 96000u);
    EXPECT_EQ (test::read32 (wav, 40), 12u);
    const std::int16_t expected[] = { 32767, 32767, -32767, -32767, 16383, 0 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ ((std::int16_t) ((std::uint8_t) b[44 + 2 * i] | ((std::uint8_t) b[45 + 2 * i] << 8)), expected[i]) << i;

    EXPECT_EQ (BackendSttClient::encodeWav (nullptr, 0, 16000).getSize(), 44u) << "no samples: still a whole WAV";
}

TEST (SttOutput, TranscriptsAreCleanedAndBadOutputsGiveTheirTexts)
{
    struct Case
    {
        juce::var output;
        bool success;
        juce::String text;
    };
    const auto huge = juce::String::repeatedString ("word word ", 100000); // 1 MB
    const Case cases[] = {
        { juce::var(), false, "Empty result from backend STT" },
        { juce::JSON::parse (R"({"error": "GPU lost", "text": "hi"})"), false, "GPU lost" },
        { juce::JSON::parse (R"({"text": "   \n "})"), false, "Backend STT returned no text" },
        { juce::JSON::parse (R"({"language": "en"})"), false, "Backend STT returned no text" },
        { juce::JSON::parse (R"({"text": " [BLANK_AUDIO] <|nospeech|> "})"), false, "Backend STT returned no text" },
        { juce::JSON::parse (R"({"text": "  Kavro  "})"), true, "Kavro" },
        { juce::JSON::parse (R"({"text": "mute\u0001 the\u0007 drums\nnow [music]"})"), true, "mute the drums now" },
    };
    for (const auto& c : cases)
    {
        const auto r = BackendSttClient::parseWorkerOutput (c.output);
        EXPECT_EQ (r.success, c.success) << c.text;
        EXPECT_EQ (c.success ? r.text : r.error, c.text);
        EXPECT_EQ (c.success ? r.error : r.text, juce::String());
    }

    auto* big = new juce::DynamicObject(); // owned by the var
    big->setProperty ("text", huge);
    const auto cut = BackendSttClient::parseWorkerOutput (juce::var (big));
    EXPECT_TRUE (cut.success);
    EXPECT_LE (cut.text.length(), BackendSttClient::maxTranscriptChars);
    EXPECT_GT (cut.text.length(), BackendSttClient::maxTranscriptChars - 10);
}

TEST_F (SttClientTest, SendsTheUtteranceAndGetsTheTranscriptOnTheMessageThread)
{
    server.addRoute ("POST", BackendSttClient::jobPath, jobAnswer (R"({"text": "  hey Kavro mute the drums "})"));
    const auto result = transcribe ({ 0.5f, -0.25f, 0.0f });
    EXPECT_TRUE (result.success) << result.error;
    EXPECT_EQ (result.text, "hey Kavro mute the drums");

    ASSERT_EQ (server.getRequestCount(), 1);
    const auto request = server.getRequests()[0];
    EXPECT_EQ (request.headers["authorization"], "Bearer access-1");
    EXPECT_EQ (request.headers["x-request-id"].length(), 36);
    const auto body = request.getBodyAsString();
    EXPECT_TRUE (body.startsWith ("{\"audio_b64\"")) << "audio first, then the language";
    const auto json = juce::JSON::parse (body);
    EXPECT_EQ (json["language"].toString(), "en");
    juce::MemoryOutputStream wav;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (wav, json["audio_b64"].toString()));
    EXPECT_EQ (wav.getDataSize(), 44u + 2u * 3u);
    EXPECT_EQ (test::read32 (wav.getMemoryBlock(), 24), 16000u);
}

TEST_F (SttClientTest, EveryWayTheJobFailsEndsWithItsTextAndNoTranscript)
{
    struct Case
    {
        const char* name;
        ScriptedResponse response;
        juce::String error;
    };
    const Case cases[] = {
        { "503 with an HTML page", ScriptedResponse::text (503, "<html><body>Service Unavailable</body></html>", "text/html"),
          "Speech recognition failed: HTTP 503" },
        { "401", ScriptedResponse::json (401, R"({"code": "auth_invalid", "message": "bad token"})"), "Sign in to use the voice assistant." },
        { "500 with a code", ScriptedResponse::json (500, R"({"code": "boom", "message": "It broke."})"), "Speech recognition failed (boom): It broke." },
        { "rate limited event", ScriptedResponse::sse ({ { "error", R"({"code": "rate_limited", "error": "slow down"})" } }),
          "Too many requests. Please wait a moment and try again." },
        { "result without done", ScriptedResponse::sse ({ { "result", R"({"output": {"text": "hi"}})" } }), "Stream ended unexpectedly" },
        { "done without result", ScriptedResponse::sse ({ { "done", "{}" } }), "Stream ended unexpectedly" },
        { "result that is not JSON", ScriptedResponse::sse ({ { "result", "{\"output\": {\"text\": " }, { "done", "{}" } }),
          "Empty result from backend STT" },
        { "stream cut short", ScriptedResponse::truncated (200, "event: progress\ndata: {}\n\nevent: result\ndata: {\"output\"", 40),
          "Stream ended unexpectedly" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        replies.set ("POST", BackendSttClient::jobPath, c.response);
        const auto result = transcribe ({ 0.1f });
        EXPECT_FALSE (result.success);
        EXPECT_EQ (result.text, juce::String());
        EXPECT_EQ (result.error, c.error);
        EXPECT_FALSE (result.error.contains ("<html")) << "a page is never shown";
    }

    AppSettings::setBackendAuth ({}, {}, 0);
    cloud::BackendAuthClient::getInstance().resetForTesting();
    const int sent = server.getRequestCount();
    EXPECT_EQ (transcribe ({ 0.1f }).error, "Sign in to use the voice assistant.");
    EXPECT_EQ (server.getRequestCount(), sent) << "nothing is sent without a sign-in";
}

TEST_F (SttClientTest, NoServiceOrAStalledStreamFailsWithinTheRequestsBound)
{
    {
        test::ScopedEnvironment nowhere ("KAVRODAW_BACKEND_URL", "http://127.0.0.1:1");
        EXPECT_EQ (transcribe ({ 0.1f }).error, "Could not reach backend speech recognition.");
    }

    auto gate = std::make_shared<juce::WaitableEvent>();
    ScriptedResponse stalled = ScriptedResponse::sse ({ { "progress", R"({"stage":"running"})" } });
    stalled.sendContentLength = false;
    stalled.chunks.push_back ({ "event: done\ndata: {}\n\n", 0, gate, {} });
    server.addRoute ("POST", BackendSttClient::jobPath, stalled);
    client.setRequestTimeoutMs (1500);
    EXPECT_EQ (transcribe ({ 0.1f }).error, "Stream ended unexpectedly");
    gate->signal();
}

TEST_F (SttClientTest, ACancelWhileConnectingEndsTheRequestAtOnce)
{
    ScriptedResponse slow = jobAnswer (R"({"text": "late"})");
    slow.delayBeforeHeadersMs = 20000;
    server.addRoute ("POST", BackendSttClient::jobPath, slow);

    std::optional<SttResult> result;
    const float sample = 0.1f;
    client.transcribe (&sample, 1, 16000, [&result] (const SttResult& r) { result = r; });
    ASSERT_TRUE (server.waitForRequests (1));
    const auto cancelledAt = juce::Time::getMillisecondCounterHiRes();
    client.cancel();
    ASSERT_TRUE (test::pumpUntil ([&] { return result.has_value(); }));
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - cancelledAt;
    EXPECT_EQ (result->error, "Cancelled.");
    EXPECT_LT (tookMs, 10000.0) << "the cancel cut the connect short of the server's 20 s";
    RecordProperty ("cancel_ms", juce::String (tookMs, 1).toStdString());
}

TEST_F (SttClientTest, ANewRequestCancelsTheRunningOneAndBothReportInOrder)
{
    auto gate = std::make_shared<juce::WaitableEvent>();
    ScriptedResponse held = ScriptedResponse::sse ({ { "progress", R"({"stage":"running"})" } });
    held.sendContentLength = false;
    held.chunks.push_back ({ "event: done\ndata: {}\n\n", 0, gate, {} });
    server.addRoute ("POST", BackendSttClient::jobPath, held);
    server.addRoute ("POST", BackendSttClient::jobPath, jobAnswer (R"({"text": "second"})"));

    std::vector<SttResult> results;
    const float sample = 0.1f;
    client.transcribe (&sample, 1, 16000, [&results] (const SttResult& r) { results.push_back (r); });
    ASSERT_TRUE (server.waitForRequests (1));
    client.transcribe (&sample, 1, 16000, [&results] (const SttResult& r) { results.push_back (r); });
    ASSERT_TRUE (test::pumpUntil ([&] { return results.size() == 2; }));
    EXPECT_EQ (results[0].error, "Cancelled.");
    EXPECT_EQ (results[1].text, "second");
    gate->signal();
}

TEST_F (SttClientTest, AClientDestroyedWhileItsRequestRunsCallsNothing)
{
    ScriptedResponse slow = jobAnswer (R"({"text": "late"})");
    slow.delayBeforeHeadersMs = 20000;
    server.addRoute ("POST", BackendSttClient::jobPath, slow);
    bool called = false;
    {
        BackendSttClient local;
        const float sample = 0.1f;
        local.transcribe (&sample, 1, 16000, [&called] (const SttResult&) { called = true; });
        ASSERT_TRUE (server.waitForRequests (1));
    }
    test::pumpFor (100);
    EXPECT_FALSE (called);
}
} // namespace kavrodaw::voice
