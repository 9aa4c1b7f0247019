#include "stock_plugins/layer_sampler/RirUdedovoPlugin.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <time.h>

namespace
{
using kavrodaw::stock::RirUdedovoPlugin;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** A 10-second stereo tone-and-noise file in a private temporary folder. */
struct LayerFile
{
    juce::TemporaryFile file { ".wav" };

    explicit LayerFile (int seconds = 10)
    {
        const int frames = (int) (seconds * rate);
        juce::AudioBuffer<float> buffer (2, frames);
        juce::Random random (7);

        for (int i = 0; i < frames; ++i)
        {
            const auto tone = 0.3f * (float) std::sin (0.03 * i);
            buffer.setSample (0, i, tone + 0.05f * (random.nextFloat() - 0.5f));
            buffer.setSample (1, i, tone - 0.05f * (random.nextFloat() - 0.5f));
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file.getFile()), rate, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }
};

void setParam (juce::AudioProcessor& p, const juce::String& id, float value)
{
    for (auto* q : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (q); r != nullptr && r->getParameterID() == id)
            r->setValueNotifyingHost (r->convertTo0to1 (value));
}

/** voices notes spread over 4 layers (one voice per layer per note), every effect on. */
std::unique_ptr<RirUdedovoPlugin> makeBusyPlugin (const LayerFile& file, int voices)
{
    auto p = std::make_unique<RirUdedovoPlugin>();
    p->setRateAndBufferSizeDetails (rate, blockSize);
    p->prepareToPlay (rate, blockSize);
    setParam (*p, "zod_polyphony", 64.0f);

    for (int k = 0; k < 4; ++k)
    {
        p->loadSampleForLayer (k, file.file.getFile());
        setParam (*p, RirUdedovoPlugin::lid (k, "enabled"), 1.0f);
        setParam (*p, RirUdedovoPlugin::lid (k, "loop_mode"), 1.0f);
        setParam (*p, RirUdedovoPlugin::lid (k, "lfo_amount"), 0.3f);
        setParam (*p, RirUdedovoPlugin::lid (k, "pitch_env_amount"), 2.0f);
        setParam (*p, RirUdedovoPlugin::lid (k, "filt_cutoff_hz"), 3000.0f);
        setParam (*p, RirUdedovoPlugin::lid (k, "filt_resonance"), 0.3f);
    }

    for (const auto* fx : { "zod_gfx_comp_bypass", "zod_gfx_chorus_bypass", "zod_gfx_reverb_bypass", "zod_gfx_delay_bypass", "zod_gfx_phaser_bypass" })
        setParam (*p, fx, 0.0f);

    for (const auto* mix : { "zod_gfx_chorus_mix", "zod_gfx_reverb_mix", "zod_gfx_delay_mix", "zod_gfx_phaser_mix" })
        setParam (*p, mix, 0.3f);

    setParam (*p, "zod_gfx_eq_low_db", 3.0f);
    setParam (*p, "zod_gfx_stereo_width", 1.4f);

    juce::MidiBuffer midi;

    for (int n = 0; n < voices / 4; ++n)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + n, (juce::uint8) 100), 0);

    juce::AudioBuffer<float> buffer (2, blockSize);
    p->processBlock (buffer, midi);
    return p;
}

/** CPU time of the calling thread in nanoseconds: steady on a machine that other jobs load. */
double threadCpuNs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1e9 + (double) t.tv_nsec;
}

void runVoices (benchmark::State& state)
{
    const auto voices = (int) state.range (0);
    LayerFile file;
    auto plugin = makeBusyPlugin (file, voices);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    double totalNs = 0.0;

    for (auto _ : state)
    {
        const auto start = threadCpuNs();
        plugin->processBlock (buffer, midi);
        totalNs += threadCpuNs() - start;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    int sounding = 0;

    for (int i = 0; i < RirUdedovoPlugin::kMaxVoices; ++i)
        sounding += plugin->getVoiceForTesting (i).active ? 1 : 0;

    state.counters["voices"] = sounding;
    // Real time for one output sample is 1e9 / 48000 = 20833 ns; 25 % of a core is 5208 ns.
    const auto nsPerSample = totalNs / ((double) state.iterations() * blockSize);
    state.counters["ns_per_sample"] = nsPerSample;
    state.counters["core_pct"] = 100.0 * nsPerSample * rate / 1e9;
}

BENCHMARK (runVoices)->Arg (32)->Arg (64)->Unit (benchmark::kMicrosecond);

/** One silent block of a layer sampler with its reverb and delay on, a note played and died away
    long ago. Arg 0: the effects rest; arg 1: they run on silence, as they did before they learned to
    rest (the figure to compare with). */
void silentBlock (benchmark::State& state)
{
    LayerFile file (1);
    auto p = std::make_unique<RirUdedovoPlugin>();
    p->setRateAndBufferSizeDetails (rate, blockSize);
    p->prepareToPlay (rate, blockSize);
    p->setEffectsMayRest (state.range (0) == 0);
    p->loadSampleForLayer (0, file.file.getFile());

    for (const auto* fx : { "zod_gfx_reverb_bypass", "zod_gfx_delay_bypass" })
        setParam (*p, fx, 0.0f);

    for (const auto* mix : { "zod_gfx_reverb_mix", "zod_gfx_delay_mix" })
        setParam (*p, mix, 0.3f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 100);
    p->processBlock (buffer, midi);
    midi.clear();

    for (int i = 0; i < (int) (60 * rate) / blockSize; ++i)
        p->processBlock (buffer, midi);

    double totalNs = 0.0;

    for (auto _ : state)
    {
        const auto start = threadCpuNs();
        p->processBlock (buffer, midi);
        totalNs += threadCpuNs() - start;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["cpu_us_per_block"] = totalNs / 1000.0 / (double) state.iterations();
    state.counters["resting"] = p->isReverbResting() && p->isDelayResting() ? 1.0 : 0.0;
}

BENCHMARK (silentBlock)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

/** The longest and the median block while a 60-second stereo file decodes on another thread. */
void blocksDuringDecode (benchmark::State& state)
{
    LayerFile file;
    LayerFile longFile (60);
    auto plugin = makeBusyPlugin (file, 32);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<double> quiet, loading;

    for (auto _ : state)
    {
        quiet.clear();
        loading.clear();

        auto timeBlocks = [&] (std::vector<double>& out, const std::atomic<bool>& keepGoing, int atLeast)
        {
            for (int i = 0; keepGoing || i < atLeast; ++i)
            {
                const auto start = std::chrono::steady_clock::now();
                plugin->processBlock (buffer, midi);
                out.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
            }
        };

        std::atomic<bool> never { false }, decoding { true };
        timeBlocks (quiet, never, 200);

        std::thread loader ([&] { plugin->loadSampleForLayer (5, longFile.file.getFile()); decoding = false; });
        timeBlocks (loading, decoding, 1);
        loader.join();
    }

    std::sort (quiet.begin(), quiet.end());
    state.counters["median_us"] = quiet[quiet.size() / 2];
    state.counters["longest_during_decode_us"] = *std::max_element (loading.begin(), loading.end());
    state.counters["blocks_during_decode"] = (double) loading.size();
}

BENCHMARK (blocksDuringDecode)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace
