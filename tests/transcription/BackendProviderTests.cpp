#include "TestSignals.h"
#include "app/AppSettings.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/CloudTestSupport.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"
#include "transcription/BackendTranscriptionProvider.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrodaw::transcription
{
using namespace test;
using kavrodaw::test::ScriptedHttpServer;
using kavrodaw::test::ScriptedResponse;

namespace
{
/** A private settings folder and a scripted backend that KAVRODAW_BACKEND_URL points at. */
class BackendProvider : public ::testing::Test
{
protected:
    BackendProvider() : backendUrl ("KAVRODAW_BACKEND_URL", server.getBaseUrl().toRawUTF8()) {}
    void SetUp() override { cloud::BackendAuthClient::getInstance().resetForTesting(); }
    void TearDown() override
    {
        cloud::BackendAuthClient::getInstance().resetForTesting();
        kavrodaw::test::pumpFor (20);
    }
    static void signIn()
    {
        AppSettings::setBackendAuth ("access-1", "refresh-1", juce::Time::currentTimeMillis() + 3600000);
        cloud::BackendAuthClient::getInstance().resetForTesting();
    }

    kavrodaw::test::TempAppData appData;
    ScriptedHttpServer server;
    kavrodaw::test::ScopedEnvironment backendUrl;
    BackendTranscriptionProvider provider;
    juce::AudioBuffer<float> audio = silence (0.5);
};

ScriptedResponse resultStream (const juce::String& output, bool done = true)
{
    std::vector<ScriptedResponse::SseEvent> events { { "progress", "{\"stage\":\"transcribing\"}" },
                                                      { "result", "{\"output\":" + output + "}" } };
    if (done)
        events.push_back ({ "done", "{}" });
    return ScriptedResponse::sse (events);
}

juce::var json (const juce::String& text)
{
    return juce::JSON::parse (text);
}
} // namespace

TEST_F (BackendProvider, NotSignedInSendsNothing)
{
    EXPECT_FALSE (provider.isConfigured());
    const auto r = provider.transcribe (audio, testRate, {});
    EXPECT_FALSE (r.success);
    EXPECT_EQ (r.errorMessage, "Sign in to use cloud transcription");
    EXPECT_EQ (r.providerType, CloudProviderType::Backend);
    EXPECT_TRUE (server.getRequests().empty());
}

TEST_F (BackendProvider, SendsTheJobAndReadsTheResult)
{
    signIn();
    ASSERT_TRUE (provider.isConfigured());
    server.addRoute ("POST", BackendTranscriptionProvider::jobPath,
                     resultStream ("{\"notes\":[{\"pitch\":60,\"start\":0.1,\"end\":0.4,\"velocity\":100},"
                                   "{\"pitch\":64,\"start\":0.2,\"end\":0.5,\"velocity\":0.5,\"confidence\":0.6}],"
                                   "\"model_used\":\"basic-pitch\",\"detected_key\":\"f#\",\"is_minor\":true,\"passes\":4}"));
    TranscriptionRequest request;
    request.mode = TranscriptionMode::Smart;
    request.stemType = 3;
    request.instrumentType = InstrumentType::Monophonic;
    request.keyRoot = 14;
    request.keyIsMinor = true;
    request.bpm = 0.0;
    const auto r = provider.transcribe (audio, testRate, request);
    ASSERT_TRUE (r.success) << r.errorMessage;
    ASSERT_EQ (r.notes.size(), 2u);
    EXPECT_NEAR (r.notes[0].velocity, 100.0f / 127.0f, 1e-6f);
    EXPECT_FLOAT_EQ (r.notes[0].confidence, 0.85f);
    EXPECT_FLOAT_EQ (r.notes[1].confidence, 0.6f);
    EXPECT_EQ (r.provider, "Backend/basic-pitch");
    EXPECT_EQ (r.detectedKey, 6);
    EXPECT_TRUE (r.isMinor);
    EXPECT_EQ (r.passes, 4);
    EXPECT_FLOAT_EQ (r.durationSeconds, 0.5f);
    EXPECT_EQ (provider.getLastStage(), "transcribing");
    EXPECT_GT (provider.getAverageLatencyMs(), 0.0f);

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].headers["authorization"], "Bearer access-1");
    const auto body = json (requests[0].getBodyAsString());
    EXPECT_EQ (body["instrument_hint"].toString(), "unknown");
    EXPECT_EQ (body["mode"].toString(), "quick");
    EXPECT_EQ (body["model"].toString(), "auto");
    EXPECT_EQ (body["key"].toString(), "d minor");
    EXPECT_DOUBLE_EQ ((double) body["bpm"], 120.0);
    juce::MemoryOutputStream wav;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (wav, body["audio_b64"].toString()));
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) wav.getData(), 4), "RIFF");
}

