#include "engine/support/EngineFixture.h"
#include "model/PluginState.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

namespace kavrodaw::test
{
namespace pluginpath
{
    constexpr double rate = 48000.0;
    constexpr double seconds = 60.0;
    constexpr double beatsPerSecond = 2.0; // 120 BPM

    double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    /** A 4 s stereo loop of noise (32-bit float WAV), loaded. */
    juce::String writeNoiseLoop (EngineFixture& f)
    {
        const auto file = f.appData.getRoot().getChildFile ("plugin-path-loop.wav");
        const int length = (int) (4.0 * rate);
        juce::AudioBuffer<float> buffer (2, length);
        juce::Random random (11);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
        stream.release(); // the writer owns it now
        writer->writeFromAudioSampleBuffer (buffer, 0, length);
        writer.reset();
        f.files.loadFile (file);
        return file.getFullPathName();
    }
} // namespace pluginpath

/** The plug-in path: 60 s of N stereo audio tracks (a 4 s noise loop laid back to back), each
    with the stock EQ and compressor as inserted (the compressor over its threshold), rendered
    through the device callback on one thread, no handover running. First argument: the
    tracks; second: the block size. Reports the thread's CPU seconds for one render (the least
    of the iterations). Run it pinned to one core, beside a build of the revision it is
    compared with: taskset -c N engine_bench --benchmark_filter=PluginPathRender.
    Target: the swap machinery of a plug-in's host costs nothing measurable while no state is
    being handed over (within noise of the host without it).
*/
static void PluginPathRender (benchmark::State& state)
{
    const int numTracks = (int) state.range (0);
    const int blockSize = (int) state.range (1);
    const double loopBeats = 4.0 * pluginpath::beatsPerSecond;

    EngineFixture f (pluginpath::rate, blockSize);
    const auto path = pluginpath::writeNoiseLoop (f);
    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = f.addTrack (model::TrackType::audio, "Audio " + juce::String (t + 1));
        for (double beat = 0.0; beat < pluginpath::seconds * pluginpath::beatsPerSecond; beat += loopBeats)
            f.addAudioClip (track, path, beat, beat + loopBeats, -3.0f);
        for (const auto& [id, name] : { std::pair { "kavro.stock.eq", "EQ" }, std::pair { "kavro.stock.compressor", "Compressor" } })
        {
            auto plugin = std::make_unique<model::PluginState> (id, name, "KavroInternal");
            plugin->setSlotIndex (track.getNumPlugins());
            track.addPlugin (std::move (plugin));
        }
    }
    f.rebuild();

    const int totalBlocks = (int) (pluginpath::seconds * pluginpath::rate) / blockSize;
    double renderSeconds = 1.0e9;
    for (auto _ : state)
    {
        play (f, 0.0);
        const double start = pluginpath::threadCpuSeconds();
        for (int b = 0; b < totalBlocks; ++b)
            f.device.runBlock();
        renderSeconds = std::min (renderSeconds, pluginpath::threadCpuSeconds() - start);
        f.engine.getTransportController()->stop();
    }

    std::printf ("plug-in path: %d tracks, blocks of %d: render cpu %.3f s\n", numTracks, blockSize, renderSeconds);
    state.counters["render_cpu_s"] = renderSeconds;
}
BENCHMARK (PluginPathRender)->Args ({ 32, 512 })->Args ({ 64, 128 })->Iterations (3)->Unit (benchmark::kMillisecond);
} // namespace kavrodaw::test
