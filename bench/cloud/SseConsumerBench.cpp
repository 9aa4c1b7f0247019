#include <benchmark/benchmark.h>

#include "cloud/SseConsumer.h"

#include <map>
#include <string>

using namespace kavrodaw;

namespace
{
/** An event stream of events of the given data size, totalling about totalBytes. */
const std::string& makeStream (size_t eventDataBytes, size_t eventCount)
{
    static std::map<std::pair<size_t, size_t>, std::string> streams;
    auto& stream = streams[{ eventDataBytes, eventCount }];
    if (stream.empty())
    {
        // A JSON-looking payload of plain characters, like a base64 result.
        std::string data = "{\"output\":\"";
        while (data.size() + 2 < eventDataBytes)
            data.push_back ((char) ('A' + (data.size() % 26)));
        data += "\"}";

        const std::string event = "event: result\ndata: " + data + "\n\n";
        stream.reserve (event.size() * eventCount);
        for (size_t i = 0; i < eventCount; ++i)
            stream += event;
    }
    return stream;
}

void runConsumer (benchmark::State& state, size_t eventDataBytes, size_t eventCount)
{
    const auto& stream = makeStream (eventDataBytes, eventCount);
    size_t events = 0;
    for (auto _ : state)
    {
        juce::MemoryInputStream input (stream.data(), stream.size(), false);
        cloud::SseConsumer consumer;
        consumer.consume (input, [&] (const juce::String& name, const juce::String& data)
        {
            benchmark::DoNotOptimize (name);
            benchmark::DoNotOptimize (data);
            ++events;
        });
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) stream.size());
    state.counters["events"] = (double) events / (double) state.iterations();
}

/** About 100 MB in events of 500 KB (result payloads). */
void BM_SseLargeEvents (benchmark::State& state) { runConsumer (state, 500 * 1024, 200); }

/** One million events of 50 bytes (progress chatter). */
void BM_SseSmallEvents (benchmark::State& state) { runConsumer (state, 50, 1000000); }
} // namespace

BENCHMARK (BM_SseLargeEvents)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_SseSmallEvents)->Unit (benchmark::kMillisecond)->Iterations (3);
