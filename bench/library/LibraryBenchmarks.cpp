#include <benchmark/benchmark.h>

#include "library/analysis/EmbeddingIndex.h"
#include "library/analysis/LoudnessAnalyser.h"
#include "library/analysis/SpectralEmbedder.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "library/catalogue/SampleLibraryScanner.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <random>

using namespace kavrodaw;

namespace
{
/** A private temporary folder, deleted at exit. */
struct BenchFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kavro_library_bench", {});
    BenchFolder() { folder.createDirectory(); }
    ~BenchFolder() { folder.deleteRecursively(); }
};

juce::File benchFolder()
{
    static BenchFolder holder;
    return holder.folder;
}

/** A catalogue of 100,000 rows with names, tags, tempos and keys, built once. */
kavrodaw::library::SampleLibraryDatabase& bigCatalogue()
{
    static kavrodaw::library::SampleLibraryDatabase db;
    static bool built = false;
    if (built)
        return db;
    built = true;

    db.open (benchFolder().getChildFile ("big.db"));
    const char* words[] = { "dark", "bright", "deep", "dusty", "warm", "cold", "vintage", "heavy", "soft", "punchy", "lofi", "wide" };
    const char* kinds[] = { "kick", "snare", "hat", "clap", "bass", "pad", "lead", "vocal", "perc", "fx", "loop", "chord" };
    const char* keys[] = { "Am", "CM", "F#m", "GM", "D#m", "EM" };
    std::mt19937 random (42);
    std::vector<kavrodaw::library::SampleRecord> batch;
    for (int i = 0; i < 100000; ++i)
    {
        kavrodaw::library::SampleRecord r;
        const juce::String kind = kinds[random() % 12];
        r.name = juce::String (words[random() % 12]) + " " + kind + " " + juce::String (i);
        r.path = "/library/pack" + juce::String (i % 200) + "/" + r.name + ".wav";
        r.durationMs = (juce::int64) (random() % 20000);
        r.source = "user";
        r.bpm = 60.0 + (double) (random() % 120);
        r.key = juce::String (keys[random() % 6]);
        r.tags = kind + ", " + words[random() % 12];
        batch.push_back (r);
        if (batch.size() == 5000)
        {
            db.upsertSamples (batch);
            batch.clear();
        }
    }
    return db;
}

void reportPercentile (benchmark::State& state, std::vector<double>& timesMs)
{
    if (timesMs.empty())
        return;
    std::sort (timesMs.begin(), timesMs.end());
    state.counters["p50_ms"] = timesMs[timesMs.size() / 2];
    state.counters["p99_ms"] = timesMs[std::min (timesMs.size() - 1, timesMs.size() * 99 / 100)];
}

template <typename Work>
void timed (benchmark::State& state, Work work)
{
    std::vector<double> times;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    reportPercentile (state, times);
}

void BM_QueryTextTagsTempo (benchmark::State& state)
{
    auto& db = bigCatalogue();
    kavrodaw::library::LibraryQuery q;
    q.searchText = "dark kick";
    q.tagFilter = "kick, snare, hat";
    q.bpmMin = 110.0;
    q.bpmMax = 130.0;
    q.limit = static_cast<int> (state.range (0));
    size_t rows = 0;
    timed (state, [&] { rows = db.query (q).size(); });
    state.counters["rows"] = (double) rows;
}
BENCHMARK (BM_QueryTextTagsTempo)->Arg (200)->Arg (2000)->Iterations (200)->Unit (benchmark::kMillisecond);

void BM_QueryTagsTempoWithoutText (benchmark::State& state)
{
    auto& db = bigCatalogue();
    kavrodaw::library::LibraryQuery q;
    q.tagFilter = "kick, snare, hat";
    q.bpmMin = 110.0;
    q.bpmMax = 130.0;
    q.limit = static_cast<int> (state.range (0));
    timed (state, [&] { benchmark::DoNotOptimize (db.query (q)); });
}
BENCHMARK (BM_QueryTagsTempoWithoutText)->Arg (200)->Arg (2000)->Iterations (100)->Unit (benchmark::kMillisecond);

void BM_GetByIds20000 (benchmark::State& state)
{
    auto& db = bigCatalogue();
    std::vector<juce::int64> ids;
    for (juce::int64 i = 1; i <= 20000; ++i)
        ids.push_back (i * 5);
    timed (state, [&] { benchmark::DoNotOptimize (db.getByIds (ids)); });
}
BENCHMARK (BM_GetByIds20000)->Iterations (20)->Unit (benchmark::kMillisecond);

void BM_OpenWithIntegrityCheck (benchmark::State& state)
{
    bigCatalogue();
    kavrodaw::library::SampleLibraryDatabase db;
    timed (state, [&] { db.open (benchFolder().getChildFile ("big.db")); });
}
BENCHMARK (BM_OpenWithIntegrityCheck)->Iterations (5)->Unit (benchmark::kMillisecond);

