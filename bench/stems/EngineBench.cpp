#include "stems/CloudStemClient.h"
#include "stems/StemResultCache.h"
#include "stems/player/StemPreviewPlayer.h"

#include "app/AppSettings.h"
#include "cloud/BackendAuthClient.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"

#include "BenchMemory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

// Run one benchmark per process (--benchmark_filter) to read its own peak RSS.

namespace kavrodaw::stems
{
namespace
{
    /** Six stereo five-minute stems at 48 kHz (16-bit files), written once per process. */
    std::vector<StemFile> fiveMinuteStems (const juce::File& dir)
    {
        constexpr int frames = 5 * 60 * 48000;
        std::vector<StemFile> stems;
        juce::AudioBuffer<float> audio (2, frames);
        for (int s = 0; s < 6; ++s)
        {
            for (int c = 0; c < 2; ++c)
            {
                auto* d = audio.getWritePointer (c);
                for (int i = 0; i < frames; ++i)
                    d[i] = 0.1f * std::sin (0.001f * (float) (i % 100000) * (float) (s + c + 1));
            }
            const auto file = dir.getChildFile ("stem" + juce::String (s) + ".wav");
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, frames);
            stems.push_back ({ static_cast<StemType> (s), file });
        }
        return stems;
    }

    void BM_PreviewProcessBlock (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        juce::TemporaryFile tempDir;
        const auto dir = tempDir.getFile();
        dir.createDirectory();
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        StemPreviewPlayer player;
        player.prepareToPlay (48000.0, blockSize);
        player.loadStems (fiveMinuteStems (dir), formats);
        player.setSolo (2, false);
        player.setVolume (1, 0.5f);

        juce::AudioBuffer<float> out (2, blockSize);
        // One untimed pass through the material first: the measured blocks then read memory the process already touched.
        player.play();
        while (player.isPlaying())
        {
            out.clear();
            player.processBlock (out, blockSize);
        }
        player.setPosition (0.0);

        // Wall time includes preemption by the loaded machine; thread CPU time is the block's own work.
        const auto cpuNowUs = []
        {
            timespec ts {};
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
            return (double) ts.tv_sec * 1.0e6 + (double) ts.tv_nsec / 1.0e3;
        };
        double worstUs = 0.0, totalUs = 0.0, worstCpuUs = 0.0;
        long over50us = 0;
        long blocks = 0;
        for (auto _ : state)
        {
            player.play();
            for (int i = 0; i < 100000; ++i)
            {
                if (! player.isPlaying())
                {
                    player.setPosition (0.0);
                    player.play();
                }
                out.clear();
                const auto c0 = cpuNowUs();
                const auto t0 = std::chrono::steady_clock::now();
                player.processBlock (out, blockSize);
                const auto us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count();
                const auto cpuUs = cpuNowUs() - c0;
                worstCpuUs = std::max (worstCpuUs, cpuUs);
                over50us += cpuUs > 50.0 ? 1 : 0;
                worstUs = std::max (worstUs, us);
                totalUs += us;
                ++blocks;
            }
            benchmark::DoNotOptimize (out.getReadPointer (0));
        }
        state.counters["worst_block_us"] = worstUs;
        state.counters["worst_block_cpu_us"] = worstCpuUs;
        state.counters["blocks_over_50us_cpu"] = (double) over50us;
        state.counters["mean_block_us"] = totalUs / (double) blocks;
        state.counters["peak_rss_MiB"] = bench::peakResidentMiB();
        player.clear();
        dir.deleteRecursively();
    }
    BENCHMARK (BM_PreviewProcessBlock)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();

    /** A cache of 1,000 entries with two small stems each. */
    struct FilledCache
    {
        juce::TemporaryFile tempDir;
        juce::File dir { tempDir.getFile() };
        std::unique_ptr<StemResultCache> cache;
        SeparationResult result;

