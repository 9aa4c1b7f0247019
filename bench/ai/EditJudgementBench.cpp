// What an edit costs on the message thread in songs of 1, 10 and 40 MIDI tracks, each with Kavro
// Sampler, an 8-bar pattern of 72 notes and four x42-eq inserts, every plug-in live (its record
// paired with a loaded instance, as the engine pairs them): an agent's set_volume that changes the
// level, one at the level the track holds, and a 180-move fader drag in the mixer. Judging an edit
// reads what the edit touches, so each figure stays near the one-track song's.

#include "ai/registry/ActionRegistry.h"
#include "ai/tools/ToolGroups.h"
#include "model/ActionExecutor.h"
#include "model/Clip.h"
#include "model/Project.h"
#include "model/TrackActions.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

namespace
{
using namespace kavrodaw;

constexpr const char* x42EqUri = "http://gareus.org/oss/lv2/fil4#stereo";

/** A song of n tracks with its plug-ins loaded, an executor over it and the agents' tools. */
struct Song
{
    explicit Song (int tracks)
    {
        auto* lv2 = manager.findFormat ("LV2");
        juce::OwnedArray<juce::PluginDescription> found;
        if (lv2 != nullptr)
            lv2->findAllTypesForFile (found, x42EqUri);
        if (found.isEmpty())
            return;
        eq = *found[0];
        manager.addPluginToKnownList (eq);
        for (const auto& d : manager.getAllPlugins())
            if (d.name == "Kavro Sampler")
                sampler = d;
        if (sampler.name.isEmpty())
            return;

        ai::registerBuiltInTools (registry);
        for (int t = 0; t < tracks; ++t)
        {
            auto* track = project.addTrack ("Track " + juce::String (t + 1), model::TrackType::midi);
            track->setInstrumentPlugin (live (sampler));
            for (int slot = 0; slot < 4; ++slot)
            {
                auto record = live (eq);
                record->setSlotIndex (slot);
                track->addPlugin (std::move (record));
            }
            model::TimeRange range;
            range.endBeat = 32.0;
            auto clip = std::make_unique<model::Clip> ("Pattern", model::ClipType::midi, range);
            auto& notes = clip->getOrCreateMidiData();
            for (int n = 0; n < 72; ++n)
                (void) notes.addNote ({ 36 + (n * 7) % 48, 0.7f, 0.44 * n, 0.25, 1 });
            track->addClip (std::move (clip));
        }
        ready = project.getNumTracks() == tracks;
    }

    ~Song()
    {
        executor.attachToProject (nullptr);
        undoManager.clearUndoHistory();
        project.clearTracks();
    }

    /** A record of the plug-in, paired with an instance of its own that plays it. */
    std::unique_ptr<model::PluginState> live (const juce::PluginDescription& d)
    {
        auto record = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (d), d.name,
                                                            d.pluginFormatName);
        auto host = std::make_unique<plugins::PluginHost>();
        if (! host->loadPlugin (manager, d, 48000.0, 512))
            return record;
        (void) record->adoptLiveState (host->getLiveSource());
        hosts.push_back (std::move (host));
        return record;
    }

    bool tool (const juce::String& name, const juce::String& json)
    {
        auto action = registry.createFromJson (name, project, &manager, json);
        return action != nullptr && executor.perform (std::move (action));
    }

    plugins::PluginManager manager;
    juce::PluginDescription eq, sampler;
    std::vector<std::unique_ptr<plugins::PluginHost>> hosts;
    model::Project project { "Bench" };
    juce::UndoManager undoManager { 0 };
    model::ActionExecutor executor { undoManager, project };
    ai::ActionRegistry registry { ai::ToolServices {} };
    bool ready = false;
};

Song* songOf (int tracks)
{
    // Loading 200 plug-ins once per size, not once per figure.
    static std::map<int, std::unique_ptr<Song>> songs;
    auto& song = songs[tracks];
    if (song == nullptr)
        song = std::make_unique<Song> (tracks);
    return song->ready ? song.get() : nullptr;
}

// set_volume on the last track, to a level it does not hold: one step each.
void BM_AgentSetVolumeThatChanges (benchmark::State& state)
{
    auto* song = songOf ((int) state.range (0));
    if (song == nullptr)
    {
        state.SkipWithError ("x42-eq or Kavro Sampler is not installed");
        return;
    }
    const auto name = "Track " + juce::String (song->project.getNumTracks());
    int i = 0;
    for (auto _ : state)
        if (! song->tool ("set_volume", R"({"track_names":[")" + name + R"("],"volume_db":)" + juce::String (-(i++ % 2) * 6) + "}"))
            state.SkipWithError ("set_volume failed");
    song->undoManager.clearUndoHistory();
}

// set_volume at the level the track holds: no step.
void BM_AgentSetVolumeThatChangesNothing (benchmark::State& state)
{
    auto* song = songOf ((int) state.range (0));
    if (song == nullptr)
    {
        state.SkipWithError ("x42-eq or Kavro Sampler is not installed");
        return;
    }
    const auto name = "Track " + juce::String (song->project.getNumTracks());
    song->project.getTrackByName (name)->setVolumeDb (-3.0f);
    for (auto _ : state)
        if (! song->tool ("set_volume", R"({"track_names":[")" + name + R"("],"volume_db":-3})"))
            state.SkipWithError ("set_volume failed");
    if (song->undoManager.canUndo())
        state.SkipWithError ("a call that changed nothing recorded a step");
}

// A drag of the first track's fader: 180 moves of one gesture, one step; the figure is per move.
void BM_FaderDragOf180Moves (benchmark::State& state)
{
    auto* song = songOf ((int) state.range (0));
    if (song == nullptr)
    {
        state.SkipWithError ("x42-eq or Kavro Sampler is not installed");
        return;
    }
    auto& track = *song->project.getTrack (song->project.getTracks().front()->getId());
    for (auto _ : state)
    {
        const auto gesture = model::FaderMoveAction::newGesture();
        for (int move = 1; move <= 180; ++move)
            (void) song->executor.perform (std::make_unique<model::FaderMoveAction> (song->project, track, model::SetTrackPropertyAction::volume,
                                                                                     -0.05 * move, gesture));
    }
    state.SetItemsProcessed (state.iterations() * 180);
    state.counters["steps"] = (double) song->undoManager.getNumActionsInCurrentTransaction();
    song->undoManager.clearUndoHistory();
}
} // namespace

BENCHMARK (BM_AgentSetVolumeThatChanges)->Arg (1)->Arg (10)->Arg (40)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_AgentSetVolumeThatChangesNothing)->Arg (1)->Arg (10)->Arg (40)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FaderDragOf180Moves)->Arg (1)->Arg (10)->Arg (40)->Unit (benchmark::kMillisecond);
