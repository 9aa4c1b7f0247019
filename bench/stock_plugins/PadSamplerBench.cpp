#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace
{
using kavrodaw::stock::KavroSamplerPlugin;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** A 10-second stereo noise-and-tone file in a private temporary folder. */
struct SampleFile
{
    juce::TemporaryFile file { ".wav" };

    SampleFile()
    {
        const int frames = (int) (10.0 * rate);
        juce::AudioBuffer<float> buffer (2, frames);
        juce::Random random (3);

        for (int i = 0; i < frames; ++i)
        {
            const auto tone = 0.3f * (float) std::sin (0.05 * i);
            buffer.setSample (0, i, tone + 0.1f * (random.nextFloat() - 0.5f));
            buffer.setSample (1, i, tone - 0.1f * (random.nextFloat() - 0.5f));
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file.getFile()), rate, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }
};

void setParam (KavroSamplerPlugin& plugin, const juce::String& id, float value)
{
    for (auto* p : plugin.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p); r != nullptr && r->getParameterID() == id)
            r->setValueNotifyingHost (r->convertTo0to1 (value));
}

int soundingVoices (KavroSamplerPlugin& plugin)
{
    int voices = 0;

    for (int pad = 0; pad < 16; ++pad)
        voices += plugin.getActiveVoiceCountForPad (pad);

    return voices;
}

/** 32 voices on 16 pads, 512-sample blocks at 48 kHz; arg 0 = defaults, 1 = loop, resonant LPF,
    Tube drive, EQ, both sends and the LFO on the filter; 2 = defaults with a new hit every 128
    samples, each stealing a sounding voice. Reports ns per output sample (10 % of one core is
    2 083 ns). */
