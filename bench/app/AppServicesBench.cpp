#include <benchmark/benchmark.h>

#include "app/AppSettings.h"
#include "app/LogFile.h"
#include "app/Logger.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>

using namespace kavrodaw;

namespace
{
std::atomic<long> linesDelivered { 0 };

/** Logging from several threads into a sink that only counts. Off the message
    thread every line is posted; the benchmark measures the caller's cost. */
void BM_LoggerInfoFromThreads (benchmark::State& state)
{
    if (state.thread_index() == 0)
        Logger::setSink ([] (const juce::String&) { ++linesDelivered; });

    for (auto _ : state)
        Logger::info ("Bench: a line of ordinary length for the log");

    if (state.thread_index() == 0)
    {
        // Deliver what was posted so the queue does not grow across runs.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        state.counters["delivered"] = (double) linesDelivered.load();
    }
}
BENCHMARK (BM_LoggerInfoFromThreads)->Threads (8)->UseRealTime();

/** What the log file costs the thread that logs (the message thread, through the sink): a burst
    of 50000 lines queued, the writer thread taking them to the disk meanwhile. */
void BM_LogFileBurstOf50000Lines (benchmark::State& state)
{
    const auto folder = juce::File::createTempFile ("logbench");
    (void) folder.createDirectory();
    juce::String whyNot;
    auto log = LogFile::open (folder.getChildFile ("bench.log"), "---- bench ----", 131072, whyNot);
    if (log == nullptr)
    {
        state.SkipWithError (whyNot.toRawUTF8());
        return;
    }
    for (auto _ : state)
    {
        for (int i = 0; i < 50000; ++i)
            log->append ("[INFO] Bench: a line of ordinary length for the log, number " + juce::String (i));
        state.PauseTiming();
        log->flush();
        state.ResumeTiming();
    }
    state.SetItemsProcessed (50000 * state.iterations());
    log.reset();
    (void) folder.deleteRecursively();
}
BENCHMARK (BM_LogFileBurstOf50000Lines)->Unit (benchmark::kMillisecond);

void BM_LoggerThrottledDrops (benchmark::State& state)
{
    Logger::setSink ([] (const juce::String&) { ++linesDelivered; });
    for (auto _ : state)
        Logger::throttled ("bench-key", 60000, "Bench: throttled");
}
BENCHMARK (BM_LoggerThrottledDrops)->Threads (8)->UseRealTime();

/** A settings file of about 200 KB in a private folder. */
struct LargeSettingsFile
{
    juce::File folder;

    LargeSettingsFile()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-bench-" + juce::Uuid().toString());
        folder.getChildFile (".config").createDirectory();
        ::setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

        auto* root = new juce::DynamicObject();
        for (int i = 0; i < 5000; ++i)
            root->setProperty ("key" + juce::String (i), "value-" + juce::String (i) + "-padding-padding");
        AppSettings::saveRoot (juce::var (root));
    }

    ~LargeSettingsFile() { folder.deleteRecursively(); }
};

void BM_AppSettingsGetOn200KB (benchmark::State& state)
{
    LargeSettingsFile file;
    state.counters["fileBytes"] = (double) AppSettings::getSettingsFile().getSize();
    for (auto _ : state)
        benchmark::DoNotOptimize (AppSettings::getText ("key2000"));
}
BENCHMARK (BM_AppSettingsGetOn200KB)->Unit (benchmark::kMicrosecond);

void BM_AppSettingsSetOn200KB (benchmark::State& state)
{
    LargeSettingsFile file;
    int i = 0;
    for (auto _ : state)
        AppSettings::setValue ("key2000", ++i);
}
BENCHMARK (BM_AppSettingsSetOn200KB)->Unit (benchmark::kMicrosecond);

/** A settings file of ordinary size (50 keys) in a private folder, older than a file
    just written, as a settings file usually is when a getter reads it. */
struct OrdinarySettingsFile
{
    juce::File folder;

    OrdinarySettingsFile()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-bench-" + juce::Uuid().toString());
        folder.getChildFile (".config").createDirectory();
        ::setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

        auto* root = new juce::DynamicObject();
        for (int i = 0; i < 50; ++i)
            root->setProperty ("key" + juce::String (i), "value-" + juce::String (i));
        AppSettings::saveRoot (juce::var (root));
        juce::Thread::sleep (200);
    }

    ~OrdinarySettingsFile() { folder.deleteRecursively(); }
};

/** 10,000 reads of one setting in a loop, as a getter polled by a timer or a paint does. */
void BM_AppSettingsGetter10000Reads (benchmark::State& state)
{
    OrdinarySettingsFile file;
    for (auto _ : state)
        for (int i = 0; i < 10000; ++i)
            benchmark::DoNotOptimize (AppSettings::getText ("key25"));
    state.counters["reads"] = benchmark::Counter (10000.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_AppSettingsGetter10000Reads)->Unit (benchmark::kMillisecond);
} // namespace
