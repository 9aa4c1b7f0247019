#include "backend/YouTubeProxy.h"

#include "app/Logger.h"
#include "app/OutsideText.h"
#include "backend/ServiceText.h"
#include "cloud/HttpStream.h"

#include <limits>

namespace kavrodaw::backend
{
namespace
{
    net::HttpResponse invalid (const juce::String& message)
    {
        return net::HttpResponse::error (400, "invalid_request", message);
    }

    /** Eleven characters of A-Z, a-z, 0-9, '-' and '_': the form of the service's video ids. */
    bool isVideoId (const juce::String& id)
    {
        return id.length() == 11 && id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_");
    }

    juce::String escaped (const juce::String& text)
    {
        return juce::URL::addEscapeChars (text, true, false);
    }
} // namespace

YouTubeProxy::YouTubeProxy (ModelConfig::YouTube c) : config (std::move (c)) {}

net::HttpResponse YouTubeProxy::search (const juce::var& request, cloud::RequestCanceller* canceller) const
{
    const auto& query = request["query"];
    const auto& maxResults = request["maxResults"];
    const auto& pageToken = request["pageToken"];
    if (! query.isString() || query.toString().trim().isEmpty() || query.toString().length() > maxQueryLength)
        return invalid ("\"query\" must be a text of 1 to " + juce::String (maxQueryLength) + " characters.");
    // A number past an int's range is refused as sent, never wrapped into a count.
    const auto asked = maxResults.isVoid() ? std::optional<juce::int64> (10)
                                           : OutsideText::wholeNumber (maxResults, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    if (! asked)
        return invalid ("\"maxResults\" must be a whole number.");
    if (! (pageToken.isVoid() || pageToken.isString()))
        return invalid ("\"pageToken\" must be a text.");
    const auto token = pageToken.toString();
    if (token.length() > 256 || ! token.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_"))
        return invalid ("\"pageToken\" is not a page token.");

    auto count = (int) *asked;
    if (count <= 0)
        count = 10;
    count = juce::jmin (count, maxIds);

    auto pathAndQuery = "/youtube/v3/search?part=snippet&type=video&maxResults=" + juce::String (count) + "&q=" + escaped (query.toString());
    if (token.isNotEmpty())
        pathAndQuery << "&pageToken=" << token;
    return forward (pathAndQuery, canceller);
}

net::HttpResponse YouTubeProxy::details (const juce::var& request, cloud::RequestCanceller* canceller) const
{
    const auto* ids = request["videoIds"].getArray();
    if (ids == nullptr || ids->isEmpty() || ids->size() > maxIds)
        return invalid ("\"videoIds\" must be an array of 1 to " + juce::String (maxIds) + " video ids.");
    juce::StringArray list;
    for (const auto& id : *ids)
    {
        if (! id.isString() || ! isVideoId (id.toString()))
            return invalid ("\"videoIds\" holds something that is not a video id.");
        list.add (id.toString());
    }
    return forward ("/youtube/v3/videos?part=snippet,contentDetails,statistics&id=" + list.joinIntoString (","), canceller);
}

net::HttpResponse YouTubeProxy::forward (const juce::String& pathAndQuery, cloud::RequestCanceller* canceller) const
{
    cloud::HttpStream::Options options;
    options.method = "GET";
    options.connectTimeoutMs = 10000;
    options.totalTimeoutMs = upstreamTimeoutMs;
    options.canceller = canceller;
    const auto url = juce::String (config.base) + pathAndQuery + "&key=" + escaped (juce::String (config.key));
    const auto result = cloud::fetch (url, std::move (options), maxReplyBytes);

    // The address carries the key: what is logged names the base only.
    if (! result.connected || (! result.complete && ! result.tooLarge))
    {
        Logger::warning ("KavroBackend: video search call failed (no complete answer from " + juce::String (config.base) + ")");
        return net::HttpResponse::error (502, "upstream_unreachable", "The video service could not be reached.");
    }
    if (result.tooLarge)
        return net::HttpResponse::error (502, "upstream_error", "The video service's answer was too large.");

    juce::var reply;
    if (OutsideText::parseJsonBytes (result.body.getData(), result.body.getSize(), OutsideText::JsonType::object, reply).failed())
    {
        Logger::warning ("KavroBackend: the video service answered HTTP " + juce::String (result.status) + " without a JSON object");
        return net::HttpResponse::error (502, "upstream_error", "The video service answered HTTP " + juce::String (result.status) + ".");
    }
    if (result.status == 401 || result.status == 403)
        Logger::warning ("KavroBackend: the video service refused the request (HTTP " + juce::String (result.status) + ")");
    // The API's own error object rides in the envelope: the app shows its message.
    if (result.status != 200 && ! reply.hasProperty ("error"))
        return net::HttpResponse::error (502, "upstream_error", "The video service answered HTTP " + juce::String (result.status) + ".");
    return net::HttpResponse::json (200, makeObject ({ { "data", reply } }));
}
} // namespace kavrodaw::backend
