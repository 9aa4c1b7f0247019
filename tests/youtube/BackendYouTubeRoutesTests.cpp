#include "youtube/YouTubeSearchClient.h"

#include "app/AppSettings.h"
#include "backend/ServiceFixture.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/CloudTestSupport.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"

#include <sys/stat.h>

namespace kavrodaw::test
{
namespace
{
    /** The real backend service on a free port, the app's search client pointed at it, and a scripted Data API. */
    class VideoSearchRoutes : public ServiceFixture
    {
    protected:
        void SetUp() override
        {
            ServiceFixture::SetUp();
            backendUrl = std::make_unique<ScopedEnvironment> ("KAVRODAW_BACKEND_URL", ("http://127.0.0.1:" + juce::String (port)).toRawUTF8());
            AppSettings::setApiKeySource ("gateway");
            cloud::BackendAuthClient::getInstance().resetForTesting();
        }

        void TearDown() override
        {
            cloud::BackendAuthClient::getInstance().resetForTesting();
            ServiceFixture::TearDown();
        }

        void configure (const juce::String& backendJson, const juce::String& key)
        {
            (void) dataDir.getChildFile ("backend.json").replaceWithText (backendJson);
            if (key.isNotEmpty())
            {
                const auto secrets = dataDir.getChildFile ("secrets.json");
                (void) secrets.replaceWithText (R"({"youtube": ")" + key + "\"}");
                ::chmod (secrets.getFullPathName().toRawUTF8(), 0600);
            }
            startService();
            backendUrl.reset(); // first: it puts back the value it found
            backendUrl = std::make_unique<ScopedEnvironment> ("KAVRODAW_BACKEND_URL", ("http://127.0.0.1:" + juce::String (port)).toRawUTF8());
        }

        void signInTheApp()
        {
            const auto tokens = signIn ("yt" + std::to_string (++accounts) + "@example.com");
            AppSettings::setBackendAuth (tokens.access, tokens.refresh, juce::Time::currentTimeMillis() + 3600000);
            cloud::BackendAuthClient::getInstance().resetForTesting();
        }

        int accounts = 0;

        youtube::SearchResults search (const juce::String& query)
        {
            std::optional<youtube::SearchResults> got;
            client.search (query, 0, [&got] (youtube::SearchResults r) { got = std::move (r); });
            EXPECT_TRUE (pumpUntil ([&] { return got.has_value(); }));
            return got.value_or (youtube::SearchResults {});
        }

        juce::String youtubeSection() const { return R"({"youtube": {"base": ")" + dataApi.getBaseUrl() + "/\"}}"; }

        TempAppData appData;
        ScriptedHttpServer dataApi;
        std::unique_ptr<ScopedEnvironment> backendUrl;
        youtube::YouTubeSearchClient client;
    };
} // namespace

TEST_F (VideoSearchRoutes, SignedOutTheClientAsksForASignIn)
{
    const auto result = search ("drums");
    EXPECT_FALSE (result.success);
    EXPECT_EQ (result.errorMessage, "Sign in to use YouTube search via backend.");
}

TEST_F (VideoSearchRoutes, UnconfiguredTheServiceSaysSo)
{
    signInTheApp();
    const auto result = search ("drums");
    EXPECT_FALSE (result.success);
    EXPECT_TRUE (result.errorMessage.contains ("no model configured for \"youtube\"")) << result.errorMessage;

    // A key in backend.json itself is not used: the section stays unconfigured.
    configure (R"({"youtube": {"base": ")" + dataApi.getBaseUrl() + R"(", "key": "in-the-open"}})", {});
    signInTheApp();
    EXPECT_TRUE (search ("drums").errorMessage.contains ("no model configured")) << "a key from backend.json was used";
    EXPECT_EQ (dataApi.getRequestCount(), 0);
}

TEST_F (VideoSearchRoutes, ConfiguredTheServiceAsksTheDataApiWithItsOwnKey)
{
    configure (youtubeSection(), "service-key");
    signInTheApp();
    dataApi.addRoute ("GET", "/youtube/v3/search",
                      ScriptedResponse::json (200, R"({"nextPageToken":"NEXT","items":[{"id":{"videoId":"abcdefghijk"}},{"id":{"videoId":"ABCDEFGHIJK"}}]})"));
    dataApi.addRoute ("GET", "/youtube/v3/search", ScriptedResponse::json (403, R"({"error":{"code":403,"message":"quotaExceeded"}})"));
    dataApi.addRoute ("GET", "/youtube/v3/videos", ScriptedResponse::json (200, R"({"items":[
        {"id":"abcdefghijk","snippet":{"title":"First","channelTitle":"C"},"contentDetails":{"duration":"PT1H5M7S"},"statistics":{"viewCount":"12"}},
        {"id":"ABCDEFGHIJK","snippet":{"title":"Second"},"contentDetails":{"duration":"PT75S"}}]})"));

    const auto result = search ("lo-fi & rain");
    ASSERT_TRUE (result.success) << result.errorMessage;
    ASSERT_EQ (result.videos.size(), 2u);
    EXPECT_EQ (result.videos[0].title, "First");
    EXPECT_EQ (result.videos[0].durationText, "1:05:07");
    EXPECT_EQ (result.videos[1].durationText, "0:75");
    EXPECT_EQ (result.nextPageToken, "NEXT");

    const auto requests = dataApi.getRequests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_TRUE (requests[0].query.contains ("maxResults=10"));
    EXPECT_TRUE (requests[0].query.contains ("key=service-key"));
    EXPECT_TRUE (requests[0].query.contains ("q=lo-fi%20%26%20rain"));
    EXPECT_TRUE (requests[1].query.contains ("id=abcdefghijk,ABCDEFGHIJK"));

    // The Data API's own error comes back as its message (the second reply queued above).
    EXPECT_EQ (search ("more").errorMessage, "quotaExceeded");
}

TEST_F (VideoSearchRoutes, RequestsAreCheckedBeforeAnythingGoesOut)
{
    configure (youtubeSection(), "service-key");
    const auto access = signIn ("checks@example.com").access;
    const struct
    {
        const char* path;
        const char* body;
    } cases[] = {
        { "/inference/youtube/search", R"({"query": ""})" },
        { "/inference/youtube/search", R"({"query": 5})" },
        { "/inference/youtube/search", R"({"query": "x", "pageToken": "a&key=other"})" },
        { "/inference/youtube/details", R"({"videoIds": []})" },
        { "/inference/youtube/details", R"({"videoIds": ["../../etc/pass"]})" },
        { "/inference/youtube/details", R"({"videoIds": "abcdefghijk"})" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        EXPECT_EQ (post (c.path, c.body, access).status, 400);
    }
    EXPECT_EQ (post ("/inference/youtube/search", R"({"query": "x"})").status, 401);
    EXPECT_EQ (dataApi.getRequestCount(), 0);
}
} // namespace kavrodaw::test
