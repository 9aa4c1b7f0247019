#include "ai/chat/AICommandProcessor.h"
#include "ai/chat/SamplePatternCommand.h"
#include "app/AppSettings.h"
#include "engine/AudioEngine.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "model/Track.h"
#include "plugins/PluginManager.h"

#include <benchmark/benchmark.h>

using namespace kavrodaw;

namespace
{
/** A project of six instrument tracks and an engine without a device over it. */
struct Rig
{
    Rig()
    {
        for (int i = 0; i < 6; ++i)
            project.addTrack ("Track " + juce::String (i + 1), model::TrackType::instrument);
        engine.setPluginManager (&plugins);
        engine.setProject (&project);
    }

    ~Rig() { engine.setProject (nullptr); }

    model::Project project;
    kavrodaw::plugins::PluginManager plugins;
    AudioEngine engine;
};

/** One model reply of 30 tool calls: 15 compressors onto the tracks and 15 tempo changes.
    Every call is queued, the batch is performed and recorded as one undo step, and the
    engine is rebuilt once, all on the message thread (the client's request hook path). */
void BM_ChatReplyOfThirtyQueuedActions (benchmark::State& state)
{
    Rig rig;
    juce::UndoManager undoManager;
    model::ActionExecutor executor (undoManager);
    kavrodaw::ai::AICommandProcessor processor (rig.project, executor, &rig.plugins, &rig.engine);

    kavrodaw::cloud::LLMClient::Response reply;
    reply.success = true;
    for (int i = 0; i < 15; ++i)
    {
        reply.functionCalls.push_back ({ "add_plugin", juce::JSON::parse (R"({"track_names":["Track )" + juce::String (i % 6 + 1)
                                                                          + R"("],"plugin_name":"compressor"})"), "a" + juce::String (i) });
        reply.functionCalls.push_back ({ "set_tempo", juce::JSON::parse (R"({"bpm":)" + juce::String (100 + i) + "}"), "t" + juce::String (i) });
    }

    for (auto _ : state)
    {
        const auto outcome = processor.runLlmToolCalls (reply, "add compressors");
        benchmark::DoNotOptimize (outcome.summary);
        state.PauseTiming();
        if (! outcome.anyExecuted || executor.getUndoDescription() != "AI: multiple tools")
            state.SkipWithError ("the reply did not become one undo step");
        executor.undo();
        undoManager.clearUndoHistory();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_ChatReplyOfThirtyQueuedActions)->Unit (benchmark::kMillisecond);

/** The sample pattern command's clips: 64 bars for each of six roles on six audio tracks, then one rebuild. */
void BM_PlaceRolePatternSixRolesSixtyFourBars (benchmark::State& state)
{
    const char* const roles[] = { "kick", "snare", "hats", "808", "clap", "ride" };
    for (auto _ : state)
    {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>();
        std::vector<model::Track*> tracks;
        for (const auto* role : roles)
            tracks.push_back (rig->project.addTrack (role, model::TrackType::audio));
        state.ResumeTiming();

        int clips = 0;
        for (size_t r = 0; r < tracks.size(); ++r)
            clips += kavrodaw::ai::placeRolePattern (*tracks[r], roles[r], "trap", roles[r], "/samples/" + juce::String (roles[r]) + ".wav",
                                                   64, 0.5, 1234);
        rig->engine.rebuildProcessors();
        benchmark::DoNotOptimize (clips);

        state.PauseTiming();
        state.counters["clips"] = clips;
        rig.reset(); // the project and engine go outside the timing
        state.ResumeTiming();
    }
}
BENCHMARK (BM_PlaceRolePatternSixRolesSixtyFourBars)->Unit (benchmark::kMillisecond);
} // namespace
