#include "app/AppSettings.h"
#include "cloud/SynthDesignClient.h"
#include "CloudTestSupport.h"

#include <gtest/gtest.h>

namespace kavrodaw::cloud
{
namespace
{
juce::String describe (const SynthDesignClient::Result& result)
{
    juce::StringArray parts;
    for (const auto& s : result.indexedSettings)
        parts.add ("#" + juce::String (s.parameterIndex) + "=" + juce::String (s.newValue, 3));
    for (const auto& s : result.namedSettings)
        parts.add (s.name + "=" + juce::String (s.value, 3));
    return result.success ? parts.joinIntoString ("; ") : "error: " + result.error;
}

TEST (SynthDesignAnswers, EveryShapeTheModelGives)
{
    struct Row { const char* answer; bool asText; const char* expected; };
    const Row rows[] = {
        { "{\"parameter_changes\":[{\"parameter_index\":3,\"new_value\":1.4},{\"parameter_index\":-1,\"new_value\":0.5},"
          "{\"parameter_index\":4,\"new_value\":-2},\"skip\",{\"osc\":{\"level\":0.25}}]}", false, "#3=1.000; #4=0.000; osc level=0.250" },
        { "{\"parameters\":{\"osc1\":{\"level\":0.5,\"latency_ms\":12}}}", false, "osc1 level=0.500" },
        { "{\"parameters\":{\"osc1\":{\"level\":0.5}}}", true, "osc1 level=0.500" },
        { "{\"cutoff\":\"0.0\",\"res\":\"2\",\"drive\":\"loud\",\"on\":true,\"latency_ms\":40,\"env\":[{\"a\":0.1},{\"d\":\"0.3\"},5]}", false,
          "cutoff=0.000; res=1.000; env a=0.100; env d=0.300" },
        { "{\"error\":\"worker exploded\",\"parameters\":{\"a\":0.5}}", false, "error: SynthDesignClient: worker error: worker exploded" },
        { "{\"parameter_changes\":[]}", false, "error: SynthDesignClient: model returned no parameters" },
        { "{\"parameters\":5}", false, "parameters=1.000" },
        { "{\"latency_ms\":3}", false, "error: SynthDesignClient: model returned no named parameters" },
        { "[1,2]", false, "error: SynthDesignClient: invalid response format" },
        { "not json", true, "error: SynthDesignClient: invalid response format" },
        { "[{\"a\":1}]", true, "error: SynthDesignClient: invalid response format" },
    };
    for (const auto& row : rows)
    {
        const juce::var answer = row.asText ? juce::var (juce::String (row.answer)) : juce::JSON::parse (row.answer);
        EXPECT_EQ (describe (SynthDesignClient::parseResponse (answer)), juce::String (row.expected)) << row.answer;
    }
    EXPECT_EQ (describe (SynthDesignClient::parseResponse ({})), "error: SynthDesignClient: invalid response format");
}

TEST (SynthDesignAnswers, DroppedAndClampedValuesAreLogged)
{
    test::LogCapture log;
    const auto result = SynthDesignClient::parseResponse (juce::JSON::parse ("{\"f\":{\"cut\":\"abc\",\"q\":\"2\"}}"));
    EXPECT_EQ (describe (result), "f q=1.000");
    EXPECT_TRUE (test::pumpUntil ([&] { return log.contains ("SynthDesign: dropped non-numeric param \"f cut\" = \"abc\""); }));
    EXPECT_TRUE (test::pumpUntil ([&] { return log.contains ("SynthDesign: clamping param \"f q\" from 2.000 to 0-1 range"); }));
    EXPECT_EQ (result.modelUsed, juce::String (SynthDesignClient::modelLabel) + " (RunPod)");
}

TEST (SynthDesignClientTest, ConfigurationRequestsAndTheGatewayRoad)
{
    test::TempAppData appData;
    test::LogCapture log;
    test::ScriptedHttpServer runpod;
    test::ScopedEnvironment base ("KAVRO_RUNPOD_BASE_URL", runpod.getBaseUrl().toRawUTF8());

    SynthDesignClient::Request request;
    request.description = "  ";
    request.modification = " \t";
    EXPECT_EQ (SynthDesignClient::generate (request, 120000).error, "SynthDesignClient: empty description/modification");

    request.description = "warm pad";
    EXPECT_EQ (SynthDesignClient::getStatusString(), "Unavailable: RunPod API key not configured");
    EXPECT_EQ (SynthDesignClient::generate (request, 120000).error,
               "SynthDesignClient: not configured -- Unavailable: RunPod API key not configured");
    AppSettings::setRunPodApiKey ("rp-key-9876");
    EXPECT_EQ (SynthDesignClient::getStatusString(), "Unavailable: RunPod 'synthdesign' endpoint ID not configured");
    EXPECT_EQ (SynthDesignClient::getEndpointUrl(), "");
    AppSettings::setRunPodEndpointId ("synthdesign", "sd-1");
    EXPECT_TRUE (SynthDesignClient::isAvailable());
    EXPECT_EQ (SynthDesignClient::getStatusString(), "Ready (" + juce::String (SynthDesignClient::modelLabel) + " via RunPod)");
    EXPECT_EQ (SynthDesignClient::getEndpointUrl(), runpod.getBaseUrl() + "/v2/sd-1");
    EXPECT_EQ (runpod.getRequestCount(), 0);

    runpod.addRoute ("POST", "/v2/sd-1/runsync", test::ScriptedResponse::json (200,
        "{\"status\":\"COMPLETED\",\"output\":\"{\\\"parameters\\\":{\\\"cutoff\\\":0.4}}\"}"));
    const auto fresh = SynthDesignClient::generate (request, 120000);
    EXPECT_EQ (describe (fresh), "cutoff=0.400");

    request.modification = "brighter";
    request.currentParameters = { { 3, 0.25f }, { 7, 1.0f } };
    (void) SynthDesignClient::generate (request, 120000);
    request.currentParameters.clear();
    (void) SynthDesignClient::generate (request, 120000);

    const auto requests = runpod.getRequests();
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[0].headers["authorization"], "Bearer rp-key-9876");
    const auto plain = juce::JSON::parse (requests[0].getBodyAsString())["input"];
    EXPECT_EQ (plain["description"].toString(), "warm pad");
    EXPECT_FALSE (plain.hasProperty ("modification"));
    EXPECT_EQ ((int) plain["max_tokens"], 4096);
    EXPECT_DOUBLE_EQ ((double) plain["temperature"], 0.7);

