#include "model/Project.h"
#include "ai/ToolHarness.h"
#include "support/MessagePump.h"

namespace kavrodaw::test
{
TEST (TransportTools, TempoSignatureAndLoopUndoAndRedoOnBothPaths)
{
    ToolHarness h;
    expectUndoRedoRoundTrip (h, { { "set_tempo", R"({"bpm":87})" } });
    EXPECT_DOUBLE_EQ (h.project->getTempo(), 87.0);
    EXPECT_TRUE (h.executor.undo());
    expectUndoRedoRoundTrip (h, { { "set_time_signature", R"({"numerator":7,"denominator":8})" } });
    EXPECT_TRUE (h.executor.undo());
    expectUndoRedoRoundTrip (h, { { "transport_toggle_loop", R"({"looping":false})" } });
    EXPECT_FALSE (h.project->getTransportState().isLooping());
    EXPECT_TRUE (h.executor.undo());

    // Several calls recorded as one transaction.
    EXPECT_TRUE (h.performThenRecord ({ { "set_tempo", R"({"bpm":140})" }, { "transport_toggle_loop", R"({"looping":false})" } }));
    EXPECT_EQ (h.executor.getUndoDescription(), "AI: multiple tools");
    EXPECT_DOUBLE_EQ (h.project->getTempo(), 140.0);
    EXPECT_TRUE (h.executor.undo());
    EXPECT_DOUBLE_EQ (h.project->getTempo(), 120.0);
    EXPECT_TRUE (h.project->getTransportState().isLooping());
}

// A tempo, a meter or a loop switch is told as a change of the timeline alone: the views redraw
// only the bars, audio and loop they draw of it, and the engine keeps its processors.
TEST (TransportTools, TempoSignatureAndLoopCallsAndTheirUndoAreToldAsTimelineChanges)
{
    ToolHarness h;
    struct Counter final : juce::ChangeListener
    {
        int messages = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }
    } counter;
    h.project->addChangeListener (&counter);
    const auto& loop = h.project->getTransportState();
    const struct
    {
        const char* what;
        std::function<bool()> step;
        std::function<bool()> holds;
    } steps[] = {
        { "set_tempo", [&] { return h.execute ("set_tempo", R"({"bpm":96})"); }, [&] { return h.project->getTempo() == 96.0; } },
        { "its undo", [&] { return h.executor.undo(); }, [&] { return h.project->getTempo() == 120.0; } },
        { "its redo", [&] { return h.executor.redo(); }, [&] { return h.project->getTempo() == 96.0; } },
        { "set_time_signature", [&] { return h.execute ("set_time_signature", R"({"numerator":3,"denominator":4})"); },
          [&] { return h.project->getTempoMap().getTimeSignature() == std::pair (3, 4); } },
        { "its undo", [&] { return h.executor.undo(); }, [&] { return h.project->getTempoMap().getTimeSignature() == std::pair (4, 4); } },
        { "transport_toggle_loop", [&] { return h.execute ("transport_toggle_loop", R"({"looping":false})"); }, [&] { return ! loop.isLooping(); } },
        { "its undo", [&] { return h.executor.undo(); }, [&] { return loop.isLooping(); } },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        pumpPostedMessages();
        counter.messages = 0;
        const auto content = h.project->getContentChangeCount();
        const auto timeline = h.project->getTimelineChangeCount();
        ASSERT_TRUE (s.step());
        EXPECT_TRUE (s.holds());
        EXPECT_EQ (h.project->getContentChangeCount(), content);
        EXPECT_GT (h.project->getTimelineChangeCount(), timeline);
        EXPECT_TRUE (pumpUntil ([&] { return counter.messages > 0; })) << "the listeners are not told";
    }
    h.project->removeChangeListener (&counter);
}

TEST (TransportTools, TempoAndSignatureArgumentsAreReadAsMeantOrRefused)
{
    struct Case { const char* args; double bpm; };
    for (const auto& c : { Case { R"({"bpm":999})", 999.0 }, Case { R"({"bpm":"96"})", 96.0 }, Case { R"({"bpm":20})", 20.0 } })
    {
        ToolHarness h;
        ASSERT_TRUE (h.execute ("set_tempo", c.args)) << c.args;
        EXPECT_DOUBLE_EQ (h.project->getTempo(), c.bpm) << c.args;
        EXPECT_EQ (h.executor.getUndoDescription(), "Set tempo");
    }

    struct Signature { const char* args; int n, d; };
    for (const auto& s : { Signature { R"({"numerator":5.0,"denominator":"4"})", 5, 4 },
                           Signature { R"({"numerator":32,"denominator":32})", 32, 32 },
                           Signature { R"({"numerator":7,"denominator":8})", 7, 8 } })
    {
        ToolHarness h;
        ASSERT_TRUE (h.execute ("set_time_signature", s.args)) << s.args;
        EXPECT_EQ (h.project->getTempoMap().getTimeSignature(), std::make_pair (s.n, s.d)) << s.args;
    }

    ToolHarness h;
    // A signature the project cannot hold is refused, never moved to a nearby one.
    for (const auto* refused : { R"({"numerator":7,"denominator":0})", R"({"numerator":-3,"denominator":4})", R"({"numerator":1e400,"denominator":4})", "[7,8]",
                                 R"({"numerator":7,"denominator":3})", R"({"numerator":5.9,"denominator":4})", R"({"numerator":4294967297,"denominator":8})" })
        EXPECT_EQ (h.create ("set_time_signature", refused), nullptr) << refused;
    // A tempo outside the one range every road keeps is refused, not clamped.
    for (const auto* refused : { "{}", R"({"bpm":1e300})", R"({"bpm":-5})", R"({"bpm":19.9})", R"({"bpm":1000})" })
        EXPECT_EQ (h.create ("set_tempo", refused), nullptr) << refused;
}

