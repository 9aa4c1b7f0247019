#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ArgumentCheck.h"
#include "ai/registry/NameResolver.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/ToolGroups.h"
#include "app/NameText.h"
#include "model/NameRule.h"
#include "model/Project.h"

#include <benchmark/benchmark.h>

// The roads a name takes from an agent's call to what it names, fed names of 10 kB, 1 MB and
// 4 MB (the longest a message may carry): each costs a time in proportion to the name's length
// at most, and the roads that cut or refuse a long name first cost the same at every length.
// The fitted complexity is printed beside the times ("BigO").

using namespace kavrodaw;

namespace
{
constexpr int tenKilobytes = 10 * 1024;
constexpr int oneMegabyte = 1024 * 1024;
constexpr int fourMegabytes = 4 * 1024 * 1024;

/** A name of that many characters: letters, with a tab, a run of spaces and an invisible
    character now and then, so that cleaning and spacing have work to do. */
juce::String longName (int characters)
{
    juce::String unit ("Lead\tVox  ");
    unit << juce::String::charToString (0x200b) << "Bass";
    return juce::String::repeatedString (unit, characters / unit.length() + 1).substring (0, characters);
}

/** A plain ASCII name of that many characters, as the hanging calls sent. */
juce::String plainName (int characters)
{
    return juce::String::repeatedString ("y", characters);
}

template <typename Road>
void runRoad (benchmark::State& state, juce::String (*make) (int), Road&& road)
{
    const auto name = make ((int) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (road (name));
    state.SetComplexityN (state.range (0));
    state.SetBytesProcessed ((int64_t) state.iterations() * state.range (0));
}

void nameSizes (benchmark::internal::Benchmark* b)
{
    b->Arg (tenKilobytes)->Arg (oneMegabyte)->Arg (fourMegabytes)->Unit (benchmark::kMillisecond)->Complexity();
}
} // namespace

/** The key every lookup and uniqueness rule compares names by. */
static void BM_NameKey (benchmark::State& state)
{
    runRoad (state, plainName, [] (const juce::String& name) { return NameText::key (name); });
}
BENCHMARK (BM_NameKey)->Apply (nameSizes);

/** The key of a name with tabs, runs of spaces and invisible characters. */
static void BM_NameKeyOfAMixedName (benchmark::State& state)
{
    runRoad (state, longName, [] (const juce::String& name) { return NameText::key (name); });
}
BENCHMARK (BM_NameKeyOfAMixedName)->Apply (nameSizes);

/** The name as it is stored, cleaned. */
static void BM_NameClean (benchmark::State& state)
{
    runRoad (state, longName, [] (const juce::String& name) { return NameText::clean (name); });
}
BENCHMARK (BM_NameClean)->Apply (nameSizes);

/** The look-alike test every bus name goes through. */
static void BM_NameReadsAsMaster (benchmark::State& state)
{
    runRoad (state, longName, [] (const juce::String& name) { return NameText::readsAs (name, "Master"); });
}
BENCHMARK (BM_NameReadsAsMaster)->Apply (nameSizes);

/** A new track's name chosen by the name rule (cut first, then cleaned and numbered). */
static void BM_NameRuleForTrack (benchmark::State& state)
{
    model::Project project;
    for (int i = 0; i < 64; ++i)
        project.addTrack ("Track " + juce::String (i), model::TrackType::audio);
    runRoad (state, plainName, [&project] (const juce::String& name) { return model::NameRule::forTrack (project, name).name; });
}
BENCHMARK (BM_NameRuleForTrack)->Apply (nameSizes);

/** A name looked up among 64 tracks by the one resolver (refused by its length first). */
static void BM_ResolveALongName (benchmark::State& state)
{
    model::Project project;
    for (int i = 0; i < 64; ++i)
        project.addTrack ("Track " + juce::String (i), model::TrackType::audio);
    runRoad (state, plainName, [&project] (const juce::String& name)
             { return ai::resolveTrackIdsByNames (project, juce::Array<juce::var> { name }).size(); });
}
BENCHMARK (BM_ResolveALongName)->Apply (nameSizes);

/** An agent's create_tracks, rename_track and create_bus held to their schemas: refused by the
    name's length before any tool reads it. */
static void BM_ToolArgumentsWithALongName (benchmark::State& state)
{
    ai::ActionRegistry registry;
    ai::registerBuiltInTools (registry);
    const auto schemaOf = [&registry] (const char* tool) { return registry.find (tool)->definition["parameters"]; };
    const auto createTracks = schemaOf ("create_tracks"), renameTrack = schemaOf ("rename_track"), createBus = schemaOf ("create_bus");
    runRoad (state, plainName, [&] (const juce::String& name)
    {
        auto* tracks = new juce::DynamicObject(); // owned by the var
        const juce::var tracksArgs (tracks);
        tracks->setProperty ("count", 1);
        tracks->setProperty ("track_type", "midi");
        tracks->setProperty ("names", juce::Array<juce::var> { name });
        auto* rename = new juce::DynamicObject(); // owned by the var
        const juce::var renameArgs (rename);
        rename->setProperty ("track_names", juce::Array<juce::var> { "Keys" });
        rename->setProperty ("new_name", name);
        auto* bus = new juce::DynamicObject(); // owned by the var
        const juce::var busArgs (bus);
        bus->setProperty ("name", name);
        return ai::tools::checkArguments ("create_tracks", createTracks, tracksArgs).fits()
               + ai::tools::checkArguments ("rename_track", renameTrack, renameArgs).fits()
               + ai::tools::checkArguments ("create_bus", createBus, busArgs).fits();
    });
}
BENCHMARK (BM_ToolArgumentsWithALongName)->Apply (nameSizes);
