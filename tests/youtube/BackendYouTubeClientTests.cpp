#include "youtube/BackendYouTubeClient.h"

#include "cloud/CloudTestSupport.h"

#include <gtest/gtest.h>

namespace kavrodaw
{
namespace
{
    using test::ScriptedResponse;

    const char* detailsReply = R"({"data":{"items":[
        {"id":"bbbbbbbbbbb","snippet":{"title":"Second","channelTitle":"Chan","description":"d",
         "thumbnails":{"default":{"url":"http://127.0.0.1/b-default.jpg"}}},
         "contentDetails":{"duration":"PT1H5M7S"},"statistics":{"viewCount":"12345678901"}},
        {"id":"aaaaaaaaaaa","snippet":{"title":"First","thumbnails":{"medium":{"url":"http://127.0.0.1/a-medium.jpg"},
         "default":{"url":"http://127.0.0.1/a-default.jpg"}}},
         "contentDetails":{"duration":"PT75S"},"statistics":{"viewCount":"lots"}}]}})";

    class BackendYouTube : public test::BackendTest
    {
    protected:
        youtube::BackendYouTubeClient client;
    };
} // namespace

TEST_F (BackendYouTube, SignedOutNothingIsSent)
{
    const auto result = client.search ("drums", 10, {});
    EXPECT_FALSE (result.success);
    EXPECT_EQ (result.errorMessage, "Sign in to use YouTube search via backend.");
    EXPECT_EQ (server.getRequestCount(), 0);
}

TEST_F (BackendYouTube, SearchThenOneDetailsRequestInTheDetailsOrder)
{
    storeSession (3600000);
    server.addRoute ("POST", "/inference/youtube/search",
                     ScriptedResponse::json (200, R"({"data":{"items":[{"id":{"videoId":"aaaaaaaaaaa"}},{"id":{}},
                                                     {"id":{"videoId":"bbbbbbbbbbb"}}],"nextPageToken":"NEXT"}})"));
    server.addRoute ("POST", "/inference/youtube/details", ScriptedResponse::json (200, detailsReply));

    const auto result = client.search ("lo-fi (live)", 0, "PREV");
    ASSERT_TRUE (result.success) << result.errorMessage;
    EXPECT_EQ (result.nextPageToken, "NEXT");
    ASSERT_EQ (result.videos.size(), 2u);
    const auto& second = result.videos[0];
    EXPECT_EQ (second.videoId, "bbbbbbbbbbb");
    EXPECT_EQ (second.title, "Second");
    EXPECT_EQ (second.channelTitle, "Chan");
    EXPECT_EQ (second.thumbnailUrl, "http://127.0.0.1/b-default.jpg");
    EXPECT_EQ (second.durationSeconds, 3907);
    EXPECT_EQ (second.durationText, "1:05:07");
    EXPECT_EQ (second.viewCount, 12345678901);
    const auto& first = result.videos[1];
    EXPECT_EQ (first.thumbnailUrl, "http://127.0.0.1/a-medium.jpg");
    EXPECT_EQ (first.durationSeconds, 75);
    EXPECT_EQ (first.durationText, "0:75") << "the backend route shows the parts as given";
    EXPECT_EQ (first.viewCount, 0);

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 2u);
    const juce::String searchBody = R"j({"query": "lo-fi (live)", "maxResults": 10, "pageToken": "PREV"})j";
    const juce::String detailsBody = R"({"videoIds": ["aaaaaaaaaaa", "bbbbbbbbbbb"]})";
    EXPECT_EQ (requests[0].getBodyAsString(), searchBody);
    EXPECT_EQ (requests[1].getBodyAsString(), detailsBody);
    EXPECT_EQ (requests[0].headers["authorization"], "Bearer access-1");
    EXPECT_EQ (requests[0].headers["content-type"], "application/json");
    const auto requestId = requests[0].headers["x-request-id"];
    EXPECT_EQ (requestId, requestId.toUpperCase());
    EXPECT_EQ (requestId.length(), 36);
}

TEST_F (BackendYouTube, EveryFailureSaysWhy)
{
    storeSession (3600000);
    struct Case
    {
        ScriptedResponse reply;
        const char* message;
    };
    const std::vector<Case> cases {
        { ScriptedResponse::json (401, R"({"message":"Token expired"})"), "Token expired" },
        { ScriptedResponse::json (429, R"({"error":"Quota used up"})"), "Quota used up" },
        { ScriptedResponse::json (500, R"({"detail":"x"})"), "YouTube backend error" },
        { ScriptedResponse::text (502, "<html>Bad gateway</html>", "text/html"), "YouTube backend error (HTTP 502)" },
        { ScriptedResponse::text (200, "<html>not json</html>", "text/html"), "Invalid response from backend (not JSON)" },
        { ScriptedResponse::json (200, R"({"items":[]})"), "Backend response missing data field" },
        { ScriptedResponse::json (200, R"({"data":{"error":{"message":"YouTube search is not configured"}}})"),
          "YouTube search is not configured" },
    };
    for (const auto& c : cases)
    {
        server.setFallback ([reply = c.reply] (const test::RecordedRequest&) { return reply; });
        const auto result = client.search ("x", 5, {});
        EXPECT_FALSE (result.success) << c.message;
        EXPECT_EQ (result.errorMessage, c.message);
        EXPECT_TRUE (result.videos.empty());
    }
    EXPECT_TRUE (log.contains ("BackendYouTubeClient: HTTP 502"));
}

TEST_F (BackendYouTube, NoItemsNoDetailsRequestAndARepliesCapHolds)
{
    storeSession (3600000);
    server.addRoute ("POST", "/inference/youtube/search", ScriptedResponse::json (200, R"({"data":{"items":[],"nextPageToken":""}})"));
    const auto empty = client.search ("nothing", 10, {});
    EXPECT_TRUE (empty.success);
    EXPECT_TRUE (empty.videos.empty());
    EXPECT_EQ (server.getRequestCount(), 1);

    // Joined once: appending to one juce::String item by item copies the whole text each time.
    juce::StringArray items;
    for (int i = 0; i < 10000; ++i)
        items.add (R"({"id":"v)" + juce::String (i).paddedLeft ('0', 10) + R"(","snippet":{"title":"t"}})");
    server.addRoute ("POST", "/inference/youtube/details",
                     ScriptedResponse::json (200, R"({"data":{"items":[)" + items.joinIntoString (",") + "]}}"));
    const auto many = client.fetchVideoDetails ({ "aaaaaaaaaaa" });
    EXPECT_TRUE (many.success);
    EXPECT_EQ ((int) many.videos.size(), youtube::BackendYouTubeClient::maxVideosPerReply);
}

TEST_F (BackendYouTube, NoBackendSaysSo)
{
    storeSession (3600000);
    test::ScopedEnvironment nowhere ("KAVRODAW_BACKEND_URL", "http://127.0.0.1:1");
    const auto result = client.fetchVideoDetails ({ "aaaaaaaaaaa" });
    EXPECT_FALSE (result.success);
    EXPECT_EQ (result.errorMessage, "Could not reach backend for YouTube search.");
}
} // namespace kavrodaw
