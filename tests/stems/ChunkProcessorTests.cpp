#include "stems/ChunkProcessor.h"
#include "stems/ModelRegistry.h"

#include "StemTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace kavrodaw::stems
{
namespace
{
    using test::FakeBackend;

    struct Outcome
    {
        ChunkProcessResult result;
        std::vector<juce::AudioBuffer<float>> stems, weights;
        std::vector<float> progress;
    };

    /** Runs the processor over a signal with the given fake backends and returns the finished stems. */
    Outcome process (const ModelConfig& config, const juce::AudioBuffer<float>& input, std::vector<IInferenceBackend*> backends,
                     bool cancelled = false, int poolBuffers = 8, bool finish = true, long long floats = 0)
    {
        Outcome o;
        for (int s = 0; s < config.numStems; ++s)
        {
            o.stems.emplace_back (config.numChannels, input.getNumSamples());
            o.stems.back().clear();
            o.weights.emplace_back (1, input.getNumSamples());
            o.weights.back().clear();
        }
        InferenceBufferPool pool (poolBuffers, floats > 0 ? floats : std::max (elementCount (config.inputShape), elementCount (config.outputShape)));
        std::atomic<bool> cancel { cancelled };
        o.result = ChunkProcessor::processAllChunks (input, o.stems, o.weights, config, std::move (backends), pool,
                                                     [&o] (float f) { o.progress.push_back (f); }, cancel);
        EXPECT_EQ (pool.availableCount(), poolBuffers) << "every buffer goes back";
        if (finish && o.result.success)
            for (size_t s = 0; s < o.stems.size(); ++s)
                for (int j = 0; j < o.stems[s].getNumChannels(); ++j)
                    for (int i = 0; i < input.getNumSamples(); ++i)
                        if (o.weights[s].getSample (0, i) > 1.0e-8f)
                            o.stems[s].setSample (j, i, o.stems[s].getSample (j, i) / o.weights[s].getSample (0, i));
        return o;
    }

    bool bitwiseEqual (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int j = 0; j < a.getNumChannels(); ++j)
            if (std::memcmp (a.getReadPointer (j), b.getReadPointer (j), (size_t) a.getNumSamples() * sizeof (float)) != 0)
                return false;
        return true;
    }
} // namespace

TEST (ChunkProcessor, Geometry)
{
    struct Case
    {
        double overlap;
        int samples;
        long long hop, chunks, lastCount;
    };
    // L = 4410 samples (0.1 s at 44100 Hz).
    const Case cases[] = {
        { 0.25, 4410, 3308, 2, 4410 - 3308 },
        { 0.25, 1, 3308, 1, 1 },
        { 0.25, 0, 3308, 0, 0 },
        { 0.0, 8820, 4410, 2, 4410 },
        { 0.25, 3308 * 3 + 1, 3308, 4, 1 },
    };
    for (const auto& c : cases)
    {
        const auto g = ChunkProcessor::geometryFor (test::waveformConfig (6, 2, 0.1, c.overlap));
        EXPECT_EQ (g.length, 4410);
        EXPECT_EQ (g.hop, c.hop);
        EXPECT_EQ (g.numChunks (c.samples), c.chunks) << c.samples;
        if (c.chunks > 0)
        {
            EXPECT_EQ (std::min<long long> (c.samples - (c.chunks - 1) * g.hop, g.length), c.lastCount);
        }
    }

    const auto demucs = ChunkProcessor::geometryFor (ModelRegistry().getModels()[0]);
    EXPECT_EQ (demucs.length, 343980);
    EXPECT_EQ (demucs.overlap, 85995);
    const auto vocal = ChunkProcessor::geometryFor (ModelRegistry().getModels()[1]);
    EXPECT_EQ (vocal.length, 262144);
    EXPECT_EQ (vocal.hop, 196608);

    FakeBackend fake;
    auto overlapOne = test::waveformConfig (6, 2, 0.1, 1.0);
    EXPECT_EQ (process (overlapOne, test::testSignal (2, 100), { &fake }).result.error, "Invalid chunk/overlap configuration");
    EXPECT_EQ (process (overlapOne, test::testSignal (2, 100), {}).result.error, "No backends provided");
}

