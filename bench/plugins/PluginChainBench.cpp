#include "plugins/PluginLoadMarker.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginSlotChain.h"
#include "plugins/internal/InternalStockPlugins.h"

#include <benchmark/benchmark.h>

#include <optional>

namespace
{
using namespace kavrodaw::plugins;

// The manager keeps its files (and load markers) in the application-data folder:
// point it at a private temporary one for the whole run.
void usePrivateAppData()
{
    static const auto home = []
    {
        auto folder = juce::File::createTempFile ("kavro-bench");
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        return folder;
    }();

    juce::ignoreUnused (home);
}

// Per-block cost of the chain itself: 16 stock delays, all bypassed, at 128 samples.
void chainOf16PassThroughSlots (benchmark::State& state)
{
    usePrivateAppData();
    PluginManager manager;
    PluginSlotChain chain (manager);
    chain.prepareToPlay (48000.0, 128);
    juce::PluginDescription delay;
    InternalStockPlugins::fillDelayDescription (delay);

    for (int slot = 0; slot < PluginSlotChain::numSlots; ++slot)
        if (! chain.loadPlugin (slot, PluginDescription (delay)))
            state.SkipWithError ("load failed");

    // The delays themselves are bypassed, so what is measured is the chain's own overhead.
    for (int slot = 0; slot < PluginSlotChain::numSlots; ++slot)
        if (auto* host = chain.getPluginHost (slot))
            host->setParameter ("Bypass", 1.0f);

    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    buffer.setSample (0, 0, 0.5f);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        chain.setTransportInfo (120.0, 0.0, 0.0, true, false, 4, 4);
        chain.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

}
BENCHMARK (chainOf16PassThroughSlots);

// Per-block cost of a working chain: four stock equalizers in a row, 512 samples of
// stereo noise, with the transport handed on as a track does before each block.
void chainOfFourStockEqualizersAt512 (benchmark::State& state)
{
    usePrivateAppData();
    PluginManager manager;
    PluginSlotChain chain (manager);
    chain.prepareToPlay (48000.0, 512);
    juce::PluginDescription eq;
    InternalStockPlugins::fillEqDescription (eq);

    for (int slot = 0; slot < 4; ++slot)
        if (! chain.loadPlugin (slot, PluginDescription (eq)))
            state.SkipWithError ("load failed");

    // Each block starts from the same noise (the copy is part of what is timed, before and after alike).
    juce::AudioBuffer<float> noise (2, 512), buffer (2, 512);
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            noise.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.makeCopyOf (noise, true);
        chain.setTransportInfo (120.0, 0.0, 0.0, true, false, 4, 4);
        chain.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (chainOfFourStockEqualizersAt512);

// Reading a catalogue file of 2000 entries (written once outside the timing).
void catalogueLoadOf2000Entries (benchmark::State& state)
{
    usePrivateAppData();

    {
        PluginManager writer;

        for (int i = 0; i < 2000; ++i)
        {
            PluginDescription d;
            d.name = "Plugin " + juce::String (i);
            d.manufacturerName = "Maker " + juce::String (i % 40);
            d.fileOrIdentifier = "/usr/lib/vst3/Plugin" + juce::String (i) + ".vst3";
            d.pluginFormatName = "VST3";
            d.category = i % 3 == 0 ? "Instrument|Synth" : "Fx|Dynamics";
            d.isInstrument = i % 3 == 0;
            d.uniqueId = i;
            writer.addManualPlugin (d);
        }

        writer.savePluginCache();
    }

    PluginManager reader;

    for (auto _ : state)
        benchmark::DoNotOptimize (reader.loadPluginCache());
}
BENCHMARK (catalogueLoadOf2000Entries)->Unit (benchmark::kMillisecond);
} // namespace

namespace
{
/** What the crash markers cost a project's load with 32 hosted plug-ins: each is
    loaded and prepared once (64 marked calls). Argument 0: a marker file of its own
    per call, written and synced each time (as before load batches); argument 1: the
    calls share one batch's marker, synced once. Reports the time per project load.
*/
void markersFor32HostedPlugins (benchmark::State& state)
{
    usePrivateAppData();
    const bool batched = state.range (0) != 0;
    for (auto _ : state)
    {
        std::optional<PluginLoadMarker::Batch> batch;
        if (batched)
            batch.emplace();
        for (int i = 0; i < 32; ++i)
            for (int call = 0; call < 2; ++call)
            {
                const PluginLoadMarker::Scope marker ("/usr/lib/vst3/Hosted " + juce::String (i) + ".vst3", "Hosted " + juce::String (i),
                                                      "VST3");
                benchmark::ClobberMemory();
            }
    }
}
} // namespace

BENCHMARK (markersFor32HostedPlugins)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (20);
