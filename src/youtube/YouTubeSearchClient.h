#pragma once

#include "app/OnDemandThreadPool.h"
#include "cloud/HttpStream.h"
#include "youtube/BackendYouTubeClient.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace kavrodaw::youtube
{
/** Finds videos for the import panel. Each request runs on a pool of two threads
    and takes one of two roads, chosen afresh every time: the backend service
    (production builds, or the AI key source "gateway") or the YouTube Data API v3
    with the user's own key. The Data API's address is the environment's
    KAVRO_YOUTUBEDATA_BASE_URL or the setting "youtubeDataApiBaseUrl" (tests point it at
    this machine), else the public HTTPS one; the key goes only to https or this machine. Replies reach the
    message thread as SearchResults; failures carry a user-facing errorMessage.

    The client keeps the query and page token of the last search for the next page.
    Not copied or moved. Destruction drops queued requests, waits up to 2000 ms for
    running ones, and no reply reaches a callback afterwards.
*/
class YouTubeSearchClient final
{
public:
    using Callback = std::function<void (SearchResults)>;

    YouTubeSearchClient();
    ~YouTubeSearchClient();

    void setApiKey (const juce::String& key);
    juce::String getApiKey() const;
    bool hasApiKey() const;

    /** True when requests take the backend road, so no key of the user's is needed. */
    static bool usesBackend();

    void search (const juce::String& query, int maxResults, Callback callback);
    /** The page after the last completed one; with no token the callback runs at once, here, with an empty success. */
    void searchNextPage (Callback callback);
    void fetchVideoById (const juce::String& videoId, Callback callback);
    /** Drops queued requests and waits (up to 2000 ms) for running ones; those still deliver. */
    void cancelSearch();

    /** The link forms of pasted text: the video id, or empty. */
    static juce::String extractVideoId (const juce::String& text);

private:
    SearchResults performSearch (const juce::String& query, int maxResults, const juce::String& pageToken);
    SearchResults fetchVideoDetails (const juce::StringArray& videoIds);
    void run (std::function<SearchResults()> request, bool storesToken, Callback callback);

    juce::String apiKey, lastQuery, pageToken;
    mutable std::mutex lock;
    BackendYouTubeClient backend;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    // Cut at destruction, so that no request holds the pool up.
    cloud::RequestCanceller canceller;
    // Last, so that it goes first: its jobs end before the strings and the lock they use.
    OnDemandThreadPool pool { 2 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (YouTubeSearchClient)
};
} // namespace kavrodaw::youtube
