#include "ai/generators/SessionTemplateBuilder.h"
#include "ai/registry/ActionRegistry.h"
#include "model/DAWAction.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"
#include "ai/tools/ToolGroups.h"

#include <benchmark/benchmark.h>

using namespace kavrodaw;

namespace
{
/** A catalogue of 2,000 plug-ins (a quarter instruments) whose names match none of
    the builder's preferred products, so that every search walks all of it. */
void fillCatalogue (kavrodaw::plugins::PluginManager& manager)
{
    const kavrodaw::plugins::PluginCategory effectCategories[] = { kavrodaw::plugins::PluginCategory::Chorus, kavrodaw::plugins::PluginCategory::Utility,
                                                       kavrodaw::plugins::PluginCategory::Analyzer, kavrodaw::plugins::PluginCategory::Other };
    for (int i = 0; i < 2000; ++i)
    {
        juce::PluginDescription d;
        const bool instrument = i % 4 == 0;
        d.name = (instrument ? "Instrument " : "Effect ") + juce::String (i);
        d.manufacturerName = "Vendor " + juce::String (i % 37);
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = "/plugins/" + d.name + ".vst3";
        d.uniqueId = d.deprecatedUid = i + 1;
        d.isInstrument = instrument;
        manager.addManualPlugin (kavrodaw::plugins::PluginDescription (d, instrument ? kavrodaw::plugins::PluginCategory::Sampler : effectCategories[i % 4]));
    }
}

/** The default plan of a trap session with vocals: five instruments, three vocal tracks, four buses. */
kavrodaw::ai::SessionConcept trapPlan()
{
    kavrodaw::ai::SessionConcept plan;
    plan.genre = "trap";
    plan.instruments = { { "808 Kick", "kick", {}, "drum machine", {} }, { "Snare", "snare", {}, "drum machine", {} },
                         { "Hi-Hats", "hihat", {}, "drum machine", {} }, { "808 Bass", "bass", {}, "bass synth", {} },
                         { "Keys", "chords", {}, "synth", {} } };
    plan.vocalTracks = { { "Vocal Main", "main", { "pitch correction", "compression", "EQ" } },
                         { "Ad-libs", "adlibs", { "compression", "EQ", "reverb send" } },
                         { "Doubles", "doubles", { "compression", "EQ", "delay send" } } };
    plan.buses = { { "Drum Bus", "submix", { "compression", "EQ" }, { "kick", "snare", "hihat", "perc" } },
                   { "Reverb", "aux", { "reverb" }, { "vocal", "keys" } },
                   { "Delay", "aux", { "delay" }, { "vocal" } },
                   { "Vocal Bus", "submix", { "compression", "EQ" }, { "vocal", "Vocal Main", "Ad-libs", "Doubles" } } };
    return plan;
}

/** The stock compressor's own state with 10 MB of data it does not read, as an
    outside plug-in that keeps samples or wavetables in its state would store. */
juce::MemoryBlock tenMegabyteCompressorState (kavrodaw::plugins::PluginManager& manager)
{
    const auto found = manager.findPlugin ("Kavro Compressor", {});
    juce::String error;
    auto instance = manager.createPluginInstance (*found, 48000.0, 512, error);
    juce::MemoryBlock own;
    instance->getStateInformation (own);

    auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
    xml->createNewChildElement ("embedded")->addTextElement (juce::String::repeatedString ("0123456789abcdef", 10 * 1024 * 1024 / 16));
    juce::MemoryBlock big;
    juce::AudioProcessor::copyXmlToBinary (*xml, big);
    return big;
}
} // namespace

/** The template builder over a catalogue of 2,000 entries, for the default trap plan. */
static void BM_SessionTemplateBuilder2000Entries (benchmark::State& state)
{
    kavrodaw::plugins::PluginManager manager;
    fillCatalogue (manager);
    const kavrodaw::ai::SessionTemplateBuilder builder (manager);
    const auto plan = trapPlan();

    for (auto _ : state)
    {
        auto t = builder.buildTemplate (plan);
        benchmark::DoNotOptimize (t.trackTemplates.data());
    }
    state.counters["catalogue"] = (double) manager.getAllPlugins().size();
}
BENCHMARK (BM_SessionTemplateBuilder2000Entries)->Unit (benchmark::kMillisecond);

/** set_plugin_parameters on 16 tracks whose compressor records hold 10 MB each:
    every record restored into a temporary instance, edited, written back. The
    stock compressor writes back only what it knows, so the big states are put
    back before each round (not timed). */
static void BM_OfflineEditSixteenTracksTenMegabyteStates (benchmark::State& state)
{
    kavrodaw::plugins::PluginManager manager;
    model::Project project;
    kavrodaw::ai::ActionRegistry registry;
    kavrodaw::ai::registerBuiltInTools (registry);
    const auto big = tenMegabyteCompressorState (manager);
    const auto compressor = *manager.findPlugin ("Kavro Compressor", {});

    juce::var names = juce::Array<juce::var>();
    std::vector<model::PluginState*> records;
    for (int i = 0; i < 16; ++i)
    {
        auto* track = project.addTrack ("Track " + juce::String (i), model::TrackType::audio);
        names.append (track->getName());
        auto record = std::make_unique<model::PluginState> (kavrodaw::plugins::PluginManager::makeStablePluginStateId (compressor),
                                                            compressor.name, compressor.pluginFormatName);
        records.push_back (track->addPlugin (std::move (record)));
    }

    auto* args = new juce::DynamicObject(); // owned by the var below
    const juce::var call (args);
    args->setProperty ("track_names", names);
    args->setProperty ("plugin_name", "Kavro Compressor");
    auto* parameters = new juce::DynamicObject(); // owned by the var it is set into
    parameters->setProperty ("threshold", -18);
    parameters->setProperty ("ratio", "4:1");
    args->setProperty ("parameters", juce::var (parameters));

    size_t stateBytes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (auto* record : records)
            record->setState (big);
        stateBytes = 0;
        for (auto* record : records)
            stateBytes += record->getState().getSize();
        state.ResumeTiming();

        auto action = registry.create ("set_plugin_parameters", project, &manager, call);
        auto* ai = dynamic_cast<model::DAWAction*> (action.get());
        if (ai == nullptr || ! ai->perform())
        {
            state.SkipWithError ("set_plugin_parameters did not apply");
            break;
        }
    }
    state.counters["stateMB"] = (double) stateBytes / (1024.0 * 1024.0);
}
BENCHMARK (BM_OfflineEditSixteenTracksTenMegabyteStates)->Unit (benchmark::kMillisecond);
