#include "engine/analysis/MasterAnalyzer.h"

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw::test
{
namespace
{
    /** The master analyser on 180 s of stereo noise at 48 kHz, in blocks of the first
        argument, as the engine's device callback feeds it. Second argument: 0 measures
        everything (a meter showing true peak and spectrum), 1 measures on demand with
        nothing shown (a plain render). Reports ns per stereo sample; compare with
        Render32AudioTracks180s's realtime factor for the analyser's share of a render. */
    void MasterAnalyzer180s (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        const bool onDemand = state.range (1) != 0;
        constexpr int total = 180 * 48000;

        std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
        juce::Random random (7);
        for (int i = 0; i < blockSize; ++i)
        {
            left[(size_t) i] = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
            right[(size_t) i] = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
        }
        const float* channels[] = { left.data(), right.data() };

        analysis::MasterAnalyzer analyzer;
        analyzer.prepare (48000.0);
        analyzer.setMeasuresOnDemand (onDemand);

        for (auto _ : state)
        {
            for (int done = 0; done < total; done += blockSize)
                analyzer.pushBlock (channels, 2, blockSize);
            benchmark::DoNotOptimize (analyzer.getTruePeak (0));
        }

        state.counters["ns_per_sample"] = benchmark::Counter ((double) total * (double) state.iterations() * 1.0e-9,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
} // namespace

BENCHMARK (MasterAnalyzer180s)->ArgsProduct ({ { 512 }, { 0, 1 } })->Iterations (2)->Unit (benchmark::kMillisecond);
} // namespace kavrodaw::test
