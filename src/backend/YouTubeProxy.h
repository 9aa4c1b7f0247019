#pragma once

#include "backend/ModelConfig.h"
#include "net/HttpServer.h"

#include <juce_core/juce_core.h>

namespace kavrodaw::cloud
{
class RequestCanceller;
}

namespace kavrodaw::backend
{
/** The video search calls, so that the app needs no Data API key of its own:
    "/inference/youtube/search" takes {"query", "maxResults", "pageToken"} and
    "/inference/youtube/details" takes {"videoIds": [...]}; each asks the configured
    YouTube Data API v3 (search.list or videos.list) with the service's key and
    answers {"data": the API's reply}, an error reply of the API included.

    The request is checked before anything goes out: a query of 1 to 500
    characters, 1 to 50 results (0 or less: 10), a page token of plain characters,
    1 to 50 video ids of the service's form. The key travels only in the upstream
    address, which is never logged. Upstream replies are read up to 4 MiB within
    15 s.
*/
class YouTubeProxy final
{
public:
    static constexpr int upstreamTimeoutMs = 15000;
    static constexpr size_t maxReplyBytes = 4 << 20;
    static constexpr int maxQueryLength = 500;
    static constexpr int maxIds = 50;

    explicit YouTubeProxy (ModelConfig::YouTube config);

    net::HttpResponse search (const juce::var& request, cloud::RequestCanceller* canceller) const;
    net::HttpResponse details (const juce::var& request, cloud::RequestCanceller* canceller) const;

private:
    net::HttpResponse forward (const juce::String& pathAndQuery, cloud::RequestCanceller* canceller) const;

    ModelConfig::YouTube config;
};
} // namespace kavrodaw::backend
