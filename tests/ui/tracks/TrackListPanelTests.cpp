#include "PanelTestSupport.h"

#include "model/InsertActions.h"
#include "model/InsertChain.h"
#include "model/ProjectNotify.h"
#include "model/TempoActions.h"
#include "model/TrackActions.h"
#include "support/DirtyAreas.h"
#include "support/MenuSteps.h"
#include "support/MinimisedQueryWindow.h"

#include <optional>

namespace kavrodaw::ui::test
{
TEST (TrackListPanel, HeadersFollowTheProjectOnTheNextLoopTurn)
{
    PanelFixture f ({ "A", "B", "C" });
    EXPECT_EQ (f.headerNames(), juce::StringArray ("A", "B", "C"));
    EXPECT_EQ (f.panel->getHeader (0)->getComponentID(), "track.header.first");

    auto& folder = f.add ("F", model::TrackType::folder);
    EXPECT_TRUE (f.panel->isRebuildPending()) << "structure edits rebuild later, not inside the call";
    EXPECT_EQ (f.panel->getNumHeaders(), 3);
    f.settle();
    EXPECT_EQ (f.headerNames(), juce::StringArray ("A", "B", "C", "F"));

    struct Case
    {
        const char* what;
        std::function<void()> edit;
        bool rebuilds;
        juce::StringArray headersAfter;
    };
    const std::vector<Case> cases {
        { "rename", [&] { f.track ("A").setName ("A2"); f.project.sendChangeMessage(); }, false, { "A2", "B", "C", "F" } },
        { "mute", [&] { f.track ("B").setMuted (true); f.project.sendChangeMessage(); }, false, { "A2", "B", "C", "F" } },
        { "into folder keeping the count", [&] { f.project.addTrackToFolder (f.track ("C").getId(), folder.getId()); },
          true, { "A2", "B", "F", "C" } },
        { "collapse", [&] { folder.setFolderCollapsed (true); f.project.sendChangeMessage(); }, true, { "A2", "B", "F" } },
        { "expand", [&] { folder.setFolderCollapsed (false); f.project.sendChangeMessage(); }, true, { "A2", "B", "F", "C" } },
        { "show a lane", [&] { f.track ("B").getOrCreateLane ({})->setVisible (true); f.project.sendChangeMessage(); },
          true, { "A2", "B", "F", "C" } },
        { "remove", [&] { f.project.removeTrack (f.track ("B").getId()); }, true, { "A2", "F", "C" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.edit();
        EXPECT_EQ (f.panel->hasStructureChanged(), c.rebuilds);
        kavrodaw::test::pumpFor (30);
        f.settle();
        EXPECT_FALSE (f.panel->hasStructureChanged());
        EXPECT_EQ (f.headerNames(), c.headersAfter);
        f.panel->timerCallback();
        EXPECT_EQ (f.panel->getHeader (0)->getNameLabel().getText(), "A2") << "names reach headers through the poll";
    }
    EXPECT_EQ (f.panel->getAutomationRows().size(), 0u) << "B's lane went with B";
    EXPECT_EQ (f.header ("C").getFolderDepth(), 1);
}

TEST (TrackListPanel, SelectionAndDeleteLabels)
{
    PanelFixture f ({ "A", "B", "C" });

    f.clickHeader ("A");
    EXPECT_EQ (f.selection, std::set<juce::Uuid> { f.track ("A").getId() });
    f.clickHeader ("B", juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (f.selection.size(), 2u);
    EXPECT_EQ (f.selectionCallbacks, 2);

    EXPECT_TRUE (f.header ("A").isSelected());
    EXPECT_EQ (f.header ("A").getDeleteMenuItemText(), "Delete 2 tracks");
    EXPECT_EQ (f.header ("B").getDeleteMenuItemText(), "Delete 2 tracks");
    EXPECT_EQ (f.header ("C").getDeleteMenuItemText(), "Delete Track");
    EXPECT_TRUE (findItem (flatten (f.header ("A").buildContextMenu()), 8010)->text == "Create Folder from 2 Tracks");
    EXPECT_EQ (findItem (flatten (f.header ("C").buildContextMenu()), 8010), nullptr) << "absent on an unselected header";

    f.clickHeader ("B", juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (f.selection.size(), 1u) << "command-click toggles";
    EXPECT_EQ (f.header ("A").getDeleteMenuItemText(), "Delete Track");
    EXPECT_EQ (findItem (flatten (f.header ("A").buildContextMenu()), 8010)->text, "Create Folder from Track");

    // A selected track removed elsewhere leaves the set at the next rebuild.
    f.project.removeTrack (f.track ("A").getId());
    f.settle();
    EXPECT_TRUE (f.selection.empty());

    f.panel->selectedTrackIds = nullptr;
    f.clickHeader ("C");
    EXPECT_FALSE (f.header ("C").isSelected()) << "without a selection set clicks do nothing";
}

TEST (TrackListPanel, DragReorderIsOneUndoStep)
{
    struct Case
    {
        const char* dropAt;
        bool belowLast;
        juce::StringArray expected;
    };
    const Case cases[] = {
        { "before E", false, { "A", "C", "B", "D", "E" } },
        { "below E", true, { "A", "C", "E", "B", "D" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dropAt);
        PanelFixture f ({ "A", "B", "C", "D", "E" });
        f.clickHeader ("B");
        f.clickHeader ("D", juce::ModifierKeys::ctrlModifier);
        ASSERT_EQ (f.selection.size(), 2u);

        const auto target = c.belowLast ? f.atHeader ("E", 64 + 20) : f.atHeader ("E", 10);
        f.dragHeader ("B", target);

        EXPECT_EQ (f.names(), c.expected);
        EXPECT_EQ (f.headerNames(), c.expected);
        EXPECT_EQ (f.undoManager.getUndoDescription(), "Reorder tracks");
        EXPECT_FALSE (f.panel->isDraggingTrackHeaders());

        ASSERT_TRUE (f.executor.undo());
        EXPECT_EQ (f.names(), juce::StringArray ("A", "B", "C", "D", "E"));
        ASSERT_TRUE (f.executor.redo());
        EXPECT_EQ (f.names(), c.expected);
    }
}

TEST (TrackListPanel, SingleTrackDragsAndFolderTargets)
{
    PanelFixture f ({ "A", "B" });
    auto& folder = f.add ("F", model::TrackType::folder);
    f.add ("X");
    f.settle();

    // Dropped in place: nothing moves.
    f.clickHeader ("A");
    f.dragHeader ("A", f.atHeader ("B", 10));
    EXPECT_EQ (f.names(), juce::StringArray ("A", "B", "F", "X"));
    EXPECT_FALSE (f.undoManager.canUndo());

    // The middle band of a folder header targets the folder, the edges insert.
    f.clickHeader ("B");
    auto& b = f.header ("B");
    f.mouse->press (b, { 80, 45 });
    f.mouse->drag (b, b.getLocalPoint (f.panel.get(), f.atHeader ("F", 15)));
    EXPECT_TRUE (f.panel->getFolderDropTargetId().isNull()) << "15 px is the top edge of a 64 px folder";
    EXPECT_EQ (f.panel->getDropInsertIndex(), 2);
    f.mouse->drag (b, b.getLocalPoint (f.panel.get(), f.atHeader ("F", 16)));
    EXPECT_EQ (f.panel->getFolderDropTargetId(), folder.getId());
    EXPECT_TRUE (f.header ("F").isDropTarget());
    f.mouse->drag (b, b.getLocalPoint (f.panel.get(), f.atHeader ("F", 48)));
    EXPECT_TRUE (f.panel->getFolderDropTargetId().isNull()) << "the bottom 16 px insert";
    f.mouse->drag (b, b.getLocalPoint (f.panel.get(), f.atHeader ("F", 40)));
    f.mouse->release (b, b.getLocalPoint (f.panel.get(), f.atHeader ("F", 40)));
    f.settle();
    EXPECT_EQ (f.track ("B").getParentTrackId(), folder.getId());
    EXPECT_EQ (f.names(), juce::StringArray ("A", "F", "B", "X"));
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Move track to folder");

    // The folder's only child dragged over its folder's middle inserts instead, and leaves the folder.
    f.dragHeader ("B", f.atHeader ("F", 32));
    EXPECT_FALSE (f.track ("B").hasParent());
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Drag track out of folder");
    ASSERT_TRUE (f.executor.undo());
    f.settle();
    EXPECT_EQ (f.track ("B").getParentTrackId(), folder.getId());

    // A folder moves with its children.
    f.clickHeader ("F");
    f.dragHeader ("F", f.atHeader ("X", 64 + 10));
    EXPECT_EQ (f.names(), juce::StringArray ("A", "X", "F", "B"));
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Move folder");
}

TEST (TrackListPanel, SeveralTracksDroppedOnAFolder)
{
    PanelFixture f ({ "A", "B" });
    auto& folder = f.add ("F", model::TrackType::folder);
    f.settle();
    f.clickHeader ("A");
    f.clickHeader ("B", juce::ModifierKeys::shiftModifier);
    f.clickHeader ("F", juce::ModifierKeys::shiftModifier);
    ASSERT_EQ (f.selection.size(), 3u);

    // A selected folder is no drop target: its middle band inserts.
    auto& a = f.header ("A");
    f.mouse->press (a, { 80, 45 });
    f.mouse->drag (a, a.getLocalPoint (f.panel.get(), f.atHeader ("F", 32)));
    EXPECT_TRUE (f.panel->getFolderDropTargetId().isNull());
    f.mouse->drag (a, a.getLocalPoint (f.panel.get(), f.atHeader ("A", 10)));
    f.mouse->release (a, a.getLocalPoint (f.panel.get(), f.atHeader ("A", 10)));
    f.settle();
    EXPECT_EQ (f.names(), juce::StringArray ("A", "B", "F")) << "dropped back in place";

    f.clickHeader ("F", juce::ModifierKeys::shiftModifier);
    ASSERT_EQ (f.selection.size(), 2u);
    f.dragHeader ("A", f.atHeader ("F", 32));
    EXPECT_EQ (f.track ("A").getParentTrackId(), folder.getId());
    EXPECT_EQ (f.track ("B").getParentTrackId(), folder.getId());
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Move tracks into folder");

    ASSERT_TRUE (f.executor.undo());
    EXPECT_FALSE (f.track ("A").hasParent());
    EXPECT_FALSE (f.track ("B").hasParent());
    EXPECT_EQ (f.names(), juce::StringArray ("A", "B", "F"));
}

TEST (TrackListPanel, DeletingASelectionIsUndoableWhole)
{
    PanelFixture f ({ "A" });
    auto& folder = f.add ("F", model::TrackType::folder);
    auto& child = f.add ("C");
    auto& other = f.add ("D");
    ASSERT_TRUE (f.project.addTrackToFolder (child.getId(), folder.getId()));
    child.addClip (std::make_unique<model::Clip> ("riff", model::ClipType::midi, model::TimeRange { .startBeat = 0.0, .endBeat = 4.0 }));
    f.settle();
    const auto before = f.tracksXml();
    const auto childId = child.getId();

    f.clickHeader ("C");
    f.clickHeader ("D", juce::ModifierKeys::shiftModifier);
    f.header ("C").handleMenuResult (1);
    EXPECT_EQ (f.names(), juce::StringArray ("A", "F"));
    EXPECT_TRUE (f.selection.empty());
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Delete tracks");
    f.settle();

    ASSERT_TRUE (f.executor.undo());
    f.settle();
    EXPECT_EQ (f.tracksXml(), before) << "ids, clips, order and folder links come back";
    EXPECT_EQ (f.project.getTrack (childId), &child) << "the same track object";
    EXPECT_EQ (&f.track ("D"), &other);
    EXPECT_EQ (f.headerNames(), juce::StringArray ("A", "F", "C", "D"));

    // A folder with children asks first; Cancel keeps it but deselects it.
    f.selection = { folder.getId() };
    EXPECT_EQ (TrackListPanel::folderQuestionText (folder), "This folder contains 1 track(s). What would you like to do?");
    f.panel->answerFolderQuestion (folder.getId(), 0);
    EXPECT_NE (f.project.getTrack (folder.getId()), nullptr);
    EXPECT_TRUE (f.selection.empty());

    f.panel->answerFolderQuestion (folder.getId(), 1);
    EXPECT_EQ (f.names(), juce::StringArray ("A", "C", "D"));
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (f.names(), juce::StringArray ("A", "F", "C", "D"));
}

TEST (TrackListPanel, DeleteFromItsOwnHeaderMenuLeavesNoDanglingHeader)
{
    PanelFixture f ({ "A", "B", "C" });
    auto* header = &f.header ("B");
    header->handleMenuResult (1); // the header's "Delete Track": its track goes at once
    EXPECT_EQ (f.names(), juce::StringArray ("A", "C"));
    EXPECT_EQ (f.panel->getHeader (1), header) << "the header lives until the next loop turn";
    header->repaint();
    f.settle();
    EXPECT_EQ (f.headerNames(), juce::StringArray ("A", "C"));
    ASSERT_TRUE (f.executor.undo());
    f.settle();
    EXPECT_EQ (f.headerNames(), juce::StringArray ("A", "B", "C"));
}

TEST (TrackListPanel, CollapseByTheArrowRebuildsSafely)
{
    PanelFixture f;
    auto& folder = f.add ("F", model::TrackType::folder);
    auto& child = f.add ("P");
    ASSERT_TRUE (f.project.addTrackToFolder (child.getId(), folder.getId()));
    f.settle();
    ASSERT_EQ (f.headerNames(), juce::StringArray ("F", "P"));

    f.mouse->click (f.header ("F"), { 12, 12 });
    f.settle();
    EXPECT_EQ (f.headerNames(), juce::StringArray ("F"));
    f.mouse->click (f.header ("F"), { 12, 12 });
    f.settle();
    EXPECT_EQ (f.headerNames(), juce::StringArray ("F", "P"));
}

TEST (TrackListPanel, DuplicateAndFolderFromSelectionRedoTheSameTracks)
{
    PanelFixture f ({ "A", "Bass", "C", "D" });
    auto& bass = f.track ("Bass");
    bass.addClip (std::make_unique<model::Clip> ("one", model::ClipType::midi, model::TimeRange { .startBeat = 0.0, .endBeat = 4.0 }));
    bass.addClip (std::make_unique<model::Clip> ("two", model::ClipType::audio, model::TimeRange { .startBeat = 4.0, .endBeat = 8.0 }));
    const auto original = f.tracksXml();

    f.header ("Bass").handleMenuResult (10);
    f.settle();
    EXPECT_EQ (f.names(), juce::StringArray ("A", "Bass", "Bass Copy", "C", "D"));
    auto& copy = f.track ("Bass Copy");
    ASSERT_EQ (copy.getNumClips(), 2);
    EXPECT_NE (copy.getClip (0)->getId(), bass.getClip (0)->getId());
    EXPECT_EQ (copy.getClip (1)->getName(), "two");
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Duplicate track");
    const auto duplicated = f.tracksXml();

    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (f.tracksXml(), original);
    ASSERT_TRUE (f.executor.redo());
    EXPECT_EQ (f.tracksXml(), duplicated) << "the redo brings back the same track and clips";
    ASSERT_TRUE (f.executor.undo());
    f.settle();

    // Folder from B and D of A, Bass, C, D.
    f.clickHeader ("Bass");
    f.clickHeader ("D", juce::ModifierKeys::ctrlModifier);
    f.header ("Bass").handleMenuResult (8010);
    f.settle();
    EXPECT_EQ (f.names(), juce::StringArray ("A", "Folder 5", "Bass", "D", "C"));
    auto& folder = f.track ("Folder 5");
    EXPECT_EQ (f.selection, std::set<juce::Uuid> { folder.getId() });
    EXPECT_EQ (f.track ("D").getParentTrackId(), folder.getId());
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Create folder from selection");
    const auto foldered = f.tracksXml();

    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (f.tracksXml(), original);
    ASSERT_TRUE (f.executor.redo());
    EXPECT_EQ (f.tracksXml(), foldered);
    EXPECT_TRUE (f.undoManager.canUndo()) << "the history survived the redo";
}

TEST (TrackListPanel, AddTrackMenusNamesAndHeights)
{
    PanelFixture f ({ "One", "Two" });

    EXPECT_EQ (topLevel (f.panel->buildAddTrackMenu (true)),
               juce::StringArray ({ "Add Audio Track", "Add Instrument Track", "Add Folder Track", "-", "Add Multiple...>",
                                    "-", "Set All Tracks Small", "Set All Tracks Medium", "Set All Tracks Large" }));
    EXPECT_EQ (topLevel (f.panel->buildAddTrackMenu (false)),
               juce::StringArray ({ "Add Audio Track", "Add Instrument Track", "Add Folder Track", "-",
                                    "Set All Tracks Small", "Set All Tracks Medium", "Set All Tracks Large" }));
    const auto items = flatten (f.panel->buildAddTrackMenu (true));
    EXPECT_EQ (findItem (items, 104)->text, "4 Instrument Tracks");

    f.panel->handleAddTrackMenuResult (3);
    EXPECT_EQ (f.names()[2], "Instrument 3");
    EXPECT_EQ (f.track ("Instrument 3").getType(), model::TrackType::instrument);
    f.panel->handleAddTrackMenuResult (102);
    EXPECT_EQ (f.names(), juce::StringArray ({ "One", "Two", "Instrument 3", "Audio 4", "Audio 5", "Audio 6", "Audio 7" }));
    EXPECT_NE (f.track ("Audio 4").getColor(), f.track ("Audio 5").getColor()) << "the palette rotates";

    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (f.project.getNumTracks(), 6) << "each added track is its own step";

    auto& folder = f.add ("F", model::TrackType::folder);
    auto& hidden = f.add ("H");
    f.project.addTrackToFolder (hidden.getId(), folder.getId());
    folder.setFolderCollapsed (true);
    f.project.markClean();
    f.panel->handleAddTrackMenuResult (203);
    for (const auto& t : f.project.getTracks())
        EXPECT_EQ (t->getHeight(), 120) << t->getName();
    EXPECT_TRUE (f.project.isDirty());

    f.panel->handleAddTrackMenuResult (0);
    EXPECT_EQ (f.project.getNumTracks(), 8);
}

// A track's height is saved with the song: "Track Size" in its header's menu changed it and
// recorded no step, so Ctrl+Z passed it by and undid the edit before. Each size chosen is now
// one step, and its undo and redo lay the rows out again.
TEST (TrackListPanel, ATrackSizeChosenIsOneNamedUndoStepThatLaysTheRowsOut)
{
    PanelFixture f ({ "A", "B", "C" });
    f.track ("C").setHeight (90);
    f.panel->resized();

    const auto song = [&f]
    {
        juce::String text;
        for (const auto& t : f.project.getTracks())
            text << t->getName() << " " << t->getHeight() << " px size " << (int) t->getHeightPreset() << "; ";
        return text;
    };
    const auto size = [&f] (const juce::String& track, int item)
    {
        return [&f, track, item]
        {
            const auto steps = f.undoManager.getUndoDescriptions();
            f.project.markClean();
            f.header (track).handleMenuResult (item);
            EXPECT_EQ (f.project.isDirty(), f.undoManager.getUndoDescriptions() != steps) << "marked changed with each step alone";
        };
    };
    const auto rowsFollowTheHeights = [&f]
    {
        f.settle();
        int y = 0;
        for (const auto& t : f.project.getTracks())
        {
            SCOPED_TRACE (t->getName().toStdString());
            EXPECT_EQ (f.headerArea (t->getName()).getY(), y);
            EXPECT_EQ (f.headerArea (t->getName()).getHeight(), scaledRowHeight (t->getHeight()));
            y += scaledRowHeight (t->getHeight());
        }
    };

    kavrodaw::test::expectEachChoiceIsOneStep (f.executor, f.undoManager, song, {
        { "A: Large", size ("A", 7003), "Set track size" },
        { "A: Large again", size ("A", 7003), "" },
        { "B: Medium, as it is", size ("B", 7002), "" },
        { "B: Small", size ("B", 7001), "Set track size" },
        { "C at 90 px: Medium", size ("C", 7002), "Set track size" },
    });
    rowsFollowTheHeights();
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (f.track ("C").getHeight(), 90);
    EXPECT_EQ (f.track ("C").getHeightPreset(), model::TrackHeightPreset::custom) << "the undo gives back the dragged size";
    rowsFollowTheHeights();
    ASSERT_TRUE (f.executor.undo());
    ASSERT_TRUE (f.executor.undo());
    rowsFollowTheHeights();
    ASSERT_TRUE (f.executor.redo());
    rowsFollowTheHeights();
}

// "Set All Tracks" in the add-track menu changed every height, which the song saves, and marked
// the song changed with no undo step, so Ctrl+Z passed it by and undid the edit before. It is one
// step now, whose undo gives each track its own height and size back, a dragged one included;
// a choice that changes no track records nothing and leaves the song unchanged.
TEST (TrackListPanel, SetAllTracksIsOneNamedUndoStepGivingEachTrackItsSizeBack)
{
    PanelFixture f ({ "A", "B", "C" });
    f.track ("A").setHeight (90);
    f.track ("B").setHeightPreset (model::TrackHeightPreset::small);
    f.track ("C").setHeightPreset (model::TrackHeightPreset::large);
    f.panel->resized();

    const auto song = [&f]
    {
        juce::String text;
        for (const auto& t : f.project.getTracks())
            text << t->getName() << " " << t->getHeight() << " px size " << (int) t->getHeightPreset() << "; ";
        return text;
    };
    const auto setAll = [&f] (int item)
    {
        return [&f, item]
        {
            const auto steps = f.undoManager.getUndoDescriptions();
            f.project.markClean();
            f.panel->handleAddTrackMenuResult (item);
            EXPECT_EQ (f.project.isDirty(), f.undoManager.getUndoDescriptions() != steps) << "marked changed with each step alone";
        };
    };
    const auto rowsFollowTheHeights = [&f]
    {
        f.settle();
        int y = 0;
        for (const auto& t : f.project.getTracks())
        {
            SCOPED_TRACE (t->getName().toStdString());
            EXPECT_EQ (f.headerArea (t->getName()).getY(), y);
            EXPECT_EQ (f.headerArea (t->getName()).getHeight(), scaledRowHeight (t->getHeight()));
            y += scaledRowHeight (t->getHeight());
        }
    };

    const auto before = song();
    kavrodaw::test::expectEachChoiceIsOneStep (f.executor, f.undoManager, song, {
        { "Set All Tracks Large", setAll (203), "Set all tracks large" },
        { "Set All Tracks Large again", setAll (203), "" },
        { "Set All Tracks Small", setAll (201), "Set all tracks small" },
    });
    rowsFollowTheHeights();
    ASSERT_TRUE (f.executor.undo());
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (song(), before) << "each track its own height and size";
    EXPECT_EQ (f.track ("A").getHeightPreset(), model::TrackHeightPreset::custom);
    rowsFollowTheHeights();
}

TEST (TrackListPanel, ScrollingFollowsTheArrangement)
{
    PanelFixture f ({ "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M" });
    f.settle();
    juce::Array<int> reported;
    f.panel->onVerticalScroll = [&] (int y) { reported.add (y); };

    // 13 tracks of 64 px = 832 px over a viewport of 700 - 36 = 664 px: 168 px of scroll.
    f.panel->setVerticalOffset (120);
    EXPECT_TRUE (reported.isEmpty()) << "an offset in range is not echoed";
    EXPECT_EQ (f.panel->getViewport().getViewPositionY(), 120);

    f.panel->setVerticalOffset (10000);
    EXPECT_EQ (reported, juce::Array<int> (168)) << "the clamped offset goes back";

    f.panel->setTopMargin (30);
    EXPECT_EQ (f.panel->getViewport().getY(), 30);
    EXPECT_EQ (f.panel->getAddTrackButton().getBounds(), juce::Rectangle<int> (6, 700 - 36 + 5, 259 - 12, 26));

    f.panel->setSize (260, 20);
    EXPECT_EQ (f.panel->getViewport().getHeight(), 0) << "a panel under 36 px is all footer";
}
} // namespace kavrodaw::ui::test

namespace kavrodaw::ui::test
{
TEST (TrackListPanel, EmptyProjectAndMenuRename)
{
    PanelFixture f;
    EXPECT_EQ (f.panel->getNumHeaders(), 0);
    EXPECT_TRUE (f.panel->getAddTrackButton().isVisible());
    f.mouse->click (f.panel->getContent(), { 100, 100 }, {}, true);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "a right press on the empty area opens the add-track menu";
    kavrodaw::test::pumpFor (20);

    f.panel->handleAddTrackMenuResult (1);
    f.settle();
    ASSERT_EQ (f.headerNames(), juce::StringArray ("Audio 1"));

    auto& header = *f.panel->getHeader (0);
    header.handleMenuResult (2);
    EXPECT_FALSE (header.getNameLabel().isBeingEdited()) << "the editor opens on the next loop turn";
    // Counted as it happens: a box that opened and closed between two looks is seen too.
    int opened = 0;
    header.getNameLabel().onEditorShow = [&opened] { ++opened; };
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return opened > 0; }));
    ASSERT_TRUE (header.getNameLabel().isBeingEdited()) << "the box closed as it opened";

    // The window losing the keyboard to the window system (another program's window, a
    // display that activates nothing) leaves the box open; the keyboard comes back to it.
    auto* peer = f.panel->getPeer();
    ASSERT_NE (peer, nullptr);
    auto* editor = header.getNameLabel().getCurrentTextEditor();
    // Another program on the display may hold the keyboard already; then the loss has come.
    const bool hadKeyboard = editor->hasKeyboardFocus (false);
    peer->handleFocusLoss();
    kavrodaw::test::pumpPostedMessages();
    ASSERT_TRUE (header.getNameLabel().isBeingEdited()) << "the window's lost keyboard closed the box";
    EXPECT_EQ (header.getNameLabel().getCurrentTextEditor(), editor);
    peer->handleFocusGain();
    if (hadKeyboard)
        EXPECT_TRUE (editor->hasKeyboardFocus (false)) << "the window gives the keyboard back to the box";
    header.getNameLabel().getCurrentTextEditor()->setText ("Loop", false);
    header.getNameLabel().hideEditor (false);
    EXPECT_EQ (f.project.getTrack (header.getTrack().getId())->getName(), "Loop");
}
} // namespace kavrodaw::ui::test

namespace kavrodaw::ui::test
{
TEST (TrackListPanel, DropLineSitsBelowTheLaneRows)
{
    PanelFixture f ({ "A", "B", "C" });
    f.track ("A").getOrCreateLane ({})->setVisible (true);
    f.panel->rebuildTrackList();
    ASSERT_EQ (f.header ("B").getY(), 64 + 60);

    f.clickHeader ("C");
    auto& c = f.header ("C");
    f.mouse->press (c, { 80, 45 });
    f.mouse->drag (c, c.getLocalPoint (f.panel.get(), f.atHeader ("B", 10)));
    ASSERT_TRUE (f.panel->isDraggingTrackHeaders());
    EXPECT_EQ (f.panel->getDropInsertIndex(), 1);

    const auto image = f.panel->createComponentSnapshot (f.panel->getLocalBounds(), true, 1.0f);
    const auto accent = getTheme().accent;
    const auto line = image.getPixelAt (120, 124);
    EXPECT_NEAR (line.getRed(), accent.getRed(), 8);
    EXPECT_NEAR (line.getBlue(), accent.getBlue(), 8);
    const auto above = image.getPixelAt (120, 64 + 30);
    EXPECT_GT (std::abs ((int) above.getBlue() - (int) accent.getBlue()) + std::abs ((int) above.getRed() - (int) accent.getRed()), 40);

    f.mouse->release (c, c.getLocalPoint (f.panel.get(), f.atHeader ("B", 10)));
    f.settle();
    EXPECT_EQ (f.names(), juce::StringArray ("A", "C", "B"));
}
} // namespace kavrodaw::ui::test

namespace kavrodaw::ui::test
{
TEST (TrackListPanel, ASongsRowsArePlacedBeforeTheyShowSoTheWindowIsAskedNoMoreForMoreTracks)
{
    // The window is asked whether it is minimised (on X a round trip) when a shown component
    // is placed: rows placed while hidden ask it no more often for a song of more tracks.
    // Both songs run past the foot of the list.
    struct Case
    {
        const char* what;
        int tracks;
    };
    const Case cases[] { { "twelve tracks", 12 }, { "forty-one tracks", 41 } };

    std::optional<int> queriesForFewer;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProjectFixture f;
        for (int i = 0; i < c.tracks; ++i)
            f.add ("T" + juce::String (i));
        f.project.getTracks().front()->getOrCreateLane ({})->setVisible (true);

        TrackListPanel panel (f.project);
        kavrodaw::test::MinimisedQueryWindow window (panel, { 0, 0, 260, 700 });

        // As a song opens: the old rows go first, the new ones come after the load.
        panel.clearTrackHeadersBeforeProjectReplacesTracks();
        window.resetMinimisedQueries();
        panel.rebuildTrackListFromProject();
        const auto queries = window.getMinimisedQueries();
        if (! queriesForFewer.has_value())
            queriesForFewer = queries;
        EXPECT_EQ (queries, *queriesForFewer);

        // Every row is shown, in order, one under the other across the list, with its
        // controls placed.
        ASSERT_EQ (panel.getNumHeaders(), c.tracks);
        ASSERT_EQ (panel.getAutomationRows().size(), 1u);
        const auto width = panel.getContent().getWidth();
        const auto& lane = *panel.getAutomationRows().front();
        int y = 0;
        for (int i = 0; i < c.tracks; ++i)
        {
            auto& header = *panel.getHeader (i);
            EXPECT_TRUE (header.isVisible()) << i;
            EXPECT_EQ (header.getBounds(), juce::Rectangle<int> (0, y, width, scaledRowHeight (header.getTrack().getHeight()))) << i;
            EXPECT_FALSE (header.getNameLabel().getBounds().isEmpty()) << i;
            y = header.getBottom();
            if (i == 0)
            {
                EXPECT_TRUE (lane.isVisible());
                EXPECT_EQ (lane.getBounds(), juce::Rectangle<int> (0, y, width, scaledLaneHeight()));
                y = lane.getBottom();
            }
        }
        EXPECT_TRUE (panel.getHeader (0)->isShowing());
    }
}

TEST (TrackListPanel, ALevelSetElsewhereShowsInItsHeaderAtOnceRepaintingThatHeaderAlone)
{
    PanelFixture f ({ "A", "B", "C" });
    f.settle();
    auto* dirty = &f.recordRepaintsWithoutThePoll();

    auto& a = f.track ("A");
    const struct
    {
        const char* what;
        std::function<void()> edit;
    } cases[] = {
        // What an agent's level does: the value set, then the project's level message.
        { "an agent's level", [&] { a.setVolumeDb (-18.0f); f.project.markDirty(); f.project.sendLevelChangeMessage(); } },
        { "a level set through the history",
          [&] { ASSERT_TRUE (f.executor.perform (std::make_unique<model::SetTrackPropertyAction> (f.project, a, model::SetTrackPropertyAction::volume, -3.0))); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        kavrodaw::test::pumpFor (20);
        dirty->areas.clear();
        const auto before = f.header ("A").getVolumeSlider().getPosition();
        c.edit();
        EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return f.header ("A").getVolumeSlider().getPosition() != before; }, 1000))
            << "the header shows the level only on its poll";
        kavrodaw::test::pumpFor (30);
        EXPECT_FALSE (dirty->areas.isEmpty());
        EXPECT_TRUE (f.headerArea ("A").contains (dirty->areas.getBounds())) << "more than A's header was repainted";
    }
    EXPECT_FALSE (f.panel->isTimerRunning());
}

// The audition of a MIDI track is not saved with the song: clicked on a header of the list, it
// leaves the song unchanged and records no step.
TEST (TrackListPanel, AnAuditionClickedOnAHeaderLeavesTheSongUnchanged)
{
    PanelFixture f;
    f.add ("Keys", model::TrackType::midi);
    f.add ("B");
    f.makePanel();
    f.settle();
    f.project.markClean();

    for (const bool on : { true, false })
    {
        SCOPED_TRACE (on ? "on" : "off");
        kavrodaw::test::pumpFor (20);
        f.mouse->click (f.header ("Keys").getMonitorButton(), { 10, 10 });
        kavrodaw::test::pumpFor (30);
        EXPECT_EQ (f.track ("Keys").isAuditioned(), on);
        EXPECT_FALSE (f.project.isDirty()) << "nothing saved changed";
        EXPECT_FALSE (f.undoManager.canUndo());
        EXPECT_EQ (f.header ("Keys").getMonitorButton().isToggled(), on) << "the header shows it";
    }
}

// An arm clicked on a header is one step: the song reads changed, and its undo back to where the
// song was saved reads it saved again; the redo changed again.
TEST (TrackListPanel, AnArmClickedOnAHeaderAndItsUndoToTheSavePointLeaveTheSongSaved)
{
    PanelFixture f;
    f.add ("Keys", model::TrackType::midi);
    f.makePanel();
    f.settle();
    f.project.markClean();

    f.mouse->click (f.header ("Keys").getArmButton(), { 10, 10 });
    kavrodaw::test::pumpFor (20);
    ASSERT_TRUE (f.track ("Keys").isArmed());
    EXPECT_TRUE (f.project.isDirty());
    EXPECT_EQ (f.undoManager.getUndoDescriptions().size(), 1);

    ASSERT_TRUE (f.executor.undo());
    EXPECT_FALSE (f.track ("Keys").isArmed());
    EXPECT_FALSE (f.project.isDirty()) << "the undo came back to the save point";
    ASSERT_TRUE (f.executor.redo());
    EXPECT_TRUE (f.project.isDirty());
}

// The instrument's mode chosen in a header's menu (external MIDI, then back to the plug-in) is one
// step each: the song reads changed, its undo back to where the song was saved reads it saved
// again, and the redo changed again.
TEST (TrackListPanel, AnInstrumentModeChosenOnAHeaderAndItsUndoToTheSavePointLeaveTheSongSaved)
{
    PanelFixture f;
    f.add ("Synth", model::TrackType::instrument);
    f.makePanel();
    f.settle();

    for (const bool external : { true, false })
    {
        SCOPED_TRACE (external ? "external MIDI" : "plug-in");
        f.project.markClean();
        const auto steps = f.undoManager.getUndoDescriptions().size();
        f.header ("Synth").getInstrumentSlot().handleMenuResult (external ? InstrumentSlotComponent::externalId
                                                                          : InstrumentSlotComponent::switchToPluginId);
        kavrodaw::test::pumpFor (20);
        ASSERT_EQ (f.track ("Synth").isExternalInstrument(), external);
        EXPECT_TRUE (f.project.isDirty());
        EXPECT_EQ (f.undoManager.getUndoDescriptions().size(), steps + 1);

        ASSERT_TRUE (f.executor.undo());
        EXPECT_EQ (f.track ("Synth").isExternalInstrument(), ! external);
        EXPECT_FALSE (f.project.isDirty()) << "the undo came back to the save point";
        ASSERT_TRUE (f.executor.redo());
        EXPECT_EQ (f.track ("Synth").isExternalInstrument(), external);
        EXPECT_TRUE (f.project.isDirty());
    }
}

TEST (TrackListPanel, AnEditOfATracksOwnSettingsRepaintsThatHeaderAloneAndOtherEditsTheWholePanel)
{
    PanelFixture f ({ "A", "B", "C" });
    f.settle();
    auto* dirty = &f.recordRepaintsWithoutThePoll();

    auto& a = f.track ("A");
    const auto aId = a.getId();
    const auto set = [&] (model::SetTrackPropertyAction::Property property)
    { return f.executor.perform (std::make_unique<model::SetTrackPropertyAction> (f.project, a, property, 1.0)); };
    const struct
    {
        const char* what;
        std::function<bool()> edit;
        std::function<bool()> shown;
        bool wholePanel;
    } cases[] = {
        { "a mute", [&] { return set (model::SetTrackPropertyAction::mute); }, [&] { return f.header ("A").getMuteButton().getToggleState(); }, false },
        { "a solo", [&] { return set (model::SetTrackPropertyAction::solo); }, [&] { return f.header ("A").getSoloButton().getToggleState(); }, false },
        { "an arm", [&] { return set (model::SetTrackPropertyAction::arm); }, [&] { return a.isArmed(); }, false },
        { "a rename", [&] { return f.executor.perform (std::make_unique<model::RenameTrackAction> (f.project, aId, "Lead")); },
          [&] { return f.header ("Lead").getNameLabel().getText() == "Lead"; }, false },
        { "a colour set beside the history", [&] { a.setColor (juce::Colours::orange); model::markDirtyAndNotifySettingsOf (f.project, { aId }); return true; },
          [] { return true; }, false },
        { "the undo of the rename", [&] { return f.executor.undo(); }, [&] { return f.header ("A").getNameLabel().getText() == "A"; }, false },
        { "the undo of the arm", [&] { return f.executor.undo(); }, [&] { return ! a.isArmed(); }, false },
        { "the undo of the solo", [&] { return f.executor.undo(); }, [&] { return ! f.header ("A").getSoloButton().getToggleState(); }, false },
        { "the undo of the mute", [&] { return f.executor.undo(); }, [&] { return ! f.header ("A").getMuteButton().getToggleState(); }, false },
        { "an edit of another kind", [&] { f.project.markDirty(); f.project.sendChangeMessage(); return true; }, [] { return true; }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        kavrodaw::test::pumpFor (20);
        dirty->areas.clear();
        ASSERT_TRUE (c.edit());
        kavrodaw::test::pumpUntil ([&] { return ! dirty->areas.isEmpty() && c.shown(); }, 1000);
        kavrodaw::test::pumpFor (30);
        EXPECT_TRUE (c.shown()) << "the header shows the edit only on its poll";
        if (c.wholePanel)
        {
            EXPECT_TRUE (dirty->areas.containsRectangle (f.headerArea ("B"))) << "B's header was left as it was";
            continue;
        }
        // The header of the track redraws whole: its colour bar and armed tint are its own.
        EXPECT_TRUE (dirty->areas.containsRectangle (f.headerArea (a.getName())));
        EXPECT_TRUE (f.headerArea (a.getName()).contains (dirty->areas.getBounds())) << "more than the track's header was repainted";
    }
}

// The panel draws nothing of the tempo, the meter or the loop: a change of them from any road,
// and its undo and redo, repaint nothing of it.
TEST (TrackListPanel, ATempoMeterOrLoopChangeRepaintsNothing)
{
    PanelFixture f ({ "A", "B", "C" });
    f.settle();
    auto* dirty = &f.recordRepaintsWithoutThePoll();
    auto& loop = f.project.getTransportState();
    const struct
    {
        const char* what;
        std::function<bool()> edit;
        bool wholePanel;
    } cases[] = {
        { "a tempo", [&] { return f.executor.perform (std::make_unique<model::SetTempoAction> (f.project, 97.0)); }, false },
        { "its undo", [&] { return f.executor.undo(); }, false },
        { "its redo", [&] { return f.executor.redo(); }, false },
        { "a meter", [&] { f.project.getTempoMap().setTimeSignature (6, 8); model::markDirtyAndNotifyTimeline (f.project); return true; }, false },
        { "the loop switched", [&] { loop.setLooping (! loop.isLooping()); f.project.sendTimelineChangeMessage(); return true; }, false },
        { "the loop moved", [&] { loop.setLoopEndBeat (loop.getLoopEndBeat() + 4.0); model::markDirtyAndNotifyTimeline (f.project); return true; }, false },
        { "an edit of another kind", [&] { f.project.markDirty(); f.project.sendChangeMessage(); return true; }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (kavrodaw::test::recordRepaintsOf (*dirty, c.edit, c.wholePanel));
        if (c.wholePanel)
            EXPECT_TRUE (dirty->areas.containsRectangle (f.headerArea ("B"))) << "B's header was left as it was";
        else
            EXPECT_TRUE (dirty->areas.isEmpty()) << "repainted " << dirty->areas.getBounds().toString();
    }
    EXPECT_DOUBLE_EQ (f.project.getTempo(), 97.0);
}

// The panel draws nothing of a track's inserts, and of its instrument only the header's slot.
TEST (TrackListPanel, AnInsertEditAndItsUndoRepaintNothingButAnInstrumentsSlotItsHeader)
{
    PanelFixture f;
    auto& a = f.add ("A");
    auto& b = f.add ("B", model::TrackType::instrument);
    f.add ("C");
    a.getInsertChain().add (std::make_unique<model::PluginState> ("echo", "Echo", "KavroInternal"));
    b.setInstrumentPlugin (std::make_unique<model::PluginState> ("synth", "Synth", "KavroInternal"));
    f.makePanel();
    f.settle();
    auto* dirty = &f.recordRepaintsWithoutThePoll();

    // As the mixer makes an insert edit: on the chain first, then told and recorded.
    const auto mixerEdit = [&] (const std::function<void (model::InsertChain&)>& change)
    {
        const auto before = model::SetInsertsAction::capture (f.project, false, a.getId());
        auto chain = a.getInsertChain();
        change (chain);
        model::markDirtyAndNotifyInserts (f.project);
        const auto after = model::SetInsertsAction::capture (f.project, false, a.getId());
        return f.executor.perform (std::make_unique<model::AlreadyPerformedDAWAction> (
            std::make_unique<model::SetInsertsAction> (f.project, false, a.getId(), before, after, "Insert edit")));
    };
    enum class Repaints { nothing, instrumentHeader, wholePanel };
    const struct
    {
        const char* what;
        std::function<bool()> edit;
        Repaints repaints;
    } cases[] = {
        { "a bypass", [&] { return mixerEdit ([] (model::InsertChain& c) { c.atSlot (0)->setBypassed (true); }); }, Repaints::nothing },
        { "the undo of the bypass", [&] { return f.executor.undo(); }, Repaints::nothing },
        { "its redo", [&] { return f.executor.redo(); }, Repaints::nothing },
        { "an insert added", [&] { return mixerEdit ([] (model::InsertChain& c) { c.add (std::make_unique<model::PluginState> ("gate", "Gate", "KavroInternal")); }); },
          Repaints::nothing },
        { "an insert moved", [&] { return mixerEdit ([] (model::InsertChain& c) { c.place (c.atSlot (0)->getId(), 5); }); }, Repaints::nothing },
        { "the undo of the move", [&] { return f.executor.undo(); }, Repaints::nothing },
        { "an insert removed", [&] { return mixerEdit ([] (model::InsertChain& c) { (void) c.remove (c.atSlot (1)->getId()); }); },
          Repaints::nothing },
        { "the undo of the removal", [&] { return f.executor.undo(); }, Repaints::nothing },
        { "the instrument bypassed", [&] { b.getInstrumentPlugin()->setBypassed (true); model::markDirtyAndNotifyInserts (f.project); return true; },
          Repaints::instrumentHeader },
        { "an edit of another kind", [&] { f.project.markDirty(); f.project.sendChangeMessage(); return true; }, Repaints::wholePanel },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (kavrodaw::test::recordRepaintsOf (*dirty, c.edit, c.repaints != Repaints::nothing));
        if (c.repaints != Repaints::nothing)
            EXPECT_FALSE (dirty->areas.isEmpty()) << "nothing was repainted";
        switch (c.repaints)
        {
            case Repaints::nothing:
                EXPECT_TRUE (dirty->areas.isEmpty()) << "repainted " << dirty->areas.getBounds().toString();
                break;
            case Repaints::instrumentHeader:
                EXPECT_TRUE (f.headerArea ("B").contains (dirty->areas.getBounds())) << "more than B's header was repainted";
                break;
            case Repaints::wholePanel:
                EXPECT_TRUE (dirty->areas.containsRectangle (f.headerArea ("A").getUnion (f.headerArea ("C"))));
                break;
        }
    }
}

TEST (TrackListPanel, ALevelOrPanEditRepaintsOnlyItsOwnHeaderAndOtherEditsTheWholePanel)
{
    PanelFixture f ({ "A", "B", "C" });
    f.settle();
    /** A transparent layer over B's row: a repaint of the panel paints it too, one of A's
        header alone does not. */
    struct PaintCounter : juce::Component
    {
        int paints = 0;
        void paint (juce::Graphics&) override { ++paints; }
    } counter;
    counter.setInterceptsMouseClicks (false, false);
    f.panel->addAndMakeVisible (counter);
    counter.setBounds (f.panel->getHeader (1)->getBounds());
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return counter.paints > 0; })) << "the layer is painted with the panel";

