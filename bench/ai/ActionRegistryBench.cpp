#include "ai/registry/ActionRegistry.h"
#include "ai/tools/ToolGroups.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"

#include <benchmark/benchmark.h>

using namespace kavrodaw;

/** Building the registry: every tool's schema parsed and its definition made. */
static void BM_RegistryConstruction (benchmark::State& state)
{
    for (auto _ : state)
    {
        kavrodaw::ai::ActionRegistry registry;
        kavrodaw::ai::registerBuiltInTools (registry);
        benchmark::DoNotOptimize (registry.hasAction ("set_tempo"));
    }
}
BENCHMARK (BM_RegistryConstruction)->Unit (benchmark::kMicrosecond);

/** The definitions as the JSON text a language-model request carries. */
static void BM_DefinitionsAsJson (benchmark::State& state)
{
    kavrodaw::ai::ActionRegistry registry;
    kavrodaw::ai::registerBuiltInTools (registry);
    size_t bytes = 0;
    for (auto _ : state)
    {
        const auto text = juce::JSON::toString (registry.getFunctionDefinitions(), true);
        bytes = text.getNumBytesAsUTF8();
        benchmark::DoNotOptimize (text);
    }
    state.counters["bytes"] = (double) bytes;
}
BENCHMARK (BM_DefinitionsAsJson)->Unit (benchmark::kMicrosecond);

/** The name resolver over 256 tracks with 100 names, most of them matching late or not at all. */
static void BM_ResolveNames (benchmark::State& state)
{
    model::Project project;
    for (int i = 0; i < 256; ++i)
        project.addTrack ("Track " + juce::String (i), model::TrackType::audio);

    juce::var names = juce::Array<juce::var>();
    for (int i = 0; i < 100; ++i)
        names.append ("track " + juce::String (255 - i * 3));

    for (auto _ : state)
        benchmark::DoNotOptimize (kavrodaw::ai::resolveTrackIdsByNames (project, names));
}
BENCHMARK (BM_ResolveNames)->Unit (benchmark::kMicrosecond);

/** 1,000 tool calls created from JSON text, performed, recorded as one compound, undone and redone. */
static void BM_ThousandCallsAsOneCompound (benchmark::State& state)
{
    kavrodaw::ai::ActionRegistry registry;
    kavrodaw::ai::registerBuiltInTools (registry);
    for (auto _ : state)
    {
        state.PauseTiming();
        model::Project project;
        for (int i = 0; i < 16; ++i)
            project.addTrack ("Track " + juce::String (i), model::TrackType::audio);
        juce::UndoManager undoManager { 30000, 30 };
        model::ActionExecutor executor { undoManager };
        state.ResumeTiming();

        executor.beginCompoundAction ("AI: multiple tools");
        for (int i = 0; i < 1000; ++i)
        {
            const auto args = R"({"track_names":["Track )" + juce::String (i % 16) + R"("],"volume_db":)" + juce::String (-(i % 40)) + "}";
            auto action = registry.createFromJson ("set_volume", project, nullptr, args);
            auto* ai = dynamic_cast<model::DAWAction*> (action.get());
            if (ai == nullptr || ! ai->perform())
            {
                state.SkipWithError ("a call failed");
                return;
            }
            action.release();
            executor.addCompoundPart (std::make_unique<model::AlreadyPerformedDAWAction> (std::unique_ptr<model::DAWAction> (ai)));
        }
        executor.endCompoundAction();
        executor.undo();
        executor.redo();
    }
}
BENCHMARK (BM_ThousandCallsAsOneCompound)->Unit (benchmark::kMillisecond);
