// What an edit costs on the message thread in songs of 1, 10 and 40 MIDI tracks, each with Kavro
// Sampler, an 8-bar pattern of 72 notes and four x42-eq inserts, every plug-in live (its record
// paired with a loaded instance, as the engine pairs them): an agent's set_volume that changes the
// level, one at the level the track holds, and a 180-move fader drag in the mixer. Judging an edit
// reads what the edit touches, so each figure stays near the one-track song's. The agent's whole
// call adds the tool's lookup of the track's name (the tracks' names as the lookup before kept
// them, while no track changed). The agent's everyday calls (tempo, meter, send, marker, MIDI,
// clip, track made and removed) are timed alike, and set_plugin_parameters on a song an engine
// plays, alone and while a fader drag is open: it costs what one insert costs. So are model
// actions and a generation tool that name what they change, and the engine following a fader
// move on the message thread.

#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolCall.h"
#include "app/MessageThreadHop.h"
#include "engine/AudioEngine.h"
#include "engine/files/AudioFileManager.h"
#include "ai/tools/ToolGroups.h"
#include "model/ActionExecutor.h"
#include "model/AutomationTarget.h"
#include "model/Clip.h"
#include "model/InsertActions.h"
#include "model/Marker.h"
#include "model/MarkerActions.h"
#include "model/MarkerTrack.h"
#include "model/Project.h"
#include "model/TrackActions.h"
#include "model/VCAActions.h"
#include "model/VCAGroup.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>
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
    juce::UndoManager undoManager;
    model::ActionExecutor executor { undoManager, project };
    ai::ActionRegistry registry { ai::ToolServices {} };
    bool ready = false;
};

Song* songOf (int tracks)
{
    // Loading 200 plug-ins once per size, not once per figure. Left to the end of the process:
    // their plug-ins must not outlive the framework, which goes when main returns.
    static auto& songs = *new std::map<int, std::unique_ptr<Song>>();
    auto& song = songs[tracks];
    if (song == nullptr)
        song = std::make_unique<Song> (tracks);
    return song->ready ? song.get() : nullptr;
}

/** The last track's set_volume: to a level it does not hold (one step each), or to the level it
    holds (no step). whole: the agent's whole call, the action made from its arguments (the tool's
    lookup of the track's name) included; else the executor's perform and judgement alone. */
void setVolume (benchmark::State& state, bool changes, bool whole)
{
    auto* song = songOf ((int) state.range (0));
    if (song == nullptr)
    {
        state.SkipWithError ("x42-eq or Kavro Sampler is not installed");
        return;
    }
    const auto name = "Track " + juce::String (song->project.getNumTracks());
    song->project.getTrackByName (name)->setVolumeDb (-3.0f);
    song->undoManager.clearUndoHistory();
    const auto call = [&] (int i)
    {
        const auto level = changes ? juce::String (i % 2 == 0 ? -6 : -3) : juce::String (-3);
        return R"({"track_names":[")" + name + R"("],"volume_db":)" + level + "}";
    };
    int i = 0;
    double steps = 0.0;
    for (auto _ : state)
    {
        const auto json = call (i++);
        if (whole)
        {
            if (! song->tool ("set_volume", json))
                state.SkipWithError ("set_volume failed");
        }
        else
        {
            state.PauseTiming();
            auto action = song->registry.createFromJson ("set_volume", song->project, &song->manager, json);
            state.ResumeTiming();
            if (! song->executor.perform (std::move (action)))
                state.SkipWithError ("set_volume failed");
        }
        steps += song->executor.getLastOutcome() == model::ActionExecutor::Outcome::recorded ? 1.0 : 0.0;
    }
    state.counters["stepsPerCall"] = steps / (double) state.iterations();
    if (! changes && steps > 0)
        state.SkipWithError ("a call that changed nothing recorded a step");
    song->undoManager.clearUndoHistory();
}

void BM_ExecutorSetVolumeThatChanges (benchmark::State& state) { setVolume (state, true, false); }
void BM_ExecutorSetVolumeThatChangesNothing (benchmark::State& state) { setVolume (state, false, false); }
void BM_AgentCallSetVolumeThatChanges (benchmark::State& state) { setVolume (state, true, true); }
void BM_AgentCallSetVolumeThatChangesNothing (benchmark::State& state) { setVolume (state, false, true); }

