// An edit is judged by what it touches, on the mixer's and the agents' roads: beside a plug-in
// whose saved state moves on by itself while it plays, calls that change nothing record no step
// and leave the project unchanged, a fader dragged back to its start records none, and a drag is
// one step from mouse down to mouse up in a big song, however long the mouse rests on the way.

#include "MixerTestSupport.h"

#include "ai/actions/CoreActions.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolCall.h"
#include "app/MessageThreadHop.h"
#include "ai/tools/ToolGroups.h"
#include "app/AppSettings.h"
#include "app/FeatureFlags.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/support/EngineFixture.h"
#include "model/ActionExecutor.h"
#include "model/BusActions.h"
#include "model/Clip.h"
#include "model/ClipActions.h"
#include "model/CrossfadeManager.h"
#include "model/EditTargets.h"
#include "model/FolderActions.h"
#include "model/InsertActions.h"
#include "model/Marker.h"
#include "model/MarkerActions.h"
#include "model/MarkerTrack.h"
#include "model/TrackActions.h"
#include "model/VCAActions.h"
#include "model/VCAGroup.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginSlotChain.h"
#include "support/Lv2StateProbe.h"
#include "support/TempAppData.h"
#include "ui/mixer/ChannelStripComponent.h"
#include "ui/tracks/TrackVolumeSlider.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace kavrodaw::ui::test
{
namespace
{
    juce::uint32 judgementNowMs = 0;
    juce::uint32 judgementClock() { return judgementNowMs; }

    /** Track P beside track Q, whose one insert is the test's LV2 probe: its state counts the
        blocks it ran. The mixer strip of P and the agents' tools go through one executor. */
    struct ProbeSong
    {
        ProbeSong()
        {
            description = kavrodaw::test::Lv2StateProbe::find (*f.plugins);
            if (! description.has_value())
                return;
            f.plugins->addPluginToKnownList (*description);
            p = &f.addTrack (model::TrackType::audio, "P");
            q = &f.addTrack (model::TrackType::audio, "Q");
            auto record = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (*description),
                                                                description->name, description->pluginFormatName);
            record->setSlotIndex (0);
            q->addPlugin (std::move (record));
            f.rebuild();
            for (const auto& processor : f.engine.getProcessors())
                if (&processor->getTrack() == p)
                    strip = std::make_unique<ChannelStripComponent> (*p, processor, f.plugins.get(), p->getId());
            strip->project = &f.project;
            strip->engine = &f.engine;
            strip->actionExecutor = &executor;
            strip->setSize (80, 600);
            ai::registerBuiltInTools (registry);
            kavrodaw::test::play (f);
            for (int i = 0; i < 4; ++i)
                f.device.runBlock();
            kavrodaw::test::pumpPostedMessages();
        }

        ~ProbeSong() { strip.reset(); }

        bool probePlays()
        {
            for (const auto& processor : f.engine.getProcessors())
                if (&processor->getTrack() == q)
                    if (auto* host = processor->getPluginChain().getPluginHost (0))
                        return host->isLoaded() && host->getPluginDescription().pluginFormatName == "LV2";
            return false;
        }

        bool tool (const juce::String& name, const juce::String& json)
        {
            auto action = registry.createFromJson (name, f.project, f.plugins.get(), json);
            return action != nullptr && executor.perform (std::move (action));
        }

        kavrodaw::test::EngineFixture f { 48000.0, 256 };
        std::optional<juce::PluginDescription> description;
        model::Track* p = nullptr;
        model::Track* q = nullptr;
        juce::UndoManager undoManager;
        model::ActionExecutor executor { undoManager, f.project };
        ai::ActionRegistry registry { ai::ToolServices { &f.engine, nullptr } };
        std::unique_ptr<ChannelStripComponent> strip;
    };

    /** Blocks run on a thread of their own, as a device runs them, for the life of the object. */
    struct PlayingDevice
    {
        explicit PlayingDevice (kavrodaw::test::EngineFixture& fixture) : f (fixture)
        {
            audio = std::thread ([this]
            {
                while (! stop.load())
                {
                    f.device.runBlock();
                    blocks.fetch_add (1);
                }
            });
        }

        ~PlayingDevice()
        {
            stop.store (true);
            audio.join();
        }

        kavrodaw::test::EngineFixture& f;
        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        std::thread audio;
    };

    /** A mouse drag of the slider's thumb through the given heights (in its own pixels). */
    void dragThrough (juce::Slider& slider, int x, int fromY, const std::vector<int>& ys, const std::function<void()>& betweenMoves)
    {
        const juce::Point<int> down { x, fromY };
        slider.mouseDown (mouseEvent (slider, down, leftButton));
        for (const auto y : ys)
        {
            betweenMoves();
            slider.mouseDrag (mouseEvent (slider, { x, y }, leftButton, down));
        }
        slider.mouseUp (mouseEvent (slider, ys.empty() ? down : juce::Point<int> { x, ys.back() }, {}, down));
    }

    /** Where the slider's thumb is, in its own pixels. */
    juce::Point<int> thumbOf (juce::Slider& slider)
    {
        const auto layout = slider.getLookAndFeel().getSliderLayout (slider);
        const auto y = (int) std::round (slider.getPositionOfValue (slider.getValue()));
        return { layout.sliderBounds.getCentreX(), y };
    }
} // namespace

// With the probe playing on Q (its state counts its runs), 150 calls on P that change nothing (50
// mute_tracks false, 50 set_volume at its level, 50 solo_tracks false) recorded 8 to 11 steps and
// a '*': each was judged by a copy of the whole song, the probe's state read in it before and after
// the call. They record none and leave the project unchanged; the first real change is one step,
// and its undo and redo give P back what it changed, and nothing else.
TEST (EditJudgement, CallsThatChangeNothingBesideAPlugInWhoseStateMovesRecordNoStep)
{
    kavrodaw::test::Lv2StateProbe probe;
    ASSERT_TRUE (probe.isOpen()) << "the test's LV2 probe was not built: " << KAVRO_TEST_LV2_PROBE_LIBRARY;
    ProbeSong s;
    ASSERT_TRUE (s.description.has_value()) << "the LV2 format does not find the test's probe";
    ASSERT_TRUE (s.probePlays());
    s.f.project.markClean();

    {
        PlayingDevice device (s.f);
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return device.blocks.load() > 10; }));
        for (int i = 0; i < 50; ++i)
        {
            ASSERT_TRUE (s.tool ("mute_tracks", R"({"track_names":["P"],"mute":false})"));
            ASSERT_TRUE (s.tool ("set_volume", R"({"track_names":["P"],"volume_db":0})"));
            ASSERT_TRUE (s.tool ("solo_tracks", R"({"track_names":["P"],"solo":false})"));
            kavrodaw::test::pumpPostedMessages();
        }
        EXPECT_GT (device.blocks.load(), 10) << "the probe did not play beside the calls";
    }
    EXPECT_FALSE (s.undoManager.canUndo()) << s.undoManager.getUndoDescriptions().joinIntoString (", ");
    EXPECT_FALSE (s.f.project.isDirty());

    // The same value the probe holds, asked of its own parameter: it runs in the call (its state
    // moves on), but the parameter is as it was.
    ASSERT_TRUE (s.tool ("set_plugin_parameters", R"({"track_names":["Q"],"plugin_name":")" + s.description->name
                                                      + R"(","parameters":{"Gain":1}})"));
    EXPECT_FALSE (s.undoManager.canUndo()) << s.undoManager.getUndoDescriptions().joinIntoString (", ");
    EXPECT_FALSE (s.f.project.isDirty());

    // A call that changes P is one step; its undo and redo change P's level and nothing else.
    const auto mixOf = [] (const model::Track& t) { return std::tuple (t.getVolumeDb(), t.getPan(), t.isMuted(), t.isSoloed()); };
    const auto qBefore = mixOf (*s.q);
    ASSERT_TRUE (s.tool ("set_volume", R"({"track_names":["P"],"volume_db":-6})"));
    EXPECT_EQ (s.undoManager.getNumActionsInCurrentTransaction(), 1);
    EXPECT_EQ (s.executor.getUndoDescription(), "Set volume");
    EXPECT_TRUE (s.f.project.isDirty());
    for (int i = 0; i < 4; ++i)
        s.f.device.runBlock();
    ASSERT_TRUE (s.executor.undo());
    EXPECT_FLOAT_EQ (s.p->getVolumeDb(), 0.0f);
    EXPECT_FALSE (s.undoManager.canUndo());
    ASSERT_TRUE (s.executor.redo());
    EXPECT_FLOAT_EQ (s.p->getVolumeDb(), -6.0f);
    EXPECT_EQ (mixOf (*s.q), qBefore);
}

