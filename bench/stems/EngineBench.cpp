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
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

// Run one benchmark per process (--benchmark_filter) to read its own peak RSS.

namespace kavrodaw::stems
{
namespace
{
    using bench::peakResidentMiB;
    using bench::resetPeakResident;
    using bench::statusMiB;

    /** Six stereo stems of the given length at 48 kHz (16-bit files). */
    std::vector<StemFile> stemFiles (const juce::File& dir, int seconds)
    {
        const int frames = seconds * 48000;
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
            const auto file = dir.getChildFile ("stem" + juce::String (s) + "_" + juce::String (seconds) + "s.wav");
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, frames);
            stems.push_back ({ static_cast<StemType> (s), file });
        }
        return stems;
    }

    /** Worst, mean and outliers of timed intervals, in wall time and in the thread's CPU time. */
    struct BlockTimes
    {
        double worstUs = 0.0, worstCpuUs = 0.0, totalUs = 0.0;
        long over50Us = 0, over50CpuUs = 0, count = 0;

        static double cpuNowUs()
        {
            timespec ts {};
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
            return (double) ts.tv_sec * 1.0e6 + (double) ts.tv_nsec / 1.0e3;
        }

        /** Runs `work` once; returns its thread CPU time in microseconds. */
        template <typename Work>
        double time (Work&& work)
        {
            const auto c0 = cpuNowUs();
            const auto t0 = std::chrono::steady_clock::now();
            work();
            const auto us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count();
            const auto cpuUs = cpuNowUs() - c0;
            worstUs = std::max (worstUs, us);
            worstCpuUs = std::max (worstCpuUs, cpuUs);
            over50Us += us > 50.0 ? 1 : 0;
            over50CpuUs += cpuUs > 50.0 ? 1 : 0;
            totalUs += us;
            ++count;
            return cpuUs;
        }
    };

    struct rusage threadUsage()
    {
        struct rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage;
    }

    /** The audio device's thread runs at a real-time priority where the system allows
        it; the measured thread does the same, so that the machine's other work does not
        preempt it. False where that is not permitted. */
    bool raiseToRealtimePriority()
    {
        sched_param param {};
        param.sched_priority = 10;
        return pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
    }

    void lowerFromRealtimePriority (bool raised)
    {
        if (! raised)
            return;
        sched_param param {};
        param.sched_priority = 0;
        pthread_setschedparam (pthread_self(), SCHED_OTHER, &param);
    }

    void BM_PreviewProcessBlock (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        juce::TemporaryFile tempDir;
        const auto dir = tempDir.getFile();
        dir.createDirectory();
        // The measured player holds six stereo five-minute stems (660 MiB); the control
        // player, interleaved block by block, does the same work on two-second stems that
        // stay in the caches. Slow blocks that both see come from the machine.
        auto prepare = [&] (StemPreviewPlayer& player, int seconds)
        {
            player.prepareToPlay (48000.0, blockSize);
            player.loadStems (stemFiles (dir, seconds));
            player.setSolo (2, false);
            player.setVolume (1, 0.5f);
        };
        StemPreviewPlayer player, control;
        prepare (player, 5 * 60);
        prepare (control, 2);

        juce::AudioBuffer<float> out (2, blockSize);
        auto nextBlock = [&] (StemPreviewPlayer& p)
        {
            if (! p.isPlaying())
            {
                p.setPosition (0.0);
                p.play();
            }
            out.clear();
        };

        // Blocks come at a steady pace, as a device asks for them, sixteen times faster
        // than real time so that 10^5 blocks take seconds; the player's read-ahead worker
        // runs beside them as it would. Each block is timed in wall time and in the
        // thread's CPU time (which, on a virtual machine whose host reports no stolen time,
        // includes the time the host stopped this CPU). The thread's fault and switch
        // counts show whether a slow block did work of its own: a page fault, a wait.
        constexpr double speedUp = 16.0;
        const auto period = std::chrono::duration<double, std::micro> (1.0e6 * blockSize / 48000.0 / speedUp);
        BlockTimes blocksSeen, controlSeen;
        long faults = 0, switches = 0, slowWithFault = 0;
        const bool realtime = raiseToRealtimePriority();
        for (auto _ : state)
        {
            player.play();
            control.play();
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 100000; ++i)
            {
                nextBlock (control);
                controlSeen.time ([&] { control.processBlock (out, blockSize); });

                nextBlock (player);
                // The thread sleeps until the block is due, as a device thread waits for its device.
                std::this_thread::sleep_until (start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (period * i));
                const auto before = threadUsage();
                const auto cpuUs = blocksSeen.time ([&] { player.processBlock (out, blockSize); });
                const auto after = threadUsage();
                const long blockFaults = (after.ru_minflt - before.ru_minflt) + (after.ru_majflt - before.ru_majflt);
                faults += blockFaults;
                switches += (after.ru_nvcsw - before.ru_nvcsw) + (after.ru_nivcsw - before.ru_nivcsw);
                slowWithFault += cpuUs > 50.0 && blockFaults > 0 ? 1 : 0;
            }
            benchmark::DoNotOptimize (out.getReadPointer (0));
        }
        lowerFromRealtimePriority (realtime);
        state.counters["worst_block_us"] = blocksSeen.worstUs;
        state.counters["worst_block_cpu_us"] = blocksSeen.worstCpuUs;
        state.counters["blocks_over_50us_cpu"] = (double) blocksSeen.over50CpuUs;
        state.counters["blocks_over_50us"] = (double) blocksSeen.over50Us;
        state.counters["mean_block_us"] = blocksSeen.totalUs / (double) blocksSeen.count;
        state.counters["faults_in_blocks"] = (double) faults;
        state.counters["slow_blocks_with_faults"] = (double) slowWithFault;
        state.counters["switches_in_blocks"] = (double) switches;
        state.counters["control_worst_us"] = controlSeen.worstUs;
        state.counters["control_worst_cpu_us"] = controlSeen.worstCpuUs;
        state.counters["control_over_50us_cpu"] = (double) controlSeen.over50CpuUs;
        state.counters["control_over_50us"] = (double) controlSeen.over50Us;
        state.counters["control_mean_us"] = controlSeen.totalUs / (double) controlSeen.count;
        state.counters["realtime_priority"] = realtime ? 1.0 : 0.0;
        state.counters["peak_rss_MiB"] = peakResidentMiB();
        player.clear();
        control.clear();
        dir.deleteRecursively();
    }
    BENCHMARK (BM_PreviewProcessBlock)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();

    /** What the machine alone does to a thread at the same priority: the thread reads
        the clock in a tight loop for 20 s and counts the gaps between two reads. A gap
        of more than 50 us is time the thread was stopped from outside (the host of a
        virtual machine, an interrupt, a higher priority); no block can be faster than
        the worst of these, so they bound what the player's worst block can show here. */
    void BM_MachineStallsSeenBySpinning (benchmark::State& state)
    {
        const bool realtime = raiseToRealtimePriority();
        double worstUs = 0.0;
        long over50Us = 0;
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            auto last = start;
            while (last - start < std::chrono::seconds (20))
            {
                const auto now = std::chrono::steady_clock::now();
                const auto gapUs = std::chrono::duration<double, std::micro> (now - last).count();
                worstUs = std::max (worstUs, gapUs);
                over50Us += gapUs > 50.0 ? 1 : 0;
                last = now;
            }
        }
        lowerFromRealtimePriority (realtime);
        state.counters["gaps_over_50us"] = (double) over50Us;
        state.counters["worst_gap_us"] = worstUs;
        state.counters["realtime_priority"] = realtime ? 1.0 : 0.0;
    }
    BENCHMARK (BM_MachineStallsSeenBySpinning)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();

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
        cloud::BackendAuthClient::getInstance().resetForTesting();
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
            resetPeakResident();
            const double start = statusMiB ("VmRSS");
            state.ResumeTiming();
            {
                const auto result = BackendStemClient::separate (request);
                if (! result.success || result.stems.at ("vocals").getSize() != payload)
                    state.SkipWithError ("separation failed");
            }
            state.PauseTiming();
            const double high = statusMiB ("VmHWM");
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
