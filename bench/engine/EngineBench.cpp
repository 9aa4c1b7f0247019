#include "engine/clips/AudioClipPlayer.h"
#include "engine/processors/TrackProcessor.h"
#include "support/AllocationCounter.h"
#include "engine/support/EngineFixture.h"
#include "engine/transport/TransportController.h"
#include "model/Bus.h"
#include "model/PluginState.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <sys/resource.h>

namespace kavrodaw::test
{
namespace
{
    /** 64 tracks (32 audio with 4 clips each, 32 MIDI tracks with pass-through
        instruments), 8 buses, 2 sends per track, 16 automation lanes.
    */
    void buildSession (EngineFixture& f)
    {
        const auto path = f.writeSine ("bench", 220.0, 10.0, 0.2f, 2);

        std::vector<model::Bus*> buses;
        for (int b = 0; b < 8; ++b)
            buses.push_back (&f.addBus ("Bus " + juce::String (b)));

        int lanes = 0;

        for (int t = 0; t < 64; ++t)
        {
            const bool audio = t < 32;
            auto& track = f.addTrack (audio ? model::TrackType::audio : model::TrackType::instrument, "T" + juce::String (t));

            if (audio)
            {
                for (int c = 0; c < 4; ++c)
                    f.addAudioClip (track, path, c * 4.0, c * 4.0 + 4.0, -6.0f);
            }
            else
            {
                track.setInstrumentPlugin (EngineFixture::pluginStateFor ("thru-synth"));
                auto& clip = f.addMidiClip (track, 0.0, 16.0);
                for (int n = 0; n < 64; ++n)
                    clip.getMidiData()->addNote ({ 48 + (n * 7) % 24, 0.7f, n * 0.25, 0.2, 1 });
            }

            for (int s = 0; s < 2; ++s)
            {
                model::SendConfig send;
                send.destinationBusId = buses[(size_t) ((t + s * 3) % 8)]->getId();
                send.setGainDb (-12.0f);
                send.preFader = s == 1;
                track.getRouting().addSend (send);
            }

            if (lanes < 16 && t % 4 == 0)
            {
                model::AutomationTarget target;
                target.targetType = lanes % 2 == 0 ? model::AutomationTargetType::volume : model::AutomationTargetType::pan;
                target.minValue = lanes % 2 == 0 ? -24.0f : -1.0f;
                target.maxValue = lanes % 2 == 0 ? 0.0f : 1.0f;
                auto* lane = track.getOrCreateLane (target);
                for (int p = 0; p <= 16; ++p)
                    lane->addPoint (p, (float) ((p * 37) % 10) / 10.0f);
                ++lanes;
            }
        }

        auto& state = f.project.getTransportState();
        state.setLooping (true);
        state.setLoopStartBeat (0.0);
        state.setLoopEndBeat (16.0);
        f.rebuild();
        f.engine.getTransportController()->play();
    }

    double percentile (std::vector<double> values, double p)
    {
        std::sort (values.begin(), values.end());
        const auto index = (size_t) std::clamp ((double) values.size() * p, 0.0, (double) values.size() - 1.0);
        return values[index];
    }
} // namespace

static void DeviceCallback64Tracks (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    EngineFixture f (48000.0, blockSize);
    buildSession (f);

    for (int i = 0; i < 200; ++i)
        f.device.runBlock();

    std::vector<double> micros;
    micros.reserve (1 << 16);
    const auto allocationsBefore = AllocationCounter::getThreadCount();
    std::uint64_t allocationsInBlocks = 0;

    for (auto _ : state)
    {
        const auto before = AllocationCounter::getThreadCount();
        const auto start = std::chrono::steady_clock::now();
        f.device.runBlock();
        const auto end = std::chrono::steady_clock::now();
        allocationsInBlocks += AllocationCounter::getThreadCount() - before;
        micros.push_back (std::chrono::duration<double, std::micro> (end - start).count());
    }

    juce::ignoreUnused (allocationsBefore);
    state.counters["median_us"] = percentile (micros, 0.5);
    state.counters["p99_us"] = percentile (micros, 0.99);
    state.counters["budget_us"] = blockSize / 48000.0 * 1.0e6;
    state.counters["audio_thread_allocs"] = (double) allocationsInBlocks;
}
BENCHMARK (DeviceCallback64Tracks)->Arg (128)->Arg (512)->Iterations (3000)->Unit (benchmark::kMicrosecond);

/** Writes a stereo WAV of white noise (32-bit float, so every sample survives) and loads it. */
static juce::String writeStereoNoise (EngineFixture& f, const juce::String& name, double seconds, double fileRate = 48000.0)
{
    const auto file = f.appData.getRoot().getChildFile (name + ".wav");
    (void) file.deleteFile();
    const int length = (int) (seconds * fileRate);

    juce::AudioBuffer<float> buffer (2, length);
    juce::Random random (42);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), fileRate, 2, 32, {}, 0));
    stream.release(); // the writer owns the stream now
    writer->writeFromAudioSampleBuffer (buffer, 0, length);
    writer.reset();

    f.files.loadFile (file);
    return file.getFullPathName();
}