    const auto change = juce::JSON::parse (requests[1].getBodyAsString())["input"];
    EXPECT_EQ (change["description"].toString(), "warm pad");
    EXPECT_EQ (change["modification"].toString(), "brighter");
    ASSERT_EQ (change["current_parameters"].size(), 2);
    EXPECT_EQ ((int) change["current_parameters"][1]["parameter_index"], 7);
    EXPECT_DOUBLE_EQ ((double) change["current_parameters"][0]["current_value"], 0.25);
    EXPECT_FALSE (juce::JSON::parse (requests[2].getBodyAsString())["input"].hasProperty ("current_parameters"));

    AppSettings::setRunPodEndpointId ("synthdesign", "sd-2");
    runpod.addRoute ("POST", "/v2/sd-2/runsync", test::ScriptedResponse::json (200, "{\"status\":\"FAILED\",\"error\":\"OOM\"}"));
    const auto failed = SynthDesignClient::generate (request, 120000);
    EXPECT_FALSE (failed.success);
    EXPECT_TRUE (failed.error.startsWith ("SynthDesignClient: ")) << failed.error;
    EXPECT_TRUE (failed.error.contains ("OOM")) << failed.error;

    test::pumpFor (20);
    EXPECT_TRUE (test::pumpUntil ([&] { return log.contains ("SynthDesignClient: generating for \"brighter...\""); }));
    EXPECT_FALSE (log.contains ("rp-key-9876"));
}

TEST (SynthDesignClientTest, AKeyIsNeverSentToAPlainRemoteAddress)
{
    test::TempAppData appData;
    test::LogCapture log;
    test::ScopedEnvironment base ("KAVRO_RUNPOD_BASE_URL", "http://runpod.example.com");
    AppSettings::setRunPodApiKey ("rp-key-9876");
    AppSettings::setRunPodEndpointId ("synthdesign", "sd-1");

    SynthDesignClient::Request request;
    request.description = "bass";
    const auto result = SynthDesignClient::generate (request, 120000);
    EXPECT_EQ (result.error, "SynthDesignClient: Could not connect to RunPod endpoint: http://runpod.example.com/v2/sd-1");
    test::pumpFor (20);
    (void) test::pumpUntil ([&] { return log.countContaining ("refusing to send a key") >= 1; });
    EXPECT_EQ (log.countContaining ("refusing to send a key"), 1);
}
} // namespace
} // namespace kavrodaw::cloud
