#include "ProjectTestHelpers.h"

#include "model/ActionExecutor.h"
#include "model/FolderActions.h"

using namespace kavrodaw::model;
using namespace kavrodaw::model::test;

namespace
{
/** A chain of nested folders, each inside the one before, linked directly (so
    deeper than the nesting rule lets addTrackToFolder build); outermost first.
*/
std::vector<Track*> makeNestedFolders (Project& p, int count)
{
    std::vector<Track*> folders;
    for (int i = 0; i < count; ++i)
    {
        folders.push_back (p.addTrack ("F" + juce::String (i), TrackType::folder));
        if (i > 0)
        {
            folders[(size_t) i]->setParentTrackId (folders[(size_t) i - 1]->getId());
            folders[(size_t) i - 1]->addChildTrackId (folders[(size_t) i]->getId());
        }
    }
    return folders;
}
} // namespace

TEST (Folders, NestingLimitDependsOnTargetDepthAndSubtree)
{
    const struct { const char* label; int targetDepth; int movedKind; bool allowed; } cases[] = {
        // movedKind: 0 plain track, 1 empty folder, 2 folder with a child, 3 folder with a grandchild
        { "plain into depth 0", 0, 0, true },   { "plain into depth 2", 2, 0, true },  { "plain into depth 3", 3, 0, false },
        { "empty folder into 1", 1, 1, true },  { "empty folder into 2", 2, 1, false },
        { "folder+child into 0", 0, 2, true },  { "folder+child into 1", 1, 2, false },
        { "folder+grandchild into 0", 0, 3, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        Project p;
        auto folders = makeNestedFolders (p, c.targetDepth + 1);
        auto* target = folders.back();
        EXPECT_EQ (p.getFolderDepth (target->getId()), c.targetDepth);

        Track* moved = p.addTrack ("M", c.movedKind == 0 ? TrackType::audio : TrackType::folder);
        if (c.movedKind >= 2)
        {
            auto* inner = p.addTrack ("I", c.movedKind == 3 ? TrackType::folder : TrackType::audio);
            ASSERT_TRUE (p.addTrackToFolder (inner->getId(), moved->getId()));
            if (c.movedKind == 3)
            {
                ASSERT_TRUE (p.addTrackToFolder (p.addTrack ("G", TrackType::audio)->getId(), inner->getId()));
            }
        }

        EXPECT_EQ (p.canNestInFolder (moved->getId(), target->getId()), c.allowed);
        EXPECT_EQ (p.addTrackToFolder (moved->getId(), target->getId()), c.allowed);
    }
}

TEST (Folders, CyclesAndSelfMovesAreRefused)
{
    Project p;
    auto folders = makeNestedFolders (p, 2);
    LogCapture log;
    EXPECT_FALSE (p.addTrackToFolder (folders[0]->getId(), folders[1]->getId()));
    EXPECT_TRUE (log.contains ("[WARN] addTrackToFolder: target folder is a descendant of track (would create cycle)"));

    LogCapture quiet;
    EXPECT_FALSE (p.addTrackToFolder (folders[0]->getId(), folders[0]->getId()));
    EXPECT_TRUE (quiet.get().isEmpty());

    auto deep = makeNestedFolders (p, 6);
    EXPECT_EQ (p.getFolderDepth (deep.back()->getId()), 4); // five folders deep, reported as 4
}

TEST (Folders, DescendantsVisibilityAndTakingOut)
{
    Project p;
    auto* folder = p.addTrack ("Top", TrackType::folder);
    auto* a = p.addTrack ("A", TrackType::audio);
    auto* b = p.addTrack ("B", TrackType::folder);
    auto* b1 = p.addTrack ("B1", TrackType::audio);
    auto* b2 = p.addTrack ("B2", TrackType::audio);
    auto* c = p.addTrack ("C", TrackType::audio);
    for (auto* t : { a, b, c })
        ASSERT_TRUE (p.addTrackToFolder (t->getId(), folder->getId()));
    for (auto* t : { b1, b2 })
        ASSERT_TRUE (p.addTrackToFolder (t->getId(), b->getId()));

    EXPECT_EQ (trackNames (p), (std::vector<juce::String> { "Top", "A", "B", "B1", "B2", "C" }));
    EXPECT_EQ (p.getAllDescendantTracks (folder->getId()), (std::vector<Track*> { c, b2, b1, a }));
    EXPECT_TRUE (p.getAllDescendantTracks (p.addTrack ("Empty", TrackType::folder)->getId()).empty());

    folder->setFolderCollapsed (true);
    EXPECT_FALSE (p.isTrackVisibleInHierarchy (b1->getId()));
    EXPECT_TRUE (p.isTrackVisibleInHierarchy (folder->getId()));

    ASSERT_TRUE (p.removeTrackFromFolder (a->getId()));
    EXPECT_EQ (a->getIndex(), 1);
    EXPECT_EQ (folder->getChildTrackIds(), (std::vector<juce::Uuid> { b->getId(), c->getId() }));
    EXPECT_FALSE (p.removeTrackFromFolder (a->getId()));
}

TEST (Folders, MoveFolderActionMovesTheBlockAndUndoesIt)
{
    Project p;
    for (int i = 0; i < 10; ++i)
        p.addTrack ("T" + juce::String (i), i == 2 ? TrackType::folder : TrackType::audio);

    auto* folder = p.getTrackByIndex (2);
    ASSERT_TRUE (p.addTrackToFolder (p.getTrackByIndex (3)->getId(), folder->getId()));
    ASSERT_TRUE (p.addTrackToFolder (p.getTrackByIndex (4)->getId(), folder->getId()));
    const auto before = trackNames (p);

    juce::UndoManager um;
    ActionExecutor executor (um, p);
    ASSERT_TRUE (executor.perform (std::make_unique<MoveFolderAction> (p, 2, 7)));
    EXPECT_EQ (trackNames (p), (std::vector<juce::String> { "T0", "T1", "T5", "T6", "T7", "T8", "T9", "T2", "T3", "T4" }));
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (trackNames (p), before);

    // Moving a block down and back with the descendants in tow.
    ASSERT_TRUE (executor.perform (std::make_unique<MoveFolderAction> (p, 2, 0)));
    EXPECT_EQ (trackNames (p)[0], "T2");
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (trackNames (p), before);

    // Moving a track into the folder and back out restores list position.
    const auto t8 = p.getTrackByIndex (8)->getId();
    ASSERT_TRUE (executor.perform (std::make_unique<MoveTrackToFolderAction> (p, t8, folder->getId())));
    EXPECT_EQ (p.getTrack (t8)->getIndex(), 5);
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (trackNames (p), before);
    EXPECT_FALSE (p.getTrack (t8)->hasParent());

    LogCapture log;
    EXPECT_FALSE (executor.perform (std::make_unique<MoveTrackToFolderAction> (p, t8, juce::Uuid::null())));
    EXPECT_TRUE (log.contains ("[INFO] MoveTrackToFolderAction::perform -- result=false"));
}

TEST (Folders, UndoOfRemoveFolderAndChildrenRestoresTracksWholeAndInOrder)
{
    Project p;
    p.addTrack ("Before", TrackType::audio);
    auto* outer = p.addTrack ("Outer", TrackType::folder);
    auto* folder = p.addTrack ("Folder", TrackType::folder);
    auto* a = p.addTrack ("A", TrackType::audio);
    auto* b = p.addTrack ("B", TrackType::instrument);
    auto* c = p.addTrack ("C", TrackType::audio);
    p.addTrack ("After", TrackType::audio);
    ASSERT_TRUE (p.addTrackToFolder (folder->getId(), outer->getId()));
    for (auto* t : { a, b, c })
        ASSERT_TRUE (p.addTrackToFolder (t->getId(), folder->getId()));

    a->addClip (std::make_unique<Clip> ("clip", ClipType::audio, TimeRange { 0.0, 0, 4.0, 0 }));
    a->setVolumeDb (-9.0f);
    b->setInstrumentPlugin (std::make_unique<PluginState> ("kavro.stock.synth", "ZOVad", "KavroInternal"));
    b->getOrCreateLane (b->getAutomatableParameters()[1])->addPoint (2.0, 0.25f);
    c->setColor (juce::Colours::green);
    folder->setFolderSummingMode (FolderSummingMode::sum);

    const auto beforeTree = p.toValueTree().getChildWithName ("Tracks").createCopy();
    const auto beforeNames = trackNames (p);

    juce::UndoManager um;
    ActionExecutor executor (um, p);
    ASSERT_TRUE (executor.perform (std::make_unique<RemoveFolderAndChildrenAction> (p, folder->getId())));
    EXPECT_EQ (trackNames (p), (std::vector<juce::String> { "Before", "Outer", "After" }));
    EXPECT_TRUE (outer->getChildTrackIds().empty());

    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (trackNames (p), beforeNames);
    EXPECT_TRUE (p.toValueTree().getChildWithName ("Tracks").isEquivalentTo (beforeTree));

    ASSERT_TRUE (executor.redo());
    EXPECT_EQ (p.getNumTracks(), 3);
    ASSERT_TRUE (executor.undo());
    EXPECT_TRUE (p.toValueTree().getChildWithName ("Tracks").isEquivalentTo (beforeTree));
}

TEST (Folders, UndoOfRemoveFolderPromoteRestoresTheFolder)
{
    Project p;
    auto* outer = p.addTrack ("Outer", TrackType::folder);
    auto* folder = p.addTrack ("Folder", TrackType::folder);
    auto* a = p.addTrack ("A", TrackType::audio);
    auto* b = p.addTrack ("B", TrackType::audio);
    ASSERT_TRUE (p.addTrackToFolder (folder->getId(), outer->getId()));
    for (auto* t : { a, b })
        ASSERT_TRUE (p.addTrackToFolder (t->getId(), folder->getId()));
    folder->setFolderCollapsed (true);
    folder->setColor (juce::Colours::pink);
    const auto beforeTree = p.toValueTree().getChildWithName ("Tracks").createCopy();

    juce::UndoManager um;
    ActionExecutor executor (um, p);
    ASSERT_TRUE (executor.perform (std::make_unique<RemoveFolderPromoteAction> (p, folder->getId())));
    EXPECT_EQ (a->getParentTrackId(), outer->getId());
    EXPECT_EQ (outer->getChildTrackIds(), (std::vector<juce::Uuid> { a->getId(), b->getId() }));

    ASSERT_TRUE (executor.undo());
    EXPECT_TRUE (p.toValueTree().getChildWithName ("Tracks").isEquivalentTo (beforeTree));
    ASSERT_TRUE (executor.redo());
    EXPECT_EQ (p.getNumTracks(), 3);
}

TEST (Folders, CollapseAndSummingActionsMarkDirty)
{
    Project p;
    auto* folder = p.addTrack ("F", TrackType::folder);
    juce::UndoManager um;
    ActionExecutor executor (um, p);

    p.markClean();
    ASSERT_TRUE (executor.perform (std::make_unique<SetFolderCollapsedAction> (p, folder->getId(), true)));
    EXPECT_TRUE (folder->isFolderCollapsed());
    EXPECT_TRUE (p.isDirty());

    p.markClean();
    ASSERT_TRUE (executor.perform (std::make_unique<SetFolderSummingAction> (p, *folder, FolderSummingMode::sum)));
    EXPECT_TRUE (p.isDirty());
    ASSERT_TRUE (executor.undo());
    ASSERT_TRUE (executor.undo());
    EXPECT_FALSE (folder->isFolderCollapsed());
    EXPECT_EQ (folder->getFolderSummingMode(), FolderSummingMode::none);
}

TEST (TrackReordering, ReorderAfterFolderAndMoveWithDescendants)
{
    Project p;
    auto* loose = p.addTrack ("Loose", TrackType::audio);
    auto* folder = p.addTrack ("F", TrackType::folder);
    auto* c1 = p.addTrack ("C1", TrackType::audio);
    auto* c2 = p.addTrack ("C2", TrackType::audio);
    p.addTrack ("Tail", TrackType::audio);
    for (auto* t : { c1, c2 })
        ASSERT_TRUE (p.addTrackToFolder (t->getId(), folder->getId()));

    // A track standing before the folder lands after the folder's block.
    ASSERT_TRUE (p.addTrackToFolder (loose->getId(), folder->getId()));
    EXPECT_EQ (trackNames (p), (std::vector<juce::String> { "F", "C1", "C2", "Loose", "Tail" }));

    EXPECT_FALSE (p.isDescendantOf (folder->getId(), folder->getId()));
    EXPECT_TRUE (p.isDescendantOf (c1->getId(), folder->getId()));

    p.moveTrackWithDescendants (0, 1000);
    EXPECT_EQ (trackNames (p), (std::vector<juce::String> { "Tail", "F", "C1", "C2", "Loose" }));
    p.moveTrackWithDescendants (1, -5);
    EXPECT_EQ (trackNames (p), (std::vector<juce::String> { "F", "C1", "C2", "Loose", "Tail" }));

    ChangeCounter counter (p);
    p.moveTrackWithDescendants (-1, 0);
    EXPECT_EQ (counter.count, 0);
    p.moveTrackWithDescendants (4, 4);
    EXPECT_EQ (counter.count, 1);
}