/** The agent's everyday calls on the last track, the project or its markers, each a change (one
    step): the tempo, the meter, a send, a marker moved, a transposition, a clip moved, a track
    made and removed. Their judgement reads what they touch, so each figure stays near the
    one-track song's. */
void BM_EverydayAgentCall (benchmark::State& state)
{
    auto* song = songOf ((int) state.range (0));
    if (song == nullptr)
    {
        state.SkipWithError ("x42-eq or Kavro Sampler is not installed");
        return;
    }
    const auto last = song->project.getNumTracks() - 1;
    const auto name = "\"" + song->project.getTrackByIndex (last)->getName() + "\"";
    if (song->project.getBusByName ("Verb") == nullptr)
        (void) song->tool ("create_bus", R"({"name":"Verb","bus_type":"aux"})");
    const auto benchMarker = [&]
    {
        for (const auto& m : song->project.getMarkerTrack()->getMarkers())
            if (m->getName() == "Bench")
                return m->getId().toString();
        return juce::String();
    };
    if (benchMarker().isEmpty())
        (void) song->tool ("add_marker", R"({"name":"Bench","position_beats":4})");
    const auto markerId = benchMarker();
    if (markerId.isEmpty())
        state.SkipWithError ("add_marker failed");
    song->undoManager.clearUndoHistory();

    using Call = std::pair<juce::String, std::function<juce::String (bool)>>;
    const std::vector<Call> calls {
        { "set_tempo", [] (bool odd) { return juce::String (odd ? R"({"bpm":121})" : R"({"bpm":122})"); } },
        { "set_time_signature", [] (bool odd) { return juce::String (odd ? R"({"numerator":3,"denominator":4})" : R"({"numerator":4,"denominator":4})"); } },
        { "add_send", [&] (bool odd) { return R"({"track_names":[)" + name + R"(],"bus_name":"Verb","gain_db":)" + (odd ? "-6" : "-7") + "}"; } },
        { "move_marker", [&] (bool odd) { return R"({"marker_id":")" + markerId + R"(","new_position_beats":)" + (odd ? "8" : "4") + "}"; } },
        { "transpose_midi", [&] (bool odd) { return R"({"track_names":[)" + name + R"(],"semitones":)" + (odd ? "1" : "-1") + "}"; } },
        { "move_clip", [&] (bool odd) { return R"({"track_index":)" + juce::String (last) + R"(,"start_beat":)" + (odd ? "0" : "4") + R"(,"new_start_beat":)" + (odd ? "4" : "0") + "}"; } },
        { "create_tracks", [] (bool odd) { return juce::String (odd ? R"({"count":1,"track_type":"midi","names":["Extra"]})" : ""); } },
    };
    const auto& [tool, json] = calls[(size_t) state.range (1)];
    state.SetLabel (tool.toStdString());
    // Each call flips what it sets, so the next run of the same figure goes on from where the
    // last one left the song: every call is a change.
    static auto& flips = *new std::map<std::pair<int, int>, bool>();
    bool& odd = flips.try_emplace ({ (int) state.range (0), (int) state.range (1) }, true).first->second;
    double steps = 0.0;
    for (auto _ : state)
    {
        // A track made, then removed: both are counted.
        const bool made = ! (tool == "create_tracks" && ! odd);
        const auto ok = made ? song->tool (tool, json (odd)) : song->tool ("delete_track", R"({"track_names":["Extra"]})");
        if (! ok)
            state.SkipWithError ((tool + " failed").toRawUTF8());
        steps += song->executor.getLastOutcome() == model::ActionExecutor::Outcome::recorded ? 1.0 : 0.0;
        odd = ! odd;
    }
    state.counters["stepsPerCall"] = steps / (double) state.iterations();
    song->undoManager.clearUndoHistory();
}

