#include "youtube/VideoResult.h"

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