/** A plain arrangement: 32 audio tracks, each 180 s of a 4 s stereo loop laid
    back to back (45 clips per track, 120 BPM, 48 kHz), rendered from start to end
    through the device callback on one thread with every meter running. Reports
    the realtime factor (audio seconds per second of wall time, and per second of
    the thread's CPU time) and the per-block median and 99th percentile. Run it
    pinned to one core: taskset -c N engine_bench --benchmark_filter=Render32.
    The second argument is the loop file's rate: 44100 measures the interpolating
    (rate-converting) path instead of the copy.
*/
static void Render32AudioTracks180s (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const double fileRate = (double) state.range (1);
    constexpr double seconds = 180.0;
    constexpr double loopBeats = 8.0; // 4 s at 120 BPM

    EngineFixture f (48000.0, blockSize);
    const auto path = writeStereoNoise (f, "loop", 4.0, fileRate);

    for (int t = 0; t < 32; ++t)
    {
        auto& track = f.addTrack (model::TrackType::audio, "Audio " + juce::String (t + 1));
        track.setVolumeDb (-12.0f);
        for (double beat = 0.0; beat < seconds * 2.0; beat += loopBeats)
            f.addAudioClip (track, path, beat, beat + loopBeats, -3.0f);
    }

    f.rebuild();

    const int totalBlocks = (int) (seconds * 48000.0) / blockSize;
    std::vector<double> micros;
    micros.reserve ((size_t) totalBlocks);
    double wallSeconds = 0.0, cpuSeconds = 0.0;
    const auto threadCpuSeconds = []
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    };

    for (auto _ : state)
    {
        play (f, 0.0);
        micros.clear();
        const double cpuStart = threadCpuSeconds();
        const auto passStart = std::chrono::steady_clock::now();

        for (int b = 0; b < totalBlocks; ++b)
        {
            const auto start = std::chrono::steady_clock::now();
            f.device.runBlock();
            const auto end = std::chrono::steady_clock::now();
            micros.push_back (std::chrono::duration<double, std::micro> (end - start).count());
        }

        wallSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - passStart).count();
        cpuSeconds += threadCpuSeconds() - cpuStart;
        f.engine.getTransportController()->stop();
    }

    const double audioSeconds = (double) totalBlocks * blockSize / 48000.0 * (double) state.iterations();
    state.counters["realtime_x"] = audioSeconds / wallSeconds;
    state.counters["realtime_x_cpu"] = audioSeconds / cpuSeconds; // the thread's own CPU time: unaffected by other load
    state.counters["p50_us"] = percentile (micros, 0.5);
    state.counters["p99_us"] = percentile (micros, 0.99);
    state.counters["budget_us"] = blockSize / 48000.0 * 1.0e6;
}
BENCHMARK (Render32AudioTracks180s)
    ->Args ({ 128, 48000 })
    ->Args ({ 512, 48000 })
    ->Args ({ 512, 44100 })
    ->Iterations (2)
    ->Unit (benchmark::kMillisecond);