/** Actions of the model and the agents' generation tool on the last track (or a VCA group), each
    judged by what it names: an automation point added, a VCA fader set, a compound step of a
    level and a pan, an insert bypassed as the mixer's rack records it, a generated MIDI pattern;
    then a VCA fader and a compound step at what the song holds (no step). A step that adds
    something is undone outside the timing, so that the song stays as it was. */
void BM_TargetedAction (benchmark::State& state)
{
    auto* song = songOf ((int) state.range (0));
    if (song == nullptr)
    {
        state.SkipWithError ("x42-eq or Kavro Sampler is not installed");
        return;
    }
    auto& project = song->project;
    auto& track = *project.getTrackByIndex (project.getNumTracks() - 1);
    auto* group = project.getVCAGroupByName ("Bench VCA");
    if (group == nullptr)
        group = project.addVCAGroup ("Bench VCA");
    model::AutomationTarget volume;
    volume.trackOrBusId = track.getId();
    song->undoManager.clearUndoHistory();

    const auto kind = (int) state.range (1);
    static const char* const labels[] = { "automation point", "VCA fader", "compound level+pan", "insert bypass",
                                          "generate_midi_pattern", "VCA fader, no-op", "compound, no-op" };
    state.SetLabel (labels[kind]);
    const auto compound = [&] (double level, double pan)
    {
        std::vector<std::unique_ptr<model::DAWAction>> parts;
        parts.push_back (std::make_unique<model::SetTrackPropertyAction> (project, track, model::SetTrackPropertyAction::volume, level));
        parts.push_back (std::make_unique<model::SetTrackPropertyAction> (project, track, model::SetTrackPropertyAction::pan, pan));
        return std::make_unique<model::CompoundDAWAction> ("Level and pan", std::move (parts));
    };
    const auto pattern = R"({"track_names":[")" + track.getName() + R"("],"bars":2,"seed":3,"pattern_role":"lead"})";
    bool odd = true;
    double steps = 0.0;
    for (auto _ : state)
    {
        std::unique_ptr<juce::UndoableAction> action;
        bool undoAfter = false;
        switch (kind)
        {
            case 0:
                action = std::make_unique<model::AddAutomationPointAction> (project, track.getId(), volume, 8.0, 0.5f);
                undoAfter = true;
                break;
            case 1: action = std::make_unique<model::SetVCAFaderUndoAction> (project, group->getId(), odd ? -6.0f : -3.0f, group->getFaderDb()); break;
            case 2: action = compound (odd ? -6.0 : -3.0, odd ? 0.25 : -0.25); break;
            case 3:
            {
                state.PauseTiming();
                auto& insert = *track.getPlugins().front();
                const auto before = model::SetInsertsAction::capture (project, false, track.getId());
                insert.setBypassed (! insert.isBypassed());
                const auto after = model::SetInsertsAction::capture (project, false, track.getId());
                insert.setBypassed (! insert.isBypassed());
                action = std::make_unique<model::SetInsertsAction> (project, false, track.getId(), before, after, "Bypass insert");
                state.ResumeTiming();
                break;
            }
            case 4:
                state.PauseTiming();
                action = song->registry.createFromJson ("generate_midi_pattern", project, &song->manager, pattern);
                state.ResumeTiming();
                undoAfter = true;
                break;
            case 5: action = std::make_unique<model::SetVCAFaderUndoAction> (project, group->getId(), group->getFaderDb(), group->getFaderDb()); break;
            default: action = compound (track.getVolumeDb(), track.getPan()); break;
        }
        if (! song->executor.perform (std::move (action)))
            state.SkipWithError ("the action failed");
        const bool recorded = song->executor.getLastOutcome() == model::ActionExecutor::Outcome::recorded;
        steps += recorded ? 1.0 : 0.0;
        if (undoAfter && recorded)
        {
            state.PauseTiming();
            (void) song->executor.undo();
            state.ResumeTiming();
        }
        odd = ! odd;
    }
    state.counters["stepsPerCall"] = steps / (double) state.iterations();
    song->undoManager.clearUndoHistory();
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
    song->undoManager.clearUndoHistory();
    int drag = 0;
    for (auto _ : state)
    {
        // Each drag ends elsewhere than the one before: one step each.
        const auto gesture = model::FaderMoveAction::newGesture();
        const double end = ++drag % 2 == 0 ? -9.0 : -12.0;
        for (int move = 1; move <= 180; ++move)
            (void) song->executor.perform (std::make_unique<model::FaderMoveAction> (song->project, track, model::SetTrackPropertyAction::volume,
                                                                                     end * move / 180.0, gesture));
    }
    state.SetItemsProcessed (state.iterations() * 180);
    state.counters["stepsPerDrag"] = (double) song->undoManager.getUndoDescriptions().size() / (double) state.iterations();
    song->undoManager.clearUndoHistory();
}

