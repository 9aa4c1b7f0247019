#include "ai/registry/ActionRegistry.h"
#include "model/Project.h"
#include "ai/tools/ToolGroups.h"

#include <benchmark/benchmark.h>

using namespace kavrodaw;

namespace
{
/** 20 instrument tracks with 10 MIDI clips each of 2,000 notes (200 clips, 400,000 notes),
    chords of three on every beat so that the strum has work. */
std::unique_ptr<model::Project> makeTransformProject()
{
    auto project = std::make_unique<model::Project>();
    juce::Random random (11);
    for (int t = 0; t < 20; ++t)
    {
        auto* track = project->addTrack ("Track " + juce::String (t), model::TrackType::instrument);
        for (int c = 0; c < 10; ++c)
        {
            auto clip = std::make_unique<model::Clip> ("Clip", model::ClipType::midi,
                                                       model::TimeRange { c * 700.0, 0, c * 700.0 + 700.0, 0 });
            auto& notes = clip->getOrCreateMidiData().notes;
            for (int n = 0; n < 2000; ++n)
                notes.push_back ({ 40 + random.nextInt (48), 0.4f + 0.5f * random.nextFloat(), (double) (n / 3),
                                   0.1 + random.nextDouble(), 1 });
            track->addClip (std::move (clip));
        }
    }
    return project;
}
} // namespace

/** One transform over every clip, perform and undo together per iteration. */
static void BM_MidiTransformPerformAndUndo (benchmark::State& state, const char* tool, const char* toolArgs)
{
    auto project = makeTransformProject();
    kavrodaw::ai::ActionRegistry registry;
    kavrodaw::ai::registerBuiltInTools (registry);
    const auto args = juce::String (R"({"track_names":["all"],"seed":5,)") + toolArgs + "}";
    for (auto _ : state)
    {
        state.PauseTiming();
        auto action = registry.createFromJson (tool, *project, nullptr, args);
        state.ResumeTiming();
        if (action == nullptr || ! action->perform())
        {
            state.SkipWithError ("the call failed");
            return;
        }
        action->undo();
    }
    state.counters["clips"] = 200;
}
BENCHMARK_CAPTURE (BM_MidiTransformPerformAndUndo, arp, "arp_transform_midi", R"("mode":"updown","octaves":3)")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_MidiTransformPerformAndUndo, probability, "midi_probability", R"("probability":0.6)")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_MidiTransformPerformAndUndo, ratchet, "ratchet_midi", R"("repeats":4,"probability":0.5)")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_MidiTransformPerformAndUndo, strum, "midi_strum", R"("direction":"alternate")")->Unit (benchmark::kMillisecond);
