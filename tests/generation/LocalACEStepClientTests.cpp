#include "GenerationTestSupport.h"
#include "generation/LocalACEStepClient.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrodaw::generation
{
namespace
{
    using test::ScriptedResponse;

    struct LocalServer
    {
        LocalServer() { replies.set ("GET", "/health", ScriptedResponse::json (200, R"({"status":"ok"})")); }

        juce::var lastBody() const
        {
            const auto requests = server.getRequests();
            return juce::JSON::parse (requests.back().getBodyAsString());
        }

        test::ScriptedHttpServer server;
        test::ReplyTable replies { server };
    };

    int countFiles (const juce::File& folder)
    {
        return folder.getNumberOfChildFiles (juce::File::findFiles);
    }
} // namespace

TEST (LocalACEStepClient, RepliesTable)
{
    test::TempAppData appData;
    const auto samples = appData.getRoot().getChildFile ("samples");
    ASSERT_TRUE (samples.createDirectory());
    const auto served = samples.getChildFile ("served.wav");
    ASSERT_TRUE (served.replaceWithData (test::makeWavBytes (0.5).getData(), test::makeWavBytes (0.5).getSize()));
    const auto outside = appData.getRoot().getChildFile ("outside.wav");
    ASSERT_TRUE (outside.replaceWithText ("x"));
    const auto wav22k = test::makeWavBase64 (0.5, 22050.0, 2);
    const auto notAudio = juce::Base64::toBase64 ("this is not audio at all");

    struct Case
    {
        const char* label;
        ScriptedResponse reply;
        juce::String error; // "" for success
    };
    const Case cases[] = {
        { "not JSON", ScriptedResponse::text (200, "<html>oops</html>"), "Invalid JSON response from server" },
        { "an array", ScriptedResponse::json (200, "[1,2]"), "Invalid JSON response from server" },
        { "too deep", ScriptedResponse::json (200, juce::String::repeatedString ("{\"a\":", 5000)), "Invalid JSON response from server" },
        { "cut short", ScriptedResponse::truncated (200, "{\"audio_base64\":\"" + wav22k + "\"}", 40), "Invalid JSON response from server" },
        { "detail", ScriptedResponse::json (404, R"({"detail": "Not Found"})"), "Not Found" },
        { "error beats audio", ScriptedResponse::json (500, "{\"error\":\"GPU busy\",\"audio_base64\":\"" + wav22k + "\"}"), "GPU busy" },
        { "error as an object", ScriptedResponse::json (500, R"({"error": {"message": "Quota exceeded"}})"), "Quota exceeded" },
        { "neither audio key", ScriptedResponse::json (200, R"({"key": "C"})"), "Server response missing audio_file or audio_base64" },
        { "audio as a number", ScriptedResponse::json (200, R"({"audio_base64": 5})"), "Server response missing audio_file or audio_base64" },
        { "undecodable base64", ScriptedResponse::json (200, R"({"audio_base64": "@@@not base64@@@"})"), "Invalid audio_base64 from server" },
        { "decodes but is no audio", ScriptedResponse::json (200, "{\"audio_base64\":\"" + notAudio + "\"}"),
          "Generation server returned invalid audio data." },
        { "a file outside the folder", ScriptedResponse::json (200, "{\"audio_file\":\"" + outside.getFullPathName() + "\"}"),
          "Server response missing audio_file or audio_base64" },
        { "a path that climbs out", ScriptedResponse::json (200, "{\"audio_file\":\"" + samples.getFullPathName() + "/../outside.wav\"}"),
          "Server response missing audio_file or audio_base64" },
        { "a relative path", ScriptedResponse::json (200, R"({"audio_file": "served.wav"})"), "Server response missing audio_file or audio_base64" },
        { "the folder itself", ScriptedResponse::json (200, "{\"audio_file\":\"" + samples.getFullPathName() + "\"}"),
          "Server response missing audio_file or audio_base64" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        LocalServer local;
        local.replies.set ("POST", "/generate", c.reply);
        LocalACEStepClient client (local.server.getBaseUrl(), {}, false);
        ASSERT_TRUE (client.connect());

        GenerationRequest request;
        request.requestId = "req1";
        request.outputDirectory = samples;
        const int before = countFiles (samples);
        const auto result = client.generate (request);
        EXPECT_FALSE (result.success);
        EXPECT_EQ (result.errorMessage, c.error);
        EXPECT_EQ (result.requestId, "req1");
        EXPECT_EQ (countFiles (samples), before) << "nothing is written";
    }
}

TEST (LocalACEStepClient, InlineAudioAndServedFiles)
{
    test::TempAppData appData;
    const auto samples = appData.getRoot().getChildFile ("samples");
    LocalServer local;
    local.replies.set ("POST", "/generate",
                           ScriptedResponse::json (200, "{\"audio_base64\":\"" + test::makeWavBase64 (0.5, 22050.0, 2)
                                                            + "\",\"length_in_seconds\":-3,\"prompt\":\"rain\"}"));
    LocalACEStepClient client (local.server.getBaseUrl(), {}, false);
    ASSERT_TRUE (client.connect());

    GenerationRequest request;
    request.requestId = "../escape";
    request.outputDirectory = samples; // made when the audio arrives
    auto result = client.generate (request);
    ASSERT_TRUE (result.success) << result.errorMessage;
    EXPECT_TRUE (result.audioFile.isAChildOf (samples));
    EXPECT_EQ (result.audioFile.getFileExtension(), ".wav");
    EXPECT_EQ (result.audioFile.getFileNameWithoutExtension().length(), 32) << "an id that is no file name gives way to a fresh one";
    EXPECT_EQ (result.sampleRate, 22050.0);
    EXPECT_EQ (result.numChannels, 2);
    EXPECT_NEAR (result.lengthInSeconds, 0.5, 0.001) << "a negative length is taken from the file";
    EXPECT_EQ (result.originalPrompt, "rain");

    request.requestId = "same";
    const auto first = client.generate (request);
    const auto second = client.generate (request);
    ASSERT_TRUE (first.success && second.success);
    EXPECT_EQ (first.audioFile.getFileName(), "same.wav");
    EXPECT_EQ (second.audioFile.getFileName(), "same-2.wav") << "a taken name is never replaced";

    const auto served = samples.getChildFile ("served.wav");
    ASSERT_TRUE (served.replaceWithText ("bytes"));
    local.replies.set ("POST", "/generate",
                           ScriptedResponse::json (200, "{\"audio_file\":\"" + served.getFullPathName() + "\",\"sample_rate\":32000}"));
    result = client.generate (request);
    ASSERT_TRUE (result.success) << result.errorMessage;
    EXPECT_EQ (result.audioFile, served);
    EXPECT_EQ (result.sampleRate, 32000.0);
    EXPECT_EQ (result.numChannels, 1);
    EXPECT_EQ (result.lengthInSeconds, 0.0);
}

TEST (LocalACEStepClient, AddressesBodiesAndHeaders)
{
    test::TempAppData appData;
    LocalServer local;
    local.replies.set ("POST", "/generate", ScriptedResponse::json (200, R"({"detail": "x"})"));

    LocalACEStepClient plain (local.server.getBaseUrl() + "// ", "", false);
    EXPECT_EQ (plain.getModelInfo().name, "ACE-Step (HTTP)");
    ASSERT_TRUE (plain.connect());
    GenerationRequest request;
    request.outputDirectory = appData.getRoot().getChildFile ("missing");
    (void) plain.generate (request);

    auto requests = local.server.getRequests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].path, "/health");
    EXPECT_EQ (requests[1].path, "/generate");
    EXPECT_FALSE (requests[1].headers.containsKey ("authorization"));
    auto body = local.lastBody();
    EXPECT_EQ (body["key"].toString(), "C");
    EXPECT_EQ ((int) body["num_inference_steps"], 8);
    EXPECT_FALSE (body.hasProperty ("output_directory")) << "a folder that does not exist is not sent";
    EXPECT_FALSE (body.hasProperty ("return_audio_inline"));
    EXPECT_FALSE (request.outputDirectory.exists()) << "nor made";

    LocalACEStepClient hosted (local.server.getBaseUrl(), "  secret-key ", true);
    EXPECT_EQ (hosted.getModelInfo().modelId, "hosted");
    ASSERT_TRUE (hosted.connect());
    request.keyScale = "F# minor";
    request.outputDirectory = appData.getRoot();
    (void) hosted.generate (request);
    requests = local.server.getRequests();
    EXPECT_EQ (requests.back().headers["authorization"], "Bearer secret-key");
    EXPECT_EQ (requests[requests.size() - 2].headers["authorization"], "Bearer secret-key") << "the probe carries it too";
    body = local.lastBody();
    EXPECT_EQ (body["key"].toString(), "F# minor");
    EXPECT_TRUE ((bool) body["return_audio_inline"]);
    EXPECT_EQ (body["output_directory"].toString(), appData.getRoot().getFullPathName());

    LocalACEStepClient remote ("http://example.invalid", "secret-key", true);
    EXPECT_FALSE (remote.extraHeaders().contains ("secret-key")) << "a key goes only to https or this machine";
}

