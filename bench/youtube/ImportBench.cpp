#include <benchmark/benchmark.h>

#include "app/AppSettings.h"
#include "support/MessagePump.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"
#include "youtube/DependencyManager.h"
#include "youtube/ImportManager.h"
#include "youtube/YouTubeTestSupport.h"

#include <ctime>

using namespace kavrodaw;

namespace
{
double threadCpuSeconds()
{
    timespec t {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec / 1e9;
}

/** Counts the manager's change messages as the panel would hear them. */
struct ChangeCounter final : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    int changes = 0;
};

/** Runs one import through the manager and reports whether it ended well. */
bool importOnce (youtube::ImportManager& manager, const juce::String& id)
{
    juce::String error = "not called";
    manager.startImport ({ id, id }, [&] (const juce::String&, const juce::File&, const juce::String& e, const juce::String&) { error = e; });
    return test::pumpUntil ([&] { return error != "not called"; }, 120000) && error.isEmpty();
}

// 10,000 "[download]" lines over about a second, through the job and the manager: the
// message thread's time per line (its CPU time over the import, pumping included, over
// the lines) and the change messages per second the panel would receive.
void BM_TenThousandDownloadLinesThroughJobAndManager (benchmark::State& state)
{
    test::TempAppData appData;
    test::ScratchFolder tools;
    test::installFakeTools (tools.folder);
    test::writeScript (tools.folder, "yt-dlp", R"(for a; do last="$a"; done
case " $* " in *" --dump-json "*) echo '{"title":"Bench"}'; exit 0;; esac
out=""; prev=""; for a; do [ "$prev" = "-o" ] && out="$a"; prev="$a"; done
awk 'BEGIN { for (i = 0; i < 10000; i++) { printf "[download] %5.1f%% of 10.00MiB at 5.00MiB/s ETA 00:01\n", i / 100.0; if (i % 500 == 499) { fflush(); system("sleep 0.05") } } }'
head -c 4000 /dev/urandom > "$out")");

    youtube::DependencyManager::Options options;
    options.searchPath = tools.folder.getFullPathName();
    youtube::DependencyManager dependencies (options);
    youtube::ImportManager manager (dependencies);
    ChangeCounter counter;
    manager.addChangeListener (&counter);

    double cpu = 0.0, wall = 0.0;
    int changes = 0, runs = 0;
    for (auto _ : state)
    {
        (void) manager.importDir().getChildFile ("benchBench1.wav").deleteFile();
        counter.changes = 0;
        const auto cpuBefore = threadCpuSeconds();
        const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
        if (! importOnce (manager, "benchBench1"))
        {
            state.SkipWithError ("the import failed");
            break;
        }
        cpu += threadCpuSeconds() - cpuBefore;
        wall += (juce::Time::getMillisecondCounterHiRes() - wallBefore) / 1000.0;
        changes += counter.changes;
        ++runs;
    }
    manager.removeChangeListener (&counter);
    if (runs > 0)
    {
        state.counters["messageThreadUsPerLine"] = cpu / runs / 10000.0 * 1e6;
        state.counters["changeMessagesPerSecond"] = changes / wall;
    }
}
BENCHMARK (BM_TenThousandDownloadLinesThroughJobAndManager)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

// A whole import of a three-minute MP3 with Debian's yt-dlp and ffmpeg, served by a
// server on this machine as the watch page.
void BM_RealToolsImportOfAThreeMinuteMp3 (benchmark::State& state)
{
    const auto ffmpeg = test::systemTool ("ffmpeg");
    if (ffmpeg == juce::File() || test::systemTool ("yt-dlp") == juce::File())
    {
        state.SkipWithError ("yt-dlp or ffmpeg is not installed");
        return;
    }

    test::TempAppData appData;
    test::ScratchFolder work;
    const auto mp3 = work.folder.getChildFile ("song.mp3");
    (void) youtube::ProcessRunner::run ({ ffmpeg.getFullPathName(), "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                          "sine=frequency=440:duration=180", "-b:a", "128k", mp3.getFullPathName() }, {});
    juce::MemoryBlock bytes;
    (void) mp3.loadFileAsData (bytes);

    test::ScriptedHttpServer server;
    server.setFallback ([bytes] (const test::RecordedRequest&) { return test::ScriptedResponse::binary (200, bytes, "audio/mpeg"); });
    (void) AppSettings::setValue (juce::Identifier ("youtubeWatchBaseUrl"), server.getBaseUrl());

    youtube::DependencyManager dependencies;
    youtube::ImportManager manager (dependencies);
    for (auto _ : state)
    {
        (void) manager.importDir().getChildFile ("benchReal01.wav").deleteFile();
        if (! importOnce (manager, "benchReal01"))
        {
            state.SkipWithError ("the import failed");
            break;
        }
    }
}
BENCHMARK (BM_RealToolsImportOfAThreeMinuteMp3)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();
} // namespace
