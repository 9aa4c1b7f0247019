#include "app/AppSettings.h"
#include "cloud/CloudTestSupport.h"
#include "cloud/InferenceGatewayClient.h"
#include "generation/SampleGenClient.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw::generation
{
namespace
{
    using test::ScriptedResponse;

    /** A gateway pointed at a scripted RunPod on 127.0.0.1, with the "samplegen" endpoint "ep1". */
    struct Gateway
    {
        Gateway()
        {
            gateway.setBaseUrl (server.getBaseUrl());
            gateway.configure ("rp-key");
            gateway.setEndpointId ("samplegen", "ep1");
        }

        void answer (const juce::String& outputJson)
        {
            server.addRoute ("POST", "/v2/ep1/runsync", ScriptedResponse::json (200, R"({"status": "COMPLETED", "output": )" + outputJson + "}"));
        }

        juce::var lastInput() const
        {
            return juce::JSON::parse (server.getRequests().back().getBodyAsString())["input"];
        }

        test::TempAppData appData;
        test::ScriptedHttpServer server;
        cloud::InferenceGatewayClient gateway;
    };

    SampleGenClient::Request withPrompt (int bpm = 120, int bars = 4)
    {
        SampleGenClient::Request r;
        r.prompt = "dusty drums";
        r.bpm = bpm;
        r.bars = bars;
        return r;
    }
} // namespace

TEST (SampleGenClient, ChecksTheRequestBeforeAnyCall)
{
    Gateway g;
    g.answer (R"({"audio_b64": "AAAA"})");
    SampleGenClient client (g.gateway);

    auto noPrompt = withPrompt (59);
    noPrompt.prompt = {};
    struct Case
    {
        SampleGenClient::Request request;
        juce::String error;
    };
    const Case refused[] = {
        { noPrompt, "Prompt is required" },
        { withPrompt (59), "BPM must be between 60 and 300" },
        { withPrompt (301), "BPM must be between 60 and 300" },
        { withPrompt (120, 0), "Bars must be between 1 and 16" },
        { withPrompt (120, 17), "Bars must be between 1 and 16" },
    };
    for (const auto& c : refused)
        EXPECT_EQ (client.generate (c.request).error, c.error);
    EXPECT_EQ (g.server.getRequestCount(), 0);

    for (const auto& edge : { withPrompt (60, 1), withPrompt (300, 16) })
        EXPECT_EQ (client.generate (edge).error, "");
    EXPECT_EQ (g.server.getRequestCount(), 2);
}

TEST (SampleGenClient, SendsTheDefaultRequest)
{
    Gateway g;
    g.answer (R"({"audio_b64": "AAAA"})");
    SampleGenClient client (g.gateway);
    ASSERT_EQ (client.generate (withPrompt()).error, "");

    const auto input = g.lastInput();
    EXPECT_EQ (input["prompt"].toString(), "dusty drums");
    EXPECT_EQ (input["model"].toString(), "foundation-1");
    EXPECT_EQ ((int) input["bpm"], 120);
    EXPECT_EQ ((int) input["bars"], 4);
    EXPECT_EQ (input["key"].toString(), "C major");
    EXPECT_EQ ((int) input["sample_rate"], 44100);
    EXPECT_EQ ((int) input["steps"], 100);
    EXPECT_EQ (input["sampler"].toString(), "dpmpp-2m-sde");
    EXPECT_DOUBLE_EQ ((double) input["init_noise_level"], (double) 0.7f);
    EXPECT_TRUE (input.hasProperty ("init_audio_b64"));
    EXPECT_TRUE (input["init_audio_b64"].isVoid());
}

TEST (SampleGenClient, OutputsTable)
{
    struct Case
    {
        const char* label;
        juce::String output;
        juce::String error;
    };
    const Case cases[] = {
        { "null output", "null", "Empty response from sample generation worker" },
        { "error beats audio", R"({"error": "CUDA out of memory", "audio_b64": "AAAA"})", "CUDA out of memory" },
        { "no audio", R"({"sample_rate": 44100})", "Response missing audio_b64" },
        { "audio not a text", R"({"audio_b64": 12})", "Response missing audio_b64" },
        { "junk base64", R"({"audio_b64": "@@@@"})", "Invalid audio_b64 data" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        Gateway g;
        g.answer (c.output);
        SampleGenClient client (g.gateway);
        const auto response = client.generate (withPrompt());
        EXPECT_EQ (response.error, c.error);
        EXPECT_EQ (response.audioData.getSize(), 0u);
    }

    Gateway g;
    g.answer (R"({"audio_b64": "aGVsbG8=", "sample_rate": -1, "duration_sec": "NaN"})");
    SampleGenClient client (g.gateway);
    const auto response = client.generate (withPrompt());
    EXPECT_EQ (response.error, "");
    EXPECT_EQ (response.audioData.toString(), "hello");
    EXPECT_EQ (response.sampleRate, 44100);
    EXPECT_EQ (response.durationSeconds, 0.0);
    EXPECT_EQ (response.modelUsed, "");
    EXPECT_EQ (response.generationTimeMs, 0);
}

TEST (SampleGenClient, GatewayFailuresAndAnEarlyCancel)
{
    Gateway g;
    g.answer (R"({"audio_b64": "AAAA"})");
    SampleGenClient client (g.gateway);

    cloud::InferenceGatewayClient noEndpoint;
    noEndpoint.configure ("k");
    const auto said = SampleGenClient (noEndpoint).generate (withPrompt()).error;
    EXPECT_EQ (said, "Sample generation is not set up: it runs on your own RunPod serverless endpoint, and no endpoint ID is set for it. "
                     "Enter the endpoint ID as \"runpodEndpoint_samplegen\" in Kavro's settings file ("
                         + AppSettings::getSettingsFile().getFullPathName() + ") and restart Kavro.");
    cloud::InferenceGatewayClient noKey;
    noKey.setEndpointId ("samplegen", "ep1");
    EXPECT_EQ (SampleGenClient (noKey).generate (withPrompt()).error, "API key not configured");

    // A cancel made before the call starts (a panel closing just as its worker begins) ends that call unsent.
    g.gateway.cancel();
    EXPECT_NE (client.generate (withPrompt()).error, "");
    EXPECT_EQ (g.server.getRequestCount(), 0);
    EXPECT_NE (client.generate (withPrompt()).error, "") << "a cancel stands until the owner lets calls run again";
    EXPECT_EQ (g.server.getRequestCount(), 0);
    g.gateway.reset();
    EXPECT_EQ (client.generate (withPrompt()).error, "");
    EXPECT_EQ (g.server.getRequestCount(), 1);
}
} // namespace kavrodaw::generation
