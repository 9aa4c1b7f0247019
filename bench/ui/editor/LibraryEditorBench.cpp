// Timings of the sample library in the main editor: importing a drop of 10,000 small
// WAV files, opening the docked browser over a catalogue of 50,000 samples until its
// rows arrive, and building the similarity map of 50,000 indexed samples until it is
// shown. Each reports median and 99th percentile (p50_ms, p99_ms) over its repetitions.

#include <juce_audio_formats/juce_audio_formats.h>

#include "library/catalogue/manager/SampleLibraryWiring.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"
#include "ui/Theme.h"
#include "ui/editor/LibraryEditorSupport.h"
#include "ui/editor/MainEditor.h"
#include "BenchEditor.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/SampleLibraryFeature.h"
#include "ui/editor/features/SampleLibraryUi.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace kavrodaw::test
{
namespace
{
    using Clock = std::chrono::steady_clock;

    double msSince (Clock::time_point start) { return std::chrono::duration<double, std::milli> (Clock::now() - start).count(); }

    void report (benchmark::State& state, std::vector<double> times)
    {
        if (times.empty())
            return;
        std::sort (times.begin(), times.end());
        state.counters["p50_ms"] = times[times.size() / 2];
        state.counters["p99_ms"] = times[std::min (times.size() - 1, times.size() * 99 / 100)];
    }

    /** An editor with the sample library on, in a private application-data folder of its own. */
    struct LibraryEditor
    {
        LibraryEditor()
        {
            ui::resetTheme();
            editor = makeBenchEditor();
            editor->setSize (1440, 900);
            pumpFor (100);
        }

        ~LibraryEditor()
        {
            editor.reset();
            pumpFor (20);
            ui::resetTheme();
        }

        library::SampleLibraryWiring& library() { return *editor->getFeatures().sampleLibrary().getSampleLibrary(); }
        ui::SampleLibraryUi& views() { return *editor->getFeatures().sampleLibrary().getSampleLibraryUi(); }
        library::SampleLibraryDatabase& db() { return library().getManager().getDatabase(); }

        TempAppData appData;
        libraryeditor::ScopedLibraryFlag flag { true };
        std::unique_ptr<ui::MainEditor> editor;
    };

    /** A folder of 10,000 WAV files of 10 ms each in 50 sub-folders, written once per run. */
    juce::File tenThousandWavs()
    {
        static const struct Folder
        {
            juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kavro_drop_bench", {});
            Folder()
            {
                const auto seed = root.getChildFile ("seed.wav");
                libraryeditor::writeTone (seed, 441);
                for (int i = 0; i < 10000; ++i)
                {
                    const auto sub = root.getChildFile ("drop").getChildFile ("pack" + juce::String (i % 50));
                    (void) sub.createDirectory();
                    (void) seed.copyFileTo (sub.getChildFile ("hit_" + juce::String (i) + ".wav"));
                }
            }
            ~Folder() { root.deleteRecursively(); }
        } folder;
        return folder.root.getChildFile ("drop");
    }

    /** count catalogue rows (ids 1..count) in batches of one transaction each. */
    void fillCatalogue (library::SampleLibraryDatabase& db, int count)
    {
        const char* kinds[] = { "kick", "snare", "hat", "clap", "bass", "pad", "lead", "vocal", "perc", "fx", "loop", "chord" };
        std::mt19937 random (7);
        std::vector<library::SampleRecord> batch;
        for (int i = 0; i < count; ++i)
        {
            library::SampleRecord r;
            const juce::String kind = kinds[random() % 12];
            r.name = kind + " " + juce::String (i);
            r.path = "/library/pack" + juce::String (i % 200) + "/" + r.name + ".wav";
            r.source = "user";
            r.durationMs = (juce::int64) (random() % 20000);
            r.bpm = 60.0 + (double) (random() % 120);
            r.key = "Am";
            r.tags = kind + ", dark";
            batch.push_back (r);
            if (batch.size() == 5000)
            {
                db.upsertSamples (batch);
                batch.clear();
            }
        }
        db.upsertSamples (batch);
    }

    void waitForTheDockToClose (LibraryEditor& e)
    {
        (void) pumpUntil ([&] { return ! e.views().visible && ! e.views().closing; }, 5000);
    }
} // namespace

/** A drop of one folder holding 10,000 WAV files into an empty catalogue (target: under 5 s). */
void LibraryDropImportTenThousandWavs (benchmark::State& state)
{
    const auto folder = tenThousandWavs();
    std::vector<double> times;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto e = std::make_unique<LibraryEditor>();
        state.ResumeTiming();

        const auto start = Clock::now();
        const int imported = e->editor->getFeatures().sampleLibrary().importDroppedSampleFiles ({ folder.getFullPathName() });
        times.push_back (msSince (start));

        state.PauseTiming();
        if (imported != 10000)
            state.SkipWithError ("not every file was imported");
        e->library().getManager().getAnalysisWorker().cancelAnalysis();
        e.reset();
        state.ResumeTiming();
    }
    report (state, times);
}
BENCHMARK (LibraryDropImportTenThousandWavs)->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();

