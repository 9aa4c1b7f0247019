#include <benchmark/benchmark.h>

#include "engine/files/BeatDetector.h"
#include "library/analysis/EmbeddingIndex.h"
#include "library/analysis/LoudnessAnalyser.h"
#include "library/analysis/SampleAnalysisWorker.h"
#include "library/analysis/SampleTagger.h"
#include "library/analysis/SpectralEmbedder.h"
#include "library/catalogue/SampleFileReading.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "library/clap/ClapEmbedder.h"
#include "library/clap/ClapZeroShotTagger.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <random>

using namespace kavrodaw;

namespace
{
struct RunFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kavro_analysis_bench", {});
    RunFolder() { folder.createDirectory(); }
    ~RunFolder() { folder.deleteRecursively(); }
};

juce::File runFolder()
{
    static RunFolder holder;
    return holder.folder;
}

/** 200 stereo 30 s 48 kHz 16-bit files (a beat over noise), written once. */
juce::Array<juce::File> benchFiles()
{
    static juce::Array<juce::File> files;
    if (! files.isEmpty())
        return files;
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
    juce::AudioBuffer<float> audio (2, 48000 * 30);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const int phase = i % 24000; // 120 BPM
        const float hit = phase < 2000 ? 0.7f * std::exp (-(float) phase / 300.0f) * std::sin ((float) phase * 0.05f) : 0.0f;
        audio.setSample (0, i, hit + noise (random));
        audio.setSample (1, i, hit + noise (random));
    }
    juce::WavAudioFormat wav;
    for (int f = 0; f < 200; ++f)
    {
        const auto file = runFolder().getChildFile ("loop" + juce::String (f) + ".wav");
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        files.add (file);
    }
    return files;
}

// The whole run: 200 files through the worker's two threads (files per second in the counter).
void BM_AnalysisRunOf200Files (benchmark::State& state)
{
    const auto files = benchFiles();
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto dbFile = runFolder().getNonexistentChildFile ("run", ".db");
        kavrodaw::library::SampleLibraryDatabase db;
        db.open (dbFile);
        for (const auto& f : files)
        {
            kavrodaw::library::SampleRecord r;
            r.path = f.getFullPathName();
            r.name = f.getFileNameWithoutExtension();
            r.durationMs = 30000;
            db.upsertSample (r);
        }
        kavrodaw::library::SampleAnalysisWorker worker;
        worker.setDatabase (&db);
        worker.setClapPreparationForTesting ({ [] (kavrodaw::library::SampleTagger&) {},
                                               [] { return std::shared_ptr<kavrodaw::library::ClapZeroShotTagger>(); } });
        std::atomic<bool> done { false };
        worker.onProgress = [&] (const kavrodaw::library::AnalysisProgress& p) { if (p.isComplete) done = true; };
        state.ResumeTiming();
        worker.startAnalysis();
        while (! done.load())
            juce::Thread::sleep (5);
        state.PauseTiming();
        worker.cancelAnalysis();
        db.close();
        dbFile.deleteFile();
        state.ResumeTiming();
    }
    state.counters["files_per_s"] = benchmark::Counter (200.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_AnalysisRunOf200Files)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();

// Per-stage cost on one of those files: decode, tempo, loudness, embedding, tags.
void BM_AnalysisStage (benchmark::State& state)
{
    const auto file = benchFiles()[0];
    auto decoded = kavrodaw::library::SampleFileReading::readPrefix (file, 30.0, 2);
    kavrodaw::library::SampleTagger tagger;
    const auto embedding = kavrodaw::library::SpectralEmbedder::compute (decoded.buffer, 48000.0);
    for (auto _ : state)
    {
        switch (state.range (0))
        {
            case 0: benchmark::DoNotOptimize (kavrodaw::library::SampleFileReading::readPrefix (file, 30.0, 2).ok); break;
            case 1: benchmark::DoNotOptimize (BeatDetector::detect (decoded.buffer, 48000.0).bpm); break;
            case 2: benchmark::DoNotOptimize (kavrodaw::library::LoudnessAnalyser::measure (decoded.buffer, 48000.0).integratedLufs); break;
            case 3: benchmark::DoNotOptimize (kavrodaw::library::SpectralEmbedder::compute (decoded.buffer, 48000.0)[0]); break;
            case 4: benchmark::DoNotOptimize (kavrodaw::library::SampleAnalysisWorker::computeRmsAndCrest (decoded.buffer).first); break;
            default: benchmark::DoNotOptimize (tagger.tag (embedding.data(), 128, 30000).length()); break;
        }
    }
}
BENCHMARK (BM_AnalysisStage)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);

/** A deterministic text embedder of 512 values. */
struct HashEmbedder final : kavrodaw::library::ClapEmbedder
{
    bool isReady() const override { return true; }
    std::vector<float> embedText (const juce::String& text) const override
    {
        std::vector<float> v (512, 0.0f);
        for (const auto& w : juce::StringArray::fromTokens (text, " ", ""))
            v[(size_t) ((juce::uint32) w.hashCode() % 512u)] += 1.0f;
        return v;
    }
    std::vector<float> embedAudio (const float*, int, double) const override { return {}; }
};

// A text query over 100,000 CLAP entries of 512 values.
void BM_QueryByText100k (benchmark::State& state)
{
    static kavrodaw::library::EmbeddingIndex index;
    static bool built = false;
    if (! built)
    {
        built = true;
        std::mt19937 random (11);
        std::normal_distribution<float> n (0.0f, 1.0f);
        std::vector<float> v (512);
        for (int i = 0; i < 100000; ++i)
        {
            for (auto& x : v)
                x = n (random);
            index.addClapEmbedding (i, v, {});
        }
        index.setClapEmbedder (std::make_unique<HashEmbedder>());
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (index.queryByText ("dark punchy kick", 200).size());
}
BENCHMARK (BM_QueryByText100k)->Unit (benchmark::kMillisecond);
} // namespace