void BM_BackfillSettled (benchmark::State& state)
{
    auto& db = bigCatalogue();
    db.backfillFromFilenames();
    timed (state, [&] { benchmark::DoNotOptimize (db.backfillFromFilenames()); });
}
BENCHMARK (BM_BackfillSettled)->Iterations (3)->Unit (benchmark::kMillisecond);

juce::File tinyWavTree()
{
    static const juce::File root = []
    {
        auto folder = benchFolder().getChildFile ("wavs");
        const auto seed = benchFolder().getChildFile ("seed.wav");
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (seed), 44100.0, 1, 16, {}, 0));
            juce::AudioBuffer<float> tone (1, 441);
            tone.clear();
            writer->writeFromAudioSampleBuffer (tone, 0, 441);
        }
        for (int i = 0; i < 10000; ++i)
        {
            auto sub = folder.getChildFile ("d" + juce::String (i % 50));
            sub.createDirectory();
            seed.copyFileTo (sub.getChildFile ("kick_" + juce::String (i) + "_120bpm_Am.wav"));
        }
        return folder;
    }();
    return root;
}

void BM_ScanTenThousandWavs (benchmark::State& state)
{
    const auto root = tinyWavTree();
    const bool rescan = state.range (0) != 0;
    int run = 0;
    timed (state, [&]
           {
               state.PauseTiming();
               kavrodaw::library::SampleLibraryDatabase db;
               const auto file = benchFolder().getChildFile ("scan" + juce::String (run++) + ".db");
               db.open (file);
               kavrodaw::library::SampleLibraryScanner scanner;
               scanner.setDatabase (&db);
               scanner.setRootFolders ({ root.getFullPathName() });
               if (rescan)
               {
                   scanner.startScan();
                   scanner.waitForThreadToExit (-1);
               }
               state.ResumeTiming();
               scanner.startScan();
               scanner.waitForThreadToExit (-1);
           });
}
BENCHMARK (BM_ScanTenThousandWavs)->Arg (0)->Arg (1)->Iterations (2)->Unit (benchmark::kMillisecond)->UseRealTime();

kavrodaw::library::EmbeddingIndex& indexOf (int entries)
{
    static std::map<int, std::unique_ptr<kavrodaw::library::EmbeddingIndex>> indexes;
    auto& slot = indexes[entries];
    if (slot == nullptr)
    {
        slot = std::make_unique<kavrodaw::library::EmbeddingIndex>();
        std::mt19937 random (entries);
        std::normal_distribution<float> value (0.0f, 1.0f);
        for (int i = 0; i < entries; ++i)
        {
            kavrodaw::library::EmbeddingIndex::Vector v {};
            for (int d = 0; d < 84; ++d)
                v[(size_t) d] = value (random);
            slot->addEmbedding (i + 1, v, "kick");
        }
    }
    return *slot;
}

void BM_FindSimilar (benchmark::State& state)
{
    auto& index = indexOf (100000);
    juce::int64 id = 1;
    timed (state, [&] { benchmark::DoNotOptimize (index.findSimilar (id++, 10)); });
}
BENCHMARK (BM_FindSimilar)->Iterations (200)->Unit (benchmark::kMillisecond);

void BM_ProjectTo2D (benchmark::State& state)
{
    const bool cached = state.range (0) != 0;
    auto& index = indexOf (100000);
    index.projectTo2D();
    static juce::int64 newId = -1; // kept across repetitions: each one adds ids not yet in the index
    timed (state, [&]
           {
               if (! cached)
               {
                   state.PauseTiming();
                   index.addEmbedding (newId--, {}, {}); // a new entry invalidates the cache
                   state.ResumeTiming();
               }
               benchmark::DoNotOptimize (index.projectTo2D());
           });
}
BENCHMARK (BM_ProjectTo2D)->Arg (0)->Arg (1)->Iterations (3)->Unit (benchmark::kMillisecond);

void BM_FindDuplicates (benchmark::State& state)
{
    auto& index = indexOf (static_cast<int> (state.range (0)));
    timed (state, [&] { benchmark::DoNotOptimize (index.findDuplicates (0.05f)); });
}
BENCHMARK (BM_FindDuplicates)->Arg (5000)->Arg (20000)->Arg (50000)->Iterations (1)->Unit (benchmark::kMillisecond);

juce::AudioBuffer<float> thirtySecondsStereo()
{
    juce::AudioBuffer<float> buffer (2, 48000 * 30);
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, noise (random));
    return buffer;
}

void BM_Loudness30sStereo (benchmark::State& state)
{
    const auto buffer = thirtySecondsStereo();
    timed (state, [&] { benchmark::DoNotOptimize (kavrodaw::library::LoudnessAnalyser::measure (buffer, 48000.0)); });
}
BENCHMARK (BM_Loudness30sStereo)->Iterations (10)->Unit (benchmark::kMillisecond);

void BM_Embedding30sStereo (benchmark::State& state)
{
    const auto buffer = thirtySecondsStereo();
    timed (state, [&] { benchmark::DoNotOptimize (kavrodaw::library::SpectralEmbedder::compute (buffer, 48000.0)); });
}
BENCHMARK (BM_Embedding30sStereo)->Iterations (5)->Unit (benchmark::kMillisecond);
} // namespace