TEST (ChunkProcessor, GainsComeBackPerStemAndProgressCountsChunks)
{
    const auto config = test::waveformConfig (3, 2, 0.1, 0.25);
    const int n = 3308 * 3 + 1; // four chunks, the last one sample long
    const auto input = test::testSignal (2, n);
    FakeBackend fake ({ 0.5f, 0.25f, 2.0f });
    auto o = process (config, input, { &fake });
    ASSERT_TRUE (o.result.success) << o.result.error;
    EXPECT_EQ (fake.calls.load(), 4);
    EXPECT_EQ (o.progress, (std::vector<float> { 0.25f, 0.5f, 0.75f, 1.0f }));

    const float gains[] = { 0.5f, 0.25f, 2.0f };
    for (int s = 0; s < 3; ++s)
    {
        EXPECT_EQ (o.weights[(size_t) s].getSample (0, 0), 0.0f) << "the window starts at 0";
        EXPECT_EQ (o.stems[(size_t) s].getSample (1, 0), 0.0f);
        for (int j = 0; j < 2; ++j)
            for (int i = 1; i < n; i += 7)
                ASSERT_NEAR (o.stems[(size_t) s].getSample (j, i), gains[s] * input.getSample (j, i), 1.0e-5f)
                    << "stem " << s << " channel " << j << " sample " << i;
    }
    EXPECT_NEAR (o.stems[0].getSample (0, n - 1), 0.5f * input.getSample (0, n - 1), 1.0e-5f) << "the last chunk's one sample";
}

TEST (ChunkProcessor, FailuresCancelsAndExhaustedPools)
{
    const auto config = test::waveformConfig (2, 2, 0.1, 0.25);
    const auto input = test::testSignal (2, 20000);

    FakeBackend failing;
    failing.failAtCall = 2;
    EXPECT_EQ (process (config, input, { &failing }).result.error, "Inference failed on chunk 2: fake failure");

    FakeBackend a, b;
    b.failAtCall = 1; // b runs chunks 1, 3, 5: its second call is chunk 3
    EXPECT_EQ (process (config, input, { &a, &b }).result.error, "Inference failed on chunk 3 (device 1): fake failure");

    for (int devices : { 1, 2 })
    {
        FakeBackend x, y;
        std::vector<IInferenceBackend*> list { &x, &y };
        list.resize ((size_t) devices);
        const auto o = process (config, input, list, true);
        EXPECT_EQ (o.result.error, "Cancelled") << devices;
        if (devices == 1)
        {
            EXPECT_EQ (x.calls.load(), 0) << "cancelled before any inference";
        }
    }

    FakeBackend lonely;
    EXPECT_EQ (process (config, input, { &lonely }, false, 1).result.error, "Buffer pool exhausted");
    FakeBackend m1, m2;
    EXPECT_EQ (process (config, input, { &m1, &m2 }, false, 4).result.error, "Buffer pool exhausted for multi-device input staging");
    FakeBackend s1, s2;
    EXPECT_EQ (process (test::spectralConfig(), input, { &s1, &s2 }, false, 4).result.error,
               "Buffer pool exhausted for multi-device spectral input staging");

    // Buffers that hold an input but no output: the workers answer every chunk with failure.
    FakeBackend w1, w2;
    EXPECT_EQ (process (config, input, { &w1, &w2 }, false, 8, true, elementCount (config.inputShape)).result.error,
               "Inference failed on chunk 0 (device 0)");
    EXPECT_EQ (w1.calls.load() + w2.calls.load(), 0);

    // Shapes that do not fit the chunk geometry are refused before any copy.
    auto off = config;
    off.outputShape.back() -= 1;
    FakeBackend f;
    EXPECT_TRUE (process (off, input, { &f }).result.error.startsWith ("Model does not fit its chunk geometry"));
    EXPECT_EQ (f.calls.load(), 0);
}

TEST (ChunkProcessor, OneAndTwoDevicesGiveBitwiseEqualStems)
{
    const auto input = test::testSignal (2, 50000, 3);
    for (const auto& config : { test::waveformConfig (3, 2, 0.1, 0.25), test::spectralConfig() })
    {
        FakeBackend one ({ 0.3f, 0.7f, 1.0f });
        FakeBackend two1 ({ 0.3f, 0.7f, 1.0f }), two2 ({ 0.3f, 0.7f, 1.0f });
        FakeBackend three1 ({ 0.3f, 0.7f, 1.0f }), three2 ({ 0.3f, 0.7f, 1.0f }), three3 ({ 0.3f, 0.7f, 1.0f });
        auto single = process (config, input, { &one }, false, 12, false);
        auto pair = process (config, input, { &two1, &two2 }, false, 12, false);
        auto triple = process (config, input, { &three1, &three2, &three3 }, false, 12, false);
        ASSERT_TRUE (single.result.success && pair.result.success && triple.result.success) << pair.result.error;
        EXPECT_GT (two1.calls.load(), 0);
        EXPECT_GT (two2.calls.load(), 0);
        for (int s = 0; s < config.numStems; ++s)
        {
            EXPECT_TRUE (bitwiseEqual (single.stems[(size_t) s], pair.stems[(size_t) s])) << config.modelId << " stem " << s;
            EXPECT_TRUE (bitwiseEqual (single.stems[(size_t) s], triple.stems[(size_t) s])) << config.modelId << " stem " << s;
            EXPECT_TRUE (bitwiseEqual (single.weights[(size_t) s], pair.weights[(size_t) s]));
        }
        EXPECT_EQ (single.progress, pair.progress);
    }
}

