#include "ai/ToolHarness.h"
#include "model/MarkerTrack.h"
#include "model/Project.h"
#include "support/MessagePump.h"

namespace kavrodaw::test
{
namespace
{
model::Clip& addClip (model::Track& track, const juce::String& name, double start, double end)
{
    return *track.addClip (std::make_unique<model::Clip> (name, model::ClipType::midi, model::TimeRange { start, 0, end, 0 }));
}

juce::String idOf (const model::Marker& marker) { return marker.getId().toDashedString(); }
} // namespace

// Neither the track list nor the arrangement draws the song's key: a key set, its undo and its
// redo are told to every listener without moving the content count they redraw on.
TEST (ArrangementTools, AKeySetAndItsUndoAreToldWithoutMovingTheContentCount)
{
    ToolHarness h;
    struct Counter final : juce::ChangeListener
    {
        int messages = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }
    } counter;
    h.project->addChangeListener (&counter);
    const struct
    {
        const char* what;
        std::function<bool()> step;
        const char* root;
    } steps[] = {
        { "set", [&] { return h.execute ("set_project_key", R"({"key_root":"F#","key_scale":"minor"})"); }, "F#" },
        { "undo", [&] { return h.executor.undo(); }, "" },
        { "redo", [&] { return h.executor.redo(); }, "F#" },
    };
    const auto rootBefore = h.project->getKeyRoot();
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        pumpPostedMessages();
        counter.messages = 0;
        const auto content = h.project->getContentChangeCount();
        ASSERT_TRUE (s.step());
        EXPECT_EQ (h.project->getKeyRoot(), juce::String (s.root).isEmpty() ? rootBefore : juce::String (s.root));
        EXPECT_EQ (h.project->getContentChangeCount(), content);
        EXPECT_TRUE (pumpUntil ([&] { return counter.messages > 0; })) << "the key's listeners are not told";
    }
    h.project->removeChangeListener (&counter);
}

TEST (ArrangementTools, EveryToolUndoesAndRedoesOnBothPaths)
{
    ToolHarness h;
    const auto keysIndex = juce::String (h.track ("Keys").getIndex());
    const auto* verse = h.project->getMarkerTrack()->getMarker (1);
    ASSERT_NE (verse, nullptr);

    expectUndoRedoRoundTrip (h, { { "set_project_key", R"({"key_root":"f#","key_scale":" Minor "})" } });
    EXPECT_EQ (h.project->getKeyRoot(), "F#");
    EXPECT_EQ (h.project->getKeyScale(), "minor");
    EXPECT_TRUE (h.executor.undo());

    expectUndoRedoRoundTrip (h, { { "move_clip", R"({"track_index":)" + keysIndex + R"(,"start_beat":4,"new_start_beat":24,"target_track_index":1})" } });
    EXPECT_TRUE (h.executor.undo());
    expectUndoRedoRoundTrip (h, { { "resize_clip", R"({"track_index":)" + keysIndex + R"(,"start_beat":4,"new_start_beat":2,"new_length_beats":0.001})" } });
    EXPECT_NEAR (h.track ("Keys").getClip (0)->getRange().getLengthBeats(), 0.001, 1.0e-9);
    EXPECT_TRUE (h.executor.undo());
    // The document model's delete puts the clip back at the end of its track's list.
    expectUndoRedoRoundTrip (h, { { "delete_clip", R"({"track_index":0,"start_beat":8})" } }, true);
    EXPECT_TRUE (h.executor.undo());
    expectUndoRedoRoundTrip (h, { { "duplicate_clip", R"({"track_index":)" + keysIndex + R"(,"start_beat":4,"place_start_beat":40})" } });
    EXPECT_TRUE (h.executor.undo());
    expectUndoRedoRoundTrip (h, { { "add_marker", R"({"name":" Chorus ","position_beats":32})" } });
    EXPECT_TRUE (h.executor.undo());
    expectUndoRedoRoundTrip (h, { { "move_marker", R"({"marker_id":")" + idOf (*verse) + R"(","new_position_beats":24})" } });
    EXPECT_TRUE (h.executor.undo());
    expectUndoRedoRoundTrip (h, { { "rename_marker", R"({"marker_id":")" + verse->getId().toString() + R"(","new_name":" Bridge "})" } });
    EXPECT_EQ (verse->getName(), "Bridge");
}

// A clip is found by its id, or by a start beat that only it starts within the tolerance of:
// several that do are refused, however near one of them is.
TEST (ArrangementTools, ClipsAreFoundByIdOrTheOneStartWithinTheTolerance)
{
    ToolHarness h;
    h.project->clearTracks();
    auto& track = *h.project->addTrack ("T", model::TrackType::midi);
    auto& late = addClip (track, "late", 8.03, 12.0);
    auto& early = addClip (track, "early", 7.98, 12.0);
    auto& twin = addClip (track, "twin", 7.98, 10.0);
    juce::ignoreUnused (twin);

    auto moved = [&] (const juce::String& args) -> juce::String
    {
        const auto before = h.tree();
        if (! h.execute ("move_clip", args))
            return "none";
        for (const auto& clip : track.getClips())
            if (clip->getRange().startBeat == 100.0)
            {
                const auto name = clip->getName();
                h.executor.undo();
                EXPECT_TRUE (h.tree() == before);
                return name;
            }
        return "?";
    };

    EXPECT_EQ (moved (R"({"track_index":0,"start_beat":8,"new_start_beat":100})"), "none"); // all three within 0.05
    EXPECT_EQ (moved (R"({"track_index":0,"start_beat":8.02,"match_tolerance_beats":0.02,"new_start_beat":100})"), "late");
    EXPECT_EQ (moved (R"({"track_index":0,"start_beat":8,"match_tolerance_beats":0,"new_start_beat":100})"), "none");
    EXPECT_EQ (moved (R"({"track_index":0,"start_beat":8.03,"match_tolerance_beats":0,"new_start_beat":100})"), "late");
    EXPECT_EQ (moved (R"({"track_index":0,"clip_id":")" + late.getId().toString() + R"(","start_beat":7.98,"new_start_beat":100})"), "late");
    EXPECT_EQ (moved (R"({"track_index":0,"clip_id":"0000","start_beat":7.98,"new_start_beat":100})"), "none");
    EXPECT_EQ (moved (R"({"track_index":0,"clip_id":")" + juce::Uuid().toString() + R"(","start_beat":7.98,"new_start_beat":100})"), "none");
    EXPECT_EQ (moved (R"({"track_index":1,"start_beat":8,"new_start_beat":100})"), "none");
    EXPECT_EQ (moved (R"({"track_index":0,"start_beat":8,"new_start_beat":100,"target_track_index":1})"), "none");
    EXPECT_EQ (moved (R"({"track_index":0,"start_beat":8,"new_start_beat":-1})"), "none");
    EXPECT_EQ (moved (R"({"track_index":0,"start_beat":8,"new_start_beat":1e400})"), "none");
    EXPECT_EQ (moved (R"({"track_index":0,"start_beat":1e400,"new_start_beat":100})"), "none");
    juce::ignoreUnused (early);
}

TEST (ArrangementTools, ClipToolsRefuseASpanPastTheTimeline)
{
    ToolHarness h;
    h.project->clearTracks();
    auto& track = *h.project->addTrack ("T", model::TrackType::midi);
    addClip (track, "near the end", 999990.0, 999998.0);
    addClip (track, "early", 4.0, 12.0);

    // Each number alone is allowed; what they make is not.
    const struct
    {
        const char* label;
        const char* tool;
        const char* args;
    } refused[] = {
        { "both huge", "resize_clip", R"({"track_index":0,"start_beat":4,"new_start_beat":1e308,"new_length_beats":1e308})" },
        { "end past the timeline", "resize_clip", R"({"track_index":0,"start_beat":4,"new_start_beat":999999,"new_length_beats":8})" },
        { "move past the timeline", "move_clip", R"({"track_index":0,"start_beat":4,"new_start_beat":999995})" },
        { "copy past the timeline", "duplicate_clip", R"({"track_index":0,"start_beat":999990})" },
        { "copy placed too late", "duplicate_clip", R"({"track_index":0,"start_beat":4,"place_start_beat":999995})" },
    };

    const auto before = h.tree();
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.label);
        EXPECT_FALSE (h.execute (c.tool, c.args));
        EXPECT_TRUE (h.tree() == before);
    }

    ASSERT_TRUE (h.execute ("resize_clip", R"({"track_index":0,"start_beat":4,"new_start_beat":999992,"new_length_beats":8})"));
    EXPECT_DOUBLE_EQ (track.getClip (1)->getRange().endBeat, 1.0e6);
}

TEST (ArrangementTools, DuplicateMarkersQuantizeAndKey)
{
    ToolHarness h;
    h.project->clearTracks();
    auto& track = *h.project->addTrack ("T", model::TrackType::midi);
    auto& verse = addClip (track, "Verse", 4.0, 12.0);

    ASSERT_TRUE (h.execute ("duplicate_clip", R"({"track_index":0,"clip_id":")" + verse.getId().toString() + "\"}"));
    ASSERT_EQ (track.getNumClips(), 2);
    const auto& copy = *track.getClip (1);
    EXPECT_EQ (copy.getName(), "Verse Copy");
    EXPECT_DOUBLE_EQ (copy.getRange().startBeat, 12.0);
    EXPECT_DOUBLE_EQ (copy.getRange().endBeat, 20.0);
    EXPECT_NE (copy.getId(), verse.getId());
    EXPECT_EQ (h.executor.getUndoDescription(), "Add clip"); // a document-model action names its step as a hand edit does
    EXPECT_TRUE (h.executor.undo());
    EXPECT_EQ (track.getNumClips(), 1);
    EXPECT_EQ (track.getClip (0)->getId(), verse.getId());

    // Clips right after it: the copy goes to the first gap that holds it whole, and says so; a
    // place asked for over a clip is kept, and the answer names the clip it sounds over.
    addClip (track, "Chorus", 12.0, 16.0);
    addClip (track, "Fill", 16.0, 18.0);
    addClip (track, "Outro", 22.0, 30.0);
    ASSERT_TRUE (h.execute ("duplicate_clip", R"({"track_index":0,"clip_id":")" + verse.getId().toString() + "\"}"));
    ASSERT_EQ (track.getNumClips(), 5);
    EXPECT_DOUBLE_EQ (track.getClip (4)->getRange().startBeat, 30.0);
    EXPECT_EQ (h.lastResultText, "Made \"Verse Copy\", a copy of \"Verse\", at beat 30.00, the first free place after it (\"Chorus\" lies at "
                                 "its end, beat 12.00) on the track \"T\".");
    EXPECT_TRUE (h.executor.undo());
    ASSERT_TRUE (h.execute ("duplicate_clip", R"({"track_index":0,"clip_id":")" + verse.getId().toString() + R"(","place_start_beat":14})"));
    EXPECT_DOUBLE_EQ (track.getClip (4)->getRange().startBeat, 14.0);
    EXPECT_EQ (h.lastResultText, "Made \"Verse Copy\", a copy of \"Verse\", at beat 14.00 on the track \"T\". It overlaps \"Chorus\" and "
                                 "\"Fill\", and all sound where they overlap.");
    EXPECT_TRUE (h.executor.undo());
    for (const auto* name : { "Chorus", "Fill", "Outro" })
        for (const auto& clip : track.getClips())
            if (clip->getName() == name)
            {
                track.removeClip (clip->getId());
                break;
            }

    h.project->getTempoMap().setTimeSignature (3, 4);
    auto markerAt = [&] (double beat) -> const model::Marker*
    {
        for (const auto& m : h.project->getMarkerTrack()->getMarkers())
            if (m->getPositionInBeats() == beat)
                return m.get();
        return nullptr;
    };

    ASSERT_TRUE (h.execute ("add_marker", R"({"name":"Outro","position_beats":64})"));
    ASSERT_NE (markerAt (64.0), nullptr);
    EXPECT_DOUBLE_EQ (markerAt (64.0)->getLengthInBeats(), 24.0);
    EXPECT_EQ (markerAt (64.0)->getColour(), juce::Colour (0xff54a0ffu));

    EXPECT_EQ (h.create ("add_marker", R"({"name":"Hit","position_beats":70,"length_in_beats":-3})"), nullptr);
    ASSERT_TRUE (h.execute ("add_marker", R"({"name":"Hit","position_beats":70,"length_in_beats":0,"color":"FF8800"})"));
    EXPECT_DOUBLE_EQ (markerAt (70.0)->getLengthInBeats(), 0.0);
    EXPECT_EQ (markerAt (70.0)->getColour(), juce::Colour (0xffff8800u)); // six digits: opaque

    ASSERT_TRUE (h.execute ("add_marker", R"({"name":"Faint","position_beats":72,"color":"80112233"})"));
    EXPECT_EQ (markerAt (72.0)->getColour(), juce::Colour (0x80112233u));

    for (const auto* refused : { R"({"name":"  ","position_beats":1})", R"({"name":"X","position_beats":-1})",
                                 R"({"name":"X","position_beats":1e400})", R"({"name":"X","position_beats":1,"length_in_beats":1e400})" })
        EXPECT_EQ (h.create ("add_marker", refused), nullptr) << refused;
    EXPECT_EQ (h.create ("move_marker", R"({"marker_id":"0000","new_position_beats":3})"), nullptr);

    h.project->recordQuantizeEnabled = true;
    EXPECT_EQ (h.create ("set_record_quantize", R"({"grid_beats":16})"), nullptr);
    ASSERT_TRUE (h.execute ("set_record_quantize", R"({"grid_beats":8})"));
    EXPECT_DOUBLE_EQ (h.project->recordQuantizeGridBeats, 8.0);
    EXPECT_TRUE (h.project->recordQuantizeEnabled);
    EXPECT_EQ (h.create ("set_record_quantize", "{}"), nullptr);
}
// add_marker {"position_beats":1e9} was clamped without a word to beat 1,000,000 and moved
// the project's end there, so an export of the whole project ran for days of audio. Every
// tool that places a marker refuses a position past the timeline and says its range.
TEST (ArrangementTools, MarkerPositionsPastTheTimelineAreRefusedWithTheRange)
{
    ToolHarness h;
    const auto* verse = h.project->getMarkerTrack()->getMarker (1);
    ASSERT_NE (verse, nullptr);
    const auto verseAt = verse->getPositionInBeats();
    const auto markers = h.project->getMarkerTrack()->getMarkers().size();
    const auto lengthBefore = h.project->getProjectLengthInBeats();

    const struct
    {
        const char* tool;
        juce::String args;
        const char* says;
    } refused[] = {
        { "add_marker", R"({"name":"Far","position_beats":1e9})", "position_beats must be from 0 to 1000000 beats" },
        { "add_marker", R"({"name":"Far","position_beats":1000000.5})", "position_beats must be from 0 to 1000000 beats" },
        { "add_marker", R"({"name":"Long","position_beats":999990,"length_in_beats":20})", "past the timeline's end at beat 1000000" },
        { "move_marker", R"({"marker_id":")" + idOf (*verse) + R"(","new_position_beats":1e9})", "new_position_beats must be from 0 to 1000000 beats" },
        { "move_marker", R"({"marker_id":")" + idOf (*verse) + R"(","new_position_beats":1000000})", "past the timeline's end at beat 1000000" },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.args);
        EXPECT_EQ (h.create (c.tool, c.args), nullptr);
        EXPECT_TRUE (h.lastRefusal.contains (c.says)) << h.lastRefusal;
    }
    EXPECT_EQ (h.project->getMarkerTrack()->getMarkers().size(), markers);
    EXPECT_DOUBLE_EQ (verse->getPositionInBeats(), verseAt);
    EXPECT_DOUBLE_EQ (h.project->getProjectLengthInBeats(), lengthBefore);

    // The last beat itself is on the timeline; a default length there ends with it.
    ASSERT_TRUE (h.execute ("add_marker", R"({"name":"Edge","position_beats":999999})"));
    ASSERT_TRUE (h.execute ("move_marker", R"({"marker_id":")" + idOf (*verse) + R"(","new_position_beats":)"
                                               + juce::String (1000000.0 - verse->getLengthInBeats()) + "}"));
    for (const auto& m : h.project->getMarkerTrack()->getMarkers())
        EXPECT_LE (m->getPositionInBeats() + m->getLengthInBeats(), 1000000.0) << m->getName();
}
} // namespace kavrodaw::test