// The calls a musician's agent makes all the time, beside the probe playing on Q: a send, a marker,
// the tempo, the meter, the key, a clip and its notes, each asked for as the song already holds it.
// Each was judged by a copy of the whole song, the probe's state in it read before and after, and
// recorded a step and a '*' whenever the probe had run between the two readings (and cost what
// the song holds: the wrappers of the agents' tools hid what the action inside names). None
// records a step now; then a new tempo, a new marker, a new track and a track's removal are one
// step each, and their undo gives back what they changed.
TEST (EditJudgement, EverydayCallsAskingForWhatTheSongHoldsRecordNoStepBesideAPlugInWhoseStateMoves)
{
    kavrodaw::test::Lv2StateProbe probe;
    ASSERT_TRUE (probe.isOpen()) << "the test's LV2 probe was not built: " << KAVRO_TEST_LV2_PROBE_LIBRARY;
    ProbeSong s;
    ASSERT_TRUE (s.description.has_value()) << "the LV2 format does not find the test's probe";
    auto& keys = s.f.addTrack (model::TrackType::midi, "M");
    auto& clip = s.f.addMidiClip (keys, 0.0, 16.0);
    for (int n = 0; n < 8; ++n)
        (void) clip.getOrCreateMidiData().addNote ({ 60 + n, 0.5f, 2.0 * n, 1.0, 1 });
    s.f.rebuild();
    for (int i = 0; i < 4; ++i)
        s.f.device.runBlock();
    ASSERT_TRUE (s.probePlays());

    // What the calls below ask for, made so first: a send, a marker, a velocity.
    ASSERT_TRUE (s.tool ("create_bus", R"({"name":"Verb","bus_type":"aux"})"));
    ASSERT_TRUE (s.tool ("add_send", R"({"track_names":["P"],"bus_name":"Verb","gain_db":-6})"));
    ASSERT_TRUE (s.tool ("add_marker", R"({"name":"Verse","position_beats":8})"));
    ASSERT_TRUE (s.tool ("set_midi_velocity", R"({"track_names":["M"],"velocity":0.75})"));
    juce::String markerId;
    for (const auto& m : s.f.project.getMarkerTrack()->getMarkers())
        if (m->getName() == "Verse")
            markerId = m->getId().toString();
    ASSERT_TRUE (markerId.isNotEmpty());
    s.undoManager.clearUndoHistory();
    s.f.project.markClean();

    const std::vector<std::pair<juce::String, juce::String>> calls {
        { "set_tempo", R"({"bpm":)" + juce::String (s.f.project.getTempo()) + "}" },
        { "set_time_signature", R"({"numerator":4,"denominator":4})" },
        { "set_project_key", R"({"key_root":")" + s.f.project.getMetadata().keyRoot + R"(","key_scale":")" + s.f.project.getMetadata().keyScale + R"("})" },
        { "add_send", R"({"track_names":["P"],"bus_name":"Verb","gain_db":-6})" },
        { "move_marker", R"({"marker_id":")" + markerId + R"(","new_position_beats":8})" },
        { "rename_marker", R"({"marker_id":")" + markerId + R"(","new_name":"Verse"})" },
        { "move_clip", R"({"track_index":2,"start_beat":0,"new_start_beat":0})" },
        { "set_midi_velocity", R"({"track_names":["M"],"velocity":0.75})" },
    };
    {
        PlayingDevice device (s.f);
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return device.blocks.load() > 10; }));
        juce::StringArray recorded;
        for (int round = 0; round < 20; ++round)
        {
            for (const auto& [tool, json] : calls)
            {
                ASSERT_TRUE (s.tool (tool, json)) << tool;
                if (s.executor.getLastOutcome() == model::ActionExecutor::Outcome::recorded)
                    recorded.addIfNotAlreadyThere (tool);
            }
            kavrodaw::test::pumpPostedMessages();
        }
        EXPECT_TRUE (recorded.isEmpty()) << "recorded a step: " << recorded.joinIntoString (", ");
        EXPECT_GT (device.blocks.load(), 10) << "the probe did not play beside the calls";
    }
    EXPECT_FALSE (s.undoManager.canUndo()) << s.undoManager.getUndoDescriptions().joinIntoString (", ");
    EXPECT_FALSE (s.f.project.isDirty());

    // Real changes: one step each, undone and redone as they were made.
    const auto tempo = s.f.project.getTempo();
    const auto markers = s.f.project.getMarkerTrack()->getMarkers().size();
    const auto tracks = s.f.project.getNumTracks();
    ASSERT_TRUE (s.tool ("set_tempo", R"({"bpm":131})"));
    ASSERT_TRUE (s.tool ("add_marker", R"({"name":"Chorus","position_beats":24})"));
    ASSERT_TRUE (s.tool ("create_tracks", R"({"count":1,"track_type":"midi","names":["N"]})"));
    ASSERT_TRUE (s.tool ("delete_track", R"({"track_names":["M"]})"));
    EXPECT_EQ (s.undoManager.getUndoDescriptions().size(), 4) << s.undoManager.getUndoDescriptions().joinIntoString (", ");
    EXPECT_DOUBLE_EQ (s.f.project.getTempo(), 131.0);
    EXPECT_EQ (s.f.project.getNumTracks(), tracks);
    EXPECT_EQ (s.f.project.getTrackByName ("M"), nullptr);
    for (int step = 0; step < 4; ++step)
        ASSERT_TRUE (s.executor.undo());
    EXPECT_DOUBLE_EQ (s.f.project.getTempo(), tempo);
    EXPECT_EQ (s.f.project.getMarkerTrack()->getMarkers().size(), markers);
    EXPECT_EQ (s.f.project.getNumTracks(), tracks);
    EXPECT_NE (s.f.project.getTrackByName ("M"), nullptr);
    EXPECT_EQ (s.f.project.getTrackByName ("N"), nullptr);
    for (int step = 0; step < 4; ++step)
        ASSERT_TRUE (s.executor.redo());
    EXPECT_DOUBLE_EQ (s.f.project.getTempo(), 131.0);
    EXPECT_EQ (s.f.project.getMarkerTrack()->getMarkers().size(), markers + 1);
    EXPECT_NE (s.f.project.getTrackByName ("N"), nullptr);
    EXPECT_EQ (s.f.project.getTrackByName ("M"), nullptr);
}

// P's fader dragged in the mixer and back to where it began, the probe on Q playing all the while:
// a "Move fader" step stayed, with a '*', every time, and the first Ctrl+Z changed nothing. The
// comparison with where the drag began read the probe's count, moved on since. No step now, and
// the redo step from before is kept.
TEST (EditJudgement, AFaderDraggedBackToItsStartBesideAMovingPlugInRecordsNoStep)
{
    kavrodaw::test::Lv2StateProbe probe;
    ASSERT_TRUE (probe.isOpen()) << "the test's LV2 probe was not built: " << KAVRO_TEST_LV2_PROBE_LIBRARY;
    ProbeSong s;
    ASSERT_TRUE (s.description.has_value()) << "the LV2 format does not find the test's probe";
    ASSERT_TRUE (s.probePlays());
    auto& fader = s.strip->volumeFader;
    // The level a click on the thumb gives (a pixel's own value), then a step to redo.
    const auto thumb = thumbOf (fader);
    dragThrough (fader, thumb.x, thumb.y, {}, [] {});
    ASSERT_TRUE (s.tool ("mute_tracks", R"({"track_names":["Q"],"mute":true})"));
    ASSERT_TRUE (s.executor.undo());
    s.f.project.markClean();
    const auto steps = s.undoManager.getUndoDescriptions();
    const auto start = s.p->getVolumeDb();

    dragThrough (fader, thumb.x, thumb.y, { thumb.y - 20, thumb.y - 60, thumb.y - 30, thumb.y + 10, thumb.y },
                 [&]
                 {
                     for (int i = 0; i < 3; ++i)
                         s.f.device.runBlock();
                     kavrodaw::test::pumpPostedMessages();
                 });
    EXPECT_FLOAT_EQ (s.p->getVolumeDb(), start);
    EXPECT_EQ (s.undoManager.getUndoDescriptions().joinIntoString (", "), steps.joinIntoString (", "));
    EXPECT_TRUE (s.undoManager.canRedo()) << "the drag dropped the redo step";
    EXPECT_FALSE (s.f.project.isDirty());
}

