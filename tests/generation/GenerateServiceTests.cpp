#include "GenerationTestSupport.h"
#include "backend/ServiceFixture.h"
#include "cloud/CloudTestSupport.h"
#include "generation/LocalACEStepClient.h"
#include "generation/minimax/BackendMiniMaxClient.h"
#include "support/ScriptedHttpServer.h"

#include <sys/stat.h>

namespace kavrodaw::generation
{
namespace
{
    using test::ScriptedResponse;

    /** Kavro's own service on a free port, with the app's clients pointed at it. */
    class GenerateServiceTest : public test::ServiceFixture
    {
    protected:
        void SetUp() override
        {
            ServiceFixture::SetUp();
            backendUrl = std::make_unique<test::ScopedEnvironment> ("KAVRODAW_BACKEND_URL", baseUrl().toRawUTF8());
            cloud::BackendAuthClient::getInstance().resetForTesting();
        }

        void TearDown() override
        {
            cloud::BackendAuthClient::getInstance().resetForTesting();
            test::pumpFor (20);
            ServiceFixture::TearDown();
        }

        juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (port); }

        /** The "acestep" job goes to the scripted RunPod upstream. */
        void configureAceStep()
        {
            dataDir.getChildFile ("backend.json")
                .replaceWithText ("{\"jobs\": {\"base\": \"" + upstream.getBaseUrl() + "\", \"endpoints\": {\"acestep\": \"ep-ace\"}}}");
            const auto secrets = dataDir.getChildFile ("secrets.json");
            secrets.replaceWithText (R"({"jobs": "rp-service-key"})");
            ::chmod (secrets.getFullPathName().toRawUTF8(), 0600);
            startService();
        }

        GenerationResult generateLocally (const juce::String& prompt = "rainy lofi")
        {
            LocalACEStepClient client (baseUrl(), {}, false);
            EXPECT_TRUE (client.connect()) << "the service answers /health";
            GenerationRequest request;
            request.prompt = prompt;
            request.requestId = "gen1";
            request.durationSeconds = 12.0;
            request.outputDirectory = appData.getRoot().getChildFile ("samples");
            return client.generate (request);
        }

        test::TempAppData appData;
        test::ScriptedHttpServer upstream;
        test::ReplyTable upstreamReplies { upstream };
        std::unique_ptr<test::ScopedEnvironment> backendUrl;
    };
} // namespace

TEST_F (GenerateServiceTest, UnconfiguredServicesAnswerTheirNotConfiguredTexts)
{
    EXPECT_EQ (generateLocally().errorMessage, "The local Kavro service has no model configured for \"acestep\". See the README.");

    const auto tokens = signIn ("music@example.com");
    AppSettings::setBackendAuth (tokens.access, tokens.refresh, juce::Time::currentTimeMillis() + 3600000);
    minimax::BackendMiniMaxClient miniMax;
    EXPECT_EQ (miniMax.generate ({}).error,
               "MiniMax generation failed (not_configured): The local Kavro service has no model configured for \"minimax\". See the README.");
}

TEST_F (GenerateServiceTest, AConfiguredServiceAnswersWithTheAudioInline)
{
    configureAceStep();
    upstreamReplies.set ("POST", "/v2/ep-ace/runsync",
                       ScriptedResponse::json (200, "{\"status\": \"COMPLETED\", \"output\": {\"audio_base64\": \"" + test::makeWavBase64 (0.5, 48000.0, 2)
                                                        + "\", \"sample_rate\": 48000, \"duration\": 0.5, \"format\": \"wav\"}}"));

    const auto result = generateLocally();
    ASSERT_TRUE (result.success) << result.errorMessage;
    EXPECT_EQ (result.audioFile.getFileName(), "gen1.wav");
    EXPECT_EQ (result.sampleRate, 48000.0);
    EXPECT_EQ (result.numChannels, 2);
    EXPECT_EQ (result.lengthInSeconds, 0.5);
    EXPECT_EQ (result.originalPrompt, "rainy lofi");

    ASSERT_EQ (upstream.getRequestCount(), 1);
    const auto sent = upstream.getRequests().front();
    EXPECT_EQ (sent.headers["authorization"], "Bearer rp-service-key");
    const auto input = juce::JSON::parse (sent.getBodyAsString())["input"];
    EXPECT_EQ (input["task_type"].toString(), "text2music");
    EXPECT_EQ (input["prompt"].toString(), "rainy lofi");
    EXPECT_EQ ((double) input["duration"], 12.0);
    EXPECT_EQ (input["key_scale"].toString(), "C");
    EXPECT_FALSE (input.hasProperty ("output_directory"));
}

TEST_F (GenerateServiceTest, UpstreamFailuresAndBadBodies)
{
    configureAceStep();
    upstreamReplies.set ("POST", "/v2/ep-ace/runsync", ScriptedResponse::json (200, R"({"status": "FAILED", "error": "GPU lost"})"));
    EXPECT_EQ (generateLocally().errorMessage, "Music generation failed (upstream_error): RunPod job failed: GPU lost");

    upstreamReplies.set ("POST", "/v2/ep-ace/runsync", ScriptedResponse::json (200, R"({"status": "COMPLETED", "output": {"audio_file": "/etc/passwd"}})"));
    EXPECT_EQ (generateLocally().errorMessage, "Server response missing audio_base64");

    EXPECT_EQ (post ("/generate", R"({"prompt": 5})").status, 400);
    EXPECT_EQ (post ("/generate", R"({"prompt": "x", "length_in_seconds": -4})").status, 400);
    EXPECT_EQ (post ("/generate", "[1]").status, 400);
    EXPECT_EQ (get ("/generate").status, 405);
}
} // namespace kavrodaw::generation
