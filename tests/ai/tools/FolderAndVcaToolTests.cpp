#include "ai/ToolHarness.h"
#include "model/Project.h"
#include "support/MessagePump.h"

namespace kavrodaw::test
{
namespace
{
struct ChangeCounter final : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    int changes = 0;
};
} // namespace

TEST (FolderTools, EveryToolUndoesAndRedoesOnBothPaths)
{
    ToolHarness h;
    expectUndoRedoRoundTrip (h, { { "create_folder_track", R"({"name":"Rhythm"})" } });
    EXPECT_TRUE (h.executor.undo());
    expectUndoRedoRoundTrip (h, { { "move_track_to_folder", R"({"track_name":"Keys","folder_name":"synths"})" } });
    EXPECT_EQ (h.track ("Keys").getParentTrackId(), h.info.folderTrack);
    EXPECT_TRUE (h.executor.undo());
    expectUndoRedoRoundTrip (h, { { "move_track_to_folder", R"({"track_name":"Pad"})" } });
    EXPECT_TRUE (h.executor.undo());
    expectUndoRedoRoundTrip (h, { { "delete_folder", R"({"folder_name":"Synths","mode":"promote"})" } });
    EXPECT_TRUE (h.executor.undo());
    expectUndoRedoRoundTrip (h, { { "set_folder_collapsed", R"({"folder_name":"Synths","collapsed":true})" } });
    EXPECT_TRUE (h.executor.undo());
    expectUndoRedoRoundTrip (h, { { "set_folder_summing", R"({"folder_name":"Synths","summing":" SUM "})" } });
    EXPECT_EQ (h.track ("Synths").getFolderSummingMode(), model::FolderSummingMode::sum);
}

TEST (FolderTools, NamesModesAndRefusals)
{
    ToolHarness h;
    ASSERT_TRUE (h.execute ("create_folder_track", R"({"name":"Folder 2"})"));
    ASSERT_TRUE (h.execute ("create_folder_track", R"({"name":"   "})"));
    EXPECT_NE (h.project->getTrackByName ("Folder 3"), nullptr); // two folders before it, whatever their names

    ASSERT_TRUE (h.execute ("move_track_to_folder", R"({"track_name":"Keys","folder_name":"Synths"})"));
    ASSERT_TRUE (h.execute ("delete_folder", R"({"folder_name":"synths","mode":" CASCADE "})"));
    EXPECT_EQ (h.project->getTrackByName ("Keys"), nullptr);
    EXPECT_EQ (h.project->getTrackByName ("Pad"), nullptr);
    EXPECT_TRUE (h.executor.undo());
    EXPECT_NE (h.project->getTrackByName ("Pad"), nullptr);

    EXPECT_EQ (h.create ("delete_folder", R"({"folder_name":"Synths","mode":"delete"})"), nullptr);
    ASSERT_TRUE (h.execute ("delete_folder", R"({"folder_name":"Synths","mode":"promote"})"));
    EXPECT_NE (h.project->getTrackByName ("Pad"), nullptr);
    EXPECT_EQ (h.project->getTrackByName ("Synths"), nullptr);
    EXPECT_TRUE (h.executor.undo());

    EXPECT_EQ (h.create ("set_folder_collapsed", R"({"folder_name":"Synths"})"), nullptr);
    ASSERT_TRUE (h.execute ("set_folder_collapsed", R"({"folder_name":"Synths","collapsed":false})"));
    EXPECT_FALSE (h.track ("Synths").isFolderCollapsed());
    EXPECT_EQ (h.create ("set_folder_summing", R"({"folder_name":"Synths","summing":"mix"})"), nullptr);
    ASSERT_TRUE (h.execute ("set_folder_summing", R"({"folder_name":"Synths","summing":"none"})"));
    EXPECT_EQ (h.track ("Synths").getFolderSummingMode(), model::FolderSummingMode::none);

    // A first match that is not a folder refuses, as does a track in no folder taken out of one.
    EXPECT_EQ (h.create ("set_folder_collapsed", R"({"folder_name":"Keys","collapsed":true})"), nullptr);
    EXPECT_EQ (h.create ("delete_folder", R"({"folder_name":"","mode":"promote"})"), nullptr);
    EXPECT_EQ (h.create ("move_track_to_folder", R"({"track_name":"Keys","folder_name":"Bass"})"), nullptr);
    EXPECT_FALSE (h.execute ("move_track_to_folder", R"({"track_name":"Drums"})"));
}

