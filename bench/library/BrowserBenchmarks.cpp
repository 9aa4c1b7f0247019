#include <benchmark/benchmark.h>

#include "cloud/LLMClient.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "ui/library/MidiBrowserPanel.h"
#include "ui/library/SampleBrowser.h"
#include "ui/library/SimilarityMapView.h"

#include <random>

using namespace kavrodaw;

namespace
{
struct BrowserBenchFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kavro_browser_bench", {});
    BrowserBenchFolder() { folder.createDirectory(); }
    ~BrowserBenchFolder() { folder.deleteRecursively(); }
};

juce::File browserBenchFolder()
{
    static BrowserBenchFolder holder;
    return holder.folder;
}

const char* const kinds[] = { "kick", "snare", "hat", "clap", "bass", "pad", "lead", "vocal", "perc", "fx", "loop", "chord" };

std::vector<ui::SampleBrowser::Entry> manyEntries (int count)
{
    std::mt19937 random (11);
    std::vector<ui::SampleBrowser::Entry> rows;
    rows.reserve ((size_t) count);

    for (int i = 0; i < count; ++i)
    {
        ui::SampleBrowser::Entry e;
        const juce::String kind = kinds[random() % 12];
        e.name = kind + " " + juce::String (i);
        e.category = "pack" + juce::String (i % 40);
        e.type = kind;
        e.filePath = "/library/" + e.category + "/" + e.name + ".wav";
        e.tags = kind + ", dark";
        e.durationMs = (double) (random() % 20000);
        if (random() % 4 != 0)
            e.bpm = 60.0 + (double) (random() % 120);
        e.loudnessLufs = -40.0 + (double) (random() % 35);
        rows.push_back (std::move (e));
    }

    return rows;
}

/** 100,000 catalogue rows whose tags never hold "zzz": the worst AI relaxation runs all five steps. */
kavrodaw::library::SampleLibraryDatabase& browserCatalogue()
{
    static kavrodaw::library::SampleLibraryDatabase db;
    static bool built = false;

    if (built)
        return db;

    built = true;
    db.open (browserBenchFolder().getChildFile ("browser.db"));
    std::mt19937 random (5);
    std::vector<kavrodaw::library::SampleRecord> batch;

    for (int i = 0; i < 100000; ++i)
    {
        kavrodaw::library::SampleRecord r;
        const juce::String kind = kinds[random() % 12];
        r.name = kind + " " + juce::String (i);
        r.path = "/library/pack" + juce::String (i % 200) + "/" + r.name + ".wav";
        r.durationMs = (juce::int64) (random() % 20000);
        r.bpm = 60.0 + (double) (random() % 120);
        r.tags = kind + ", dark";
        batch.push_back (r);

        if (batch.size() == 5000)
        {
            db.upsertSamples (batch);
            batch.clear();
        }
    }

    return db;
}
} // namespace

static void BM_BrowserFilterAndBpmSort50k (benchmark::State& state)
{
    ui::SampleBrowser browser;
    browser.setEntries (manyEntries (50000));
    browser.searchText = "kick dark";
    browser.sortColumn = ui::SampleBrowser::sortBpm;

    for (auto _ : state)
    {
        browser.applyFilters();
        benchmark::DoNotOptimize (browser.filteredIndices.data());
    }
}
BENCHMARK (BM_BrowserFilterAndBpmSort50k)->Unit (benchmark::kMillisecond);

static void BM_BrowserRefreshFromCatalogue (benchmark::State& state)
{
    auto& db = browserCatalogue();
    ui::SampleBrowser browser;
    browser.setDatabase (&db);
    browser.searchText = "kick";

    for (auto _ : state)
        browser.refreshFromDatabase();
}
BENCHMARK (BM_BrowserRefreshFromCatalogue)->Unit (benchmark::kMillisecond)->Repetitions (20)->ReportAggregatesOnly (false);

static void BM_BrowserPaintThirtyRows (benchmark::State& state)
{
    ui::SampleBrowser browser;
    browser.setSize (1200, 30 * 28 + 300);
    browser.docked = true;
    browser.setEntries (manyEntries (30));
    browser.showImmediate();
    browser.resized();
    juce::Image image (juce::Image::ARGB, browser.list.getWidth(), 28, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        for (int row = 0; row < 30; ++row)
            browser.paintListBoxItem (row, g, image.getWidth(), 28, row == 3);
    }
}
BENCHMARK (BM_BrowserPaintThirtyRows)->Unit (benchmark::kMillisecond);

static void BM_BrowserWorstAIRelaxation (benchmark::State& state)
{
    auto& db = browserCatalogue();
    ui::SampleBrowser browser;
    browser.setDatabase (&db);
    kavrodaw::cloud::LLMClient client;
    browser.llmClient = &client;
    kavrodaw::cloud::LLMClient::setPerformRequestHook ([] (const juce::String&)
    {
        kavrodaw::cloud::LLMClient::Response r;
        r.success = true;
        r.text = "{\"searchText\": \"zzzz\", \"tagFilter\": \"zzz, qqq\", \"bpmMin\": 100, \"bpmMax\": 110}";
        return r;
    });

    for (auto _ : state)
    {
        browser.searchText = "nothing like this";
        browser.performAISearch();

        while (browser.aiSearchInProgress)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    kavrodaw::cloud::LLMClient::clearPerformRequestHook();
}
BENCHMARK (BM_BrowserWorstAIRelaxation)->Unit (benchmark::kMillisecond);

static void BM_SimilarityMapPaint20k (benchmark::State& state)
{
    ui::SimilarityMapView map;
    map.setSize (1200, 700);
    std::mt19937 random (9);
    std::uniform_real_distribution<float> coordinate (-1.0f, 1.0f);
    std::vector<ui::SimilarityMapView::MapPoint> points;

    for (int i = 0; i < 20000; ++i)
        points.push_back ({ i + 1, coordinate (random), coordinate (random), kinds[i % 12], "s", {} });

    map.setPoints (std::move (points));
    juce::Image image (juce::Image::ARGB, 1200, 700, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        map.paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_SimilarityMapPaint20k)->Unit (benchmark::kMillisecond);

static void BM_MidiScan10k (benchmark::State& state)
{
    const auto folder = browserBenchFolder().getChildFile ("midi");

    if (! folder.isDirectory())
        for (int i = 0; i < 10000; ++i)
            folder.getChildFile ("d" + juce::String (i % 50)).getChildFile ("f" + juce::String (i) + (i % 2 == 0 ? ".mid" : ".MIDI")).create();

    std::atomic<bool> stop { false };

    for (auto _ : state)
    {
        const auto found = ui::MidiBrowserPanel::findMidiFiles (folder, stop);
        benchmark::DoNotOptimize (found.size());
    }
}
BENCHMARK (BM_MidiScan10k)->Unit (benchmark::kMillisecond);
