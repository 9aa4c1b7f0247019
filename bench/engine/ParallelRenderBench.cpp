// A 40-track song through the device callback, its tracks rendered in series and on workers:
// 40 instrument tracks, each an 8-bar pattern into a pass-through instrument and four
// inserts of a fixed cost (about what an equaliser costs a block), at 48 kHz / 512.

#include "engine/support/EngineFixture.h"
#include "engine/transport/TransportController.h"
#include "model/Clip.h"
#include "model/MidiClipData.h"
#include "model/Track.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace kavrodaw::test
{
namespace
{
    constexpr const char* costlyInsert = "costly-eq";

    void buildSong (EngineFixture& f, int workPerSample)
    {
        FakePluginFormat::setBehaviour (costlyInsert, { .workPerSample = workPerSample });
        f.plugins->addPluginToKnownList (FakePluginFormat::describe (costlyInsert));

        for (int t = 0; t < 40; ++t)
        {
            auto& track = f.addTrack (model::TrackType::instrument, "T" + juce::String (t + 1));
            track.setInstrumentPlugin (EngineFixture::pluginStateFor ("thru-synth"));
            auto& clip = f.addMidiClip (track, 0.0, 32.0);
            for (int n = 0; n < 64; ++n)
                clip.getMidiData()->addNote ({ 36 + (n * 5 + t) % 36, 0.8f, n * 0.5, 0.4, 1 });
            for (int i = 0; i < 4; ++i)
                f.addInsert (track, costlyInsert);
            track.setVolumeDb (-18.0f);
        }

        auto& state = f.project.getTransportState();
        state.setLooping (true);
        state.setLoopStartBeat (0.0);
        state.setLoopEndBeat (32.0);
        f.rebuild();
        play (f, 0.0);
    }

    double blockPercentile (std::vector<double> values, double p)
    {
        std::sort (values.begin(), values.end());
        return values[(size_t) std::clamp ((double) values.size() * p, 0.0, (double) values.size() - 1.0)];
    }
} // namespace

/** Wall time of a device block; the argument is the number of render workers (0: in series). */
static void DeviceCallback40TracksOnWorkers (benchmark::State& state)
{
    const int workers = (int) state.range (0);
    EngineFixture f (48000.0, 512);
    f.engine.setRenderWorkers (workers);
    f.device.startWith (f.engine);
    buildSong (f, 12);

    for (int i = 0; i < 100; ++i)
        f.device.runBlock();

    std::vector<double> micros;
    micros.reserve (1 << 14);
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        f.device.runBlock();
        micros.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
    }

    state.counters["workers"] = f.engine.getRenderWorkerCount();
    state.counters["median_us"] = blockPercentile (micros, 0.5);
    state.counters["p99_us"] = blockPercentile (micros, 0.99);
    state.counters["budget_us"] = 512 / 48000.0 * 1.0e6;
}
BENCHMARK (DeviceCallback40TracksOnWorkers)->Arg (0)->Arg (1)->Arg (3)->Arg (7)->Iterations (2000)->UseRealTime()->Unit (benchmark::kMicrosecond);
} // namespace kavrodaw::test
