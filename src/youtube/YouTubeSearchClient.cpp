#include "youtube/YouTubeSearchClient.h"

#include "app/AppSettings.h"
#include "app/OutsideText.h"
#include "cloud/HttpStream.h"
#include "cloud/ServiceAddresses.h"
#include "youtube/VideoId.h"

namespace kavrodaw::youtube
{
namespace
{
    /** Largest Data API reply read; a longer one is cut and then refused as JSON. */
    constexpr size_t maxReplyBytes = 4 * 1024 * 1024;

    SearchResults searchFailure (const juce::String& message)
    {
        SearchResults result;
        result.errorMessage = message;
        return result;
    }

    juce::var member (const juce::var& object, const char* name)
    {
        if (auto* o = object.getDynamicObject())
            return o->getProperty (name);
        return {};
    }

    bool has (const juce::var& object, const char* name)
    {
        auto* o = object.getDynamicObject();
        return o != nullptr && o->hasProperty (name);
    }

    /** One GET to the Data API; the status is 0 when nothing answered or the address may not carry the key. */
    cloud::HttpResult getFromDataApi (const juce::String& url, cloud::RequestCanceller& canceller)
    {
        if (! cloud::mayCarryKeyTo (url, "YouTubeSearchClient"))
            return {};
        cloud::HttpStream::Options options;
        options.method = "GET";
        options.connectTimeoutMs = 10000;
        options.idleTimeoutMs = 10000;
        options.canceller = &canceller;
        return cloud::fetch (url, std::move (options), maxReplyBytes);
    }