/** The song of n tracks played by an engine (no device: its processors and their plug-ins,
    200 of them at 40 tracks, built as the program builds them), with the agents' tools over it. */
struct PlayedSong
{
    explicit PlayedSong (int tracks)
    {
        const auto* plain = songOf (1);
        if (plain == nullptr)
            return;
        ai::registerBuiltInTools (registry);
        for (int t = 0; t < tracks; ++t)
        {
            auto* track = project.addTrack ("Track " + juce::String (t + 1), model::TrackType::midi);
            track->setInstrumentPlugin (std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (plain->sampler),
                                                                               plain->sampler.name, plain->sampler.pluginFormatName));
            for (int slot = 0; slot < 4; ++slot)
            {
                auto record = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (plain->eq), plain->eq.name,
                                                                    plain->eq.pluginFormatName);
                record->setSlotIndex (slot);
                track->addPlugin (std::move (record));
            }
        }
        manager.addPluginToKnownList (plain->eq);
        engine.setFileManager (&files);
        engine.setProject (&project);
        engine.setPluginManager (&manager);
        engine.rebuildProcessors();
        ready = project.getNumTracks() == tracks && ! engine.insertsDifferFromModel();
    }

    ~PlayedSong()
    {
        executor.attachToProject (nullptr);
        undoManager.clearUndoHistory();
        engine.setProject (nullptr);
        project.clearTracks();
    }

    /** The call as an agent's reaches the program: prepared, then performed with its post-step. */
    bool call (const juce::String& tool, const juce::String& json)
    {
        ai::ToolCall toolCall (registry, tool, juce::JSON::parse (json));
        if (! toolCall.prepare (hop, project, &manager, nullptr))
            return false;
        ai::ToolCall::performAll ({ &toolCall }, executor, {});
        return toolCall.succeeded();
    }

    plugins::PluginManager manager;
    AudioFileManager files;
    model::Project project { "Bench" };
    AudioEngine engine;
    juce::UndoManager undoManager;
    model::ActionExecutor executor { undoManager, project };
    ai::ActionRegistry registry { ai::ToolServices { .audioEngine = &engine } };
    MessageThreadHop hop;
    bool ready = false;
};

PlayedSong* playedSongOf (int tracks)
{
    static auto& songs = *new std::map<int, std::unique_ptr<PlayedSong>>();
    auto& song = songs[tracks];
    if (song == nullptr)
        song = std::make_unique<PlayedSong> (tracks);
    return song->ready ? song.get() : nullptr;
}

/** The last track's first insert (x42-eq) given a gain it does not hold, as an agent's call with
    the engine following it: one step each. During a drag: a fader drag of the first track is
    open, two of its moves before each call and two after (untimed), as when an agent sets a
    plug-in while the musician drags a fader. */