// A 1 s drag of a fader in a 40-track song left six "Move fader" steps: each move took longer to
// judge than the 500 ms within which moves merged. A drag is one step from mouse down to mouse up
// now, the mouse resting 700 ms on the way included; its undo gives the track back the level it
// had, its redo the level it ended at, and no other track changes.
TEST (EditJudgement, ADragInAFortyTrackSongIsOneStepFromMouseDownToMouseUp)
{
    judgementNowMs = 10000;
    model::FaderMoveAction::setClockForTesting (&judgementClock);
    const juce::ScopeGuard realClock { [] { model::FaderMoveAction::setClockForTesting (nullptr); } };
    kavrodaw::test::EngineFixture f (48000.0, 256);
    for (int i = 0; i < 40; ++i)
    {
        auto& track = f.addTrack (model::TrackType::midi, "T" + juce::String (i + 1));
        f.addMidiClip (track, 0.0, 32.0);
        track.setVolumeDb (-1.0f - (float) i * 0.25f);
    }
    f.rebuild();
    auto& track = *f.project.getTrackByIndex (20);
    ChannelStripComponent strip (track, f.engine.getProcessors()[20], f.plugins.get(), track.getId());
    juce::UndoManager undoManager;
    model::ActionExecutor executor (undoManager, f.project);
    strip.project = &f.project;
    strip.engine = &f.engine;
    strip.actionExecutor = &executor;
    strip.setSize (80, 600);
    auto& fader = strip.volumeFader;
    const auto thumb = thumbOf (fader);
    dragThrough (fader, thumb.x, thumb.y, {}, [] {});
    undoManager.clearUndoHistory();
    const auto levels = [&]
    {
        std::vector<float> all;
        for (const auto& t : f.project.getTracks())
            all.push_back (t->getVolumeDb());
        return all;
    };
    const auto before = levels();

    std::vector<int> ys;
    for (int move = 1; move <= 60; ++move)
        ys.push_back (thumb.y - move);
    int moves = 0;
    dragThrough (fader, thumb.x, thumb.y, ys, [&] { judgementNowMs += ++moves == 30 ? 700 : 17; });
    const auto after = levels();
    ASSERT_NE (after[20], before[20]);
    EXPECT_EQ (undoManager.getUndoDescriptions().joinIntoString (", "), "Move fader");

    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (levels(), before);
    EXPECT_FALSE (undoManager.canUndo());
    ASSERT_TRUE (executor.redo());
    EXPECT_EQ (levels(), after);

    // A second drag is a step of its own, however soon it follows.
    judgementNowMs += 17;
    const auto end = thumbOf (fader);
    dragThrough (fader, end.x, end.y, { end.y + 20, end.y + 40 }, [] { judgementNowMs += 17; });
    EXPECT_LT (track.getVolumeDb(), after[20]);
    EXPECT_EQ (undoManager.getUndoDescriptions().size(), 2);
}

namespace
{
    /** A's two faders: its mixer strip's and its track header's. */
    enum class Fader
    {
        strip,
        header
    };

    /** Tracks A, B and C; the mixer strip of A, A's track header fader and the agents' tools
        share one executor. */
    struct DragBesideAnAgent
    {
        DragBesideAnAgent()
        {
            for (const auto* name : { "A", "B", "C" })
                f.addTrack (model::TrackType::audio, name);
            f.rebuild();
            a = f.project.getTrackByIndex (0);
            b = f.project.getTrackByIndex (1);
            c = f.project.getTrackByIndex (2);
            strip = std::make_unique<ChannelStripComponent> (*a, f.engine.getProcessors()[0], f.plugins.get(), a->getId());
            strip->project = &f.project;
            strip->engine = &f.engine;
            strip->actionExecutor = &executor;
            strip->setSize (80, 600);
            header = std::make_unique<TrackVolumeSlider> (*a);
            header->setActionExecutor (&executor);
            header->setProject (&f.project);
            header->setBounds (0, 0, 400, 16);
            ai::registerBuiltInTools (registry);
        }

        ~DragBesideAnAgent()
        {
            header.reset();
            strip.reset();
        }

        /** A mouse drag of one of A's faders, showing the song's level, pressed on the pixel of
            that level and moved by the offsets along its travel (the strip's up, the header's left). */
        void drag (Fader fader, const std::vector<int>& offsets, const std::function<void()>& betweenMoves)
        {
            if (fader == Fader::strip)
            {
                auto& slider = strip->volumeFader;
                slider.setValue (a->getVolumeDb(), juce::dontSendNotification);
                const auto thumb = thumbOf (slider);
                std::vector<int> ys;
                for (const auto offset : offsets)
                    ys.push_back (thumb.y - offset);
                dragThrough (slider, thumb.x, thumb.y, ys, betweenMoves);
                return;
            }
            header->syncFromModel();
            const juce::Point<int> down { (int) std::round (header->getPosition() * (float) (header->getWidth() - 4)) + 2, 8 };
            header->mouseDown (mouseEvent (*header, down, leftButton));
            auto at = down;
            for (const auto offset : offsets)
            {
                betweenMoves();
                at = { down.x - offset, down.y };
                header->mouseDrag (mouseEvent (*header, at, leftButton, down));
            }
            header->mouseUp (mouseEvent (*header, at, {}, down));
        }

        void tool (const juce::String& name, const juce::String& json)
        {
            auto action = registry.createFromJson (name, f.project, f.plugins.get(), json);
            ASSERT_TRUE (action != nullptr && executor.perform (std::move (action))) << name << " " << json;
        }

        /** An agent's reply of several calls: one step, under the reply's name. */
        void reply (const std::vector<std::pair<const char*, const char*>>& calls)
        {
            std::vector<std::unique_ptr<ai::ToolCall>> made;
            std::vector<ai::ToolCall*> all;
            for (const auto& [name, json] : calls)
            {
                made.push_back (std::make_unique<ai::ToolCall> (registry, name, juce::JSON::parse (json)));
                ASSERT_TRUE (made.back()->prepare (hop, f.project, f.plugins.get(), nullptr)) << made.back()->getText();
                all.push_back (made.back().get());
            }
            ai::ToolCall::performAll (all, executor, "Agent reply");
            for (const auto* call : all)
                ASSERT_TRUE (call->succeeded()) << call->getText();
        }

        std::vector<float> levels() const { return { a->getVolumeDb(), b->getVolumeDb(), c->getVolumeDb() }; }
        juce::String history() const { return undoManager.getUndoDescriptions().joinIntoString (", "); }

        kavrodaw::test::EngineFixture f { 48000.0, 256 };
        model::Track* a = nullptr;
        model::Track* b = nullptr;
        model::Track* c = nullptr;
        juce::UndoManager undoManager;
        model::ActionExecutor executor { undoManager, f.project };
        ai::ActionRegistry registry { ai::ToolServices { &f.engine, nullptr } };
        MessageThreadHop hop;
        std::unique_ptr<ChannelStripComponent> strip;
        std::unique_ptr<TrackVolumeSlider> header;
    };
} // namespace

// An agent set B's level every few moves while A's fader was dragged: each call's step went on top,
// and each later move began a "Move fader" step of its own, so one drag left a run of them between
// the agent's. The drag is one step now, on top when it ends; its undo gives A back its level and
// leaves B as the agent set it, its redo gives the drag's end back, and the agent's steps undo
// after it, each to the level before it. An agent's call on A itself goes on top of the drag's
// step: the drag's later moves make a step of their own, and undo goes back through all three.
TEST (EditJudgement, ADragIsOneStepWhateverAnAgentRecordsBesideIt)
{
    for (const auto fader : { Fader::strip, Fader::header })
    {
        SCOPED_TRACE (fader == Fader::strip ? "the mixer strip's fader" : "the track header's fader");
        DragBesideAnAgent s;
        s.tool ("set_volume", R"({"track_names":["C"],"volume_db":-3})");
        const auto start = s.levels();

        std::vector<int> offsets;
        for (int move = 1; move <= 24; ++move)
            offsets.push_back (3 * move);
        int moves = 0;
        std::vector<std::vector<float>> afterEachCall;
        s.drag (fader, offsets, [&]
        {
            if (++moves % 4 != 2)
                return;
            const auto level = R"({"track_names":["B"],"volume_db":)" + juce::String (-moves) + "}";
            if (moves == 14)
                s.reply ({ { "set_volume", level.toRawUTF8() }, { "mute_tracks", R"({"track_names":["C"],"mute":true})" } });
            else
                s.tool ("set_volume", level);
            afterEachCall.push_back (s.levels());
        });
        const auto end = s.levels();
        ASSERT_EQ (afterEachCall.size(), 6u);
        ASSERT_NE (end[0], start[0]);
        EXPECT_EQ (s.history(), "Move fader, Set volume, Set volume, Agent reply, Set volume, Set volume, Set volume, Set volume");
        EXPECT_TRUE (s.c->isMuted());

        ASSERT_TRUE (s.executor.undo());
        EXPECT_EQ (s.levels(), (std::vector<float> { start[0], end[1], end[2] }));
        ASSERT_TRUE (s.executor.redo());
        EXPECT_EQ (s.levels(), end);
        ASSERT_TRUE (s.executor.undo());
        for (size_t call = afterEachCall.size(); call-- > 0;)
        {
            ASSERT_TRUE (s.executor.undo());
            EXPECT_EQ (s.levels()[1], call == 0 ? start[1] : afterEachCall[call - 1][1]) << "undo of call " << (int) call;
            EXPECT_EQ (s.levels()[0], start[0]);
        }
        EXPECT_EQ (s.levels(), start);
        EXPECT_FALSE (s.c->isMuted());
        EXPECT_EQ (s.history(), "Set volume");

        // A step recorded after the drag ended goes on top of it.
        s.drag (fader, { 10, 20 }, [] {});
        s.tool ("set_volume", R"({"track_names":["B"],"volume_db":-12})");
        EXPECT_EQ (s.history(), "Set volume, Move fader, Set volume");
        while (s.history() != "Set volume")
            ASSERT_TRUE (s.executor.undo());

        // The agent sets A itself during the drag.
        std::vector<float> aBeforeCall, aAfterCall;
        moves = 0;
        s.drag (fader, { -10, -20, -30, -40 }, [&]
        {
            if (++moves != 3)
                return;
            aBeforeCall.push_back (s.a->getVolumeDb());
            s.tool ("set_volume", R"({"track_names":["A"],"volume_db":-20})");
            aAfterCall.push_back (s.a->getVolumeDb());
        });
        ASSERT_EQ (aBeforeCall.size(), 1u);
        EXPECT_EQ (s.history(), "Move fader, Set volume, Move fader, Set volume");
        ASSERT_TRUE (s.executor.undo());
        EXPECT_EQ (s.a->getVolumeDb(), aAfterCall[0]);
        ASSERT_TRUE (s.executor.undo());
        EXPECT_EQ (s.a->getVolumeDb(), aBeforeCall[0]);
        ASSERT_TRUE (s.executor.undo());
        EXPECT_EQ (s.levels(), start);
    }
}