void BM_PadSamplerBlock (benchmark::State& state)
{
    static SampleFile sample;
    KavroSamplerPlugin plugin;
    plugin.prepareToPlay (rate, blockSize);

    for (int pad = 0; pad < 16; ++pad)
    {
        plugin.loadSampleForPad (pad, sample.file.getFile());

        if (state.range (0) == 1)
        {
            const auto p = "p" + juce::String (pad) + "_";
            setParam (plugin, p + "loop_enabled", 1.0f);
            setParam (plugin, p + "playback_mode", 1.0f);
            setParam (plugin, p + "filter_cutoff_hz", 2000.0f);
            setParam (plugin, p + "filter_resonance", 0.5f);
            setParam (plugin, p + "drive_type", 2.0f);
            setParam (plugin, p + "drive_amount", 0.5f);
            setParam (plugin, p + "eq_low_db", 3.0f);
            setParam (plugin, p + "eq_mid_db", -2.0f);
            setParam (plugin, p + "eq_high_db", 4.0f);
            setParam (plugin, p + "send_reverb", 0.3f);
            setParam (plugin, p + "send_delay", 0.3f);
            setParam (plugin, p + "lfo_amount", 0.5f);
        }
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer notes, none, rolls;

    for (int pad = 0; pad < 16; ++pad)
    {
        notes.addEvent (juce::MidiMessage::noteOn (1, 36 + pad, (juce::uint8) 110), 0);
        notes.addEvent (juce::MidiMessage::noteOn (1, 36 + pad, (juce::uint8) 90), 1);
    }

    for (int k = 0; k < blockSize / 128; ++k)
        rolls.addEvent (juce::MidiMessage::noteOn (1, 36 + k * 5 % 16, (juce::uint8) 100), 64 + 128 * k);

    auto copy = notes;
    plugin.processBlock (buffer, copy);

    for (auto _ : state)
    {
        if (soundingVoices (plugin) < 32)
        {
            state.PauseTiming();
            copy = notes;
            plugin.processBlock (buffer, copy);
            state.ResumeTiming();
        }

        if (state.range (0) == 2)
        {
            copy = rolls;
            plugin.processBlock (buffer, copy);
        }
        else
        {
            plugin.processBlock (buffer, none);
        }

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["voices"] = soundingVoices (plugin);
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize * 1.0e-9,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_PadSamplerBlock)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);

/** One velocity-range edit with 16 pads x 4 layers x 10 s of stereo 48 kHz audio loaded (about 245 MB):
    the edit copies records, not audio. */
void BM_PadSamplerRangeEditWithLargeKit (benchmark::State& state)
{
    static SampleFile sample;
    KavroSamplerPlugin plugin;

    for (int pad = 0; pad < 16; ++pad)
        for (int layer = 0; layer < 4; ++layer)
            plugin.loadSampleForPadLayer (pad, layer, sample.file.getFile());

    int v = 0;

    for (auto _ : state)
    {
        plugin.setLayerVelocityRange (v % 16, 1, 10 + v % 20, 100);
        ++v;
    }

    state.counters["loaded_MB"] = 16.0 * 4.0 * 10.0 * rate * 2.0 * 4.0 / 1.0e6;
}
BENCHMARK (BM_PadSamplerRangeEditWithLargeKit)->Unit (benchmark::kMicrosecond);

/** What opening a song costs per sampler it holds: one made and given a saved state (the
    volume of a few pads moved, no samples). */
void BM_PadSamplerMadeAndRestored (benchmark::State& state)
{
    juce::MemoryBlock saved;
    {
        KavroSamplerPlugin plugin;
        for (int pad = 0; pad < 16; pad += 3)
            if (auto* p = plugin.getPadParams (pad); p != nullptr && p->volumeDb != nullptr)
                p->volumeDb->setValueNotifyingHost (0.3f);
        plugin.getStateInformation (saved);
    }

    for (auto _ : state)
    {
        KavroSamplerPlugin plugin;
        plugin.setStateInformation (saved.getData(), (int) saved.getSize());
        benchmark::DoNotOptimize (plugin.getParameters().size());
    }

    state.counters["state_bytes"] = (double) saved.getSize();
}
BENCHMARK (BM_PadSamplerMadeAndRestored)->Unit (benchmark::kMicrosecond);

/** The restore alone, into a sampler made once: the saved state read (checked and parsed) and
    its values set, as an open does for every sampler of the song after making it. Two states
    a pad's volume apart are given in turn. */
void BM_PadSamplerStateRestored (benchmark::State& state)
{
    std::array<juce::MemoryBlock, 2> saved;
    {
        KavroSamplerPlugin plugin;
        for (size_t s = 0; s < saved.size(); ++s)
        {
            for (int pad = 0; pad < 16; pad += 3)
                if (auto* p = plugin.getPadParams (pad); p != nullptr && p->volumeDb != nullptr)
                    p->volumeDb->setValueNotifyingHost (s == 0 ? 0.3f : 0.6f);
            plugin.getStateInformation (saved[s]);
        }
    }

    KavroSamplerPlugin plugin;
    size_t i = 0;
    for (auto _ : state)
    {
        const auto& given = saved[++i % saved.size()];
        plugin.setStateInformation (given.getData(), (int) given.getSize());
    }
    benchmark::DoNotOptimize (plugin.getPadParams (0)->volumeDb->get());
    if (plugin.getLastStateError().isNotEmpty())
        state.SkipWithError ("the state was refused");
    state.counters["state_bytes"] = (double) saved[0].getSize();
}
BENCHMARK (BM_PadSamplerStateRestored)->Unit (benchmark::kMicrosecond);

/** What a sampler's prepare costs, as an open prepares every sampler of the song once made. */
void BM_PadSamplerPrepared (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto plugin = std::make_unique<KavroSamplerPlugin>();
        state.ResumeTiming();
        plugin->prepareToPlay (rate, blockSize);
        state.PauseTiming();
        plugin.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_PadSamplerPrepared)->Unit (benchmark::kMicrosecond);
} // namespace

namespace
{
/** A state read after a parameter moved: the state is written anew, as in a save's first read
    of a sampler after the song opened (arg 0), and read again with nothing moved since, as in
    a later save (arg 1). */
void BM_PadSamplerStateRead (benchmark::State& state)
{
    KavroSamplerPlugin plugin;
    auto* moved = plugin.getParameters()[0];
    const bool again = state.range (0) == 1;
    juce::MemoryBlock data;
    int i = 0;
    for (auto _ : state)
    {
        if (! again)
            moved->setValue (++i % 2 == 0 ? 0.25f : 0.75f);
        plugin.getStateInformation (data);
        benchmark::DoNotOptimize (data.getData());
    }
    state.counters["bytes"] = (double) data.getSize();
}
} // namespace

BENCHMARK (BM_PadSamplerStateRead)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

