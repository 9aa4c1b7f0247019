#include "stock_plugins/synth/KavroSynthPlugin.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace
{
using kavrodaw::stock::KavroSynthPlugin;

/** Held voices of one factory program at 48 kHz; args: program, voices, block size.
    ns_per_sample is the time per output sample frame (a 5 % share of one core is 1040 ns).
*/
void BM_SynthHeldVoices (benchmark::State& state)
{
    const auto program = (int) state.range (0), voices = (int) state.range (1), block = (int) state.range (2);
    KavroSynthPlugin synth;
    synth.setCurrentProgram (program);
    synth.prepareToPlay (48000.0, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi, none;

    for (int v = 0; v < voices; ++v)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + v * 2, (juce::uint8) 100), 0);

    synth.processBlock (buffer, midi);

    // Past the attacks, into the held part of the notes.
    for (int i = 0; i < 48000 / block; ++i)
        synth.processBlock (buffer, none);

    const auto allocationsBefore = kavrodaw::test::AllocationCounter::getThreadCount();

    for (auto _ : state)
    {
        synth.processBlock (buffer, none);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["allocations"] = (double) (kavrodaw::test::AllocationCounter::getThreadCount() - allocationsBefore);

    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * block * 1.0e-9,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices"] = synth.countActiveVoices();
    state.SetLabel (synth.getProgramName (program).toStdString());
}

BENCHMARK (BM_SynthHeldVoices)
    ->Args ({ 0, 16, 128 })
    ->Args ({ 0, 16, 512 })
    ->Args ({ 9, 16, 512 })
    ->Args ({ 4, 16, 512 })
    ->Args ({ 0, 32, 512 })
    ->Unit (benchmark::kMicrosecond);

/** One silent 512-sample block at 48 kHz of a synth with its delay and reverb on, a note played
    and died away long ago. Arg 0: the effects rest; arg 1: they run on silence, as they did before
    they learned to rest (the figure to compare with). */
void BM_SynthSilentBlock (benchmark::State& state)
{
    constexpr int block = 512;
    KavroSynthPlugin synth;

    auto set = [&synth] (const juce::String& id, float plain)
    {
        auto* p = synth.findParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    };

    set ("fx_delay_bypass", 0.0f);
    set ("fx_delay_mix_pct", 30.0f);
    set ("fx_reverb_bypass", 0.0f);
    set ("fx_reverb_mix_pct", 30.0f);
    synth.prepareToPlay (48000.0, block);
    synth.setEffectsMayRest (state.range (0) == 0);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 100);
    synth.processBlock (buffer, midi);
    midi.clear();

    for (int i = 0; i < 60 * 48000 / block; ++i)
        synth.processBlock (buffer, midi);

    for (auto _ : state)
    {
        synth.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["resting"] = synth.isDelayResting() && synth.isReverbResting() ? 1.0 : 0.0;
}

BENCHMARK (BM_SynthSilentBlock)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace
