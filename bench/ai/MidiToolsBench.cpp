#include "ai/generators/DrumPatternGenerator.h"
#include "ai/registry/ActionRegistry.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "support/AllocationCounter.h"
#include "ai/tools/ToolGroups.h"

#include <benchmark/benchmark.h>

using namespace kavrodaw;

namespace
{
/** 16 instrument tracks, each with 4 MIDI clips of 2,000 notes (64 clips, 128,000 notes in all). */
std::unique_ptr<model::Project> makeNoteHeavyProject()
{
    auto project = std::make_unique<model::Project>();
    juce::Random random (3);
    for (int t = 0; t < 16; ++t)
    {
        auto* track = project->addTrack ("Track " + juce::String (t), model::TrackType::instrument);
        for (int c = 0; c < 4; ++c)
        {
            auto clip = std::make_unique<model::Clip> ("Clip", model::ClipType::midi, model::TimeRange { c * 64.0, 0, c * 64.0 + 64.0, 0 });
            auto& notes = clip->getOrCreateMidiData().notes;
            for (int n = 0; n < 2000; ++n)
                notes.push_back ({ 36 + random.nextInt (60), 0.3f + 0.6f * random.nextFloat(), random.nextDouble() * 64.0,
                                   0.05 + random.nextDouble(), 1 });
            track->addClip (std::move (clip));
        }
    }
    return project;
}

juce::String everyTrack() { return R"({"track_names":["all"],)"; }
} // namespace

/** The drum generator over 32 bars of 32 steps (trap: every kind of hit and draw). */
static void BM_DrumPattern32Bars (benchmark::State& state)
{
    kavrodaw::ai::DrumPatternRequest request;
    request.style = "trap";
    request.bars = 32;
    request.stepsPerBar = 32;
    request.humanizeBeats = 0.02;
    request.seed = 17;
    const auto map = kavrodaw::ai::defaultGmDrumMap();
    size_t notes = 0;
    for (auto _ : state)
    {
        const auto pattern = kavrodaw::ai::generateDrumPattern (request, map);
        notes = pattern.size();
        benchmark::DoNotOptimize (pattern.data());
    }
    state.counters["notes"] = (double) notes;
}
BENCHMARK (BM_DrumPattern32Bars)->Unit (benchmark::kMicrosecond);

/** generate_midi_pattern onto 16 tracks of 64 bars: density 2.0, a genre style, seventh chords
    (arg 0: seventh chords on eighths; 1: a rap melodic line of 32 steps a bar; 2: techno drums of
    32 steps a bar). Performed and undone per iteration; allocations counted in perform. */
static void BM_GenerateMidiPattern16Tracks64Bars (benchmark::State& state)
{
    model::Project project;
    for (int t = 0; t < 16; ++t)
        project.addTrack ("Track " + juce::String (t), model::TrackType::instrument);
    kavrodaw::ai::ActionRegistry registry;
    kavrodaw::ai::registerBuiltInTools (registry);
    const char* branches[] = { R"("style":"techno","pattern_role":"chords","chord_rhythm":"eighth",)",
                               R"("style":"rap","pattern_role":"melody",)", R"("style":"techno",)" };
    const auto args = everyTrack() + branches[state.range (0)] + R"("chord_voicing":"seventh","bars":64,"density":2.0,"humanize_start_beats":0.01,"seed":5})";

    std::uint64_t allocations = 0;
    double notes = 0;
    for (auto _ : state)
    {
        auto action = registry.createFromJson ("generate_midi_pattern", project, nullptr, args);
        const auto before = test::AllocationCounter::getThreadCount();
        if (action == nullptr || ! action->perform())
        {
            state.SkipWithError ("the call failed");
            return;
        }
        allocations = test::AllocationCounter::getThreadCount() - before;
        state.PauseTiming();
        notes = 0;
        for (const auto& track : project.getTracks())
            notes += (double) track->getClip (0)->getMidiData()->notes.size();
        action->undo();
        state.ResumeTiming();
    }
    state.counters["notes"] = notes;
    state.counters["notes/s"] = benchmark::Counter (notes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocations"] = (double) allocations;
}
BENCHMARK (BM_GenerateMidiPattern16Tracks64Bars)->DenseRange (0, 2)->Unit (benchmark::kMillisecond);

/** One of the ten MIDI edits over 64 clips of 2,000 notes; perform and undo timed apart. */
static void BM_MidiEdits (benchmark::State& state, const char* tool, const char* toolArgs, bool timeUndo)
{
    auto project = makeNoteHeavyProject();
    kavrodaw::ai::ActionRegistry registry;
    kavrodaw::ai::registerBuiltInTools (registry);
    const auto args = everyTrack() + toolArgs + "}";
    for (auto _ : state)
    {
        state.PauseTiming();
        auto action = registry.createFromJson (tool, *project, nullptr, args);
        if (action == nullptr)
        {
            state.SkipWithError ("refused");
            return;
        }
        if (! timeUndo)
            state.ResumeTiming();
        const bool ok = action->perform();
        if (timeUndo)
            state.ResumeTiming();
        else
            state.PauseTiming();
        action->undo();
        if (! timeUndo)
            state.ResumeTiming();
        benchmark::DoNotOptimize (ok);
    }
}

#define KAVRO_MIDI_EDIT_BENCH(name, tool, toolArgs) \
    BENCHMARK_CAPTURE (BM_MidiEdits, name##_perform, tool, toolArgs, false)->Unit (benchmark::kMillisecond); \
    BENCHMARK_CAPTURE (BM_MidiEdits, name##_undo, tool, toolArgs, true)->Unit (benchmark::kMillisecond);

KAVRO_MIDI_EDIT_BENCH (transpose, "transpose_midi", R"("semitones":5)")
KAVRO_MIDI_EDIT_BENCH (key, "set_midi_key", R"("from_key":"C","to_key":"F")")
KAVRO_MIDI_EDIT_BENCH (lengths, "scale_midi_note_lengths", R"("factor":1.5)")
KAVRO_MIDI_EDIT_BENCH (velocity, "set_midi_velocity", R"("velocity":0.7)")
KAVRO_MIDI_EDIT_BENCH (swing, "apply_midi_swing", R"("swing_amount":0.6)")
KAVRO_MIDI_EDIT_BENCH (randomize, "randomize_midi", R"("seed":3)")
KAVRO_MIDI_EDIT_BENCH (fit, "fit_midi_to_scale", R"("key":"D","scale":"minor")")
KAVRO_MIDI_EDIT_BENCH (articulate, "articulate_midi", R"("mode":"legato")")
KAVRO_MIDI_EDIT_BENCH (ramp, "velocity_ramp_midi", R"("start_velocity":0.2,"end_velocity":1)")
KAVRO_MIDI_EDIT_BENCH (removeShort, "remove_short_notes", R"("min_length_beats":0.5)")

/** set_midi_key's factory alone: it builds a registry of every tool for the one call. */
static void BM_SetMidiKeyFactory (benchmark::State& state)
{
    model::Project project;
    project.addTrack ("Keys", model::TrackType::instrument);
    kavrodaw::ai::ActionRegistry registry;
    kavrodaw::ai::registerBuiltInTools (registry);
    for (auto _ : state)
        benchmark::DoNotOptimize (registry.createFromJson ("set_midi_key", project, nullptr, R"({"track_names":["Keys"],"to_key":"A"})"));
}
BENCHMARK (BM_SetMidiKeyFactory)->Unit (benchmark::kMicrosecond);
