#include "stems/SeparationEngine.h"

#include "StemEngineSupport.h"
#include "app/AppSettings.h"
#include "backend/ServiceFixture.h"
#include "support/TempAppData.h"

#include <sys/stat.h>

namespace kavrodaw::stems
{
namespace
{
    using kavrodaw::test::ScriptedHttpServer;
    using kavrodaw::test::ScriptedResponse;

    /** Kavro's own service on a free port, the app signed in to it, a source file. */
    class StemServiceTest : public kavrodaw::test::ServiceFixture
    {
    protected:
        kavrodaw::test::TempAppData appData;
        ScriptedHttpServer upstream;
        std::unique_ptr<kavrodaw::test::ScopedEnvironment> backendUrl;
        juce::TemporaryFile tempDir;
        juce::File dir, source;

        void SetUp() override
        {
            ServiceFixture::SetUp();
            dir = tempDir.getFile();
            ASSERT_TRUE (dir.createDirectory());
            source = dir.getChildFile ("song.wav");
            ASSERT_TRUE (test::writeWav (source, test::testSignal (2, 4410), 44100.0));
        }
        void TearDown() override
        {
            cloud::BackendAuthClient::getInstance().resetForTesting();
            kavrodaw::test::pumpFor (20);
            dir.deleteRecursively();
            ServiceFixture::TearDown();
        }

        void startAndSignIn (const juce::String& backendJson)
        {
            if (backendJson.isNotEmpty())
            {
                dataDir.getChildFile ("backend.json").replaceWithText (backendJson);
                const auto secrets = dataDir.getChildFile ("secrets.json");
                secrets.replaceWithText (R"({"jobs": "rp-service-key"})");
                ::chmod (secrets.getFullPathName().toRawUTF8(), 0600);
                startService();
            }
            backendUrl = std::make_unique<kavrodaw::test::ScopedEnvironment> ("KAVRODAW_BACKEND_URL",
                                                                              ("http://127.0.0.1:" + std::to_string (port)).c_str());
            cloud::BackendAuthClient::getInstance().resetForTesting();
            const auto tokens = signIn ("stems@example.com");
            AppSettings::setBackendAuth (tokens.access, tokens.refresh, juce::Time::currentTimeMillis() + 3600000);
        }

        SeparationResult separate()
        {
            SeparationEngine engine;
            test::Delivery d;
            SeparationRequest r;
            r.sourceFile = source;
            r.modelId = "bs-roformer";
            r.outputDirectory = dir.getChildFile ("song_stems");
            EXPECT_NE (engine.requestSeparation (r, {}, d.completionCallback()).id, 0u);
            EXPECT_TRUE (d.waitForResult (20000));
            return d.results.empty() ? SeparationResult {} : d.results[0];
        }
    };

    TEST_F (StemServiceTest, AnUnconfiguredServiceSaysSo)
    {
        startAndSignIn ({});
        const auto result = separate();
        EXPECT_EQ (result.status, JobStatus::Failed);
        EXPECT_TRUE (result.errorMessage.startsWith ("Stem separation failed (not_configured): ")) << result.errorMessage;
        EXPECT_TRUE (result.errorMessage.contains ("stemsplit")) << result.errorMessage;
    }

    TEST_F (StemServiceTest, AConfiguredServiceRunsTheJobUpstreamAndStemsAreWritten)
    {
        upstream.addRoute ("POST", "/v2/ep-stem/runsync",
                           ScriptedResponse::json (200, "{\"id\": \"j1\", \"status\": \"COMPLETED\", \"output\": {\"stems\": {\"vocals\": \""
                                                            + test::b64 ("VOX") + "\", \"drums\": \"" + test::b64 ("DRM")
                                                            + "\"}, \"model_used\": \"bs-roformer\", \"latency_ms\": 2500}}"));
        startAndSignIn ("{\"jobs\": {\"base\": \"" + upstream.getBaseUrl() + "\", \"endpoints\": {\"stemsplit\": \"ep-stem\"}}}");
        const auto result = separate();
        ASSERT_EQ (result.status, JobStatus::Completed) << result.errorMessage;
        ASSERT_EQ (result.stems.size(), 2u);
        EXPECT_EQ (result.stems[0].file.getFileName(), "drums.wav");
        EXPECT_EQ (result.stems[0].file.loadFileAsString(), "DRM");
        EXPECT_EQ (result.stems[1].type, StemType::Vocals);
        EXPECT_EQ (result.modelId, "bs-roformer");
        EXPECT_DOUBLE_EQ (result.elapsedSeconds, 2.5);

        // The upstream got the app's request inside the gateway's envelope, with the service's key.
        const auto sent = upstream.getRequests().front();
        EXPECT_EQ (sent.headers["authorization"], "Bearer rp-service-key");
        const auto input = juce::JSON::parse (sent.getBodyAsString())["input"];
        EXPECT_EQ (input["model"].toString(), "bs-roformer");
        EXPECT_EQ ((int) input["stems"], 4);
    }
} // namespace
} // namespace kavrodaw::stems
