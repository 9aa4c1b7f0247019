#include "engine/analysis/MasterAnalyzer.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/support/EngineFixture.h"
#include "model/PluginState.h"
#include "plugins/PluginHost.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <optional>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define KAVRO_BENCH_AVX 1
#else
 #define KAVRO_BENCH_AVX 0
#endif

namespace kavrodaw::test
{
namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int numTracks = 32;
    constexpr double seconds = 180.0;
    constexpr double beatsPerSecond = 2.0; // 120 BPM

    double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    /** A stereo loop of noise (32-bit float WAV, so every sample survives), loaded. */
    juce::String writeLoop (EngineFixture& f, const juce::String& name, int seed, double loopSeconds)
    {
        const auto file = f.appData.getRoot().getChildFile (name + ".wav");
        const int length = (int) (loopSeconds * rate);
        juce::AudioBuffer<float> buffer (2, length);
        juce::Random random (seed);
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

#if KAVRO_BENCH_AVX
    __attribute__ ((target ("avx"))) float sumAvx (const float* x, int n) noexcept
    {
        __m256 a = _mm256_setzero_ps(), b = _mm256_setzero_ps(), c = _mm256_setzero_ps(), d = _mm256_setzero_ps();
        int i = 0;
        for (; i + 32 <= n; i += 32)
        {
            a = _mm256_add_ps (a, _mm256_loadu_ps (x + i));
            b = _mm256_add_ps (b, _mm256_loadu_ps (x + i + 8));
            c = _mm256_add_ps (c, _mm256_loadu_ps (x + i + 16));
            d = _mm256_add_ps (d, _mm256_loadu_ps (x + i + 24));
        }
        alignas (32) float lanes[8];
        _mm256_store_ps (lanes, _mm256_add_ps (_mm256_add_ps (a, b), _mm256_add_ps (c, d)));
        float sum = 0.0f;
        for (const float v : lanes)
            sum += v;
        for (; i < n; ++i)
            sum += x[i];
        _mm256_zeroupper();
        return sum;
    }

    const bool benchHasAvx = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx") != 0; }();
#endif

    /** The sum of n samples with independent running sums, as fast as the processor reads them. */
    float sumOf (const float* x, int n) noexcept
    {
#if KAVRO_BENCH_AVX
        if (benchHasAvx)
            return sumAvx (x, n);
#endif
        float s[8] {};
        int i = 0;
        for (; i + 8 <= n; i += 8)
            for (int l = 0; l < 8; ++l)
                s[l] += x[i + l];
        for (; i < n; ++i)
            s[0] += x[i];
        return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    }
} // namespace

/** The render at the memory limit: 32 stereo audio tracks, each 180 s of a 4 s noise loop
    laid back to back (45 clips, 120 BPM, 48 kHz, blocks of 512), rendered from start to end
    through the device callback on one thread with every track meter running, against a
    read pass over the same source: a plain sum of every sample the render reads, block by
    block and track by track in the render's own order.

    First argument: 0 the plain render (master meters hidden), 1 the same with the master
    meters shown (true peak and spectrum read), 2 the stock EQ (its "Smile curve": four
    stages) and compressor (default, over its threshold) on every track. Second argument:
    0 one 4 s loop for all (it stays in the cache), 1 every track its own 4 s loop (32 files,
    49 MB, about what the caches hold), 2 every track its own 30 s loop (368 MB: the render
    reads its source from memory, as a song of distinct tracks does).

    Reports the thread's CPU seconds for one render and for the read pass (the least of
    the iterations), and their ratio. Run it pinned to one core:
    taskset -c N engine_bench --benchmark_filter=RenderAtTheMemoryLimit.
    Targets: the plain render within 1.5x the read pass; meters shown add under 10 %.
*/
static void RenderAtTheMemoryLimit (benchmark::State& state)
{
    const int kind = (int) state.range (0);
    const bool ownLoops = state.range (1) != 0;
    const double loopSeconds = state.range (1) == 2 ? 30.0 : 4.0;
    const double loopBeats = loopSeconds * beatsPerSecond;
    const bool withPlugins = kind == 2;

    EngineFixture f (rate, blockSize);
    std::vector<const juce::AudioBuffer<float>*> sources;
    const auto shared = ownLoops ? juce::String() : writeLoop (f, "loop", 7, loopSeconds);

    for (int t = 0; t < numTracks; ++t)
    {
        const auto path = ownLoops ? writeLoop (f, "loop" + juce::String (t), 7 + t, loopSeconds) : shared;
        sources.push_back (&f.files.getFileInfo (path)->buffer);

        auto& track = f.addTrack (model::TrackType::audio, "Audio " + juce::String (t + 1));
        track.setVolumeDb (withPlugins ? 0.0f : -12.0f);
        for (double beat = 0.0; beat < seconds * beatsPerSecond; beat += loopBeats)
            f.addAudioClip (track, path, beat, beat + loopBeats, -3.0f);

        if (withPlugins)
            for (const auto& [id, name] : { std::pair { "kavro.stock.eq", "EQ" }, std::pair { "kavro.stock.compressor", "Compressor" } })
            {
                auto plugin = std::make_unique<model::PluginState> (id, name, "KavroInternal");
                plugin->setSlotIndex (track.getNumPlugins());
                track.addPlugin (std::move (plugin));
            }
    }

    f.rebuild();

    if (withPlugins)
        for (const auto& p : f.engine.getProcessors())
            if (auto* eq = p->getPluginChain().getPluginHost (0))
                eq->selectProgram (2);

    std::optional<analysis::MasterAnalyzer::ScopedReader> truePeak, spectrum;
    if (kind == 1)
    {
        truePeak.emplace (f.engine.getMasterAnalyzer(), analysis::MasterAnalyzer::Reading::truePeak);
        spectrum.emplace (f.engine.getMasterAnalyzer(), analysis::MasterAnalyzer::Reading::spectrum);
    }

    const int totalBlocks = (int) (seconds * rate) / blockSize;
    const int loopLength = (int) (loopSeconds * rate);
    double renderSeconds = 1.0e9, readSeconds = 1.0e9;
    float sink = 0.0f;

    for (auto _ : state)
    {
        play (f, 0.0);
        double start = threadCpuSeconds();
        for (int b = 0; b < totalBlocks; ++b)
            f.device.runBlock();
        renderSeconds = std::min (renderSeconds, threadCpuSeconds() - start);
        f.engine.getTransportController()->stop();

        start = threadCpuSeconds();
        for (int b = 0; b < totalBlocks; ++b)
        {
            const int at = (b * blockSize) % loopLength;
            for (const auto* source : sources)
                for (int c = 0; c < 2; ++c)
                    sink += sumOf (source->getReadPointer (c) + at, juce::jmin (blockSize, loopLength - at));
        }
        readSeconds = std::min (readSeconds, threadCpuSeconds() - start);
    }

    benchmark::DoNotOptimize (sink);
    const char* names[] = { "plain", "meters shown", "EQ + compressor" };
    const char* sourceNames[] = { "one loop", "own loops", "own 30 s" };
    std::printf ("render %-16s %-10s cpu %.3f s, read pass %.3f s, ratio %.2f\n", names[kind], sourceNames[state.range (1)],
                 renderSeconds, readSeconds, renderSeconds / readSeconds);
    state.counters["render_cpu_s"] = renderSeconds;
    state.counters["read_cpu_s"] = readSeconds;
    state.counters["ratio_to_read"] = renderSeconds / readSeconds;
}
BENCHMARK (RenderAtTheMemoryLimit)->ArgsProduct ({ { 0, 1, 2 }, { 0, 1, 2 } })->Iterations (3)->Unit (benchmark::kMillisecond);
} // namespace kavrodaw::test
