#include "GenerationTestSupport.h"
#include "app/AppSettings.h"
#include "cloud/CloudTestSupport.h"
#include "generation/GenerationServiceSettings.h"
#include "support/ScriptedHttpServer.h"

namespace kavrodaw::generation
{
namespace
{
    using test::ScriptedResponse;

    /** A Google host and a local generation server on 127.0.0.1, and a private settings folder. */
    struct Services
    {
        Services()
            : googleUrl ("KAVRO_GEMINI_BASE_URL", google.getBaseUrl().toRawUTF8()),
              localUrl ("KAVRODAW_BACKEND_URL", local.getBaseUrl().toRawUTF8())
        {
            localReplies.set ("GET", "/health", ScriptedResponse::json (200, R"({"status": "ok"})"));
            answerProbes (ScriptedResponse::json (200, R"({"name": "models/lyria"})"));
        }

        void answerProbes (const ScriptedResponse& reply)
        {
            for (const auto* model : { "lyria-3-clip-preview", "lyria-3-pro-preview" })
                googleReplies.set ("GET", juce::String ("/v1beta/models/") + model, reply);
        }

        test::TempAppData appData;
        test::ScriptedHttpServer google, local;
        test::ReplyTable googleReplies { google }, localReplies { local };
        test::ScopedEnvironment googleUrl, localUrl;
    };
} // namespace

TEST (GenerationServiceSettings, ReconnectionChoosesLyriaThenTheLocalServerAndNeverTheMock)
{
    struct Case
    {
        const char* label;
        const char* key;
        int preset;
        bool googleRefuses, localAnswers;
        const char* backend; // empty: none
        int googleRequests;
    };
    const Case cases[] = {
        { "no key: Google is never asked", "", 1, false, true, "local", 0 },
        { "a preset above 0 is Pro", " goog-key ", 5, false, true, "lyria-pro", 1 },
        { "preset 0 is Clip", "goog-key", 0, false, true, "lyria-clip", 1 },
        { "a refused key falls back to the local server", "bad-key", 1, true, true, "local", 1 },
        { "nothing answers: none, the mock neither", "bad-key", 0, true, false, "", 1 },
        { "no key and no local server: none", "", 0, false, false, "", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        Services services;
        if (c.googleRefuses)
            services.answerProbes (ScriptedResponse::json (400, R"({"error": {"message": "API key not valid."}})"));
        std::unique_ptr<test::ScopedEnvironment> noLocal;
        if (! c.localAnswers)
            noLocal = std::make_unique<test::ScopedEnvironment> ("KAVRODAW_BACKEND_URL", "http://127.0.0.1:1");
        AppSettings::setGoogleGeminiApiKey (c.key);
        AppSettings::setGeminiModelPresetIndex (c.preset);

        GenerationEngine engine (services.appData.getRoot().getChildFile ("generation"));
        engine.enableMockBackend();
        reconnectGenerationEngineFromAppSettings (engine);
        EXPECT_EQ (engine.getAvailableBackends(), *c.backend != 0 ? juce::StringArray ({ c.backend }) : juce::StringArray());
        EXPECT_EQ (services.google.getRequestCount(), c.googleRequests);
        if (c.googleRequests > 0)
        {
            EXPECT_EQ (services.google.getRequests().front().headers["x-goog-api-key"], juce::String (c.key).trim());
        }
    }
}

TEST (GenerationServiceSettings, TheReconnectorRunsOffTheMessageThreadAndEndsAStalledProbe)
{
    Services services;
    auto stall = ScriptedResponse::json (200, "{}");
    stall.delayBeforeHeadersMs = 60000;
    services.answerProbes (stall);
    AppSettings::setGoogleGeminiApiKey ("goog-key");
    AppSettings::setGeminiModelPresetIndex (0);

    GenerationEngine engine (services.appData.getRoot().getChildFile ("generation"));
    auto reconnector = std::make_unique<GenerationReconnector> (engine);
    int reconnected = 0;
    reconnector->onReconnected = [&reconnected] { ++reconnected; };

    const auto asked = juce::Time::getMillisecondCounterHiRes();
    reconnector->reconnectFromSettings();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - asked, 100.0) << "the caller never waits for a probe";
    EXPECT_TRUE (reconnector->isReconnecting());
    ASSERT_TRUE (services.google.waitForRequests (1, 20000));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    reconnector.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0);
    test::pumpFor (100);
    EXPECT_EQ (reconnected, 0) << "nothing is reported once the reconnector is gone";

    services.answerProbes (ScriptedResponse::json (200, "{}"));
    GenerationReconnector again (engine);
    again.onReconnected = [&reconnected] { ++reconnected; };
    again.reconnectFromSettings();
    ASSERT_TRUE (test::pumpUntil ([&reconnected] { return reconnected == 1; }, 30000));
    EXPECT_FALSE (again.isReconnecting());
    EXPECT_EQ (engine.getAvailableBackends(), juce::StringArray ({ "lyria-clip" }));
}
} // namespace kavrodaw::generation

namespace kavrodaw::generation
{
TEST (GenerationServiceSettings, TheDataFolderSitsBesideTheSettingsFolder)
{
    test::TempAppData appData;
    EXPECT_EQ (defaultGenerationDataFolder(), appData.getKavroFolder().getParentDirectory().getChildFile ("KavroDAW/generation"));
}
} // namespace kavrodaw::generation
