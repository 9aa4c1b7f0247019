#include <benchmark/benchmark.h>

#include "BenchMemory.h"
#include "generation/GeminiApiClient.h"
#include "generation/GenerationEngine.h"
#include "generation/MiniMaxPromptGenerator.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

using namespace kavrodaw;

namespace
{
/** A private folder for one benchmark, removed afterwards. */
struct ScratchFolder
{
    ScratchFolder() { (void) folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kavro_generation_bench", {});
};

generation::GenerationResult entry (int i)
{
    generation::GenerationResult r;
    r.success = true;
    r.requestId = juce::Uuid().toString();
    r.originalPrompt = "lofi hip hop with warm keys, vinyl crackle and a lazy swing, take " + juce::String (i);
    r.sampleRate = 48000.0;
    r.numChannels = 2;
    r.lengthInSeconds = 30.0;
    return r;
}

void fillHistory (generation::GenerationHistoryManager& history)
{
    for (int i = 0; i < 100; ++i)
        history.addEntry (entry (i));
}

/** Saving a full history of 100 entries (written, synced and renamed into place). */
void BM_HistorySave100 (benchmark::State& state)
{
    ScratchFolder scratch;
    generation::GenerationHistoryManager history (scratch.folder.getChildFile ("history.json"));
    fillHistory (history);
    for (auto _ : state)
        benchmark::DoNotOptimize (history.saveToDisk());
}

/** What the message thread pays to save a history of 100 entries after a job: the
    entries taken and handed to the writer thread (the write itself follows there). */
void BM_HistorySaveSoon100 (benchmark::State& state)
{
    ScratchFolder scratch;
    generation::GenerationHistoryManager history (scratch.folder.getChildFile ("history.json"));
    fillHistory (history);
    for (auto _ : state)
    {
        history.saveSoon();
        state.PauseTiming();
        history.waitForPendingSave (10000);
        state.ResumeTiming();
    }
}

/** Loading a history of 100 entries. */
void BM_HistoryLoad100 (benchmark::State& state)
{
    ScratchFolder scratch;
    generation::GenerationHistoryManager history (scratch.folder.getChildFile ("history.json"));
    fillHistory (history);
    (void) history.saveToDisk();
    for (auto _ : state)
    {
        generation::GenerationHistoryManager loaded (scratch.folder.getChildFile ("history.json"));
        benchmark::DoNotOptimize (loaded.loadFromDisk());
    }
}

/** A Lyria reply carrying about 40 MB of base64 audio (a WAV of some three minutes). */
const juce::String& largeLyriaReply()
{
    static const juce::String reply = []
    {
        juce::MemoryBlock wav;
        {
            juce::WavAudioFormat format;
            auto* stream = new juce::MemoryOutputStream (wav, false); // owned by the writer
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, 44100.0, 2, 16, {}, 0));
            juce::AudioBuffer<float> block (2, 44100);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (c, i, 0.2f * std::sin (0.01f * (float) i));
            for (int second = 0; second < 170; ++second)
                writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
        }
        return R"({"candidates":[{"content":{"parts":[{"inlineData":{"mimeType":"audio/wav","data":")"
               + juce::Base64::toBase64 (wav.getData(), wav.getSize()) + R"("}}]}}]})";
    }();
    return reply;
}

/** The whole reply parsed, its audio decoded, written and measured; the peak memory
    of that work (the reply's own copy included) as a multiple of the reply's size. */
void BM_LyriaLargeInlineReply (benchmark::State& state)
{
    ScratchFolder scratch;
    const auto& reply = largeLyriaReply();
    const auto replyMiB = (double) reply.getNumBytesAsUTF8() / (1024.0 * 1024.0);
    generation::GeminiApiClient client ("key", generation::GeminiApiMode::LyriaPro, generation::LyriaOutputFormat::Wav);
    double worstRatio = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        scratch.folder.deleteRecursively();
        generation::GenerationRequest request;
        request.outputDirectory = scratch.folder;
        const auto before = bench::statusMiB ("VmRSS");
        bench::resetPeakResident();
        auto copy = reply.substring (0); // the reply as the client holds it after reading
        state.ResumeTiming();

        const auto result = client.resultFromReply (std::move (copy), request);

        state.PauseTiming();
        if (! result.success)
            state.SkipWithError (result.errorMessage.toRawUTF8());
        worstRatio = std::max (worstRatio, (bench::statusMiB ("VmHWM") - before) / replyMiB);
        state.ResumeTiming();
    }
    state.counters["replyMiB"] = replyMiB;
    state.counters["peakOverReply"] = worstRatio;
}

/** One job through the queue with the mock backend, its history saved: submitted,
    run on the queue thread, reported on the message thread. */
void BM_MockJobs (benchmark::State& state)
{
    ScratchFolder scratch;
    generation::GenerationEngine engine (scratch.folder);
    engine.enableMockBackend();
    int finished = 0;
    engine.onGenerationComplete = [&finished] (const generation::GenerationResult&) { ++finished; };
    auto* messages = juce::MessageManager::getInstance();

    for (auto _ : state)
    {
        const int target = finished + 1;
        engine.generateSample ("mock pads", 10.0, 120.0);
        while (finished < target)
            messages->runDispatchLoopUntil (1);
    }
}
/** "Surprise Me": 10,000 random prompts, songs and instrumental pieces in turn. */
void BM_SurprisePrompts10000 (benchmark::State& state)
{
    juce::Random random (5);
    for (auto _ : state)
        for (int i = 0; i < 10000; ++i)
            benchmark::DoNotOptimize (generation::MiniMaxPromptGenerator::generate ((i & 1) != 0, random));
}
} // namespace

BENCHMARK (BM_HistorySave100)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HistorySaveSoon100)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HistoryLoad100)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LyriaLargeInlineReply)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_MockJobs)->Unit (benchmark::kMillisecond)->Iterations (1000);
BENCHMARK (BM_SurprisePrompts10000)->Unit (benchmark::kMillisecond);