    /** The Data API's base address: KAVRO_YOUTUBEDATA_BASE_URL, else the setting
        "youtubeDataApiBaseUrl", else the service's public HTTPS address. */
    juce::String dataApiBase()
    {
        auto chosen = juce::SystemStats::getEnvironmentVariable ("KAVRO_YOUTUBEDATA_BASE_URL", {}).trim();
        if (chosen.isEmpty())
            chosen = AppSettings::getText (juce::Identifier ("youtubeDataApiBaseUrl")).trim();
        if (chosen.isEmpty())
            chosen = "https://www.googleapis.com";
        while (chosen.endsWithChar ('/'))
            chosen = chosen.dropLastCharacters (1);
        return chosen + "/youtube/v3";
    }
} // namespace

YouTubeSearchClient::YouTubeSearchClient() = default;

YouTubeSearchClient::~YouTubeSearchClient()
{
    alive->store (false);
    canceller.cancel();
    pool.removeAllJobs (true, 2000);
}

void YouTubeSearchClient::setApiKey (const juce::String& key)
{
    const std::lock_guard<std::mutex> held (lock);
    apiKey = key;
}

juce::String YouTubeSearchClient::getApiKey() const
{
    const std::lock_guard<std::mutex> held (lock);
    return apiKey;
}

bool YouTubeSearchClient::hasApiKey() const
{
    const std::lock_guard<std::mutex> held (lock);
    return apiKey.isNotEmpty();
}

bool YouTubeSearchClient::usesBackend()
{
    return AppSettings::isProductionBuild() || AppSettings::getApiKeySource() == "gateway";
}

juce::String YouTubeSearchClient::extractVideoId (const juce::String& text)
{
    return youtube::extractVideoId (text);
}

void YouTubeSearchClient::run (std::function<SearchResults()> request, bool storesToken, Callback callback)
{
    pool.get().addJob ([this, request = std::move (request), storesToken, callback = std::move (callback), flag = alive]
    {
        auto result = request();
        if (! flag->load())
            return;
        if (storesToken)
        {
            const std::lock_guard<std::mutex> held (lock);
            pageToken = result.nextPageToken;
        }
        if (callback)
            juce::MessageManager::callAsync ([flag, callback, result = std::move (result)]() mutable
            {
                if (flag->load())
                    callback (std::move (result));
            });
    });
}

void YouTubeSearchClient::search (const juce::String& query, int maxResults, Callback callback)
{
    {
        const std::lock_guard<std::mutex> held (lock);
        lastQuery = query;
        pageToken = {};
    }
    run ([this, query, maxResults] { return performSearch (query, maxResults, {}); }, true, std::move (callback));
}

void YouTubeSearchClient::searchNextPage (Callback callback)
{
    juce::String query, token;
    {
        const std::lock_guard<std::mutex> held (lock);
        query = lastQuery;
        token = pageToken;
    }
    if (token.isEmpty())
    {
        SearchResults none;
        none.success = true;
        if (callback)
            callback (std::move (none));
        return;
    }
    run ([this, query, token] { return performSearch (query, 10, token); }, true, std::move (callback));
}

void YouTubeSearchClient::fetchVideoById (const juce::String& videoId, Callback callback)
{
    run ([this, videoId] { return fetchVideoDetails (juce::StringArray (videoId)); }, false, std::move (callback));
}

void YouTubeSearchClient::cancelSearch()
{
    pool.removeAllJobs (true, 2000);
}

SearchResults YouTubeSearchClient::performSearch (const juce::String& query, int maxResults, const juce::String& token)
{
    if (usesBackend())
        return backend.search (query, maxResults, token, &canceller);

    const auto key = getApiKey();
    if (key.isEmpty())
        return searchFailure ("YouTube API key not configured");

    auto url = dataApiBase() + "/search?part=snippet&type=video&maxResults=" + juce::String (maxResults)
             + "&q=" + juce::URL::addEscapeChars (query, true, true) + "&key=" + juce::URL::addEscapeChars (key, true, false);
    if (token.isNotEmpty())
        url << "&pageToken=" << juce::URL::addEscapeChars (token, true, false);

    const auto reply = getFromDataApi (url, canceller);
    if (! reply.connected || reply.status != 200)
        return searchFailure ("YouTube search failed (HTTP " + juce::String (reply.status) + ")");

    juce::var json;
    (void) OutsideText::parseJson (reply.getBodyText(), OutsideText::JsonType::any, json);
    if (! json.isObject())
        return searchFailure ("Invalid JSON response from YouTube search");
    if (has (json, "error"))
        return searchFailure (member (member (json, "error"), "message").toString());

    const auto next = member (json, "nextPageToken").toString();
    juce::StringArray ids;
    if (const auto* items = member (json, "items").getArray())
        for (const auto& item : *items)
        {
            if (ids.size() >= BackendYouTubeClient::maxVideosPerReply)
                break;
            if (const auto id = member (member (item, "id"), "videoId").toString(); id.isNotEmpty())
                ids.add (id);
        }

    if (ids.isEmpty())
    {
        SearchResults none;
        none.success = true;
        none.nextPageToken = next;
        return none;
    }
    auto details = fetchVideoDetails (ids);
    details.nextPageToken = next;
    return details;
}

SearchResults YouTubeSearchClient::fetchVideoDetails (const juce::StringArray& videoIds)
{
    if (usesBackend())
        return backend.fetchVideoDetails (videoIds, &canceller);

    juce::StringArray escaped;
    for (const auto& id : videoIds)
        escaped.add (juce::URL::addEscapeChars (id, true, false));
    const auto url = dataApiBase() + "/videos?part=snippet,contentDetails,statistics&id=" + escaped.joinIntoString (",")
                   + "&key=" + juce::URL::addEscapeChars (getApiKey(), true, false);

    const auto reply = getFromDataApi (url, canceller);
    if (! reply.connected || reply.status != 200)
        return searchFailure ("YouTube videos.list failed (HTTP " + juce::String (reply.status) + ")");

    juce::var json;
    (void) OutsideText::parseJson (reply.getBodyText(), OutsideText::JsonType::any, json);
    if (! json.isObject())
        return searchFailure ("Invalid JSON response from YouTube videos.list");
    if (has (json, "error"))
        return searchFailure (member (member (json, "error"), "message").toString());

    SearchResults result;
    result.success = true;
    if (const auto* items = member (json, "items").getArray())
        for (const auto& item : *items)
        {
            if ((int) result.videos.size() >= BackendYouTubeClient::maxVideosPerReply)
                break;
            result.videos.push_back (readVideoItem (item, false));
        }
    return result;
}
} // namespace kavrodaw::youtube