TEST (VCATools, EveryToolUndoesAndRedoesToTheSameGroup)
{
    ToolHarness h;
    expectUndoRedoRoundTrip (h, { { "create_vca_group", R"({"name":"Rhythm","track_names":["Drums","Bass"]})" } });
    const auto groupId = h.project->getVCAGroupByName ("Rhythm")->getId();
    EXPECT_EQ (h.track ("Drums").getVCAGroupIds(), std::vector<juce::Uuid> { groupId });

    h.project->getVCAGroup (groupId)->setColor (juce::Colours::hotpink);
    expectUndoRedoRoundTrip (h, { { "add_tracks_to_vca", R"({"group_name":"RHYTHM","track_names":["Keys","Drums"]})" } });
    EXPECT_TRUE (h.executor.undo());
    // Drums was linked before: the undo keeps it.
    EXPECT_EQ (h.track ("Drums").getVCAGroupIds(), std::vector<juce::Uuid> { groupId });
    EXPECT_TRUE (h.track ("Keys").getVCAGroupIds().empty());

    expectUndoRedoRoundTrip (h, { { "remove_tracks_from_vca", R"({"group_name":"Rhythm","track_names":["Bass"]})" } });
    EXPECT_TRUE (h.executor.undo());
    expectUndoRedoRoundTrip (h, { { "set_vca_fader", R"({"group_name":"Rhythm","value_db":-3})" } });
    EXPECT_TRUE (h.executor.undo());

    expectUndoRedoRoundTrip (h, { { "delete_vca_group", R"({"group_name":"Rhythm"})" } });
    EXPECT_TRUE (h.executor.undo());
    ASSERT_NE (h.project->getVCAGroup (groupId), nullptr); // the same group, colour and all
    EXPECT_EQ (h.project->getVCAGroup (groupId)->getColor(), juce::Colours::hotpink);
}

TEST (VCATools, NamesLevelsAndChangeMessages)
{
    ToolHarness h;
    // A track name that is no track's makes no group; an empty list makes an empty one.
    EXPECT_EQ (h.create ("create_vca_group", R"({"name":"","track_names":["Nobody"]})"), nullptr);
    EXPECT_TRUE (h.lastRefusal.startsWith ("No track named \"Nobody\"")) << h.lastRefusal;
    ASSERT_TRUE (h.execute ("create_vca_group", R"({"name":"","track_names":[]})"));
    ASSERT_NE (h.project->getVCAGroupByName ("VCA"), nullptr);
    EXPECT_TRUE (h.project->getVCAGroupByName ("VCA")->getLinkedTrackIds().empty());
    EXPECT_EQ (h.executor.getUndoDescription(), "Create VCA Group: VCA");

    // A group is found as a track or bus is: outer spaces and case are no part of its name.
    EXPECT_NE (h.create ("set_vca_fader", R"({"group_name":" vca ","value_db":1})"), nullptr);
    EXPECT_EQ (h.create ("set_vca_fader", R"({"group_name":"VCA 2","value_db":1})"), nullptr);
    EXPECT_EQ (h.create ("add_tracks_to_vca", R"({"group_name":"VCA","track_names":["Nobody"]})"), nullptr);
    EXPECT_EQ (h.create ("set_vca_fader", R"({"group_name":"VCA","value_db":1e400})"), nullptr);

    struct Case { const char* args; float db; };
    for (const auto* refused : { R"({"group_name":"vca","value_db":20})", R"({"group_name":"VCA","value_db":-100})",
                                 R"({"group_name":"VCA","value_db":1e300})" })
        EXPECT_EQ (h.create ("set_vca_fader", refused), nullptr) << refused;
    for (const auto& c : { Case { R"({"group_name":"vca","value_db":12})", 12.0f },
                           Case { R"({"group_name":"VCA","value_db":-60})", -60.0f } })
    {
        ASSERT_TRUE (h.execute ("set_vca_fader", c.args));
        EXPECT_FLOAT_EQ (h.project->getVCAGroupByName ("VCA")->getFaderDb(), c.db) << c.args;
    }

    // Linking and the fader reach the engine through the change message.
    kavrodaw::test::pumpPostedMessages();
    ChangeCounter counter;
    h.project->addChangeListener (&counter);
    h.project->markClean();
    ASSERT_TRUE (h.execute ("add_tracks_to_vca", R"({"group_name":"VCA","track_names":["Keys"]})"));
    EXPECT_TRUE (h.project->isDirty());
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return counter.changes > 0; }));
    h.project->removeChangeListener (&counter);
}
} // namespace kavrodaw::test