TEST (LocalACEStepClient, FailsWithoutAServerAndWhenCancelled)
{
    LocalACEStepClient nobody ("http://127.0.0.1:1", {}, false);
    EXPECT_FALSE (nobody.connect());
    EXPECT_EQ (nobody.generate ({}).errorMessage, "Not connected to sample generation server");

    LocalServer local;
    auto stall = ScriptedResponse::json (200, "{}");
    stall.delayBeforeHeadersMs = 60000;
    local.replies.set ("POST", "/generate", stall);
    LocalACEStepClient client (local.server.getBaseUrl(), {}, false);
    ASSERT_TRUE (client.connect());

    GenerationResult result;
    std::thread worker ([&] { result = client.generate ({}); });
    ASSERT_TRUE (local.server.waitForRequests (2, 20000));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    client.cancelInFlightRequest();
    worker.join();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0);
    EXPECT_EQ (result.errorMessage, "Generation cancelled.");

    // With no call in flight a cancel reaches nothing: the next call runs to its answer.
    client.cancelInFlightRequest();
    local.replies.set ("POST", "/generate", ScriptedResponse::json (200, "{\"error\": \"busy\"}"));
    EXPECT_EQ (client.generate ({}).errorMessage, "busy");

    auto silent = ScriptedResponse::json (200, "{}");
    silent.delayBeforeHeadersMs = 60000;
    test::ScriptedHttpServer neverAnswers;
    neverAnswers.addRoute ("GET", "/health", silent);
    LocalACEStepClient probe (neverAnswers.getBaseUrl(), {}, false);
    EXPECT_FALSE (probe.connect()) << "a probe that never answers fails after its time-out";
}
} // namespace kavrodaw::generation
