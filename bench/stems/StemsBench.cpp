#include "stems/ChunkProcessor.h"
#include "stems/ModelRegistry.h"
#include "stems/SessionCache.h"
#include "ort/OrtRuntime.h"

#include "BenchMemory.h"
#include "FakeBackend.h"

#include <benchmark/benchmark.h>

// Run one benchmark per process (--benchmark_filter) to read its own peak RSS.

namespace kavrodaw::stems
{
namespace
{
    constexpr int threeMinutes = 3 * 60 * 44100;

    juce::AudioBuffer<float> source()
    {
        juce::AudioBuffer<float> b (2, threeMinutes);
        juce::Random random (1);
        for (int j = 0; j < 2; ++j)
        {
            float* d = b.getWritePointer (j);
            for (int i = 0; i < threeMinutes; ++i)
                d[i] = 0.3f * std::sin (0.01f * (float) i * (float) (j + 1)) + 0.05f * (random.nextFloat() - 0.5f);
        }
        return b;
    }

    /** The six-stem geometry (7.8 s chunks, 25 % overlap). */
    ModelConfig sixStems()
    {
        return ModelRegistry().getModels()[0];
    }

    void runChunks (benchmark::State& state, const ModelConfig& config, const std::vector<IInferenceBackend*>& backends)
    {
        const auto input = source();
        const auto floats = std::max (elementCount (config.inputShape), elementCount (config.outputShape));
        InferenceBufferPool pool (2 * (int) backends.size() + 1, floats);
        // The job allocates its stem sums once; here they are allocated once and cleared between runs, untimed.
        std::vector<juce::AudioBuffer<float>> stems, weights;
        for (int s = 0; s < config.numStems; ++s)
        {
            stems.emplace_back (config.numChannels, input.getNumSamples());
            weights.emplace_back (1, input.getNumSamples());
        }
        for (auto _ : state)
        {
            state.PauseTiming();
            for (auto& b : stems)
                b.clear();
            for (auto& b : weights)
                b.clear();
            state.ResumeTiming();
            std::atomic<bool> cancel { false };
            const auto result = ChunkProcessor::processAllChunks (input, stems, weights, config, backends, pool, {}, cancel);
            if (! result.success)
                state.SkipWithError (result.error.toRawUTF8());
            benchmark::DoNotOptimize (stems.front().getReadPointer (0));
        }
        state.counters["peak_rss_MiB"] = bench::peakResidentMiB();
    }

    void BM_ChunkingOverheadCopyingBackend (benchmark::State& state)
    {
        std::vector<std::unique_ptr<test::FakeBackend>> fakes;
        std::vector<IInferenceBackend*> backends;
        for (int i = 0; i < state.range (0); ++i)
        {
            fakes.push_back (std::make_unique<test::FakeBackend>());
            backends.push_back (fakes.back().get());
        }
        runChunks (state, sixStems(), backends);
    }
    BENCHMARK (BM_ChunkingOverheadCopyingBackend)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

    juce::File maskModel()
    {
        struct Folder
        {
            juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-stem-bench-" + juce::Uuid().toString());
            ~Folder() { file.deleteRecursively(); }
        };
        static Folder owned;
        static juce::File model = []
        {
            auto dir = owned.file;
            dir.createDirectory();
            juce::ChildProcess child;
            if (! child.start (juce::StringArray { "/usr/bin/python3", KAVRO_STEM_MODEL_SCRIPT, dir.getFullPathName(), "343980", "3072", "256" }))
                return juce::File();
            child.readAllProcessOutput();
            return child.getExitCode() == 0 ? dir.getChildFile ("mask.onnx") : juce::File();
        }();
        return model;
    }

    void BM_TinyMaskModelThroughTheRuntime (benchmark::State& state)
    {
        if (! ort::OrtRuntime::isAvailable() || maskModel() == juce::File())
        {
            state.SkipWithError ("ONNX Runtime or python3-onnx not available");
            return;
        }
        auto config = sixStems();
        config.modelFile = maskModel();
        SessionCache cache (4);
        std::vector<std::unique_ptr<SessionCache::Lease>> leases;
        std::vector<IInferenceBackend*> backends;
        for (int i = 0; i < state.range (0); ++i)
        {
            leases.push_back (cache.acquire (config, {}));
            if (leases.back() == nullptr)
            {
                state.SkipWithError ("model did not load");
                return;
            }
            backends.push_back (leases.back()->get());
        }
        runChunks (state, config, backends);
    }
    BENCHMARK (BM_TinyMaskModelThroughTheRuntime)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (2)->UseRealTime();

    void BM_SpectralForwardInverse (benchmark::State& state)
    {
        const int nFft = (int) state.range (0);
        const SpectralProcessor sp ({ nFft, 1024, "hann", 0 });
        const int length = 262144;
        const auto input = source();
        std::vector<float> spectrum ((size_t) sp.getSpectralElementCount (length));
        std::vector<float> back ((size_t) length);
        for (auto _ : state)
        {
            sp.forward (input.getReadPointer (0), length, spectrum.data());
            sp.inverse (spectrum.data(), sp.getNumFrames (length), back.data(), length);
            benchmark::DoNotOptimize (back.data());
        }
        double worst = 0.0;
        for (int i = nFft; i < length - nFft; ++i)
            worst = std::max (worst, (double) std::abs (back[(size_t) i] - input.getSample (0, i)));
        state.counters["round_trip_error"] = worst;
    }
    BENCHMARK (BM_SpectralForwardInverse)->Arg (4096)->Arg (6144)->Unit (benchmark::kMillisecond);
} // namespace
} // namespace kavrodaw::stems
