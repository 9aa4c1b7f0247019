#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "model/VCAActions.h"

#include <gtest/gtest.h>

using namespace kavrodaw::model;

namespace
{
struct VCAActionTest : public ::testing::Test
{
    VCAActionTest()
    {
        for (auto* name : { "Kick", "Snare", "Hats" })
            ids.push_back (project.addTrack (name, TrackType::audio)->getId());
    }

    bool perform (std::unique_ptr<juce::UndoableAction> a) { return executor.perform (std::move (a)); }
    Track& track (int i) { return *project.getTrack (ids[(size_t) i]); }

    Project project;
    juce::UndoManager undoManager;
    ActionExecutor executor { undoManager };
    std::vector<juce::Uuid> ids;
};

TEST_F (VCAActionTest, CreateUndoRedoKeepsTheGroupIdAndLinksBothSides)
{
    auto action = std::make_unique<CreateVCAGroupUndoAction> (project, "VCA", std::vector<juce::Uuid> { ids[0], ids[1] });
    auto* raw = action.get();
    ASSERT_TRUE (perform (std::move (action)));
    const auto id = raw->getCreatedGroupId();
    EXPECT_EQ (undoManager.getUndoDescription(), "Create VCA Group: VCA");

    auto* g = project.getVCAGroup (id);
    ASSERT_NE (g, nullptr);
    g->setFaderDb (-4.0f); // changed after creation: redo must bring it back as it was

    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (project.getNumVCAGroups(), 0);
    EXPECT_FALSE (track (0).isInVCAGroup (id));

    ASSERT_TRUE (executor.redo());
    g = project.getVCAGroup (id);
    ASSERT_NE (g, nullptr) << "the redo re-creates the group under its first id";
    EXPECT_EQ (g->getLinkedTrackIds(), (std::vector<juce::Uuid> { ids[0], ids[1] }));
    EXPECT_TRUE (track (0).isInVCAGroup (id));
    EXPECT_TRUE (track (1).isInVCAGroup (id));
    EXPECT_FALSE (track (2).isInVCAGroup (id));
    EXPECT_FLOAT_EQ (g->getFaderDb(), -4.0f);
}

TEST_F (VCAActionTest, LinkAndUnlinkUndoOnlyWhatTheyChanged)
{
    auto* g = project.addVCAGroup ("VCA");
    const auto gid = g->getId();
    g->addLinkedTrack (ids[0]);
    track (0).addVCAGroupId (gid);

    struct Case
    {
        const char* name;
        bool add;
        int trackIndex;
        bool linkedAfterPerform, linkedAfterUndo;
    };
    const Case cases[] {
        { "adding a linked track, undone, leaves it linked", true, 0, true, true },
        { "adding an unlinked track, undone, unlinks it", true, 1, true, false },
        { "removing an unlinked track, undone, leaves it unlinked", false, 2, false, false },
        { "removing a linked track, undone, links it again", false, 0, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const std::vector<juce::Uuid> list { ids[(size_t) c.trackIndex] };
        if (c.add)
            ASSERT_TRUE (perform (std::make_unique<AddTracksToVCAUndoAction> (project, gid, list)));
        else
            ASSERT_TRUE (perform (std::make_unique<RemoveTracksFromVCAUndoAction> (project, gid, list)));

        EXPECT_EQ (g->hasLinkedTrack (list[0]), c.linkedAfterPerform);
        EXPECT_EQ (track (c.trackIndex).isInVCAGroup (gid), c.linkedAfterPerform);
        ASSERT_TRUE (executor.undo());
        EXPECT_EQ (g->hasLinkedTrack (list[0]), c.linkedAfterUndo);
        EXPECT_EQ (track (c.trackIndex).isInVCAGroup (gid), c.linkedAfterUndo);
    }

    // A track id that no longer resolves is still linked on the group's side.
    const auto ghost = juce::Uuid();
    ASSERT_TRUE (perform (std::make_unique<AddTracksToVCAUndoAction> (project, gid, std::vector<juce::Uuid> { ghost })));
    EXPECT_TRUE (g->hasLinkedTrack (ghost));
}

TEST_F (VCAActionTest, DeleteUndoReturnsTheWholeGroupUnderItsId)
{
    project.addVCAGroup ("First");
    auto* g = project.addVCAGroup ("Drums");
    project.addVCAGroup ("Last");
    const auto gid = g->getId();
    g->setFaderDb (-6.0f);
    g->setColor (juce::Colours::hotpink);
    g->getOrCreateVolumeLane()->addPoint (1.0, 0.5f, AutomationCurveType::linear, 0.0f);
    for (const auto& id : ids)
    {
        g->addLinkedTrack (id);
        project.getTrack (id)->addVCAGroupId (gid);
    }

    ASSERT_TRUE (perform (std::make_unique<DeleteVCAGroupUndoAction> (project, gid)));
    EXPECT_EQ (project.getVCAGroup (gid), nullptr);
    EXPECT_FALSE (track (1).isInVCAGroup (gid));

    ASSERT_TRUE (executor.undo());
    g = project.getVCAGroup (gid);
    ASSERT_NE (g, nullptr);
    EXPECT_EQ (project.indexOfVCAGroup (gid), 1);
    EXPECT_EQ (g->getName(), "Drums");
    EXPECT_FLOAT_EQ (g->getFaderDb(), -6.0f);
    EXPECT_EQ (g->getColor(), juce::Colours::hotpink);
    ASSERT_NE (g->getVolumeLane(), nullptr);
    EXPECT_EQ (g->getVolumeLane()->getPointCount(), 1);
    EXPECT_EQ (g->getLinkedTrackIds(), ids);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (track (i).isInVCAGroup (gid));

    ASSERT_TRUE (executor.redo());
    EXPECT_EQ (project.getVCAGroup (gid), nullptr);
}

TEST_F (VCAActionTest, FaderActionSurvivesDeleteAndUndoOfItsGroup)
{
    auto* g = project.addVCAGroup ("VCA");
    const auto gid = g->getId();
    project.setDirty (false);

    ASSERT_TRUE (perform (std::make_unique<SetVCAFaderUndoAction> (project, gid, -6.0f, 0.0f)));
    EXPECT_TRUE (project.isDirty());
    EXPECT_FLOAT_EQ (project.getVCAGroup (gid)->getFaderDb(), -6.0f);
    ASSERT_TRUE (perform (std::make_unique<DeleteVCAGroupUndoAction> (project, gid)));

    ASSERT_TRUE (executor.undo()); // the deletion
    ASSERT_TRUE (executor.undo()); // the fader move finds its group again, by the same id
    EXPECT_FLOAT_EQ (project.getVCAGroup (gid)->getFaderDb(), 0.0f);
    ASSERT_TRUE (executor.redo());
    EXPECT_FLOAT_EQ (project.getVCAGroup (gid)->getFaderDb(), -6.0f);

    // An action on a group that is gone fails and changes nothing.
    SetVCAFaderUndoAction orphan (project, juce::Uuid(), 3.0f, 0.0f);
    EXPECT_FALSE (orphan.perform());
    DeleteVCAGroupUndoAction orphanDelete (project, juce::Uuid());
    EXPECT_FALSE (orphanDelete.perform());
    EXPECT_EQ (project.getNumVCAGroups(), 1);
}

TEST_F (VCAActionTest, InsertRefusesADuplicateId)
{
    auto* g = project.addVCAGroup ("VCA");
    auto copy = VCAGroup::fromValueTree (g->toValueTree());
    EXPECT_EQ (project.insertVCAGroup (std::move (copy), 0), nullptr);
    EXPECT_EQ (project.getNumVCAGroups(), 1);
}
} // namespace

TEST_F (VCAActionTest, AGroupTakesANameNoOtherGroupHas)
{
    ASSERT_TRUE (perform (std::make_unique<CreateVCAGroupUndoAction> (project, "Drums", std::vector<juce::Uuid> { ids[0] })));
    ASSERT_TRUE (perform (std::make_unique<CreateVCAGroupUndoAction> (project, "DRUMS\t", std::vector<juce::Uuid> { ids[1] })));
    ASSERT_TRUE (perform (std::make_unique<CreateVCAGroupUndoAction> (project, "\a", std::vector<juce::Uuid> {})));
    juce::StringArray names;
    for (const auto& g : project.getVCAGroups())
        names.add (g->getName());
    EXPECT_EQ (names.joinIntoString ("|"), "Drums|DRUMS 2|VCA");
    EXPECT_EQ (project.getVCAGroupByName (" drums 2 "), project.getVCAGroups()[1].get());
}