TEST (ChunkProcessor, SpectralStemsSplitTheMixture)
{
    // Layout 1 with output = 0.3 x input: the first stem is 0.3 x source, the derived one 0.7 x source.
    const auto config = test::spectralConfig (1024, 256, 513, 32); // every bin kept
    const auto input = test::testSignal (2, 30000, 9);
    for (int devices : { 1, 2 })
    {
        FakeBackend a ({ 0.3f }), b ({ 0.3f });
        std::vector<IInferenceBackend*> list { &a, &b };
        list.resize ((size_t) devices);
        auto o = process (config, input, list);
        ASSERT_TRUE (o.result.success) << o.result.error;
        float worst0 = 0.0f, worst1 = 0.0f;
        for (int j = 0; j < 2; ++j)
            for (int i = 1; i < input.getNumSamples() - 1; ++i)
            {
                worst0 = std::max (worst0, std::abs (o.stems[0].getSample (j, i) - 0.3f * input.getSample (j, i)));
                worst1 = std::max (worst1, std::abs (o.stems[1].getSample (j, i) - 0.7f * input.getSample (j, i)));
            }
        EXPECT_LT (worst0, 1.0e-3f) << devices << " device(s)";
        EXPECT_LT (worst1, 1.0e-3f) << devices << " device(s): the second stem is derived there too";
    }
}

TEST (BufferPool, LendsAlignedSlotsInOrder)
{
    InferenceBufferPool none (0, 16);
    EXPECT_EQ (none.acquire (1).data, nullptr);
    EXPECT_EQ (none.availableCount(), 0);

    InferenceBufferPool pool (3, 100);
    EXPECT_EQ (pool.acquire (101).slot, -1) << "too small for the request";
    auto a = pool.acquire (100);
    auto b = pool.acquire (0);
    EXPECT_EQ (a.slot, 0);
    EXPECT_EQ (b.slot, 1);
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (a.data) % 64, 0u);
    EXPECT_EQ (a.data[99], 0.0f);
    EXPECT_EQ (pool.availableCount(), 1);
    pool.release (a);
    EXPECT_EQ (a.data, nullptr);
    pool.release (a); // harmless: the first release emptied it
    EXPECT_EQ (pool.acquire (1).slot, 0);
    EXPECT_EQ (pool.availableCount(), 1);

    // Buffers the size of the six-stem model's output: aligned, zero at either end and in the middle, writable.
    const long long sixStemOutput = 6LL * 2 * 343980;
    InferenceBufferPool large (2, sixStemOutput);
    auto big = large.acquire (sixStemOutput);
    ASSERT_NE (big.data, nullptr);
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (big.data) % 64, 0u);
    for (const auto at : { 0LL, sixStemOutput / 2, sixStemOutput - 1 })
    {
        EXPECT_EQ (big.data[at], 0.0f) << at;
        big.data[at] = 1.0f;
        EXPECT_EQ (big.data[at], 1.0f) << at;
    }

    // A size no buffer can have (a model file's shape) leaves the slots empty.
    InferenceBufferPool impossible (2, std::numeric_limits<long long>::max());
    EXPECT_EQ (impossible.acquire (1).data, nullptr);
    EXPECT_EQ (impossible.availableCount(), 0);
}

TEST (InferenceWorker, WithoutBuffersEveryChunkFailsAndShutdownWakesAWaiter)
{
    const auto config = test::waveformConfig (1, 1, 0.01, 0.0, 8000);
    FakeBackend fake;
    {
        InferenceBufferPool empty (0, 1000);
        InferenceWorker worker (fake, empty, config);
        std::vector<float> chunk (80, 1.0f);
        worker.submitChunk (5, chunk.data(), 80);
        int index = -1;
        float* out = nullptr;
        EXPECT_FALSE (worker.waitForResult (index, out));
        EXPECT_EQ (index, 5);
        EXPECT_EQ (fake.calls.load(), 0);
    }
    {
        InferenceBufferPool pool (2, 1000);
        InferenceWorker worker (fake, pool, config);
        EXPECT_EQ (pool.availableCount(), 0);
        std::thread stopper ([&worker] { juce::Thread::sleep (50); worker.shutdown(); });
        int index = -1;
        float* out = nullptr;
        EXPECT_FALSE (worker.waitForResult (index, out)) << "a stop without a result";
        EXPECT_EQ (index, -1);
        stopper.join();
    }
}
} // namespace kavrodaw::stems