TEST (TransportTools, LoopingAlreadyOnRecordsNoStepAndTurningItOffANamedOne)
{
    ToolHarness h;
    ASSERT_TRUE (h.project->getTransportState().isLooping());
    h.project->markClean();
    EXPECT_TRUE (h.execute ("transport_toggle_loop", R"({"looping":true})"));
    EXPECT_EQ (h.executor.getLastOutcome(), model::ActionExecutor::Outcome::changedNothing);
    EXPECT_FALSE (h.undoManager.canUndo());
    EXPECT_FALSE (h.project->isDirty());
    EXPECT_TRUE (h.project->getTransportState().isLooping());

    EXPECT_TRUE (h.execute ("transport_toggle_loop", R"({"looping":false})"));
    EXPECT_EQ (h.executor.getUndoDescription(), "Transport loop");
    EXPECT_FALSE (h.project->getTransportState().isLooping());
    EXPECT_TRUE (h.project->isDirty());
}

TEST (TransportTools, TheTransportStateShowsTheLoopWithTheDigitsItHas)
{
    struct Case { double start, end; const char* shown; };
    for (const auto& c : { Case { 4.0, 8.0, "loop: on (beats 4.0 - 8.0)" }, Case { 1.5, 3.25, "loop: on (beats 1.5 - 3.25)" },
                           Case { 4.0, 4.015625, "loop: on (beats 4.0 - 4.015625)" }, Case { 4.0, 4.001, "loop: on (beats 4.0 - 4.001)" } })
    {
        ToolHarness h;
        auto& state = h.project->getTransportState();
        state.setLooping (true);
        state.setLoopStartBeat (c.start);
        state.setLoopEndBeat (c.end);
        ASSERT_TRUE (h.execute ("get_transport_state", "{}"));
        EXPECT_TRUE (h.lastResultText.contains (c.shown)) << h.lastResultText;
    }
}

TEST (ProjectTools, NewProjectEmptiesTheTracksAndUndoBringsTheSameTracksBack)
{
    ToolHarness h;
    const auto buses = h.project->getNumBuses();
    const auto markers = h.project->getMarkerTrack()->getMarkers().size();

    // Over unsaved changes it is refused, and the song stays as it is.
    h.project->markDirty();
    const auto dirty = h.tree();
    EXPECT_EQ (h.create ("project_new", "{}"), nullptr);
    EXPECT_TRUE (h.lastRefusal.contains ("has unsaved changes: save it first (project_save)")) << h.lastRefusal;
    EXPECT_EQ (h.tree(), dirty);

    // A saved song is left for the new project.
    const auto saved = [&h] { h.project->markClean(); };
    saved();
    EXPECT_TRUE (h.execute ("project_new", "{}"));
    EXPECT_TRUE (h.lastResultText.startsWith ("Removed every track; the buses, the master bus with its inserts, the tempo, the key and "
                                              "the markers are kept.")) << h.lastResultText;
    EXPECT_EQ (h.project->getNumTracks(), 0);
    EXPECT_EQ (h.project->getNumBuses(), buses);
    EXPECT_EQ (h.project->getMarkerTrack()->getMarkers().size(), markers);
    EXPECT_DOUBLE_EQ (h.project->getTempo(), 120.0);
    EXPECT_EQ (h.executor.getUndoDescription(), "New project");
    EXPECT_TRUE (h.executor.undo());

    // Ids, order, content and the folder link are back.
    expectUndoRedoRoundTrip (h, { { "project_new", "{}" } }, false, saved);
    EXPECT_EQ (h.project->getNumTracks(), 0);
    EXPECT_TRUE (h.executor.undo());
    EXPECT_EQ (h.track ("Pad").getParentTrackId(), h.info.folderTrack);
    EXPECT_EQ (h.project->getTrackByIndex (0)->getId(), h.info.drumsTrack);

    EXPECT_EQ (h.create ("project_new", "[]"), nullptr);
}
} // namespace kavrodaw::test
