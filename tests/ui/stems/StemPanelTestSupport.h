#pragma once

#include "StemViewsTestSupport.h"
#include "app/AppSettings.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/CloudTestSupport.h"
#include "stems/SeparationEngine.h"
#include "support/MessagePump.h"
#include "support/ScriptedHttpServer.h"

namespace kavrodaw::ui::test
{
/** A private settings folder, a source file and a scripted serverless gateway
    that answers every separation with the given stems (WAV bytes, base64).
*/
struct GatewayFixture
{
    kavrodaw::test::TempAppData appData;
    kavrodaw::test::ScriptedHttpServer server;
    kavrodaw::test::ScopedPauseScale fastPolls { 0.01 };
    kavrodaw::test::ScopedEnvironment backendUrl { "KAVRODAW_BACKEND_URL", server.getBaseUrl().toRawUTF8() };
    juce::TemporaryFile folderName;
    juce::File folder, source;

    GatewayFixture()
    {
        resetTheme();
        setTheme (Theme::createDarkTheme (1.0f));
        cloud::BackendAuthClient::getInstance().resetForTesting();
        folder = folderName.getFile();
        folder.createDirectory();
        source = folder.getChildFile ("song.wav");
        writeWav (source, sine (2, 44100, 44100.0), 44100.0);
        AppSettings::setGatewayBaseUrl (server.getBaseUrl());
        AppSettings::setRunPodApiKey ("rk-test");
        AppSettings::setRunPodEndpointId ("stemsplit", "ep1");
    }

    ~GatewayFixture()
    {
        cloud::BackendAuthClient::getInstance().resetForTesting();
        kavrodaw::test::pumpFor (20);
        folder.deleteRecursively();
        resetTheme();
    }

    /** Base64 of a WAV of `seconds` holding one constant value (so sums show which stems sound). */
    static juce::String wavOf (float value, double seconds = 0.5, double rate = 44100.0, int channels = 2)
    {
        juce::AudioBuffer<float> b (channels, (int) (seconds * rate));
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), value, b.getNumSamples());
        juce::MemoryBlock bytes;
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), rate,
                                                                                  (unsigned int) channels, 24, {}, 0));
            writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        }
        return juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
    }

    /** The gateway answers "runsync" with these stems ({name: base64}) after delayMs. */
    void answer (const juce::String& stemsJson, int latencyMs = 12340, int delayMs = 0)
    {
        auto response = kavrodaw::test::ScriptedResponse::json (
            200, "{\"status\": \"COMPLETED\", \"output\": {\"stems\": " + stemsJson
                     + ", \"model_used\": \"bs-roformer\", \"sample_rate\": 44100, \"latency_ms\": " + juce::String (latencyMs) + "}}");
        response.delayBeforeHeadersMs = delayMs;
        server.addRoute ("POST", "/v2/ep1/runsync", response);
    }

    /** Signs in, so separations go to Kavro's backend service, which streams one
        result with these stems and the given latency. */
    void answerFromBackend (const juce::String& stemsJson, int latencyMs)
    {
        AppSettings::setBackendAuth ("access-1", "refresh-1", juce::Time::currentTimeMillis() + 3600000);
        server.addRoute ("POST", stems::BackendStemClient::jobPath,
                         kavrodaw::test::ScriptedResponse::sse (
                             { { "progress", R"({"stage": "separating"})" },
                               { "result", "{\"output\": {\"stems\": " + stemsJson
                                               + ", \"model_used\": \"htdemucs-v4\", \"sample_rate\": 44100, \"latency_ms\": "
                                               + juce::String (latencyMs) + "}}" },
                               { "done", "{}" } }));
    }

    int separationsRequested() const
    {
        int n = 0;
        for (const auto& r : server.getRequests())
            n += r.path.endsWith ("/runsync") ? 1 : 0;
        return n;
    }
};
} // namespace kavrodaw::ui::test
