#include "GenerationTestSupport.h"
#include "cloud/CloudTestSupport.h"
#include "generation/GeminiApiClient.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrodaw::generation
{
namespace
{
    using test::ScriptedResponse;

    const juce::String clipPath = "/v1beta/models/lyria-3-clip-preview";

    /** A Google host on 127.0.0.1 that the client is pointed at, with a private settings folder. */
    struct GoogleHost
    {
        GoogleHost() : baseUrl ("KAVRO_GEMINI_BASE_URL", server.getBaseUrl().toRawUTF8())
        {
            replies.set ("GET", clipPath, ScriptedResponse::json (200, R"({"name": "models/lyria-3-clip-preview"})"));
        }

        std::unique_ptr<GeminiApiClient> connectedClient (GeminiApiMode mode = GeminiApiMode::LyriaClip)
        {
            auto client = std::make_unique<GeminiApiClient> ("  goog-key ", mode, LyriaOutputFormat::Mp3);
            EXPECT_TRUE (client->connect());
            return client;
        }

        test::TempAppData appData;
        test::ScriptedHttpServer server;
        test::ReplyTable replies { server };
        test::ScopedEnvironment baseUrl;
    };

    juce::String audioReply (const juce::String& mime, const juce::String& data)
    {
        return R"({"candidates":[{"content":{"parts":[{"inlineData":{"mimeType":")" + mime + R"(","data":")" + data + R"("}}]}}]})";
    }
} // namespace

TEST (GeminiApiClient, RepliesTable)
{
    GoogleHost google;
    const auto folder = google.appData.getRoot().getChildFile ("samples");
    struct Case
    {
        const char* label;
        ScriptedResponse reply;
        juce::String error;
    };
    const Case cases[] = {
        { "API error", ScriptedResponse::json (400, R"({"error": {"code": 400, "message": "API key not valid."}})"), "API key not valid." },
        { "not JSON", ScriptedResponse::text (200, "<html/>"), "Invalid JSON from Google API" },
        { "an array", ScriptedResponse::json (200, "[]"), "Invalid JSON from Google API" },
        { "cut short", ScriptedResponse::truncated (200, audioReply ("audio/wav", test::makeWavBase64 (0.2)), 30), "Invalid JSON from Google API" },
        { "empty body", ScriptedResponse::text (503, ""), "Empty response from Google API (HTTP 503)" },
        { "safety", ScriptedResponse::json (200, R"({"promptFeedback": {"blockReason": " safety "}})"),
          "Google blocked this prompt (safety). Remove violence, hate, sexual, or other disallowed themes. Describe abstract instrumental music instead." },
        { "prohibited", ScriptedResponse::json (200, R"({"promptFeedback": {"block_reason": "PROHIBITED_CONTENT"}})"),
          "Google blocked this prompt (content policy). Music models reject requests that name real artists, songs, or recognizable "
          "lyrics. Try an original description: genre, tempo, instruments, and mood -- no band or track names." },
        { "unspecified", ScriptedResponse::json (200, R"({"promptFeedback": {"blockReason": "BLOCK_REASON_UNSPECIFIED"}})"),
          "Google blocked this prompt. Try a shorter, purely instrumental description." },
        { "other reason", ScriptedResponse::json (200, R"({"promptFeedback": {"blockReason": "OTHER"}})"),
          "Google blocked this prompt (OTHER). Simplify to genre, instruments, tempo, and mood." },
        { "finish message alone", ScriptedResponse::json (200, R"({"candidates": [{"finishMessage": "  Recitation detected  "}]})"),
          "Recitation detected" },
        { "finish message beside content", ScriptedResponse::json (200, R"({"candidates": [{"finishMessage": "x", "finishReason": "STOP",
              "content": {"parts": [{"text": "la la"}]}}]})"),
          "Lyria returned no audio. [c0] finishReason=STOP. [c0] parts=1. [p0] text len=5.  Text: la la" },
        { "no candidates", ScriptedResponse::json (200, "{}"), "Lyria returned no audio. No candidates array." },
        { "empty candidates", ScriptedResponse::json (200, R"({"promptFeedback": {}, "candidates": []})"), "Lyria returned no audio. candidates empty." },
        { "candidate without content", ScriptedResponse::json (200, R"({"candidates": [{"finishReason": "OTHER"}]})"),
          "Lyria returned no audio. [c0] finishReason=OTHER. [c0] no content. " },
        { "undecodable data", ScriptedResponse::json (200, audioReply ("audio/wav", "@@@@")),
          "Lyria returned no audio. [c0] parts=1. [p0] inlineData mime=audio/wav data=yes. " },
        { "audio no reader opens", ScriptedResponse::json (200, audioReply ("audio/ogg", juce::Base64::toBase64 ("not really ogg"))),
          "Lyria returned audio Kavro cannot read (audio/ogg)." },
    };

    auto client = google.connectedClient();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        google.replies.set ("POST", clipPath + ":generateContent", c.reply);
        GenerationRequest request;
        request.requestId = "job7";
        request.prompt = "calm piano";
        request.outputDirectory = folder;
        const auto result = client->generate (request);
        EXPECT_FALSE (result.success);
        EXPECT_EQ (result.errorMessage, c.error);
        EXPECT_EQ (result.requestId, "job7");
        EXPECT_EQ (result.originalPrompt, "calm piano");
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0) << "nothing is left on disk";
    }
}

