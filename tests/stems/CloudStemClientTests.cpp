#include "stems/CloudStemClient.h"

#include "cloud/InferenceGatewayClient.h"

#include <gtest/gtest.h>

namespace kavrodaw::stems
{
namespace
{
    TEST (CloudStemParsing, GatewayAndBackendOutputs)
    {
        const auto output = juce::JSON::parse (R"({"stems": {"bass": "Ym9vbQ==", "drums": "dGs"}, "latency_ms": 1234})");

        // bass decodes, drums is not a whole group: the failure keeps what came before it.
        const auto partial = BackendStemClient::parseWorkerOutput (output);
        EXPECT_FALSE (partial.success);
        EXPECT_EQ (partial.errorMessage, "Invalid base64 data for stem: drums");
        ASSERT_EQ (partial.stems.count ("bass"), 1u);
        EXPECT_EQ (partial.stems.at ("bass").toString(), "boom");

        const auto good = juce::JSON::parse (R"({"stems": {"vocals": "dm94", "bass": "YmFzcw=="}, "model_used": "htdemucs", "sample_rate": 48000, "latency_ms": 1234})");
        const auto backend = BackendStemClient::parseWorkerOutput (good);
        ASSERT_TRUE (backend.success) << backend.errorMessage;
        EXPECT_EQ (backend.latencyMs, 1234);
        EXPECT_EQ (backend.modelUsed, "htdemucs");
        EXPECT_EQ (backend.sampleRate, 48000);
        EXPECT_EQ (backend.stems.begin()->first, "bass"); // ordered by name

        // The gateway measures its own latency and ignores the worker's.
        cloud::InferenceResult viaGateway { true, {}, good, 77 };
        EXPECT_EQ (CloudStemClient::parseResponse (viaGateway).latencyMs, 77);
        cloud::InferenceResult failed { false, {}, {}, 55 };
        const auto failure = CloudStemClient::parseResponse (failed);
        EXPECT_EQ (failure.errorMessage, "Stem separation request failed");
        EXPECT_EQ (failure.latencyMs, 55);
    }

    TEST (CloudStemParsing, StrictBase64)
    {
        const std::pair<const char*, const char*> valid[] { { "TWFu", "Man" }, { "TWE=", "Ma" }, { "TQ==", "M" }, { "+/+/", "\xfb\xff\xbf" } };
        for (const auto& [text, bytes] : valid)
        {
            juce::MemoryBlock out;
            ASSERT_TRUE (detail::decodeBase64Strict (text, out)) << text;
            EXPECT_EQ (out, juce::MemoryBlock (bytes, std::strlen (bytes))) << text;
        }
        for (const char* text : { "", "TWF", "TW Fu", "TWFu\n", "T===", "==Fu", "TQ==TWFu", "TW=u", "-_Fu", "TWFu=" })
        {
            juce::MemoryBlock out;
            EXPECT_FALSE (detail::decodeBase64Strict (text, out)) << text;
        }
    }

    TEST (CloudStemParsing, RequestBodyKeysInOrder)
    {
        CloudStemRequest r;
        EXPECT_EQ (r.model, "bs-roformer");
        EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (BackendStemClient::buildRequestJson (r, "QUJD")), true),
               R"({"audio_b64": "QUJD", "model": "bs-roformer", "stems": 4, "sample_rate": 44100})");
    }
} // namespace
} // namespace kavrodaw::stems
