#include "youtube/VideoId.h"
#include "youtube/VideoResult.h"

#include <benchmark/benchmark.h>

namespace kavrodaw
{
namespace
{
    // Target: one million pasted links read in under a second.
    void BM_MillionLinksToVideoIds (benchmark::State& state)
    {
        const juce::StringArray links { "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42s",
                                        "  https://youtu.be/dQw4w9WgXcQ?si=abc\n",
                                        "https://www.youtube.com/embed/dQw4w9WgXcQ/",
                                        "just some chat text without any link at all" };
        for (auto _ : state)
        {
            int found = 0;
            for (int i = 0; i < 1000000; ++i)
                found += youtube::extractVideoId (links[i & 3]).isNotEmpty() ? 1 : 0;
            benchmark::DoNotOptimize (found);
        }
    }

    void BM_IsoDurations (benchmark::State& state)
    {
        for (auto _ : state)
            benchmark::DoNotOptimize (youtube::parseIsoDuration ("PT1H2M3S"));
    }
} // namespace

BENCHMARK (BM_MillionLinksToVideoIds)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (BM_IsoDurations);
} // namespace kavrodaw
