#pragma once

#include "youtube/VideoId.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw::youtube
{
/** One found video. A record made from a pasted link alone holds the id in both
    videoId and title and nothing else.
*/
struct VideoResult
{
    juce::String videoId;
    juce::String title;
    juce::String channelTitle;
    juce::String description;
    juce::String thumbnailUrl;
    juce::String durationText;
    int durationSeconds = 0;
    juce::int64 viewCount = 0;
};

/** One search or details reply. */
struct SearchResults
{
    bool success = false;
    juce::String errorMessage;
    std::vector<VideoResult> videos;
    juce::String nextPageToken;
};

/** Whole seconds of an ISO 8601 duration as the video service gives it ("PT4M13S": 253).
    Only the hours, minutes and seconds after "PT" are read (unit letters in upper case);
    a duration without "PT" (day or week parts) reads 0.
*/
int parseIsoDurationSeconds (const juce::String& isoDuration);

/** The duration for display: "4:13" below an hour, "1:02:03" from an hour on; "0:00" for none. */
juce::String parseIsoDuration (const juce::String& isoDuration);
} // namespace kavrodaw::youtube