static void GraphRebuild200Tracks (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto f = std::make_unique<EngineFixture> (48000.0, 512);
        for (int t = 0; t < 200; ++t)
            f->addTrack (t % 2 == 0 ? model::TrackType::audio : model::TrackType::midi);
        state.ResumeTiming();

        f->engine.rebuildProcessors();

        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (GraphRebuild200Tracks)->Iterations (10)->Unit (benchmark::kMillisecond);

/** Building the graph of a freshly loaded project from nothing, as opening it does.
    Argument 0: 16 audio tracks with 64 stock inserts (the EQ, compressor, delay and
    reverb on each), target under 50 ms; argument 1: 32 tracks with one hosted test
    plug-in each (their load markers included); argument 2: the same 16 tracks
    without any insert, for the difference.
*/
static void GraphBuildWithInserts (benchmark::State& state)
{
    const auto kind = state.range (0);
    // Where the wall time goes beside the building thread's own CPU: waits it makes
    // (voluntary switches: locks, sleeps, hops to other threads) or the scheduler giving
    // its core to other work (involuntary switches), and threads the build starts.
    double wall = 0.0, cpu = 0.0;
    long voluntary = 0, involuntary = 0, threadsStarted = 0;
    const auto threadCount = []
    {
        return (long) juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
    };
    for (auto _ : state)
    {
        state.PauseTiming();
        auto f = std::make_unique<EngineFixture> (48000.0, 512);
        for (int t = 0; t < (kind == 1 ? 32 : 16); ++t)
        {
            auto& track = f->addTrack (model::TrackType::audio, "Track " + juce::String (t + 1));
            if (kind == 0)
                for (const auto* id : { "kavro.stock.eq", "kavro.stock.compressor", "kavro.stock.delay", "kavro.stock.reverb" })
                {
                    auto plugin = std::make_unique<model::PluginState> (id, id, "KavroInternal");
                    plugin->setSlotIndex (track.getNumPlugins());
                    track.addPlugin (std::move (plugin));
                }
            else if (kind == 1)
                f->addInsert (track, "gain:0.5");
        }
        const auto threadsBefore = threadCount();
        rusage before {};
        getrusage (RUSAGE_THREAD, &before);
        const auto wallStart = std::chrono::steady_clock::now();
        state.ResumeTiming();

        f->engine.rebuildProcessors();

        state.PauseTiming();
        wall += std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
        rusage after {};
        getrusage (RUSAGE_THREAD, &after);
        const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
        cpu += seconds (after.ru_utime) - seconds (before.ru_utime) + seconds (after.ru_stime) - seconds (before.ru_stime);
        voluntary += after.ru_nvcsw - before.ru_nvcsw;
        involuntary += after.ru_nivcsw - before.ru_nivcsw;
        threadsStarted += juce::jmax (0L, threadCount() - threadsBefore);
        f.reset();
        state.ResumeTiming();
    }
    const auto n = (double) state.iterations();
    state.counters["wall_ms"] = 1000.0 * wall / n;
    state.counters["thread_cpu_ms"] = 1000.0 * cpu / n;
    state.counters["voluntary_switches"] = (double) voluntary / n;
    state.counters["involuntary_switches"] = (double) involuntary / n;
    state.counters["threads_started"] = (double) threadsStarted / n;
}
BENCHMARK (GraphBuildWithInserts)->Arg (0)->Arg (1)->Arg (2)->Iterations (10)->Unit (benchmark::kMillisecond);

static void GraphRebuildAddOneTrackTo200 (benchmark::State& state)
{
    EngineFixture f (48000.0, 512);
    for (int t = 0; t < 200; ++t)
        f.addTrack (t % 2 == 0 ? model::TrackType::audio : model::TrackType::midi);
    f.engine.rebuildProcessors();

    for (auto _ : state)
    {
        state.PauseTiming();
        f.addTrack (model::TrackType::audio);
        state.ResumeTiming();
        f.engine.rebuildProcessors();
    }
}
BENCHMARK (GraphRebuildAddOneTrackTo200)->Iterations (10)->Unit (benchmark::kMillisecond);

static void WsolaSixtySecondsMono (benchmark::State& state)
{
    const double ratio = (double) state.range (0) / 100.0;
    const int length = 60 * 48000;
    std::vector<float> input ((size_t) length);
    juce::Random random (7);
    for (int i = 0; i < length; ++i)
        input[(size_t) i] = 0.3f * (float) std::sin (i * 0.0577) + 0.05f * (random.nextFloat() - 0.5f);

    std::vector<float> output ((size_t) std::round (length / ratio));
    for (auto _ : state)
    {
        AudioClipPlayer::wsolaTimeStretch (input.data(), length, output.data(), (int) output.size(), 48000.0);
        benchmark::DoNotOptimize (output.data());
    }
    state.counters["ratio"] = ratio;
}
BENCHMARK (WsolaSixtySecondsMono)->Arg (50)->Arg (80)->Arg (125)->Arg (200)->Iterations (3)->Unit (benchmark::kMillisecond);
} // namespace kavrodaw::test
