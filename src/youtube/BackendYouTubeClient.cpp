#include "youtube/BackendYouTubeClient.h"

#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/BackendRequests.h"

namespace kavrodaw::youtube
{
namespace
{
    SearchResults failure (const juce::String& message)
    {
        SearchResults result;
        result.errorMessage = message;
        return result;
    }

    juce::var property (const juce::var& object, const char* name)
    {
        if (auto* o = object.getDynamicObject())
            return o->getProperty (name);
        return {};
    }

    juce::String text (const juce::var& value)
    {
        return value.isVoid() || value.isUndefined() ? juce::String() : value.toString();
    }

    juce::String errorText (const juce::var& object)
    {
        const auto error = property (object, "error");
        if (error.isObject())
            return text (property (error, "message"));
        return text (error);
    }
} // namespace

VideoResult readVideoItem (const juce::var& item, bool rawDuration)
{
    VideoResult video;
    video.videoId = text (property (item, "id"));
    const auto snippet = property (item, "snippet");
    video.title = text (property (snippet, "title"));
    video.channelTitle = text (property (snippet, "channelTitle"));
    video.description = text (property (snippet, "description"));
    const auto thumbnails = property (snippet, "thumbnails");
    for (const auto* size : { "medium", "default" })
    {
        video.thumbnailUrl = text (property (property (thumbnails, size), "url"));
        if (video.thumbnailUrl.isNotEmpty())
            break;
    }

    const auto iso = text (property (property (item, "contentDetails"), "duration"));
    video.durationSeconds = parseIsoDurationSeconds (iso);
    video.durationText = parseIsoDuration (iso);
    if (rawDuration)
    {
        // The parts as the reply gives them, without carrying seconds into minutes.
        const auto at = iso.indexOfIgnoreCase ("PT");
        auto rest = at < 0 ? juce::String() : iso.substring (at + 2);
        int parts[3] {};
        const char units[3] { 'H', 'M', 'S' };
        for (int i = 0; i < 3; ++i)
            if (const auto index = rest.indexOfChar ((juce::juce_wchar) units[i]); index >= 0)
            {
                parts[i] = juce::jlimit (0, 1000000, rest.substring (0, index).getIntValue());
                rest = rest.substring (index + 1);
            }
        video.durationText = parts[0] <= 0 ? juce::String::formatted ("%d:%02d", parts[1], parts[2])
                                           : juce::String::formatted ("%d:%02d:%02d", parts[0], parts[1], parts[2]);
    }

    const auto views = text (property (property (item, "statistics"), "viewCount")).trim();
    video.viewCount = views.containsOnly ("0123456789") ? views.getLargeIntValue() : 0;
    return video;
}

juce::String BackendYouTubeClient::buildSearchBody (const juce::String& query, int maxResults, const juce::String& pageToken)
{
    auto* body = new juce::DynamicObject();
    juce::var holder (body);
    body->setProperty ("query", query);
    body->setProperty ("maxResults", maxResults > 0 ? maxResults : 10);
    body->setProperty ("pageToken", pageToken);
    return JsonWriter::toString (holder, true, 15);
}

juce::String BackendYouTubeClient::buildDetailsBody (const juce::StringArray& videoIds)
{
    juce::Array<juce::var> ids;
    for (const auto& id : videoIds)
        ids.add (id);
    auto* body = new juce::DynamicObject();
    juce::var holder (body);
    body->setProperty ("videoIds", ids);
    return JsonWriter::toString (holder, true, 15);
}

juce::StringArray BackendYouTubeClient::parseVideoIds (const juce::var& data, juce::String& nextPageToken)
{
    nextPageToken = text (property (data, "nextPageToken"));
    juce::StringArray ids;
    if (const auto* items = property (data, "items").getArray())
        for (const auto& item : *items)
        {
            if (ids.size() >= maxVideosPerReply)
                break;
            const auto id = text (property (property (item, "id"), "videoId"));
            if (id.isNotEmpty())
                ids.add (id);
        }
    return ids;
}

SearchResults BackendYouTubeClient::parseVideoItems (const juce::var& data)
{
    SearchResults result;
    result.success = true;
    if (const auto* items = property (data, "items").getArray())
        for (const auto& item : *items)
        {
            if ((int) result.videos.size() >= maxVideosPerReply)
                break;
            result.videos.push_back (readVideoItem (item, true));
        }
    return result;
}

SearchResults BackendYouTubeClient::postAndParse (const juce::String& path, const juce::String& body, int timeoutMs,
                                                 cloud::RequestCanceller* canceller)
{
    const auto authHeader = cloud::BackendAuthClient::getInstance().getAuthHeader();
    if (authHeader.isEmpty())
        return failure ("Sign in to use YouTube search via backend.");

    const auto requestId = cloud::makeRequestId();
    const auto url = cloud::BackendAuthClient::getBaseUrl() + path;
    Logger::info ("BackendYouTubeClient: POST " + path + " request_id=" + requestId);

    int status = 0;
    const auto reply = cloud::submitJsonOneShot (url, body, authHeader, requestId, timeoutMs, status, canceller);
    if (status == 0)
    {
        Logger::warning ("BackendYouTubeClient: connect failed: " + url);
        return failure ("Could not reach backend for YouTube search.");
    }

    juce::var parsed;
    (void) OutsideText::parseJson (reply, OutsideText::JsonType::any, parsed);
    if (status >= 400)
    {
        Logger::warning ("BackendYouTubeClient: HTTP " + juce::String (status) + " request_id=" + requestId + " body="
                         + reply.substring (0, 256));
        if (! parsed.isObject())
            return failure ("YouTube backend error (HTTP " + juce::String (status) + ")");
        for (const auto* name : { "message", "error" })
            if (const auto message = property (parsed, name); ! message.isVoid() && ! message.isUndefined())
                return failure (message.isObject() ? text (property (message, "message")) : message.toString());
        return failure ("YouTube backend error");
    }

    if (! parsed.isObject())
        return failure ("Invalid response from backend (not JSON)");
    const auto data = property (parsed, "data");
    if (data.isVoid() || data.isUndefined())
        return failure ("Backend response missing data field");
    if (const auto error = property (data, "error"); ! error.isVoid() && ! error.isUndefined())
        return failure (errorText (data));

    if (path == detailsPath)
        return parseVideoItems (data);

    SearchResults result;
    result.success = true;
    for (const auto& id : parseVideoIds (data, result.nextPageToken))
    {
        VideoResult video;
        video.videoId = id;
        result.videos.push_back (video);
    }
    return result;
}

SearchResults BackendYouTubeClient::fetchVideoDetails (const juce::StringArray& videoIds, cloud::RequestCanceller* canceller) const
{
    return postAndParse (detailsPath, buildDetailsBody (videoIds), 10000, canceller);
}

SearchResults BackendYouTubeClient::search (const juce::String& query, int maxResults, const juce::String& pageToken,
                                            cloud::RequestCanceller* canceller) const
{
    auto found = postAndParse (searchPath, buildSearchBody (query, maxResults, pageToken), 15000, canceller);
    if (! found.success && found.errorMessage.isNotEmpty())
        return found;

    juce::StringArray ids;
    for (const auto& video : found.videos)
        ids.add (video.videoId);
    if (ids.isEmpty())
        return found;

    auto details = fetchVideoDetails (ids, canceller);
    details.nextPageToken = found.nextPageToken;
    return details;
}
} // namespace kavrodaw::youtube
