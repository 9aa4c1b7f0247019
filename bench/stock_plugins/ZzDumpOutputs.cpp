// Temporary: dumps the dynamics and EQ outputs over programs, block sizes and parameter moves.
#include "stock_plugins/KavroCompressorPlugin.h"
#include "stock_plugins/KavroEQPlugin.h"
#include "stock_plugins/KavroGatePlugin.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace
{
using namespace kavrodaw::model;

void dumpOutputs (benchmark::State& state)
{
    const char* path = std::getenv ("KAVRO_DUMP");
    for (auto _ : state) {}
    if (path == nullptr)
        return;
    std::FILE* out = std::fopen (path, "wb");
    const int blockSizes[] = { 1, 31, 64, 100, 512, 1024 };
    for (int kind = 0; kind < 3; ++kind)
        for (int program = 0; program < 10; ++program)
            for (int bs : blockSizes)
                for (int channels = 1; channels <= 2; ++channels)
                {
                    std::unique_ptr<StockEffectPlugin> e;
                    if (kind == 0) e = std::make_unique<KavroCompressorPlugin>();
                    else if (kind == 1) e = std::make_unique<KavroGatePlugin>();
                    else e = std::make_unique<KavroEQPlugin>();
                    if (program >= e->getNumPrograms()) continue;
                    e->setCurrentProgram (program);
                    e->prepareToPlay (48000.0, bs);
                    std::mt19937 random ((unsigned) (program * 100 + bs + channels));
                    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
                    juce::AudioBuffer<float> buffer (channels, bs);
                    juce::MidiBuffer midi;
                    const int total = 48000 * 2;
                    for (int done = 0, block = 0; done < total; done += bs, ++block)
                    {
                        const int n = std::min (bs, total - done);
                        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);
                        for (int i = 0; i < n; ++i)
                        {
                            const int t = done + i;
                            const float level = std::pow (10.0f, (-50.0f + 10.0f * (float) ((t / 4800) % 6)) / 20.0f);
                            const float tone = std::sin ((float) t * 0.05f);
                            for (int c = 0; c < channels; ++c)
                                view.setSample (c, i, level * (0.7f * tone + 0.3f * unit (random)));
                        }
                        // Parameter moves part-way through.
                        if (done >= 48000 && done - bs < 48000)
                        {
                            auto* params = &e->getParameters();
                            for (int p = 0; p < std::min (3, params->size()); ++p)
                                (*params)[p]->setValueNotifyingHost (0.3f + 0.2f * (float) p);
                            if (auto* mix = e->findParameter ("mix_pct")) mix->setValueNotifyingHost (0.6f);
                            if (auto* mk = e->findParameter ("makeup_db")) mk->setValueNotifyingHost (0.25f);
                            if (auto* g = e->findParameter ("band_2_gain_db")) g->setValueNotifyingHost (0.8f);
                            if (auto* tr = e->findParameter ("output_trim_db")) tr->setValueNotifyingHost (0.4f);
                        }
                        if (done >= 72000 && done - bs < 72000)
                            if (auto* b = e->findParameter ("bypass")) b->setValueNotifyingHost (1.0f);
                        if (done >= 80000 && done - bs < 80000)
                            if (auto* b = e->findParameter ("bypass")) b->setValueNotifyingHost (0.0f);
                        e->processBlock (view, midi);
                        for (int c = 0; c < channels; ++c)
                            std::fwrite (view.getReadPointer (c), sizeof (float), (size_t) n, out);
                    }
                }
    std::fclose (out);
}
BENCHMARK (dumpOutputs)->Iterations (1);
} // namespace
