#include "engine/midi/ControlSurfaceRouter.h"
#include "engine/midi/MidiDeviceManager.h"
#include "support/TempAppData.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace kavrodaw::test
{
namespace
{
    /** Ports that open and accept everything, and send nowhere. */
    class SilentPorts final : public MidiPortBackend
    {
    public:
        struct In final : InputPort
        {
            juce::String getName() const override { return "In"; }
            void start() override {}
            void stop() override {}
        };

        struct Out final : OutputPort
        {
            juce::String getName() const override { return "Out"; }
            void send (const juce::MidiMessage&) override {}
        };

        std::vector<Port> listInputs() override { return { { "X-Touch", "20:0" } }; }
        std::vector<Port> listOutputs() override { return { { "Synth", "30:0" } }; }
        std::unique_ptr<InputPort> openInput (const juce::String&, MidiInputSink&) override { return std::make_unique<In>(); }
        std::unique_ptr<OutputPort> openOutput (const juce::String&) override { return std::make_unique<Out>(); }
    };

    /** The input pipeline as the engine wires it, with the Mackie profile applied to
        the input. Events go to a counter instead of the message thread, so the
        figure is the input thread's own work. */
    struct Pipeline
    {
        Pipeline()
        {
            store.applyProfile ("20:0", control::makeMcuProfile());
            router.setEventSinkForTesting ([this] (const control::ControlEvent&) { ++events; });
            manager.setControlSurfaceRouter (&router);
            manager.enableInput ("20:0");
        }

        ~Pipeline() { manager.setControlSurfaceRouter (nullptr); }

        TempAppData appData;
        MidiDeviceManager manager { std::make_unique<SilentPorts>() };
        control::MidiMappingStore store;
        control::ControlSurfaceTarget target;
        control::ControlSurfaceRouter router { store, target };
        std::vector<RoutedMidiMessage> drained = std::vector<RoutedMidiMessage> (128);
        int events = 0;
    };
} // namespace

/** ns per incoming message: a mix of surface messages (faders, buttons, the jog
    wheel: consumed and turned into events) and keyboard notes (queued for the
    audio thread, drained every 128 messages). */
static void BM_MidiInputPipelineWithMcuProfile (benchmark::State& state)
{
    Pipeline p;
    const juce::MidiMessage mix[] = {
        juce::MidiMessage::pitchWheel (3, 12000),
        juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
        juce::MidiMessage::noteOn (1, 94, (juce::uint8) 127),
        juce::MidiMessage::controllerEvent (1, 60, 65),
        juce::MidiMessage::noteOff (1, 60),
        juce::MidiMessage::controllerEvent (1, 17, 1),
        juce::MidiMessage::noteOn (1, 26, (juce::uint8) 127),
        juce::MidiMessage::controllerEvent (1, 1, 64), // mod wheel: not the surface's
    };

    size_t i = 0;
    int sinceDrain = 0;
    for (auto _ : state)
    {
        p.manager.injectMidiMessage ("20:0", mix[i++ & 7]);
        if (++sinceDrain == 128)
        {
            p.manager.drainMidiBuffer (p.drained.data(), 128);
            sinceDrain = 0;
        }
    }
    benchmark::DoNotOptimize (p.events);
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_MidiInputPipelineWithMcuProfile);

/** One audio block's MIDI work: draining 128 waiting messages and the clock tick
    (48 kHz, 120 BPM, 512 samples, one clocked output). Filling the queue is not timed. */
static void BM_AudioThreadDrain128PlusClockTick (benchmark::State& state)
{
    Pipeline p;
    p.manager.setControlSurfaceRouter (nullptr);
    p.manager.enableOutput ("30:0");
    p.manager.sendMidiClock ("30:0", true);
    const auto note = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);

    for (auto _ : state)
    {
        for (int m = 0; m < 128; ++m)
            p.manager.injectMidiMessage ("20:0", note);

        const auto start = std::chrono::steady_clock::now();
        const int n = p.manager.drainMidiBuffer (p.drained.data(), 128);
        p.manager.processClockTick (120.0, 48000.0, 512);
        const auto end = std::chrono::steady_clock::now();

        benchmark::DoNotOptimize (n);
        state.SetIterationTime (std::chrono::duration<double> (end - start).count());
    }
}
BENCHMARK (BM_AudioThreadDrain128PlusClockTick)->UseManualTime();
} // namespace kavrodaw::test
