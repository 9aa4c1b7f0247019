#include "stock_plugins/KavroCompressorPlugin.h"
#include "stock_plugins/KavroDelayPlugin.h"
#include "stock_plugins/KavroEQPlugin.h"
#include "stock_plugins/KavroGatePlugin.h"
#include "stock_plugins/KavroReverbPlugin.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace kavrodaw::stock;

constexpr double sampleRate = 48000.0;

void fillNoise (juce::AudioBuffer<float>& buffer, float level)
{
    std::mt19937 random (1);
    std::uniform_real_distribution<float> unit (-level, level);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, unit (random));
}

/** ns per stereo sample: time / samples. */
void reportPerSample (benchmark::State& state, int samplesPerIteration)
{
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * samplesPerIteration * 1.0e-9,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::unique_ptr<StockEffectPlugin> makeEffect (int which)
{
    switch (which)
    {
        case 0: return std::make_unique<KavroCompressorPlugin>();
        case 1:
        {
            auto eq = std::make_unique<KavroEQPlugin>();
            eq->setCurrentProgram (1); // high-pass 24 dB/oct and five active bands
            return eq;
        }
        case 5: return std::make_unique<KavroEQPlugin>(); // as inserted: every band flat, filters off
        case 2: return std::make_unique<KavroDelayPlugin>();
        case 3: return std::make_unique<KavroReverbPlugin>();
        default: return std::make_unique<KavroGatePlugin>();
    }
}

// One effect on steady noise: args are the effect (0 compressor, 1 EQ, 2 delay, 3 reverb, 4 gate, 5 flat EQ)
// and the block size.
void effectOnNoise (benchmark::State& state)
{
    auto effect = makeEffect ((int) state.range (0));
    const auto blockSize = (int) state.range (1);
    effect->prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    fillNoise (source, 0.5f);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        effect->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetLabel (effect->getName().toStdString());
    reportPerSample (state, blockSize);
}
BENCHMARK (effectOnNoise)->ArgsProduct ({ { 0, 1, 2, 3, 4, 5 }, { 128, 512 } });

// The delay and reverb running on silence after a burst: their tails keep working.
void tailOnSilenceAfterBurst (benchmark::State& state)
{
    auto effect = makeEffect ((int) state.range (0));
    const auto blockSize = (int) state.range (1);
    effect->prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < 40; ++i)
    {
        fillNoise (buffer, 0.5f);
        effect->processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        buffer.clear();
        effect->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetLabel (effect->getName().toStdString());
    reportPerSample (state, blockSize);
}
BENCHMARK (tailOnSilenceAfterBurst)->ArgsProduct ({ { 2, 3 }, { 128, 512 } });

// 32 tracks, each an EQ followed by a compressor, on one core. Args: the block size, and 1 for
// the busy EQ program or 0 for the EQ as inserted (as the engine's bounce benchmark has it).
// Target: about 10 ns per stereo sample per pair as inserted, so the 32-track bounce runs at 60x.
void thirtyTwoTracksOfEqAndCompressor (benchmark::State& state)
{
    constexpr int tracks = 32;
    const auto blockSize = (int) state.range (0);
    const auto eqKind = state.range (1) != 0 ? 1 : 5;
    std::vector<std::unique_ptr<StockEffectPlugin>> chain;
    std::vector<juce::AudioBuffer<float>> buffers;

    for (int t = 0; t < tracks; ++t)
    {
        chain.push_back (makeEffect (eqKind));
        chain.push_back (makeEffect (0));
        buffers.emplace_back (2, blockSize);
    }

    for (auto& effect : chain)
        effect->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> source (2, blockSize);
    fillNoise (source, 0.5f);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int t = 0; t < tracks; ++t)
        {
            auto& buffer = buffers[(size_t) t];
            buffer.makeCopyOf (source, true);
            chain[(size_t) (2 * t)]->processBlock (buffer, midi);
            chain[(size_t) (2 * t + 1)]->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    }

    // Per pair: the total time over (tracks x samples).
    reportPerSample (state, blockSize * tracks);
}
BENCHMARK (thirtyTwoTracksOfEqAndCompressor)->ArgsProduct ({ { 128, 512 }, { 0, 1 } });
} // namespace