TEST_F (BackendProvider, RequestBodyHintsAndKeys)
{
    struct Case { int stem; InstrumentType type; TranscriptionMode mode; int key; const char* hint; const char* wireMode; const char* keyText; };
    const Case cases[] {
        { 6, InstrumentType::Percussive, TranscriptionMode::Studio, -1, "drums", "studio", nullptr },
        { 6, InstrumentType::Polyphonic, TranscriptionMode::Local, 0, "polyphonic", "quick", "c major" },
        { 0, InstrumentType::Percussive, TranscriptionMode::Quick, 11, "vocal", "quick", "b major" },
        { 9, InstrumentType::Monophonic, TranscriptionMode::Studio, -1, "unknown", "studio", nullptr },
    };
    for (const auto& c : cases)
    {
        TranscriptionRequest request;
        request.stemType = c.stem;
        request.instrumentType = c.type;
        request.mode = c.mode;
        request.keyRoot = c.key;
        const auto body = json (provider.buildRequestJson (audio, testRate, request));
        EXPECT_EQ (body["instrument_hint"].toString(), c.hint);
        EXPECT_EQ (body["mode"].toString(), c.wireMode);
        EXPECT_EQ (body.hasProperty ("key"), c.keyText != nullptr);
        if (c.keyText != nullptr)
        {
            EXPECT_EQ (body["key"].toString(), c.keyText);
        }
    }
}

TEST_F (BackendProvider, WorkerOutputIsCheckedBeforeUse)
{
    const auto r = BackendTranscriptionProvider::parseWorkerOutput (json (
        "{\"notes\":[{\"pitch\":130,\"start\":0,\"end\":1},{\"pitch\":-3,\"start\":0,\"end\":1},"
        "{\"pitch\":60,\"start\":1,\"end\":0.5},{\"pitch\":61,\"start\":-1,\"end\":0.5},{\"pitch\":62,\"start\":0,\"end\":0},"
        "{\"pitch\":63,\"start\":0,\"end\":1,\"velocity\":300,\"confidence\":2},"
        "{\"pitch\":64,\"start\":0,\"end\":1,\"velocity\":1},{\"pitch\":65,\"start\":0,\"end\":1,\"velocity\":0},"
        "7,\"x\"],\"detected_key\":14}"));
    ASSERT_TRUE (r.success);
    ASSERT_EQ (r.notes.size(), 3u);
    EXPECT_EQ (r.notes[0].note, 63);
    EXPECT_FLOAT_EQ (r.notes[0].velocity, 1.0f);
    EXPECT_FLOAT_EQ (r.notes[0].confidence, 1.0f);
    EXPECT_FLOAT_EQ (r.notes[1].velocity, 1.0f);
    EXPECT_FLOAT_EQ (r.notes[2].velocity, 0.8f);
    EXPECT_EQ (r.detectedKey, -1);
    EXPECT_EQ (r.passes, 1);

    struct Case { const char* output; bool success; int key; int passes; const char* error; };
    const Case cases[] {
        { "{\"notes\":[]}", true, -1, 0, "" },
        { "{\"notes\":[],\"detected_key\":\"Gb\"}", true, -1, 0, "" },
        { "{\"notes\":[],\"detected_key\":9}", true, 9, 0, "" },
        { "{\"error\":\"worker crashed\",\"notes\":[]}", false, -1, 0, "worker crashed" },
        { "{\"passes\":2}", false, -1, 2, "" },
    };
    for (const auto& c : cases)
    {
        const auto p = BackendTranscriptionProvider::parseWorkerOutput (json (c.output));
        EXPECT_EQ (p.success, c.success) << c.output;
        EXPECT_EQ (p.detectedKey, c.key) << c.output;
        EXPECT_EQ (p.passes, c.passes) << c.output;
        EXPECT_EQ (p.errorMessage, c.error) << c.output;
    }
    EXPECT_EQ (BackendTranscriptionProvider::parseWorkerOutput ({}).errorMessage, "Empty result from backend");

    // A million notes: at most 100,000 are kept.
    std::string many ("{\"notes\":[");
    many.reserve (40u * 1000000u);
    for (int i = 0; i < 1000000; ++i)
        many += std::string (i > 0 ? "," : "") + "{\"pitch\":60,\"start\":0,\"end\":1}";
    many += "]}";
    EXPECT_EQ (BackendTranscriptionProvider::parseWorkerOutput (json (juce::String (many))).notes.size(),
               (size_t) BackendTranscriptionProvider::maxNotes);
}