/** Opening the docked browser over 50,000 catalogued samples until its first page of rows
    is in the browser (target: under 100 ms). */
void LibraryDockOpenOver50k (benchmark::State& state)
{
    LibraryEditor e;
    fillCatalogue (e.db(), 50000);
    std::vector<double> times;
    for (auto _ : state)
    {
        const int delivered = e.views().rowDeliveries;
        const auto start = Clock::now();
        e.editor->getFeatures().sampleLibrary().toggleSampleBrowser();
        if (! pumpUntil ([&] { return e.views().rowDeliveries > delivered; }, 10000))
            state.SkipWithError ("the rows never arrived");
        times.push_back (msSince (start));

        state.PauseTiming();
        pumpFor (250); // the slide and the map build of this opening end
        e.editor->getFeatures().sampleLibrary().toggleSampleBrowser();
        waitForTheDockToClose (e);
        state.ResumeTiming();
    }
    report (state, times);
}
BENCHMARK (LibraryDockOpenOver50k)->Iterations (20)->Unit (benchmark::kMillisecond)->UseRealTime();

/** The similarity map of 50,000 indexed samples, from the request until the map shows the
    points: 0 = a fresh projection (the index changed), 1 = the index's projection reused. */
void LibraryMapBuild50k (benchmark::State& state)
{
    const bool reuse = state.range (0) != 0;
    LibraryEditor e;
    fillCatalogue (e.db(), 50000);
    auto& index = e.library().getEmbeddingIndex();
    std::mt19937 random (3);
    std::normal_distribution<float> value (0.0f, 1.0f);
    const char* tags[] = { "kick", "snare", "hat", "bass", "pad" };
    for (int i = 0; i < 50000; ++i)
    {
        library::EmbeddingIndex::Vector v {};
        for (auto& x : v)
            x = value (random);
        index.addEmbedding (i + 1, v, tags[i % 5]);
    }
    if (reuse)
        (void) index.projectTo2D();

    std::vector<double> times;
    juce::int64 spareId = 100000;
    for (auto _ : state)
    {
        if (! reuse)
        {
            state.PauseTiming();
            index.addEmbedding (spareId++, {}, "fx"); // a changed index projects again
            state.ResumeTiming();
        }
        const int delivered = e.views().mapDeliveries;
        const auto start = Clock::now();
        e.editor->getFeatures().sampleLibrary().buildSimilarityMapAsync();
        if (! pumpUntil ([&] { return e.views().mapDeliveries > delivered; }, 60000))
            state.SkipWithError ("the map never arrived");
        times.push_back (msSince (start));
    }
    report (state, times);
}
BENCHMARK (LibraryMapBuild50k)->Arg (0)->Arg (1)->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace kavrodaw::test
