#include <gtest/gtest.h>

#include "SettingsTestHelpers.h"
#include "app/AppSettings.h"
#include "support/TempAppData.h"

using namespace kavrodaw;

TEST (AppSettingsInference, EndpointIdsAreReducedFromPastedUrls)
{
    struct Case { const char* stored; const char* expected; };
    const Case cases[] = {
        { "abc123", "abc123" },
        { "abc123/runsync", "abc123" },
        { "abc123/run", "abc123" },
        { "https://api.runpod.ai/v2/abc123/runsync", "abc123" },
        { "https://api.runpod.ai/v2/abc123/run", "abc123" },
        { "https://api.runpod.ai/v2/abc123", "abc123" },
        { "https://example.com/endpoints/xyz789", "xyz789" },
        { "http://example.com/a/b/run", "run" }, // another host: only the last segment is left
        { "  abc123 \n", "abc123" },
        { "HTTPS://api.runpod.ai/v2/abc", "HTTPS://api.runpod.ai/v2/abc" }, // the tests are case-sensitive
        { "", "" },
    };

    test::TempAppData appData;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        AppSettings::setValue ("runpodEndpoint_stemsplit", c.stored);
        EXPECT_EQ (AppSettings::getRunPodEndpointId ("stemsplit"), c.expected);
    }
}

TEST (AppSettingsInference, ServiceNamesIgnoreCaseAndBlanksAndIdsAreStoredTrimmed)
{
    test::TempAppData appData;
    test::ScopedFileSecretStore secrets;

    EXPECT_EQ (AppSettings::getRunPodEndpointId ("samplegen"), "");

    AppSettings::setRunPodEndpointId ("  SampleGen ", "  https://api.runpod.ai/v2/zz9/runsync ");
    EXPECT_EQ (AppSettings::getValue ("runpodEndpoint_samplegen").toString(), "https://api.runpod.ai/v2/zz9/runsync");
    EXPECT_EQ (AppSettings::getRunPodEndpointId ("samplegen"), "zz9");

    AppSettings::setRunPodEndpointId ("samplegen", "");
    EXPECT_TRUE (AppSettings::loadRoot().getDynamicObject()->hasProperty ("runpodEndpoint_samplegen"));
    EXPECT_EQ (AppSettings::getRunPodEndpointId ("SAMPLEGEN"), "");

    AppSettings::setRunPodApiKey ("  rp-key-1234567890  ");
    EXPECT_EQ (AppSettings::getRunPodApiKey(), "rp-key-1234567890");
}
