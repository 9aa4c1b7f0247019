#pragma once

#include "youtube/VideoResult.h"

namespace kavrodaw::cloud
{
class RequestCanceller;
}

namespace kavrodaw::youtube
{
/** Video searches and details through the backend service instead of the Data API:
    the signed-in account's bearer token goes with every request, so the user needs
    no key of their own. Blocking and stateless: the search client calls it from its
    pool threads. Every failure comes back as a SearchResults with a user-facing
    errorMessage; nothing is thrown.
*/
class BackendYouTubeClient final
{
public:
    /** Most videos kept from one reply; items past it are dropped. */
    static constexpr int maxVideosPerReply = 50;

    /** A search, then one details request for the ids found; the result keeps the search's page token. */
    SearchResults search (const juce::String& query, int maxResults, const juce::String& pageToken,
                          cloud::RequestCanceller* canceller = nullptr) const;

    SearchResults fetchVideoDetails (const juce::StringArray& videoIds, cloud::RequestCanceller* canceller = nullptr) const;

    /** {"query", "maxResults" (10 for 0 or less), "pageToken"} on one line. */
    static juce::String buildSearchBody (const juce::String& query, int maxResults, const juce::String& pageToken);
    /** {"videoIds": [...]} on one line. */
    static juce::String buildDetailsBody (const juce::StringArray& videoIds);

    /** One POST to the backend path with its reply parsed for that path; the canceller (if any) cuts it. */
    static SearchResults postAndParse (const juce::String& path, const juce::String& body, int timeoutMs,
                                       cloud::RequestCanceller* canceller = nullptr);

    /** The non-empty "videoId" values inside the items' "id", and the reply's "nextPageToken". */
    static juce::StringArray parseVideoIds (const juce::var& data, juce::String& nextPageToken);

    /** The videos of a details reply (always a success); durations as the reply gives their parts. */
    static SearchResults parseVideoItems (const juce::var& data);

    static constexpr const char* searchPath = "/inference/youtube/search";
    static constexpr const char* detailsPath = "/inference/youtube/details";
};

/** One video of a videos.list reply: id, snippet, thumbnail ("medium" before "default"),
    view count and the duration text. rawDuration: the hours, minutes and seconds
    shown as given ("PT75S" reads 0:75), as the backend route shows them; otherwise
    the duration is carried ("PT75S" reads 1:15).
*/
VideoResult readVideoItem (const juce::var& item, bool rawDuration);
} // namespace kavrodaw::youtube
