#include "cloud/HttpStream.h"
#include "support/ScriptedHttpServer.h"
#include "youtube/BackendYouTubeClient.h"

#include <benchmark/benchmark.h>

namespace kavrodaw
{
namespace
{
    /** A videos.list reply of n items, as the backend wraps it. */
    juce::String detailsReply (int n)
    {
        juce::StringArray items;
        for (int i = 0; i < n; ++i)
            items.add (R"({"id":"v)" + juce::String (i).paddedLeft ('0', 10)
                       + R"(","snippet":{"title":"A title","channelTitle":"C","thumbnails":{"medium":{"url":"https://i.example/x.jpg"}}},)"
                       + R"("contentDetails":{"duration":"PT4M13S"},"statistics":{"viewCount":"15300"}})");
        return R"({"data":{"items":[)" + items.joinIntoString (",") + "]}}";
    }

    // One details reply read over loopback and turned into videos: the cost grows with the
    // reply's size, not its square (1,000 and 10,000 items).
    void BM_ReadDetailsReply (benchmark::State& state)
    {
        test::ScriptedHttpServer server;
        const auto body = detailsReply ((int) state.range (0));
        server.addRoute ("GET", "/details", test::ScriptedResponse::json (200, body));
        for (auto _ : state)
        {
            cloud::HttpStream::Options options;
            options.method = "GET";
            const auto reply = cloud::fetch (server.getBaseUrl() + "/details", std::move (options), 16 << 20);
            const auto parsed = youtube::BackendYouTubeClient::parseVideoItems (juce::JSON::parse (reply.getBodyText())["data"]);
            benchmark::DoNotOptimize (parsed.videos.size());
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) body.getNumBytesAsUTF8());
    }
} // namespace

BENCHMARK (BM_ReadDetailsReply)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace kavrodaw