// A level an agent set sits on no pixel of the fader (-0.37 dB): a press on the thumb set the
// pixel's own level, and a drag back to that pixel ended there, a step away from where it began,
// so a drag that went nowhere recorded a step. Back at the pixel it was pressed on, the fader gives
// the level it had at mouse down, exactly: no step, and the redo step from before is kept.
TEST (EditJudgement, AFaderDraggedBackToItsPressedPixelGivesBackTheExactLevel)
{
    for (const auto fader : { Fader::strip, Fader::header })
    {
        SCOPED_TRACE (fader == Fader::strip ? "the mixer strip's fader" : "the track header's fader");
        DragBesideAnAgent s;
        s.tool ("set_volume", R"({"track_names":["B"],"volume_db":-5})");
        ASSERT_TRUE (s.executor.undo());
        // Out 40 pixels and back one pixel at a time, either way: the pixel beside the pressed
        // one may round to the same value, and the slider then tells no change on the last move.
        std::vector<int> upAndBack, downAndBack;
        for (int i = 1; i <= 40; ++i)
            upAndBack.push_back (i), downAndBack.push_back (-i);
        for (int i = 39; i >= 0; --i)
            upAndBack.push_back (i), downAndBack.push_back (-i);
        // A tall fader: many of its pixels round to the value of a neighbour.
        s.strip->setSize (80, 1600);
        for (const auto level : { -0.37f, -0.83f, -1.11f, -2.22f, -4.81f, -7.77f, -12.3f })
        {
            s.tool ("set_volume", R"({"track_names":["A"],"volume_db":)" + juce::String (level) + "}");
            ASSERT_EQ (s.a->getVolumeDb(), level);
            const auto steps = s.history();
            for (const auto* path : { &upAndBack, &downAndBack })
            {
                s.drag (fader, *path, [] {});
                EXPECT_EQ (s.a->getVolumeDb(), level) << (path == &upAndBack ? "up" : "down") << " and back pixel by pixel";
                EXPECT_EQ (s.history(), steps);
            }
        }
        s.strip->setSize (80, 600);
        for (const auto level : { -0.37f, -0.3f, -13.33f, 3.14159f })
        {
            s.tool ("set_volume", R"({"track_names":["A"],"volume_db":)" + juce::String (level) + "}");
            ASSERT_EQ (s.a->getVolumeDb(), level);
            const auto steps = s.history();
            s.drag (fader, {}, [] {});
            EXPECT_EQ (s.a->getVolumeDb(), level) << "a click on the thumb";
            s.drag (fader, { 7, 19, -4, 0 }, [] {});
            EXPECT_EQ (s.a->getVolumeDb(), level) << "a drag back to the pressed pixel";
            EXPECT_EQ (s.history(), steps);
            // Away from the pressed pixel it moves as ever, and its undo gives the exact level back.
            s.drag (fader, { 12 }, [] {});
            EXPECT_NE (s.a->getVolumeDb(), level);
            ASSERT_TRUE (s.executor.undo());
            EXPECT_EQ (s.a->getVolumeDb(), level);
        }
        EXPECT_TRUE (s.undoManager.canRedo());
    }
}

// An agent sets an insert's gain while the musician drags another track's fader: the call is a
// step of its own, the plug-in plays the new gain at once, and the engine brings only that
// track's plug-ins in line (none of the song's processors is rebuilt); undoing every step puts
// back the level and the insert's settings.
TEST (EditJudgement, APlugInSetByAnAgentDuringADragIsHeardAtOnceWithoutTheSongRebuilt)
{
    judgementNowMs = 10000;
    model::FaderMoveAction::setClockForTesting (&judgementClock);
    const juce::ScopeGuard realClock { [] { model::FaderMoveAction::setClockForTesting (nullptr); } };
    kavrodaw::test::EngineFixture f (48000.0, 256);
    juce::OwnedArray<juce::PluginDescription> found;
    if (auto* lv2 = f.plugins->findFormat ("LV2"))
        lv2->findAllTypesForFile (found, "http://gareus.org/oss/lv2/fil4#stereo");
    if (found.isEmpty())
        GTEST_SKIP() << "x42-eq is not installed";
    f.plugins->addPluginToKnownList (*found[0]);
    auto& dragged = f.addTrack (model::TrackType::audio, "A");
    auto& set = f.addTrack (model::TrackType::audio, "B");
    auto record = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (*found[0]), found[0]->name,
                                                        found[0]->pluginFormatName);
    record->setSlotIndex (0);
    auto* insert = record.get();
    set.addPlugin (std::move (record));
    f.rebuild();
    kavrodaw::test::play (f);
    for (int i = 0; i < 4; ++i)
        f.device.runBlock();
    kavrodaw::test::pumpPostedMessages();
    const auto hostOf = [&]() -> plugins::PluginHost*
    {
        for (const auto& processor : f.engine.getProcessors())
            if (&processor->getTrack() == &set)
                return processor->getPluginChain().getPluginHost (0);
        return nullptr;
    };
    ASSERT_TRUE (hostOf() != nullptr && hostOf()->isLoaded());
    const auto gainOf = [&] { return hostOf()->getParameter ("Gain")->getValue(); };
    const auto gainBefore = gainOf();
    const auto stateBefore = insert->getState();

    ChannelStripComponent strip (dragged, f.engine.getProcessors()[0], f.plugins.get(), dragged.getId());
    juce::UndoManager undoManager;
    model::ActionExecutor executor (undoManager, f.project);
    ai::ActionRegistry registry { ai::ToolServices { &f.engine, nullptr } };
    ai::registerBuiltInTools (registry);
    MessageThreadHop hop;
    strip.project = &f.project;
    strip.engine = &f.engine;
    strip.actionExecutor = &executor;
    strip.setSize (80, 600);
    const auto levelBefore = dragged.getVolumeDb();
    const auto generation = f.engine.getGraphGeneration();

    auto& fader = strip.volumeFader;
    const auto thumb = thumbOf (fader);
    std::vector<int> ys;
    for (int move = 1; move <= 20; ++move)
        ys.push_back (thumb.y - move);
    int moves = 0;
    juce::String answer;
    bool called = false;
    dragThrough (fader, thumb.x, thumb.y, ys, [&]
    {
        judgementNowMs += 17;
        if (++moves != 10)
            return;
        ai::ToolCall call (registry, "set_plugin_parameters", juce::JSON::parse (R"({"track_names":["B"],"slot_index":0,"parameters":{"Gain":-9}})"));
        called = call.prepare (hop, f.project, f.plugins.get(), nullptr);
        ai::ToolCall::performAll ({ &call }, executor, {});
        called = called && call.succeeded();
        answer = call.getText();
    });
    ASSERT_TRUE (called) << answer;
    EXPECT_NE (dragged.getVolumeDb(), levelBefore);
    EXPECT_NE (insert->getStoredStateData(), stateBefore);
    EXPECT_TRUE (undoManager.getUndoDescriptions().contains ("Set plugin parameters"))
        << undoManager.getUndoDescriptions().joinIntoString (", ");
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] {
        f.device.runBlock();
        return std::abs (gainOf() - gainBefore) > 1.0e-4f;
    })) << "the live insert does not play the gain set";
    EXPECT_EQ (f.engine.getGraphGeneration(), generation) << "the song's processors were rebuilt for one insert's settings";
    EXPECT_FALSE (f.engine.insertsDifferFromModel());

    // Its undo and its redo are heard as they are, by that insert alone.
    while (undoManager.canUndo())
        ASSERT_TRUE (executor.undo());
    EXPECT_EQ (dragged.getVolumeDb(), levelBefore);
    EXPECT_EQ (insert->getStoredStateData(), stateBefore);
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] {
        f.device.runBlock();
        return ! f.engine.insertsDifferFromModel() && std::abs (gainOf() - gainBefore) <= 1.0e-4f;
    })) << "the undo is not heard";
    EXPECT_EQ (f.engine.getGraphGeneration(), generation) << "an undo of one insert's settings rebuilt the song's processors";
    while (undoManager.canRedo())
        ASSERT_TRUE (executor.redo());
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] {
        f.device.runBlock();
        return ! f.engine.insertsDifferFromModel() && std::abs (gainOf() - gainBefore) > 1.0e-4f;
    })) << "the redo is not heard";
    EXPECT_EQ (f.engine.getGraphGeneration(), generation) << "a redo of one insert's settings rebuilt the song's processors";
}

