#include "engine/analysis/MasterAnalyzer.h"
#include "engine/support/EngineFixture.h"
#include "model/PluginState.h"
#include "BenchMemory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace kavrodaw::test
{
namespace
{
    /** A 4 s stereo loop of noise at 48 kHz (32-bit float WAV), loaded. */
    juce::String writeLoop (EngineFixture& f)
    {
        const auto file = f.appData.getRoot().getChildFile ("bounce-loop.wav");
        const int length = 4 * 48000;
        juce::AudioBuffer<float> buffer (2, length);
        juce::Random random (7);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 32, {}, 0));
        stream.release(); // the writer owns it now
        writer->writeFromAudioSampleBuffer (buffer, 0, length);
        writer.reset();
        f.files.loadFile (file);
        return file.getFullPathName();
    }
} // namespace

/** The offline bounce of 32 stereo audio tracks, each 180 s of a 4 s loop laid back
    to back (120 BPM), at 48 kHz into a 24-bit WAV, with the bounce's own processors
    (no device runs) on the calling thread. Argument 1 puts the stock EQ and
    compressor on every track, as inserted (flat EQ, default compressor; the tracks
    reach the compressor at about -24 dBFS peak, under its knee); argument 2 does the
    same with the tracks 12 dB louder, so that the compressor works on every sample
    (about -12 dBFS peak, over its threshold). Reports the realtime
    factor and the process's peak resident memory (the larger of every case run so far
    in the process). Targets: 150x without plug-ins, 60x with them.
*/
static void Bounce32Tracks180s (benchmark::State& state)
{
    const bool withPlugins = state.range (0) != 0;
    const bool loud = state.range (0) == 2;
    constexpr double seconds = 180.0;
    constexpr double loopBeats = 8.0;

    EngineFixture f (48000.0, 512);
    const auto path = writeLoop (f);
    for (int t = 0; t < 32; ++t)
    {
        auto& track = f.addTrack (model::TrackType::audio, "Audio " + juce::String (t + 1));
        track.setVolumeDb (loud ? 0.0f : -12.0f);
        for (double beat = 0.0; beat < seconds * 2.0; beat += loopBeats)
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
    f.engine.audioDeviceStopped(); // no device: the bounce builds its own processors

    const auto file = f.appData.getRoot().getChildFile ("bounce.wav");
    const auto cpuSeconds = [] (clockid_t clock)
    {
        timespec t {};
        clock_gettime (clock, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    };

    double wallSeconds = 0.0, renderCpuSeconds = 0.0, processCpuSeconds = 0.0;
    bool ok = true;
    for (auto _ : state)
    {
        const double threadStart = cpuSeconds (CLOCK_THREAD_CPUTIME_ID), processStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
        const auto start = std::chrono::steady_clock::now();
        ok = f.engine.bounceToFile (file, model::TimeRange { 0.0, 0, seconds * 2.0, 0 }, 48000.0, 24, "WAV") && ok;
        wallSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        renderCpuSeconds += cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - threadStart;
        processCpuSeconds += cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processStart;
    }

    if (! ok)
        state.SkipWithError ("the bounce failed");

    // Wall time is what the target is about; on a loaded machine it also counts the time
    // the threads waited for a core. The CPU figures do not: the render thread's alone
    // (the file is converted and written on a thread beside it), and the whole process's.
    const double rendered = seconds * (double) state.iterations();
    state.counters["realtime_x"] = rendered / wallSeconds;
    state.counters["realtime_x_render_cpu"] = rendered / renderCpuSeconds;
    state.counters["realtime_x_process_cpu"] = rendered / processCpuSeconds;
    state.counters["peak_rss_mb"] = bench::peakResidentMiB();
}
BENCHMARK (Bounce32Tracks180s)->Arg (0)->Arg (1)->Arg (2)->Iterations (1)->Unit (benchmark::kMillisecond);

/** The master analyser's audio-thread work: stereo noise in blocks of 512 at 48 kHz. */
static void MasterAnalyzerPushBlock (benchmark::State& state)
{
    analysis::MasterAnalyzer analyser;
    analyser.prepare (48000.0);
    juce::AudioBuffer<float> block (2, 512);
    juce::Random random (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            block.setSample (c, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));

    std::int64_t pushed = 0;
    for (auto _ : state)
    {
        analyser.pushBlock (block.getArrayOfReadPointers(), 2, 512);
        pushed += 512;
        if (pushed % (512 * 1000) == 0)
            analyser.pollUIUpdate(); // the message thread keeps the queue drained
    }
    state.counters["ns_per_sample"] = benchmark::Counter ((double) pushed, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (MasterAnalyzerPushBlock);

/** pollUIUpdate once seven hours of gating blocks are in the history: each poll
    takes the one new 100 ms hop and recomputes the integrated value and the range.
    The history is filled at 8 kHz (the lowest rate the K-weighting shelf fits
    under), which gives the same number of hops with a sixth of the samples.
*/
static void MasterAnalyzerPollWithSevenHours (benchmark::State& state)
{
    constexpr double rate = 8000.0;
    constexpr int hop = 800;
    analysis::MasterAnalyzer analyser;
    analyser.prepare (rate);
    juce::AudioBuffer<float> noise (2, hop), block (2, hop);
    juce::Random random (5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < hop; ++i)
            noise.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    // A level that steps every minute between -40 and -10 dBFS, so that the range
    // has something to measure.
    const auto fill = [&] (int h)
    {
        const float level = juce::Decibels::decibelsToGain (-40.0f + 3.0f * (float) ((h / 600) % 11));
        for (int c = 0; c < 2; ++c)
            block.copyFromWithRamp (c, 0, noise.getReadPointer (c), hop, level, level);
    };

    const int hops = 7 * 3600 * 10;
    for (int h = 0; h < hops; ++h)
    {
        fill (h);
        analyser.pushBlock (block.getArrayOfReadPointers(), 2, hop);
        if (h % 4000 == 0)
            analyser.pollUIUpdate();
    }
    analyser.pollUIUpdate();

    int h = hops;
    for (auto _ : state)
    {
        state.PauseTiming();
        fill (h++);
        analyser.pushBlock (block.getArrayOfReadPointers(), 2, hop);
        state.ResumeTiming();
        analyser.pollUIUpdate();
    }
    state.counters["integrated_lufs"] = analyser.getIntegratedLufs();
    state.counters["lra_lu"] = analyser.getLoudnessRange();
}
BENCHMARK (MasterAnalyzerPollWithSevenHours)->Iterations (200)->Unit (benchmark::kMillisecond);
} // namespace kavrodaw::test
