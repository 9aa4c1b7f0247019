#include "ai/context/SessionContextBuilder.h"
#include "app/AppSettings.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace kavrodaw;

namespace
{
/** The benchmarks write favourites into the settings: they go to a private folder, never the user's. */
struct PrivateSettingsFolder
{
    PrivateSettingsFolder()
    {
        root = juce::File::createTempFile ("kavro-ai-bench");
        (void) root.createDirectory();
        ::setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", root.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        ::setenv ("KAVRO_SECRET_STORE", "file", 1);
    }

    ~PrivateSettingsFolder() { (void) root.deleteRecursively(); }

    juce::File root;
};

PrivateSettingsFolder privateSettingsFolder;

juce::PluginDescription catalogueEntry (int i)
{
    static const char* const makers[] = { "Acme", "Northwave", "Lumen Audio", "Grit" };
    static const char* const kinds[] = { "Verb", "Delay", "Comp", "EQ", "Synth", "Drive", "Chorus", "Gate" };
    juce::PluginDescription d;
    d.name = juce::String (kinds[i % 8]) + " " + juce::String (i);
    d.manufacturerName = makers[i % 4];
    d.pluginFormatName = i % 3 == 0 ? "LV2" : "VST3";
    d.category = i % 8 == 4 ? "Instrument|Synth" : "Fx";
    d.isInstrument = i % 8 == 4;
    d.fileOrIdentifier = "/usr/lib/vst3/plugin" + juce::String (i) + ".vst3";
    d.uniqueId = 100000 + i;
    d.version = "1.0";
    return d;
}

/** 200 tracks with 16 inserts each, 32 buses, a catalogue of 3000 plug-ins of which 200 are favourites. */
struct LargeSession
{
    LargeSession()
    {
        for (int b = 0; b < 32; ++b)
        {
            auto* bus = project.addBus ("Bus " + juce::String (b), model::BusType::submix);
            for (int s = 0; s < 4; ++s)
                bus->addPlugin (std::make_unique<model::PluginState> ("id", catalogueEntry (s).name, "VST3"));
        }
        for (int t = 0; t < 200; ++t)
        {
            auto* track = project.addTrack ("Track " + juce::String (t), t % 2 == 0 ? model::TrackType::audio : model::TrackType::instrument);
            track->getRouting().setOutputBusId (project.getBuses()[(size_t) (t % 32)]->getId());
            for (int s = 0; s < 16; ++s)
                track->addPlugin (std::make_unique<model::PluginState> ("id", catalogueEntry (t * 16 + s).name, "VST3"));
        }

        juce::StringArray favourites;
        for (int i = 0; i < 3000; ++i)
        {
            const auto d = catalogueEntry (i);
            manager.addPluginToKnownList (d);
            if (i % 15 == 0)
                favourites.add (kavrodaw::plugins::PluginManager::makePluginKey (d));
        }
        AppSettings::setPluginFavorites (favourites);
    }

    model::Project project { "Large" };
    kavrodaw::plugins::PluginManager manager;
};

LargeSession& largeSession()
{
    static LargeSession session;
    return session;
}
} // namespace

/** The whole context as the chat pipeline builds it for every request. */
static void BM_SessionContextBuild (benchmark::State& state)
{
    auto& session = largeSession();
    for (auto _ : state)
        benchmark::DoNotOptimize (kavrodaw::ai::SessionContextBuilder::build (session.project, &session.manager, 0.0));
}
BENCHMARK (BM_SessionContextBuild)->Unit (benchmark::kMillisecond);

/** The same written as indented text, as the MCP server serves it. */
static void BM_SessionContextJsonString (benchmark::State& state)
{
    auto& session = largeSession();
    size_t bytes = 0;
    for (auto _ : state)
    {
        const auto text = kavrodaw::ai::SessionContextBuilder::buildJsonString (session.project, &session.manager, 0.0);
        bytes = text.getNumBytesAsUTF8();
        benchmark::DoNotOptimize (text);
    }
    state.counters["bytes"] = (double) bytes;
}
BENCHMARK (BM_SessionContextJsonString)->Unit (benchmark::kMillisecond);