// An agent sets the gain of a bus's insert, and of the master's: the plug-in plays it at once and
// the engine brings only that chain in line, as a track's; so do the call's undo and its redo,
// which give back exactly the settings it changed (the mixer rebuilds its strips only for a new
// graph, so none of them either).
TEST (EditJudgement, ABusOrMasterInsertSetByAnAgentIsHeardAtOnceWithoutTheSongRebuilt)
{
    for (const bool master : { false, true })
    {
        SCOPED_TRACE (master ? "master" : "bus");
        kavrodaw::test::EngineFixture f (48000.0, 256);
        juce::OwnedArray<juce::PluginDescription> found;
        if (auto* lv2 = f.plugins->findFormat ("LV2"))
            lv2->findAllTypesForFile (found, "http://gareus.org/oss/lv2/fil4#stereo");
        if (found.isEmpty())
            GTEST_SKIP() << "x42-eq is not installed";
        f.plugins->addPluginToKnownList (*found[0]);
        (void) f.addTrack (model::TrackType::audio, "A");
        auto& bus = master ? *f.project.getMasterBus() : f.addBus ("FX");
        auto record = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (*found[0]), found[0]->name,
                                                            found[0]->pluginFormatName);
        record->setSlotIndex (0);
        auto* insert = bus.addPlugin (std::move (record));
        f.rebuild();
        kavrodaw::test::play (f);
        for (int i = 0; i < 4; ++i)
            f.device.runBlock();
        kavrodaw::test::pumpPostedMessages();
        const auto hostOf = [&]() -> plugins::PluginHost*
        {
            auto* chain = master ? f.engine.getMasterPluginChain() : f.engine.getBusPluginChain (bus.getId());
            return chain != nullptr ? chain->getPluginHost (0) : nullptr;
        };
        ASSERT_TRUE (hostOf() != nullptr && hostOf()->isLoaded());
        const auto gainOf = [&] { return hostOf()->getParameter ("Gain")->getValue(); };
        const auto gainBefore = gainOf();
        const auto stateBefore = insert->getState();

        juce::UndoManager undoManager;
        model::ActionExecutor executor (undoManager, f.project);
        ai::ActionRegistry registry { ai::ToolServices { &f.engine, nullptr } };
        ai::registerBuiltInTools (registry);
        MessageThreadHop hop;
        const auto generation = f.engine.getGraphGeneration();
        const auto heard = [&] (bool changed)
        {
            return kavrodaw::test::pumpUntil ([&] {
                f.device.runBlock();
                return ! f.engine.insertsDifferFromModel() && (std::abs (gainOf() - gainBefore) > 1.0e-4f) == changed;
            });
        };

        ai::ToolCall call (registry, "set_plugin_parameters",
                           juce::JSON::parse (juce::String (R"({"bus_name":")") + (master ? "Master" : "FX")
                                              + R"(","slot_index":0,"parameters":{"Gain":-9}})"));
        ASSERT_TRUE (call.prepare (hop, f.project, f.plugins.get(), nullptr));
        ai::ToolCall::performAll ({ &call }, executor, {});
        ASSERT_TRUE (call.succeeded()) << call.getText();
        const auto stateAfter = insert->getState();
        EXPECT_NE (stateAfter, stateBefore);
        EXPECT_TRUE (heard (true)) << "the live insert does not play the gain set";
        EXPECT_EQ (f.engine.getGraphGeneration(), generation) << "the song's processors were rebuilt for one insert's settings";

        ASSERT_TRUE (executor.undo());
        EXPECT_EQ (insert->getState(), stateBefore);
        EXPECT_TRUE (heard (false)) << "the undo is not heard";
        EXPECT_EQ (f.engine.getGraphGeneration(), generation) << "an undo of one insert's settings rebuilt the song's processors";
        ASSERT_TRUE (executor.redo());
        EXPECT_EQ (insert->getState(), stateAfter);
        EXPECT_TRUE (heard (true)) << "the redo is not heard";
        EXPECT_EQ (f.engine.getGraphGeneration(), generation) << "a redo of one insert's settings rebuilt the song's processors";
    }
}

// A call naming a parameter the insert's plug-in does not have is refused from the plug-in that
// plays it: no copy of the plug-in is made or loaded for it, and nothing changes. The call that
// names what the plug-in has is made as ever.
TEST (EditJudgement, ACallNamingAParameterThePlugInLacksIsRefusedBeforeAnyCopyIsMade)
{
    const juce::ScopeGuard behaviours { [] { FakePluginFormat::clearBehaviours(); } };
    auto prepared = std::make_shared<std::atomic<int>> (0);
    FakeBehaviour behaviour;
    behaviour.onPrepare = [prepared] { prepared->fetch_add (1); };
    FakePluginFormat::setBehaviour ("eq", behaviour);
    kavrodaw::test::EngineFixture f (48000.0, 256);
    f.plugins->addPluginToKnownList (FakePluginFormat::describe ("eq"));
    auto& track = f.addTrack (model::TrackType::audio, "A");
    f.addInsert (track, "eq");
    f.rebuild();
    kavrodaw::test::play (f);
    for (int i = 0; i < 4; ++i)
        f.device.runBlock();
    kavrodaw::test::pumpPostedMessages();
    juce::UndoManager undoManager;
    model::ActionExecutor executor (undoManager, f.project);
    ai::ActionRegistry registry { ai::ToolServices { &f.engine, nullptr } };
    ai::registerBuiltInTools (registry);
    MessageThreadHop hop;
    auto* insert = track.getPlugins().front().get();
    const auto stateBefore = insert->getState();
    const auto made = prepared->load();

    const auto call = [&] (const char* json)
    {
        ai::ToolCall c (registry, "set_plugin_parameters", juce::JSON::parse (json));
        EXPECT_TRUE (c.prepare (hop, f.project, f.plugins.get(), nullptr));
        ai::ToolCall::performAll ({ &c }, executor, {});
        return std::make_pair (c.succeeded(), c.getText());
    };
    const auto [refused, why] = call (R"({"track_names":["A"],"slot_index":0,"parameters":{"Gain":0.5,"Sparkle":1}})");
    EXPECT_FALSE (refused);
    EXPECT_TRUE (why.contains ("unknown_parameter") && why.contains ("Sparkle") && why.contains ("Gain")) << why;
    EXPECT_EQ (prepared->load(), made) << "a copy of the plug-in was made for a call its names refuse";
    EXPECT_EQ (insert->getState(), stateBefore);
    EXPECT_FALSE (undoManager.canUndo());

    const auto [set, answer] = call (R"({"track_names":["A"],"slot_index":0,"parameters":{"Gain":0.5}})");
    EXPECT_TRUE (set) << answer;
    EXPECT_NE (insert->getState(), stateBefore);
    EXPECT_TRUE (undoManager.canUndo());
}

} // namespace kavrodaw::ui::test

namespace kavrodaw::ui::test
{
namespace
{
    /** Whether the chain holds the probe, whose state moves. */
    bool holdsTheProbe (const ProbeSong& s, const std::vector<std::unique_ptr<model::PluginState>>& chain)
    {
        return std::any_of (chain.begin(), chain.end(), [&s] (const auto& p) { return p != nullptr && p->getPluginName() == s.description->name; });
    }