TEST_F (BackendProvider, FailuresAreWordedForTheUser)
{
    signIn();
    struct Case { ScriptedResponse response; const char* error; };
    std::vector<Case> cases;
    cases.push_back ({ ScriptedResponse::json (401, "{\"code\":\"auth_expired\"}"), "Sign in to use cloud transcription." });
    cases.push_back ({ ScriptedResponse::text (500, ""), "Transcription failed: HTTP 500" });
    cases.push_back ({ ScriptedResponse::sse ({ { "error", "{\"code\":\"upstream_timeout\",\"error\":\"took too long\"}" } }),
                       "Transcription timed out. Try a shorter clip or run it again." });
    cases.push_back ({ resultStream ("{\"notes\":[]}", false), "Stream ended unexpectedly" });
    cases.push_back ({ resultStream ("{\"error\":\"bad audio\"}"), "bad audio" });
    ScriptedResponse current;
    server.setFallback ([&current] (const kavrodaw::test::RecordedRequest&) { return current; });
    for (auto& c : cases)
    {
        current = c.response;
        const auto r = provider.transcribe (audio, testRate, {});
        EXPECT_FALSE (r.success);
        EXPECT_EQ (r.errorMessage, c.error);
    }
    EXPECT_EQ (provider.getAverageLatencyMs(), 0.0f); // failures record no latency
}

TEST_F (BackendProvider, AnUnreachableServiceIsSaidSo)
{
    signIn();
    int freePort = 0;
    {
        ScriptedHttpServer gone;
        freePort = gone.getPort();
    }
    const kavrodaw::test::ScopedEnvironment nowhere ("KAVRODAW_BACKEND_URL", ("http://127.0.0.1:" + std::to_string (freePort)).c_str());
    const auto r = provider.transcribe (audio, testRate, {});
    EXPECT_EQ (r.errorMessage, "Could not reach backend transcription service.");
}

TEST_F (BackendProvider, CancelStopsTheRunningJobAndTheNextStartsClean)
{
    signIn();
    ScriptedResponse current = ScriptedResponse::sse ({ { "progress", "{\"stage\":\"queued\"}" }, { "progress", "{\"stage\":\"late\"}", 10000 } });
    server.setFallback ([&current] (const kavrodaw::test::RecordedRequest&) { return current; });
    std::thread canceller ([this]
    {
        for (int i = 0; i < 3000 && provider.getLastStage().isEmpty(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        provider.cancel();
    });
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto cancelled = provider.transcribe (audio, testRate, {});
    canceller.join();
    EXPECT_EQ (cancelled.errorMessage, "Cancelled");
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);

    provider.cancel(); // before a request: no effect on it
    current = resultStream ("{\"notes\":[]}");
    const auto next = provider.transcribe (audio, testRate, {});
    EXPECT_TRUE (next.success) << next.errorMessage;
}
} // namespace kavrodaw::transcription
