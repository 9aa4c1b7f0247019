#include "youtube/YouTubeSearchClient.h"

#include "app/AppSettings.h"
#include "cloud/CloudTestSupport.h"

#include <gtest/gtest.h>

namespace kavrodaw
{
namespace
{
    using test::ScriptedResponse;

    const char* searchPage = R"({"nextPageToken":"P2","items":[{"id":{"videoId":"aaaaaaaaaaa"}},{"id":{"kind":"channel"}},
                                                             {"id":{"videoId":"bbbbbbbbbbb"}}]})";
    const char* videosPage = R"({"items":[
        {"id":"bbbbbbbbbbb","snippet":{"title":"B","thumbnails":{"medium":{"url":"http://127.0.0.1/b.jpg"}}},
         "contentDetails":{"duration":"PT75S"},"statistics":{"viewCount":"42"}},
        {"id":"aaaaaaaaaaa","snippet":{"title":"A"},"contentDetails":{"duration":"PT90M"}}]})";

    /** A Data API on this machine, and a client pointed at it. */
    class SearchClient : public test::BackendTest
    {
    protected:
        SearchClient() : dataApi ("KAVRO_YOUTUBEDATA_BASE_URL", data.getBaseUrl().toRawUTF8()) {}

        youtube::SearchResults wait (std::function<void (youtube::YouTubeSearchClient::Callback)> start)
        {
            std::optional<youtube::SearchResults> got;
            start ([&got] (youtube::SearchResults r)
            {
                EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                got = std::move (r);
            });
            EXPECT_TRUE (test::pumpUntil ([&] { return got.has_value(); }, 30000));
            return got.value_or (youtube::SearchResults {});
        }

        test::ScriptedHttpServer data;
        test::ScopedEnvironment dataApi;
        youtube::YouTubeSearchClient client;
    };
} // namespace

TEST_F (SearchClient, WithoutAKeyNothingIsAsked)
{
    const auto result = wait ([&] (auto cb) { client.search ("drums", 10, cb); });
    EXPECT_FALSE (result.success);
    EXPECT_EQ (result.errorMessage, "YouTube API key not configured");
    EXPECT_EQ (data.getRequestCount(), 0);
}

TEST_F (SearchClient, DataApiSearchMergesDetailsInTheirOrderAndPagesOn)
{
    client.setApiKey ("k&y");
    data.addRoute ("GET", "/youtube/v3/search", ScriptedResponse::json (200, searchPage));
    data.addRoute ("GET", "/youtube/v3/videos", ScriptedResponse::json (200, videosPage));

    // Before any search there is no next page: answered at once, here.
    bool answered = false;
    client.searchNextPage ([&] (youtube::SearchResults r) { answered = r.success && r.videos.empty(); });
    EXPECT_TRUE (answered);

    const auto result = wait ([&] (auto cb) { client.search ("lo fi (live)", 7, cb); });
    ASSERT_TRUE (result.success) << result.errorMessage;
    EXPECT_EQ (result.nextPageToken, "P2");
    ASSERT_EQ (result.videos.size(), 2u);
    EXPECT_EQ (result.videos[0].videoId, "bbbbbbbbbbb");
    EXPECT_EQ (result.videos[0].durationText, "1:15");
    EXPECT_EQ (result.videos[0].viewCount, 42);
    EXPECT_EQ (result.videos[0].thumbnailUrl, "http://127.0.0.1/b.jpg");
    EXPECT_EQ (result.videos[1].durationText, "1:30:00");

    auto requests = data.getRequests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].query, "part=snippet&type=video&maxResults=7&q=lo%20fi%20(live)&key=k%26y");
    EXPECT_EQ (requests[1].query, "part=snippet,contentDetails,statistics&id=aaaaaaaaaaa,bbbbbbbbbbb&key=k%26y");

    const auto next = wait ([&] (auto cb) { client.searchNextPage (cb); });
    EXPECT_TRUE (next.success);
    requests = data.getRequests();
    ASSERT_EQ (requests.size(), 4u);
    EXPECT_TRUE (requests[2].query.contains ("maxResults=10&q=lo%20fi%20(live)")) << requests[2].query;
    EXPECT_TRUE (requests[2].query.endsWith ("&pageToken=P2")) << requests[2].query;
}

TEST_F (SearchClient, DataApiFailuresSayWhy)
{
    client.setApiKey ("key");
    struct Case
    {
        ScriptedResponse search, videos;
        const char* message;
    };
    const std::vector<Case> cases {
        { ScriptedResponse::json (403, R"({"error":{"message":"quota"}})"), {}, "YouTube search failed (HTTP 403)" },
        { ScriptedResponse::text (200, "<html>", "text/html"), {}, "Invalid JSON response from YouTube search" },
        { ScriptedResponse::json (200, R"({"error":{"message":"API key not valid"}})"), {}, "API key not valid" },
        { ScriptedResponse::json (200, searchPage), ScriptedResponse::json (500, "{}"), "YouTube videos.list failed (HTTP 500)" },
    };
    for (const auto& c : cases)
    {
        data.setFallback ([c] (const test::RecordedRequest& request)
        {
            return request.path.endsWith ("/search") ? c.search : c.videos;
        });
        const auto result = wait ([&] (auto cb) { client.search ("x", 5, cb); });
        EXPECT_FALSE (result.success) << c.message;
        EXPECT_EQ (result.errorMessage, c.message);
        EXPECT_TRUE (result.videos.empty());
    }

    // No "items": an empty success that keeps the page's token.
    data.setFallback ([] (const test::RecordedRequest&) { return ScriptedResponse::json (200, R"({"nextPageToken":"T"})"); });
    const auto none = wait ([&] (auto cb) { client.search ("x", 5, cb); });
    EXPECT_TRUE (none.success);
    EXPECT_TRUE (none.videos.empty());
    EXPECT_EQ (none.nextPageToken, "T");
}

TEST_F (SearchClient, TheGatewaySourceTakesTheBackendRoadNotTheKey)
{
    client.setApiKey ("key");
    AppSettings::setApiKeySource ("gateway");
    EXPECT_TRUE (youtube::YouTubeSearchClient::usesBackend());
    const auto signedOut = wait ([&] (auto cb) { client.search ("x", 5, cb); });
    EXPECT_EQ (signedOut.errorMessage, "Sign in to use YouTube search via backend.");

    storeSession (3600000);
    server.addRoute ("POST", "/inference/youtube/details",
                     ScriptedResponse::json (200, R"({"data":{"items":[{"id":"aaaaaaaaaaa","snippet":{"title":"A"}}]}})"));
    const auto one = wait ([&] (auto cb) { client.fetchVideoById ("aaaaaaaaaaa", cb); });
    ASSERT_TRUE (one.success) << one.errorMessage;
    ASSERT_EQ (one.videos.size(), 1u);
    EXPECT_EQ (one.videos[0].title, "A");
    EXPECT_EQ (data.getRequestCount(), 0);
}

TEST_F (SearchClient, DestroyedWhileARequestRunsNoReplyArrives)
{
    data.addRoute ("GET", "/youtube/v3/search", ScriptedResponse::slow (200, searchPage, 8, 100));
    bool called = false;
    {
        youtube::YouTubeSearchClient doomed;
        doomed.setApiKey ("key");
        doomed.search ("x", 5, [&called] (youtube::SearchResults) { called = true; });
        ASSERT_TRUE (data.waitForRequests (1));
    }
    test::pumpFor (300);
    EXPECT_FALSE (called);
}
} // namespace kavrodaw