    /** What the song holds but the probe's moving state: every track's settings and clips, every
        plug-in chain but the probe's, the buses, the lists and the project's own settings. */
    model::Project::ContentSnapshot allButTheProbe (const ProbeSong& s)
    {
        auto parts = model::EditTargets::parts().projectSettings().trackList().busList().busSettings (juce::Uuid::null());
        if (const auto* master = s.f.project.getMasterBus(); master != nullptr && ! holdsTheProbe (s, master->getPlugins()))
            parts.busPlugins (juce::Uuid::null());
        for (const auto& t : s.f.project.getTracks())
        {
            parts.trackSettings (t->getId()).trackClips (t->getId());
            if (t.get() != s.q)
                parts.trackPlugins (t->getId());
        }
        for (const auto& b : s.f.project.getBuses())
            parts.busSettings (b->getId()).busPlugins (b->getId());
        return s.f.project.snapshotContent (parts);
    }

    /** The probe on the master bus, in a song of no track that is new and untitled: what a
        new project made of it leaves as it is. */
    void probeOnTheMasterOfAnEmptySong (ProbeSong& s)
    {
        auto record = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (*s.description),
                                                            s.description->name, s.description->pluginFormatName);
        record->setSlotIndex (0);
        s.f.project.getMasterBus()->addPlugin (std::move (record));
        s.f.project.clearTracks();
        auto untitled = s.f.project.getMetadata();
        untitled.name = "Untitled";
        untitled.filePath.clear();
        s.f.project.setMetadata (untitled);
        s.f.project.markClean();
    }

    using MakeAction = std::function<std::unique_ptr<juce::UndoableAction> (ProbeSong&)>;

    /** An action that names its targets: one form that changes the song, one (where it has one)
        that changes nothing. An action that changes what the song does not hold (a setting, a
        flag) reads that with outside: its change leaves the song as it was. */
    struct TargetedCase
    {
        const char* name;
        MakeAction change, noOp;
        std::function<juce::String (ProbeSong&)> outside = {};
    };

    model::AutomationTarget volumeOf (const model::Track& t)
    {
        model::AutomationTarget target;
        target.targetType = model::AutomationTargetType::volume;
        target.trackOrBusId = t.getId();
        return target;
    }

    std::vector<std::unique_ptr<model::DAWAction>> partsOf (std::unique_ptr<model::DAWAction> a, std::unique_ptr<model::DAWAction> b)
    {
        std::vector<std::unique_ptr<model::DAWAction>> parts;
        parts.push_back (std::move (a));
        parts.push_back (std::move (b));
        return parts;
    }
} // namespace