        FilledCache()
        {
            dir.createDirectory();
            const auto stems = dir.getChildFile ("song_stems");
            stems.createDirectory();
            result.status = JobStatus::Completed;
            result.modelId = "demucs-v4";
            for (const char* name : { "vocals", "drums" })
            {
                const auto f = stems.getChildFile (juce::String (name) + ".wav");
                f.replaceWithText (juce::String::repeatedString ("x", 4096));
                result.stems.push_back ({ StemType::Vocals, f });
            }
            cache = std::make_unique<StemResultCache> (dir.getChildFile ("cache"));
            for (int i = 0; i < 1000; ++i)
                cache->store ("hash" + juce::String (i) + "_4096_1700000000000", result, SeparationQuality::Standard);
        }
        ~FilledCache() { dir.deleteRecursively(); }
    };

    void BM_CacheLookupAt1000 (benchmark::State& state)
    {
        FilledCache filled;
        int i = 0;
        for (auto _ : state)
            benchmark::DoNotOptimize (filled.cache->lookup ("hash" + juce::String ((i++ * 7) % 1000) + "_4096_1700000000000", "demucs-v4",
                                                            SeparationQuality::Standard));
    }
    BENCHMARK (BM_CacheLookupAt1000)->Unit (benchmark::kMicrosecond);

    void BM_CacheStoreAt1000 (benchmark::State& state)
    {
        FilledCache filled;
        int i = 0;
        for (auto _ : state)
            filled.cache->store ("hash" + juce::String ((i++ * 7) % 1000) + "_4096_1700000000000", filled.result, SeparationQuality::Standard);
        state.counters["index_bytes"] = (double) filled.cache->getDirectory().getChildFile (StemResultCache::indexFileName).getSize();
    }
    BENCHMARK (BM_CacheStoreAt1000)->Unit (benchmark::kMillisecond);

    void BM_BackendStemOf40MB (benchmark::State& state)
    {
        constexpr size_t payload = 40u * 1024 * 1024;
        test::TempAppData appData;
        test::ScriptedHttpServer server;
        juce::String b64;
        {
            juce::MemoryBlock stem (payload);
            juce::Random (1).fillBitsRandomly (stem.getData(), stem.getSize());
            b64 = juce::Base64::toBase64 (stem.getData(), stem.getSize());
        }
        server.addRoute ("POST", BackendStemClient::jobPath,
                         test::ScriptedResponse::sse ({ { "result", "{\"output\": {\"stems\": {\"vocals\": \"" + b64 + "\"}}}" }, { "done", "{}" } }));
        b64 = {};
        ::setenv ("KAVRODAW_BACKEND_URL", server.getBaseUrl().toRawUTF8(), 1);
        BackendAuthClient::getInstance().resetForTesting();
        AppSettings::setBackendAuth ("access", "refresh", juce::Time::currentTimeMillis() + 3600000);

        const auto source = appData.getRoot().getChildFile ("source.wav");
        source.replaceWithText ("RIFF tiny source");
        CloudStemRequest request;
        request.audioFile = source;
        // The peak of each transfer over the resident size it started from: what one
        // stem costs while it arrives, whatever the allocator keeps between transfers.
        double before = 0.0, peak = 0.0, worstGrowth = 0.0;
        for (auto _ : state)
        {
            state.PauseTiming();
            bench::resetPeakResident();
            const double start = bench::statusMiB ("VmRSS");
            state.ResumeTiming();
            {
                const auto result = BackendStemClient::separate (request);
                if (! result.success || result.stems.at ("vocals").getSize() != payload)
                    state.SkipWithError ("separation failed");
            }
            state.PauseTiming();
            const double high = bench::statusMiB ("VmHWM");
            if (high - start > worstGrowth)
            {
                worstGrowth = high - start;
                before = start;
                peak = high;
            }
            state.ResumeTiming();
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) payload);
        state.counters["rss_before_MiB"] = before;
        state.counters["peak_rss_MiB"] = peak;
        state.counters["peak_growth_per_payload"] = worstGrowth / ((double) payload / (1024.0 * 1024.0));
        ::unsetenv ("KAVRODAW_BACKEND_URL");
    }
    BENCHMARK (BM_BackendStemOf40MB)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
} // namespace
} // namespace kavrodaw::stems
