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
} // namespace kavrodaw::youtube
