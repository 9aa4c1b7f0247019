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
} // namespace