namespace
{
/** A sampler as the songs hold it: 16 pads loaded, every pad sending to the reverb and the delay,
    one hit played and died away long ago, so the blocks are silent. Arg 1 keeps the send effects
    running on silence, as they always did before they learned to rest (the figure to compare with). */
std::unique_ptr<KavroSamplerPlugin> makeSilentSampler (bool effectsMayRest)
{
    static SampleFile sample;
    auto plugin = std::make_unique<KavroSamplerPlugin>();
    plugin->prepareToPlay (rate, blockSize);
    plugin->setSendEffectsMayRest (effectsMayRest);

    for (int pad = 0; pad < 16; ++pad)
    {
        plugin->loadSampleForPad (pad, sample.file.getFile());
        const auto p = "p" + juce::String (pad) + "_";
        setParam (*plugin, p + "send_reverb", 0.3f);
        setParam (*plugin, p + "send_delay", 0.3f);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOff (1, 36), 100);
    plugin->processBlock (buffer, midi);
    midi.clear();

    // Thirty seconds: the hit and both tails are gone.
    for (int i = 0; i < (int) (30.0 * rate) / blockSize; ++i)
        plugin->processBlock (buffer, midi);

    return plugin;
}

/** One silent 512-sample block of one sampler (arg 0: effects rest, arg 1: as before). */
void BM_PadSamplerSilentBlock (benchmark::State& state)
{
    auto plugin = makeSilentSampler (state.range (0) == 0);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer none;

    for (auto _ : state)
    {
        plugin->processBlock (buffer, none);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["resting"] = plugin->areSendEffectsResting() ? 1.0 : 0.0;
}

/** One silent 512-sample block of forty samplers, a stopped 40-track song (arg as above). The block
    lasts 10 667 us at 48 kHz: that time is all of one core. */
void BM_FortySilentPadSamplers (benchmark::State& state)
{
    std::vector<std::unique_ptr<KavroSamplerPlugin>> plugins;

    for (int i = 0; i < 40; ++i)
        plugins.push_back (makeSilentSampler (state.range (0) == 0));

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer none;

    for (auto _ : state)
    {
        for (auto& plugin : plugins)
            plugin->processBlock (buffer, none);

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
} // namespace

BENCHMARK (BM_PadSamplerSilentBlock)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FortySilentPadSamplers)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

namespace
{
/** The first state read after a saved state was restored, as in the first save after a song
    opened: the sampler is given one of two saved states in turn (a pad's volume apart), outside
    the time, then read. */
void BM_PadSamplerFirstStateReadAfterRestore (benchmark::State& state)
{
    KavroSamplerPlugin plugin;
    auto* volume = plugin.getPadParams (0)->volumeDb;
    std::array<juce::MemoryBlock, 2> saved;
    for (size_t s = 0; s < saved.size(); ++s)
    {
        volume->setValueNotifyingHost (s == 0 ? 0.25f : 0.75f);
        plugin.getStateInformation (saved[s]);
    }
    juce::MemoryBlock data;
    size_t i = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto& given = saved[++i % saved.size()];
        plugin.setStateInformation (given.getData(), (int) given.getSize());
        state.ResumeTiming();
        plugin.getStateInformation (data);
        benchmark::DoNotOptimize (data.getData());
    }
    state.counters["bytes"] = (double) data.getSize();
}
} // namespace

BENCHMARK (BM_PadSamplerFirstStateReadAfterRestore)->Unit (benchmark::kMicrosecond);

namespace
{
/** Which sample files a sampler's saved state names, as an open asks of every sampler of the song
    once its plug-ins are made: a kit of three pads with their samples, read from the state again
    (arg 0), or known from the sampler that just restored that very state (arg 1). */
void BM_PadSamplerSamplesOfItsSavedState (benchmark::State& state)
{
    const SampleFile sample;
    juce::MemoryBlock saved;
    {
        KavroSamplerPlugin kit;
        for (int pad = 0; pad < 3; ++pad)
            kit.loadSampleForPad (pad, sample.file.getFile());
        kit.getStateInformation (saved);
    }
    KavroSamplerPlugin plugin;
    plugin.setStateInformation (saved.getData(), (int) saved.getSize());
    const bool known = state.range (0) == 1;
    int paths = 0;
    for (auto _ : state)
    {
        const auto named = known ? plugin.samplePathsOfRestoredState (saved.getData(), (int) saved.getSize())
                                 : std::optional (KavroSamplerPlugin::samplePathsInState (saved.getData(), (int) saved.getSize()));
        paths = named.has_value() ? named->size() : -1;
        benchmark::DoNotOptimize (paths);
    }
    if (paths != 1)
        state.SkipWithError ("the kit's sample was not found in its state");
    state.counters["state_bytes"] = (double) saved.getSize();
}
} // namespace

BENCHMARK (BM_PadSamplerSamplesOfItsSavedState)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