// The actions below each took a copy of the whole song to judge what they changed, the probe's
// state on Q read in it before and after: with the probe playing, each of them that changed
// nothing recorded a step and a '*'. Each names what it reaches now: a form that changes nothing
// records no step and leaves the song clean, and a real change is one step whose undo gives back
// the song as it was and whose redo the song as the change left it.
TEST (EditJudgement, ActionsNamingTheirTargetsAreJudgedByThemBesideAPlugInWhoseStateMoves)
{
    kavrodaw::test::Lv2StateProbe probe;
    ASSERT_TRUE (probe.isOpen()) << "the test's LV2 probe was not built: " << KAVRO_TEST_LV2_PROBE_LIBRARY;
    // The settings, favourites and flags the agents' rows change are this test's own.
    kavrodaw::test::TempAppData appData;
    FeatureFlags::instance().loadOverrides();
    FeatureFlags::instance().clearAllOverrides();

    using Ptr = std::unique_ptr<juce::UndoableAction>;
    const auto call = [] (ProbeSong& s, const juce::String& tool, const juce::String& json) -> Ptr
    { return s.registry.createFromJson (tool, s.f.project, s.f.plugins.get(), json); };
    const auto audioClips = [] (ProbeSong& s) -> std::pair<model::Clip*, model::Clip*>
    {
        auto& a = s.f.addAudioClip (*s.p, "/kavro/none/a.wav", 0.0, 8.0);
        auto& b = s.f.addAudioClip (*s.p, "/kavro/none/b.wav", 6.0, 14.0);
        return { &a, &b };
    };
    const auto folderOf = [] (ProbeSong& s) -> model::Track*
    {
        for (const auto& t : s.f.project.getTracks())
            if (t->isFolderTrack())
                return t.get();
        auto& folder = s.f.addTrack (model::TrackType::folder, "F");
        return &folder;
    };
    const auto groupOf = [] (ProbeSong& s) -> model::VCAGroup*
    {
        if (s.f.project.getNumVCAGroups() > 0)
            return s.f.project.getVCAGroupByName ("G");
        return s.f.project.addVCAGroup ("G");
    };

    const std::vector<TargetedCase> cases {
        { "duplicate section",
          [] (ProbeSong& s) -> Ptr
          {
              model::Marker section ("Verse 2", 16.0, juce::Colours::orange);
              model::Clip clip ("Copy", model::ClipType::midi, model::TimeRange { 16.0, 0, 20.0, 0 });
              return std::make_unique<model::DuplicateSectionAction> (s.f.project, section.toValueTree(),
                                                                       std::vector<std::pair<juce::Uuid, juce::ValueTree>> { { s.p->getId(), clip.toValueTree() } });
          },
          [] (ProbeSong& s) -> Ptr
          { return std::make_unique<model::DuplicateSectionAction> (s.f.project, juce::ValueTree(), std::vector<std::pair<juce::Uuid, juce::ValueTree>> {}); } },
        { "automation point",
          [] (ProbeSong& s) -> Ptr { return std::make_unique<model::AddAutomationPointAction> (s.f.project, s.p->getId(), volumeOf (*s.p), 4.0, 0.5f); },
          [] (ProbeSong& s) -> Ptr
          {
              auto* lane = s.p->getOrCreateLane (volumeOf (*s.p));
              lane->addPoint (2.0, 0.25f, model::AutomationCurveType::linear, 0.0f);
              return std::make_unique<model::MoveAutomationPointAction> (s.f.project, s.p->getId(), volumeOf (*s.p), 0, 2.0, 0.25f, 2.0, 0.25f);
          } },
        { "track into a folder",
          [folderOf] (ProbeSong& s) -> Ptr
          {
              // Out of the folder the no-op left it in.
              auto* folder = folderOf (s);
              return std::make_unique<model::MoveTrackToFolderAction> (s.f.project, s.p->getId(), s.p->hasParent() ? juce::Uuid::null() : folder->getId());
          },
          [folderOf] (ProbeSong& s) -> Ptr
          {
              auto* folder = folderOf (s);
              EXPECT_TRUE (s.f.project.addTrackToFolder (s.p->getId(), folder->getId()));
              return std::make_unique<model::MoveTrackToFolderAction> (s.f.project, s.p->getId(), folder->getId());
          } },
        { "folder collapsed",
          [folderOf] (ProbeSong& s) -> Ptr { return std::make_unique<model::SetFolderCollapsedAction> (s.f.project, folderOf (s)->getId(), ! folderOf (s)->isFolderCollapsed()); },
          [folderOf] (ProbeSong& s) -> Ptr { return std::make_unique<model::SetFolderCollapsedAction> (s.f.project, folderOf (s)->getId(), folderOf (s)->isFolderCollapsed()); } },
        { "folder summing",
          [folderOf] (ProbeSong& s) -> Ptr
          {
              auto* folder = folderOf (s);
              const auto other = folder->getFolderSummingMode() == model::FolderSummingMode::none ? model::FolderSummingMode::sum : model::FolderSummingMode::none;
              return std::make_unique<model::SetFolderSummingAction> (s.f.project, *folder, other);
          },
          [folderOf] (ProbeSong& s) -> Ptr { return std::make_unique<model::SetFolderSummingAction> (s.f.project, *folderOf (s), folderOf (s)->getFolderSummingMode()); } },
        { "folder moved",
          [folderOf] (ProbeSong& s) -> Ptr { return std::make_unique<model::MoveFolderAction> (s.f.project, folderOf (s)->getIndex(), 0); },
          [folderOf] (ProbeSong& s) -> Ptr { return std::make_unique<model::MoveFolderAction> (s.f.project, folderOf (s)->getIndex(), folderOf (s)->getIndex()); } },
        { "folder removed", [folderOf] (ProbeSong& s) -> Ptr { return std::make_unique<model::RemoveFolderPromoteAction> (s.f.project, folderOf (s)->getId()); }, {} },
        { "folder removed with its tracks",
          [folderOf] (ProbeSong& s) -> Ptr
          {
              auto* folder = folderOf (s);
              EXPECT_TRUE (s.f.project.addTrackToFolder (s.p->getId(), folder->getId()));
              return std::make_unique<model::RemoveFolderAndChildrenAction> (s.f.project, folder->getId());
          },
          {} },
        { "VCA group made", [] (ProbeSong& s) -> Ptr { return std::make_unique<model::CreateVCAGroupUndoAction> (s.f.project, "V", std::vector<juce::Uuid> { s.p->getId() }); }, {} },
        { "VCA fader",
          [groupOf] (ProbeSong& s) -> Ptr { return std::make_unique<model::SetVCAFaderUndoAction> (s.f.project, groupOf (s)->getId(), -6.0f, groupOf (s)->getFaderDb()); },
          [groupOf] (ProbeSong& s) -> Ptr { return std::make_unique<model::SetVCAFaderUndoAction> (s.f.project, groupOf (s)->getId(), groupOf (s)->getFaderDb(), groupOf (s)->getFaderDb()); } },
        { "tracks linked to a VCA",
          [groupOf] (ProbeSong& s) -> Ptr { return std::make_unique<model::AddTracksToVCAUndoAction> (s.f.project, groupOf (s)->getId(), std::vector<juce::Uuid> { s.p->getId() }); },
          [groupOf] (ProbeSong& s) -> Ptr { return std::make_unique<model::RemoveTracksFromVCAUndoAction> (s.f.project, groupOf (s)->getId(), std::vector<juce::Uuid> { s.p->getId() }); } },
        { "VCA group deleted", [groupOf] (ProbeSong& s) -> Ptr { return std::make_unique<model::DeleteVCAGroupUndoAction> (s.f.project, groupOf (s)->getId()); }, {} },
        { "crossfade set",
          [audioClips] (ProbeSong& s) -> Ptr
          {
              const auto [a, b] = audioClips (s);
              auto aAfter = *a->getAudioData(), bAfter = *b->getAudioData();
              aAfter.crossfadeLinkedClipId = b->getId();
              aAfter.crossfadeLength = 2.0;
              bAfter.crossfadeLinkedClipId = a->getId();
              bAfter.crossfadeLength = 2.0;
              return std::make_unique<model::SetCrossfadeAction> (s.f.project, a->getId(), *a->getAudioData(), aAfter, b->getId(), *b->getAudioData(), bAfter);
          },
          [audioClips] (ProbeSong& s) -> Ptr
          {
              const auto [a, b] = audioClips (s);
              return std::make_unique<model::SetCrossfadeAction> (s.f.project, a->getId(), *a->getAudioData(), *a->getAudioData(), b->getId(), *b->getAudioData(), *b->getAudioData());
          } },
        { "crossfades updated", {}, [] (ProbeSong& s) -> Ptr { return std::make_unique<model::UpdateTrackCrossfadesAction> (s.f.project, s.p->getId()); } },
        { "audio file relinked",
          [audioClips] (ProbeSong& s) -> Ptr
          {
              (void) audioClips (s);
              return std::make_unique<model::RelinkAudioFileAction> (s.f.project, "/kavro/none/a.wav", "/kavro/none/c.wav");
          },
          [audioClips] (ProbeSong& s) -> Ptr
          {
              (void) audioClips (s);
              return std::make_unique<model::RelinkAudioFileAction> (s.f.project, "/kavro/none/a.wav", "/kavro/none/a.wav");
          } },
        { "compound of two",
          [] (ProbeSong& s) -> Ptr
          {
              return std::make_unique<model::CompoundDAWAction> (
                  "Two", partsOf (std::make_unique<model::SetTrackPropertyAction> (s.f.project, *s.p, model::SetTrackPropertyAction::volume, -3.0),
                                  std::make_unique<model::SetTrackPropertyAction> (s.f.project, *s.p, model::SetTrackPropertyAction::pan, 0.5)));
          },
          [] (ProbeSong& s) -> Ptr
          {
              return std::make_unique<model::CompoundDAWAction> (
                  "Two", partsOf (std::make_unique<model::SetTrackPropertyAction> (s.f.project, *s.p, model::SetTrackPropertyAction::volume, s.p->getVolumeDb()),
                                  std::make_unique<model::SetTrackPropertyAction> (s.f.project, *s.p, model::SetTrackPropertyAction::mute, s.p->isMuted() ? 1.0 : 0.0)));
          } },
        { "bus added", [] (ProbeSong& s) -> Ptr { return std::make_unique<model::AddBusAction> (s.f.project, "FX", model::BusType::auxSend); }, {} },
        { "bus output",
          [] (ProbeSong& s) -> Ptr
          {
              auto& from = s.f.addBus ("A");
              auto& to = s.f.addBus ("B");
              return std::make_unique<model::SetBusOutputAction> (s.f.project, from.getId(), to.getId());
          },
          [] (ProbeSong& s) -> Ptr
          {
              auto& from = s.f.addBus ("C");
              return std::make_unique<model::SetBusOutputAction> (s.f.project, from.getId(), from.getRouting().getOutputBusId());
          } },
        { "track moved",
          [] (ProbeSong& s) -> Ptr { return std::make_unique<model::MoveTrackAction> (s.f.project, s.p->getIndex(), s.q->getIndex()); },
          [] (ProbeSong& s) -> Ptr { return std::make_unique<model::MoveTrackAction> (s.f.project, s.p->getIndex(), s.p->getIndex()); } },
        { "track renamed",
          [] (ProbeSong& s) -> Ptr { return std::make_unique<model::RenameTrackAction> (s.f.project, s.p->getId(), "P 2"); },
          [] (ProbeSong& s) -> Ptr { return std::make_unique<model::RenameTrackAction> (s.f.project, s.p->getId(), s.p->getName()); } },
        { "insert bypassed",
          [] (ProbeSong& s) -> Ptr
          {
              s.f.addInsert (*s.p, "eq");
              auto& insert = *s.p->getPlugins().front();
              const auto before = model::SetInsertsAction::capture (s.f.project, false, s.p->getId());
              insert.setBypassed (true);
              const auto after = model::SetInsertsAction::capture (s.f.project, false, s.p->getId());
              insert.setBypassed (false);
              return std::make_unique<model::SetInsertsAction> (s.f.project, false, s.p->getId(), before, after, "Bypass insert");
          },
          {} },
        { "transport loop (agent)",
          [call] (ProbeSong& s) { return call (s, "transport_toggle_loop", s.f.project.getTransportState().isLooping() ? R"({"looping":false})" : R"({"looping":true})"); },
          [call] (ProbeSong& s) { return call (s, "transport_toggle_loop", s.f.project.getTransportState().isLooping() ? R"({"looping":true})" : R"({"looping":false})"); } },
        { "external instrument (agent)",
          [call] (ProbeSong& s) { return call (s, "configure_external_instrument", R"({"track_index":)" + juce::String (s.p->getIndex()) + R"(,"midi_device_identifier":"kavro-test-none","midi_channel":3,"audio_return_left":0})"); },
          [call] (ProbeSong& s) { return call (s, "disable_external_instrument", R"({"track_index":)" + juce::String (s.p->getIndex()) + "}"); } },
        { "input chosen",
          [] (ProbeSong& s) -> Ptr
          {
              auto after = model::SetTrackInputAction::Input::of (*s.p);
              after.midiChannel = after.midiChannel == 3 ? 4 : 3;
              return std::make_unique<model::SetTrackInputAction> (s.f.project, s.p->getId(), model::SetTrackInputAction::Input::of (*s.p), after);
          },
          [] (ProbeSong& s) -> Ptr
          { return std::make_unique<model::SetTrackInputAction> (s.f.project, s.p->getId(), model::SetTrackInputAction::Input::of (*s.p), model::SetTrackInputAction::Input::of (*s.p)); } },
        { "bus renamed",
          [] (ProbeSong& s) -> Ptr { return std::make_unique<model::RenameBusAction> (s.f.project, s.f.addBus ("A").getId(), "B"); },
          [] (ProbeSong& s) -> Ptr { return std::make_unique<model::RenameBusAction> (s.f.project, s.f.addBus ("C").getId(), "C"); } },
        { "track routed",
          [] (ProbeSong& s) -> Ptr { return std::make_unique<ai::RouteTrackToBusAction> (s.f.project, s.p->getId(), s.f.addBus ("Out").getId()); },
          [] (ProbeSong& s) -> Ptr { return std::make_unique<ai::RouteTrackToBusAction> (s.f.project, s.p->getId(), s.p->getRouting().getOutputBusId()); } },
        { "record quantize (agent)",
          [call] (ProbeSong& s) { return call (s, "set_record_quantize", s.f.project.recordQuantizeEnabled ? R"({"enabled":false})" : R"({"enabled":true})"); },
          [call] (ProbeSong& s) { return call (s, "set_record_quantize", R"({"grid_beats":)" + juce::String (s.f.project.recordQuantizeGridBeats) + "}"); },
          [] (ProbeSong& s) { return juce::String ((int) s.f.project.recordQuantizeEnabled) + " " + juce::String (s.f.project.recordQuantizeGridBeats); } },
        { "feature flag (agent)",
          [call] (ProbeSong& s) { return call (s, "set_feature_flag", FeatureFlags::instance().isEnabled ("ai_suggestions") ? R"({"flag_id":"ai_suggestions","enabled":false})" : R"({"flag_id":"ai_suggestions","enabled":true})"); },
          [call] (ProbeSong& s)
          {
              FeatureFlags::instance().setOverride ("ai_suggestions", true);
              return call (s, "set_feature_flag", R"({"flag_id":"ai_suggestions","enabled":true})");
          },
          [] (ProbeSong&) { return juce::String ((int) FeatureFlags::instance().isEnabled ("ai_suggestions")) + (FeatureFlags::instance().hasOverride ("ai_suggestions") ? " set" : ""); } },
        { "favourite preset (agent)",
          [call] (ProbeSong& s) { return call (s, "mark_serum_preset_favorite", R"({"preset_path":"/kavro/none/two.fxp"})"); },
          [call] (ProbeSong& s)
          {
              AppSettings::addSerumPresetFavorite ("/kavro/none/one.fxp");
              return call (s, "mark_serum_preset_favorite", R"({"preset_path":"/kavro/none/one.fxp"})");
          },
          [] (ProbeSong&) { return AppSettings::getSerumPresetFavorites().joinIntoString ("|"); } },
        { "mapping of the settings (agent)",
          [call] (ProbeSong& s) { return call (s, "save_preset_mapping", R"({"scope":"global","id":"g2","plugin_name":"Kavro Synth","roles":["pad"]})"); },
          [call] (ProbeSong& s)
          {
              const auto json = R"({"scope":"global","id":"g1","plugin_name":"Kavro Synth","roles":["bass"]})";
              EXPECT_TRUE (call (s, "save_preset_mapping", json)->perform());
              return call (s, "save_preset_mapping", json);
          },
          [] (ProbeSong&) { return juce::JSON::toString (juce::var (AppSettings::getGlobalPresetMappings()), true); } },
        { "mapping of the song (agent)",
          [call] (ProbeSong& s) { return call (s, "save_preset_mapping", R"({"scope":"project","id":"p2","plugin_name":"Kavro Synth","roles":["pad"]})"); },
          [call] (ProbeSong& s)
          {
              const auto json = R"({"scope":"project","id":"p1","plugin_name":"Kavro Synth","roles":["bass"]})";
              EXPECT_TRUE (call (s, "save_preset_mapping", json)->perform());
              return call (s, "save_preset_mapping", json);
          } },
        { "new project (agent)",
          [call] (ProbeSong& s)
          {
              // A track of the new song the no-op left (or, without one, beside the probe).
              s.f.addTrack (model::TrackType::audio, "R");
              s.f.project.markClean();
              return call (s, "project_new", "{}");
          },
          [call] (ProbeSong& s)
          {
              probeOnTheMasterOfAnEmptySong (s);
              return call (s, "project_new", "{}");
          } },
        { "session built (agent)",
          [call] (ProbeSong& s)
          {
              return call (s, "create_session_from_prompt",
                           R"({"prompt":"a house sketch","genre":"house","tempo":124,"instruments":[{"name":"Keys","role":"chords"}],)"
                           R"("buses":[{"name":"Room","type":"aux"}]})");
          },
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProbeSong s;
        ASSERT_TRUE (s.description.has_value()) << "the LV2 format does not find the test's probe";
        ASSERT_TRUE (s.probePlays());
        std::unique_ptr<juce::UndoableAction> noOp;
        if (c.noOp)
            noOp = c.noOp (s);
        s.f.rebuild();
        s.undoManager.clearUndoHistory();
        s.f.project.markClean();

        if (noOp != nullptr)
        {
            PlayingDevice device (s.f);
            ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return device.blocks.load() > 10; }));
            const auto blocks = device.blocks.load();
            (void) s.executor.perform (std::move (noOp));
            EXPECT_NE (s.executor.getLastOutcome(), model::ActionExecutor::Outcome::recorded);
            EXPECT_FALSE (s.undoManager.canUndo()) << s.undoManager.getUndoDescriptions().joinIntoString (", ");
            EXPECT_FALSE (s.f.project.isDirty());
            ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return device.blocks.load() > blocks + 4; }));
        }
        if (! c.change)
            continue;

        auto change = c.change (s);
        s.f.rebuild();
        s.undoManager.clearUndoHistory();
        const auto before = allButTheProbe (s);
        const auto outsideBefore = c.outside ? c.outside (s) : juce::String();
        {
            PlayingDevice device (s.f);
            ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return device.blocks.load() > 10; }));
            ASSERT_TRUE (s.executor.perform (std::move (change)));
            EXPECT_EQ (s.undoManager.getUndoDescriptions().size(), 1) << s.undoManager.getUndoDescriptions().joinIntoString (", ");
            EXPECT_EQ (s.undoManager.getNumActionsInCurrentTransaction(), 1);
        }
        const auto after = allButTheProbe (s);
        const auto outsideAfter = c.outside ? c.outside (s) : juce::String();
        if (c.outside)
        {
            EXPECT_TRUE (after.sameAs (before)) << "a change outside the song changed the song";
            EXPECT_NE (outsideAfter, outsideBefore) << "the change changed nothing";
        }
        else
        {
            EXPECT_FALSE (after.sameAs (before)) << "the change changed nothing";
        }
        ASSERT_TRUE (s.executor.undo());
        EXPECT_TRUE (allButTheProbe (s).sameAs (before)) << "the undo did not give the song back as it was";
        if (c.outside)
            EXPECT_EQ (c.outside (s), outsideBefore) << "the undo did not give back what the change set";
        EXPECT_FALSE (s.undoManager.canUndo());
        ASSERT_TRUE (s.executor.redo());
        EXPECT_TRUE (allButTheProbe (s).sameAs (after)) << "the redo did not give the song back as the change left it";
        if (c.outside)
            EXPECT_EQ (c.outside (s), outsideAfter) << "the redo did not set again what the change set";
        kavrodaw::test::pumpPostedMessages();
    }
    FeatureFlags::instance().clearAllOverrides();
}