    auto& a = f.track ("A");
    using Property = model::SetTrackPropertyAction::Property;
    const auto gesture = model::FaderMoveAction::newGesture();
    const struct
    {
        const char* what;
        std::function<bool()> edit;
        bool repaintsAll;
    } cases[] = {
        { "a fader move", [&] { return f.executor.perform (std::make_unique<model::FaderMoveAction> (f.project, a, Property::volume, -6.0, gesture)); }, false },
        { "a pan move", [&] { return f.executor.perform (std::make_unique<model::FaderMoveAction> (f.project, a, Property::pan, -0.5, gesture)); }, false },
        { "a level set outside a drag", [&] { return f.executor.perform (std::make_unique<model::SetTrackPropertyAction> (f.project, a, Property::volume, -1.0)); }, false },
        { "a routing change", [&]
          {
              auto routed = a.getRouting();
              routed.setInputChannel (3);
              return f.executor.perform (std::make_unique<model::SetTrackRoutingAction> (f.project, a.getId(), a.getRouting(), routed, "Route"));
          }, true },
        { "a level after the routing change", [&] { return f.executor.perform (std::make_unique<model::SetTrackPropertyAction> (f.project, a, Property::volume, -12.0)); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.repaintsAll)
        {
            counter.paints = 0;
            ASSERT_TRUE (c.edit());
            EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return counter.paints > 0; }));
            continue;
        }
        // Other tests' windows on the shared display can expose this one at any time: an edit
        // that repaints the panel would repaint it in every try, an expose only in one.
        bool cleanTry = false;
        for (int attempt = 0; attempt < 20 && ! cleanTry; ++attempt)
        {
            kavrodaw::test::pumpFor (30);
            counter.paints = 0;
            ASSERT_TRUE (c.edit());
            kavrodaw::test::pumpFor (60);
            f.panel->timerCallback(); // the headers take the new value in
            kavrodaw::test::pumpFor (60);
            cleanTry = counter.paints == 0;
        }
        EXPECT_TRUE (cleanTry) << "the whole panel repainted for it in every try";
    }
    EXPECT_FLOAT_EQ (a.getVolumeDb(), -12.0f);
    f.panel->removeChildComponent (&counter);
}
} // namespace kavrodaw::ui::test