void setPluginParameters (benchmark::State& state, bool duringDrag)
{
    auto* song = playedSongOf ((int) state.range (0));
    if (song == nullptr)
    {
        state.SkipWithError ("x42-eq or Kavro Sampler is not installed, or the engine did not load them");
        return;
    }
    const auto name = "Track " + juce::String (song->project.getNumTracks());
    auto& dragged = *song->project.getTracks().front();
    song->undoManager.clearUndoHistory();
    const auto gesture = model::FaderMoveAction::newGesture();
    int i = 0, move = 0;
    double steps = 0.0;
    const auto generation = song->engine.getGraphGeneration();
    const auto moveFader = [&]
    {
        (void) song->executor.perform (std::make_unique<model::FaderMoveAction> (song->project, dragged, model::SetTrackPropertyAction::volume,
                                                                                 -0.01 * (++move % 600), gesture));
    };
    for (auto _ : state)
    {
        if (duringDrag)
        {
            state.PauseTiming();
            moveFader();
            moveFader();
            state.ResumeTiming();
        }
        const auto json = R"({"track_names":[")" + name + R"("],"slot_index":0,"parameters":{"Gain":)" + juce::String (i++ % 2 == 0 ? -4 : -2) + "}}";
        if (! song->call ("set_plugin_parameters", json))
            state.SkipWithError ("set_plugin_parameters failed");
        steps += song->executor.getLastOutcome() == model::ActionExecutor::Outcome::recorded ? 1.0 : 0.0;
        if (duringDrag)
        {
            state.PauseTiming();
            moveFader();
            moveFader();
            state.ResumeTiming();
        }
    }
    state.counters["stepsPerCall"] = steps / (double) state.iterations();
    // The processors rebuilt, whole, for each call: none when the call costs what it touches.
    state.counters["rebuildsPerCall"] = (double) (song->engine.getGraphGeneration() - generation) / (double) state.iterations();
    if (song->engine.insertsDifferFromModel())
        state.SkipWithError ("the engine does not play what the project holds");
    song->undoManager.clearUndoHistory();
}

/** A fader move of the first track and the engine following it on the message thread: its
    change message and what the engine posts for it, delivered before the next move. The
    comparisons of the inserts with the song it ran, a move: none for a level. */
void BM_EngineFollowsAFaderMove (benchmark::State& state)
{
    auto* song = playedSongOf ((int) state.range (0));
    if (song == nullptr)
    {
        state.SkipWithError ("x42-eq or Kavro Sampler is not installed, or the engine did not load them");
        return;
    }
    auto& dragged = *song->project.getTracks().front();
    song->undoManager.clearUndoHistory();
    const auto gesture = model::FaderMoveAction::newGesture();
    // Delivers what the move posted (the queue keeps its order: a message posted last comes last).
    const auto deliverPosted = []
    {
        bool delivered = false;
        if (! juce::MessageManager::callAsync ([&delivered] { delivered = true; }))
            return;
        while (! delivered)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
    };
    deliverPosted();
    const int comparisons = song->engine.getInsertComparisonCount();
    int move = 0;
    for (auto _ : state)
    {
        (void) song->executor.perform (std::make_unique<model::FaderMoveAction> (song->project, dragged, model::SetTrackPropertyAction::volume,
                                                                                 -0.01 * (++move % 600), gesture));
        deliverPosted();
    }
    state.counters["insertComparisonsPerMove"] = (double) (song->engine.getInsertComparisonCount() - comparisons) / (double) state.iterations();
    song->undoManager.clearUndoHistory();
}

void BM_AgentCallSetPluginParameters (benchmark::State& state) { setPluginParameters (state, false); }
void BM_AgentCallSetPluginParametersDuringADrag (benchmark::State& state) { setPluginParameters (state, true); }
} // namespace

BENCHMARK (BM_ExecutorSetVolumeThatChanges)->Arg (1)->Arg (10)->Arg (40)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ExecutorSetVolumeThatChangesNothing)->Arg (1)->Arg (10)->Arg (40)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_AgentCallSetVolumeThatChanges)->Arg (1)->Arg (10)->Arg (40)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_AgentCallSetVolumeThatChangesNothing)->Arg (1)->Arg (10)->Arg (40)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EverydayAgentCall)->ArgsProduct ({ { 1, 10, 40 }, { 0, 1, 2, 3, 4, 5, 6 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_TargetedAction)->ArgsProduct ({ { 1, 10, 40 }, { 0, 1, 2, 3, 4, 5, 6 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FaderDragOf180Moves)->Arg (1)->Arg (10)->Arg (40)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EngineFollowsAFaderMove)->Arg (1)->Arg (10)->Arg (40)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_AgentCallSetPluginParameters)->Arg (1)->Arg (10)->Arg (40)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_AgentCallSetPluginParametersDuringADrag)->Arg (1)->Arg (10)->Arg (40)->Unit (benchmark::kMicrosecond);
