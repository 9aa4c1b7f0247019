#include "youtube/VideoId.h"
#include "youtube/VideoResult.h"
#include "youtube/YouTubeSearchClient.h"

#include <gtest/gtest.h>

namespace kavrodaw
{
TEST (VideoResult, IsoDurationsReadAsSecondsAndDisplayText)
{
    struct Case
    {
        const char* iso;
        int seconds;
        const char* text;
    };
    const std::vector<Case> cases {
        { "PT4M13S", 253, "4:13" },
        { "PT1H2M3S", 3723, "1:02:03" },
        { "PT45S", 45, "0:45" },
        { "PT90M", 5400, "1:30:00" },
        { "PT75S", 75, "1:15" },
        { "PT1H", 3600, "1:00:00" },
        { "PT1H5M7S", 3907, "1:05:07" },
        { "", 0, "0:00" },
        { "P1DT2H", 0, "0:00" },          // day parts are not read
        { "pt5m", 0, "0:00" },            // unit letters only in upper case
        { "pt5M", 300, "5:00" },          // the prefix in any case
        { "PT1.5S", 1, "0:01" },
        { "garbage", 0, "0:00" },
        { "PT-30S", 0, "0:00" },          // a negative length reads as none
        { "PT999999999999H", 2147483647, "596523:14:07" }, // no wrap-around into a plausible length
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (youtube::parseIsoDurationSeconds (c.iso), c.seconds) << c.iso;
        EXPECT_EQ (youtube::parseIsoDuration (c.iso), c.text) << c.iso;
    }
}

TEST (VideoResult, VideoIdsFromPastedLinks)
{
    // The id the link reader finds, and whether it is a well-formed id that may be imported.
    struct Case
    {
        juce::String text;
        juce::String id;
        bool usable;
    };
    const juce::String id ("dQw4w9WgXcQ");
    const auto tenKilobytes = juce::String::repeatedString ("x", 10 * 1024);
    const std::vector<Case> cases {
        // Watch pages, on any subdomain; only "&" and "#" end the id.
        { "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42s&list=PL1", id, true },
        { "https://www.youtube.com/watch?v=dQw4w9WgXcQ#comments", id, true },
        { "https://m.youtube.com/watch?v=dQw4w9WgXcQ", id, true },
        { "https://music.youtube.com/watch?V=dQw4w9WgXcQ&feature=share", id, true }, // "v=" in any case
        { "https://www.YouTube.com/watch?v=dQw4w9WgXcQ", "", false },                // the domain's case matters
        { "https://www.youtube.com/watch?feature=share", "", false },
        // A short id does not stop the search: a later form may still win.
        { "https://www.youtube.com/watch?v=abcdefghij&x https://youtu.be/dQw4w9WgXcQ", id, true },
        { "https://www.youtube.com/watch?v=abcdefghij", "", false },
        // Short links end at "?", "&" or "#"; embedded players at "?" or "/".
        { "https://youtu.be/dQw4w9WgXcQ?si=x1", id, true },
        { "https://youtu.be/dQw4w9WgXcQ&feature=shared", id, true },
        { "https://www.youtube.com/embed/dQw4w9WgXcQ?autoplay=1", id, true },
        { "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ", "", false },
        { "https://www.youtube.com/embed/dQw4w9WgXcQ/extra", id, true },
        // Surrounding white space goes; what follows the id in the same piece stays, unchecked.
        { " \n https://youtu.be/dQw4w9WgXcQ \r\n", id, true },
        { "https://youtu.be/dQw4w9WgXcQ!", "dQw4w9WgXcQ!", false },
        { "https://youtu.be/dQw4w9WgXcQQ", "dQw4w9WgXcQQ", false },
        { juce::String::fromUTF8 ("https://youtu.be/dQw4w9WgX\xc3\xa9Q"), juce::String::fromUTF8 ("dQw4w9WgX\xc3\xa9Q"), false },
        { "https://youtu.be/../../etc/passwd", "../../etc/passwd", false },
        { "https://youtu.be/" + tenKilobytes, tenKilobytes, false },
        // Other shapes give nothing: bare ids, paths without the domain, shorts and live pages, other sites.
        { id, "", false },
        { "/watch?v=dQw4w9WgXcQ", "", false },
        { "https://www.youtube.com/shorts/dQw4w9WgXcQ", "", false },
        { "https://www.youtube.com/live/dQw4w9WgXcQ", "", false },
        { "https://example.com/watch?v=dQw4w9WgXcQ", "", false },
        { "javascript:alert(1)", "", false },
        { "", "", false },
        // What the chat used to be sent: a link inside a request.
        { "  Import https://youtu.be/dQw4w9WgXcQ  ", id, true },
        { "import https://youtu.be/dQw4w9WgXcQ please", "dQw4w9WgXcQ please", false },
        { "look at youtube.com/watch", "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substring (0, 80));
        EXPECT_EQ (youtube::YouTubeSearchClient::extractVideoId (c.text), c.id);
        EXPECT_EQ (youtube::usableVideoId (c.text), c.usable ? c.id : juce::String());
    }
}

TEST (VideoResult, RecordsStartEmptyAndMoveTheirVideos)
{
    youtube::SearchResults reply;
    EXPECT_FALSE (reply.success);
    reply.videos.push_back ({ "dQw4w9WgXcQ", "dQw4w9WgXcQ" });
    EXPECT_EQ (reply.videos.front().durationSeconds, 0);
    EXPECT_EQ (reply.videos.front().viewCount, 0);
    auto moved = std::move (reply);
    EXPECT_EQ (moved.videos.size(), 1u);
    EXPECT_TRUE (reply.videos.empty()); // NOLINT(bugprone-use-after-move): moving leaves the source empty
}
} // namespace kavrodaw