// The agents' generation tool writes its pattern onto the named track, judged by that track's
// clips (and the track list, for a track it makes): beside the playing probe it is one step, and
// its undo and redo take away and bring back exactly its clip.
TEST (EditJudgement, AGeneratedPatternIsOneStepJudgedByTheTrackItWritesTo)
{
    kavrodaw::test::Lv2StateProbe probe;
    ASSERT_TRUE (probe.isOpen()) << "the test's LV2 probe was not built: " << KAVRO_TEST_LV2_PROBE_LIBRARY;
    ProbeSong s;
    ASSERT_TRUE (s.description.has_value()) << "the LV2 format does not find the test's probe";
    auto& keys = s.f.addTrack (model::TrackType::midi, "M");
    s.f.rebuild();
    ASSERT_TRUE (s.probePlays());
    s.undoManager.clearUndoHistory();
    s.f.project.markClean();
    // What the song holds but the plug-ins' states: the instrument the pattern loads holds the
    // state of an instance the engine makes for it, another one after a redo.
    const auto song = [&]
    {
        auto parts = model::EditTargets::parts().trackList().projectSettings();
        for (const auto& t : s.f.project.getTracks())
            parts.trackSettings (t->getId()).trackClips (t->getId());
        return s.f.project.snapshotContent (parts);
    };
    const auto before = song();
    {
        PlayingDevice device (s.f);
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return device.blocks.load() > 10; }));
        ASSERT_TRUE (s.tool ("generate_midi_pattern", R"({"track_names":["M"],"bars":2,"seed":7,"pattern_role":"lead"})"));
    }
    EXPECT_EQ (s.undoManager.getUndoDescriptions().size(), 1) << s.undoManager.getUndoDescriptions().joinIntoString (", ");
    ASSERT_EQ (keys.getNumClips(), 1);
    const auto after = song();
    EXPECT_NE (keys.getInstrumentPlugin(), nullptr) << "the pattern's track got nothing to play it";
    ASSERT_TRUE (s.executor.undo());
    EXPECT_EQ (keys.getNumClips(), 0);
    EXPECT_TRUE (song().sameAs (before));
    ASSERT_TRUE (s.executor.redo());
    EXPECT_TRUE (song().sameAs (after));
    EXPECT_NE (keys.getInstrumentPlugin(), nullptr);
}
} // namespace kavrodaw::ui::test