TEST (GeminiApiClient, TheFirstDecodableAudioPartIsWrittenAndMeasured)
{
    GoogleHost google;
    auto wav = test::makeWavBase64 (0.25, 48000.0, 2);
    wav = wav.substring (0, 10) + "\\r\\n  " + wav.substring (10); // breaks and blanks are dropped before decoding
    google.replies.set ("POST", clipPath + ":generateContent",
                            ScriptedResponse::json (200, R"({"candidates":[{"content":{"parts":[{"text":"Verse one"},
                                {"inline_data":{"mime_type":"audio/wav","data":"%%%"}},
                                {"inlineData":{"mimeType":"audio/wav","data":")" + wav + R"("}}]}}]})"));
    auto client = google.connectedClient();

    GenerationRequest request;
    request.requestId = "job8";
    request.outputDirectory = google.appData.getRoot().getChildFile ("samples");
    const auto result = client->generate (request);
    ASSERT_TRUE (result.success) << result.errorMessage;
    EXPECT_EQ (result.audioFile.getFileName(), "job8_lyria.wav");
    EXPECT_EQ (result.sampleRate, 48000.0);
    EXPECT_EQ (result.numChannels, 2);
    EXPECT_NEAR (result.lengthInSeconds, 0.25, 0.001);
    EXPECT_EQ (result.originalPrompt, "");

    const auto sent = google.server.getRequests().back();
    EXPECT_EQ (sent.headers["x-goog-api-key"], "goog-key");
    const auto body = juce::JSON::parse (sent.getBodyAsString());
    EXPECT_EQ (body["contents"][0]["parts"][0]["text"].toString(), "30 seconds of instrumental lo-fi hip hop, no vocals.");
    EXPECT_FALSE (body["generationConfig"].hasProperty ("responseMimeType"));
}

TEST (GeminiApiClient, ProbesModesAndNames)
{
    GoogleHost google;
    GeminiApiClient noKey ("  ", GeminiApiMode::LyriaPro, LyriaOutputFormat::Wav);
    EXPECT_FALSE (noKey.connect());
    EXPECT_EQ (google.server.getRequestCount(), 0) << "no key, no request";

    google.replies.set ("GET", clipPath, ScriptedResponse::json (200, R"({"error": {"message": "API key expired."}})"));
    GeminiApiClient refused ("k", GeminiApiMode::LyriaClip, LyriaOutputFormat::Mp3);
    EXPECT_FALSE (refused.connect()) << "an error in the body refuses, whatever the status";
    google.replies.set ("GET", "/v1beta/models/lyria-3-pro-preview", ScriptedResponse::json (404, R"({"name": "x"})"));
    GeminiApiClient pro ("k", GeminiApiMode::LyriaPro, LyriaOutputFormat::Wav);
    EXPECT_TRUE (pro.connect()) << "only the body decides";
    EXPECT_EQ (pro.getModelInfo().modelId, "lyria-pro");
    EXPECT_EQ (pro.getModelInfo().supportedFormats, juce::StringArray ({ "wav" }));
    EXPECT_EQ (GeminiApiClient (" k ", GeminiApiMode::LyriaClip, LyriaOutputFormat::Wav).getModelInfo().supportedFormats,
               juce::StringArray ({ "mp3" }));

    EXPECT_TRUE (GeminiApiClient::buildRequestBody ("x", GeminiApiMode::LyriaPro, LyriaOutputFormat::Wav).contains ("\"audio/wav\""));
    EXPECT_FALSE (GeminiApiClient::buildRequestBody ("x", GeminiApiMode::LyriaClip, LyriaOutputFormat::Wav).contains ("responseMimeType"));
    EXPECT_EQ (GeminiApiClient::timeoutMsForMode (GeminiApiMode::LyriaPro), 1200000);
    EXPECT_EQ (GeminiApiClient::endpointUrlForMode (GeminiApiMode::LyriaClip), google.server.getBaseUrl() + clipPath + ":generateContent");

    const std::pair<const char*, const char*> mimes[] = { { "audio/WAV", "wav" }, { "audio/mpeg", "mp3" }, { "audio/MP3", "mp3" },
                                                          { "audio/ogg", "bin" } };
    for (const auto& [mime, extension] : mimes)
        EXPECT_EQ (GeminiApiClient::extensionForMime (mime), extension);

    GeminiApiClient notConnected ("k", GeminiApiMode::LyriaClip, LyriaOutputFormat::Mp3);
    EXPECT_EQ (notConnected.generate ({}).errorMessage, "Gemini client not connected");
}

TEST (GeminiApiClient, ACancelDuringTheRequestEndsIt)
{
    GoogleHost google;
    auto stall = ScriptedResponse::json (200, "{}");
    stall.delayBeforeHeadersMs = 60000;
    google.replies.set ("POST", clipPath + ":generateContent", stall);
    auto client = google.connectedClient();

    GenerationResult result;
    std::thread worker ([&] { result = client->generate ({}); });
    ASSERT_TRUE (google.server.waitForRequests (2, 20000));
    client->cancelInFlightRequest();
    worker.join();
    EXPECT_EQ (result.errorMessage, "Generation cancelled.");
}

TEST (GeminiApiClient, TheKeyGoesOnlyToHttpsOrThisMachine)
{
    test::TempAppData appData;
    test::ScopedEnvironment host ("KAVRO_GEMINI_BASE_URL", "http://example.invalid");
    GeminiApiClient client ("k", GeminiApiMode::LyriaClip, LyriaOutputFormat::Mp3);
    EXPECT_FALSE (client.connect());
}
} // namespace kavrodaw::generation
