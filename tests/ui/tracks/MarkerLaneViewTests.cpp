#include "LanesTestSupport.h"

#include "model/MarkerTrack.h"
#include "ui/tracks/MarkerLaneView.h"

namespace kavrodaw::ui::test
{
namespace
{
struct MarkerFixture : ProjectFixture
{
    std::unique_ptr<MarkerLaneView> lane;
    model::Marker* verse = nullptr;

    explicit MarkerFixture (bool withExecutor = true)
    {
        verse = project.getMarkerTrack()->addSection ("Verse", 8.0, 8.0, juce::Colour (0xff54a0ff));
        lane = std::make_unique<MarkerLaneView> (project, withExecutor ? &executor : nullptr);
        lane->setBounds (0, 0, 1000, 26);
        lane->setScrollState (0.0, 20.0);
        lane->setSnapEnabled (false, 1.0);
    }

    int transactions() { return undoManager.getUndoDescriptions().size(); }

    /** Runs the action of the menu item with that text (searching submenus). */
    static bool choose (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == text && it.getItem().action)
            {
                it.getItem().action();
                return true;
            }
        return false;
    }
};
} // namespace

/** A section made in the lane spans eight bars from where it starts, each of the meter in
    force, as the agents' add_marker makes it. */
TEST (MarkerLaneView, ANewSectionSpansEightBarsOfTheMeterMap)
{
    MarkerFixture f;
    // 4/4 from 0, 3/4 from 8, 7/8 from 14: bars start at 0, 4, 8, 11, 14, 21, 28, ...
    f.project.getTempoMap().addTempoChange ({ 8.0, 120.0, 3, 4 });
    f.project.getTempoMap().addTempoChange ({ 14.0, 120.0, 7, 8 });

    const std::pair<double, double> cases[] { { 2.0, 42.0 }, { 8.0, 48.0 }, { 16.0, 56.0 } };
    for (const auto& [beat, length] : cases)
    {
        SCOPED_TRACE (beat);
        f.lane->addSection ("Part", juce::Colours::red, beat);
        const model::Marker* made = nullptr;
        for (const auto& m : f.project.getMarkerTrack()->getMarkers())
            if (m->getName().startsWith ("Part") && m->getPositionInBeats() == beat)
                made = m.get();
        ASSERT_NE (made, nullptr);
        EXPECT_DOUBLE_EQ (made->getLengthInBeats(), length);
    }
}

TEST (MarkerLaneView, MoveRecordsOneStepUnlessItEndsWithinAThousandthOfABeat)
{
    MarkerFixture f;
    gesture (*f.lane, { { 200, 10 }, { 260, 10 } }); // 3 beats right
    EXPECT_DOUBLE_EQ (f.verse->getPositionInBeats(), 11.0);
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Move marker");
    EXPECT_EQ (f.transactions(), 1);

    gesture (*f.lane, { { 250, 10 }, { 300, 10 }, { 250, 10 } }); // there and back
    EXPECT_DOUBLE_EQ (f.verse->getPositionInBeats(), 11.0);
    EXPECT_EQ (f.transactions(), 1);

    gesture (*f.lane, { { 250, 10 }, { -500, 10 } }); // past beat 0
    EXPECT_DOUBLE_EQ (f.verse->getPositionInBeats(), 0.0);
    f.executor.undo();
    f.executor.undo();
    EXPECT_DOUBLE_EQ (f.verse->getPositionInBeats(), 8.0);
}

TEST (MarkerLaneView, StartResizeIsOneUndoStepAndNeverGoesBelowZero)
{
    MarkerFixture f;
    gesture (*f.lane, { { 161, 10 }, { 100, 10 } }); // start edge from beat 8 to beat 5
    EXPECT_DOUBLE_EQ (f.verse->getPositionInBeats(), 5.0);
    EXPECT_DOUBLE_EQ (f.verse->getLengthInBeats(), 11.0);
    EXPECT_EQ (f.transactions(), 1);
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Resize marker");
    f.executor.undo();
    EXPECT_DOUBLE_EQ (f.verse->getPositionInBeats(), 8.0);
    EXPECT_DOUBLE_EQ (f.verse->getLengthInBeats(), 8.0);

    // A section shorter than the minimum at its start keeps its end and stops at 0.
    auto* tiny = f.project.getMarkerTrack()->addSection ("Tiny", 0.2, 0.5, juce::Colours::red);
    f.lane->setScrollState (0.0, 100.0);
    gesture (*f.lane, { { 20, 10 }, { -300, 10 } });
    EXPECT_GE (tiny->getPositionInBeats(), 0.0);
    EXPECT_NEAR (tiny->getPositionInBeats() + tiny->getLengthInBeats(), 0.7, 1.0e-9);
}

TEST (MarkerLaneView, EndResizeKeepsTheMinimumLength)
{
    struct Case { const char* label; double grid; double minimum; };
    for (const auto& c : { Case { "grid 1, snapping off", 1.0, 1.0 }, Case { "grid 0", 0.0, 0.25 } })
    {
        SCOPED_TRACE (c.label);
        MarkerFixture f;
        f.lane->setSnapEnabled (false, c.grid);
        gesture (*f.lane, { { 320, 10 }, { 100, 10 } }); // end edge dragged before the start
        EXPECT_DOUBLE_EQ (f.verse->getLengthInBeats(), c.minimum);
        EXPECT_EQ (f.undoManager.getUndoDescription(), "Resize marker");
    }
}

TEST (MarkerLaneView, PresetSectionsAreEightBarsOfTheMeter)
{
    MarkerFixture f;
    f.project.getTempoMap().setTimeSignature (7, 8);
    const auto menu = f.lane->buildNewSectionMenu (16.0);
    EXPECT_EQ (topLevel (menu).size(), 15); // 13 presets, a separator, "Custom..."
    EXPECT_EQ (topLevel (menu)[14], "Custom...");
    ASSERT_TRUE (MarkerFixture::choose (menu, "Chorus"));
    auto* chorus = f.project.getMarkerTrack()->getMarkerAt (16.0, 0.001);
    ASSERT_NE (chorus, nullptr);
    EXPECT_DOUBLE_EQ (chorus->getLengthInBeats(), 56.0);
    EXPECT_EQ (chorus->getColour(), juce::Colour (0xffee5a24));
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Add marker");

    const auto empty = f.lane->buildContextMenu (100);
    EXPECT_EQ (topLevel (empty)[14], "Custom Section...");

    // The custom name is taken as typed; an empty name or a cancel adds nothing.
    int asked = 0;
    std::optional<juce::String> answer = juce::String ("  ");
    f.lane->askSectionName = [&] { ++asked; return answer; };
    ASSERT_TRUE (MarkerFixture::choose (menu, "Custom..."));
    EXPECT_NE (f.project.getMarkerTrack()->getMarkerAt (16.0, 0.001), nullptr);
    const auto before = f.project.getMarkerTrack()->getNumMarkers();
    answer = juce::String();
    MarkerFixture::choose (menu, "Custom...");
    answer.reset();
    MarkerFixture::choose (menu, "Custom...");
    EXPECT_EQ (f.project.getMarkerTrack()->getNumMarkers(), before);
    EXPECT_EQ (asked, 3);
}

TEST (MarkerLaneView, ContextMenuRecoloursDirectlyAndDeletesUndoably)
{
    MarkerFixture f;
    const auto menu = f.lane->buildContextMenu (200);
    EXPECT_EQ (f.lane->getSelectedSectionId(), f.verse->getId());
    EXPECT_EQ (topLevel (menu), juce::StringArray ({ "Rename...", "Change Color>", "-", "Delete" }));
    ASSERT_TRUE (MarkerFixture::choose (menu, "Solo"));
    EXPECT_EQ (f.verse->getColour(), juce::Colour (0xfffeca57));
    EXPECT_EQ (f.transactions(), 0);

    const auto id = f.verse->getId();
    ASSERT_TRUE (MarkerFixture::choose (menu, "Delete"));
    EXPECT_EQ (f.project.getMarkerTrack()->getMarker (id), nullptr);
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Remove marker");
    ASSERT_TRUE (MarkerFixture::choose (menu, "Delete")); // the section has gone: nothing
    EXPECT_EQ (f.transactions(), 1);
}

// A point marker ("Add Marker Here") answers clicks on its line and flag, even over a section:
// it is selected, moved (never stretched into a section), renamed and deleted there.
TEST (MarkerLaneView, APointMarkerIsHitMovedRenamedAndDeletedOnTheLane)
{
    MarkerFixture f;
    auto* point = f.project.getMarkerTrack()->addMarker ("Hit", 10.0, juce::Colours::yellow); // inside the Verse, x 200
    ASSERT_NE (point, nullptr);
    ASSERT_FALSE (point->isSection());
    const auto id = point->getId();

    for (const auto x : { 197, 200, 206 })
        EXPECT_EQ (f.lane->markerAtX (x), point) << x;
    EXPECT_EQ (f.lane->markerAtX (190), f.verse) << "the section beside it";
    EXPECT_EQ (f.lane->markerAtX (600), nullptr);

    gesture (*f.lane, { { 201, 10 }, { 241, 10 } }); // 2 beats right
    EXPECT_EQ (f.lane->getSelectedSectionId(), id);
    EXPECT_DOUBLE_EQ (point->getPositionInBeats(), 12.0);
    EXPECT_DOUBLE_EQ (point->getLengthInBeats(), 0.0);
    EXPECT_DOUBLE_EQ (f.verse->getPositionInBeats(), 8.0);
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Move marker");

    const auto menu = f.lane->buildContextMenu (240);
    EXPECT_EQ (topLevel (menu), juce::StringArray ({ "Rename...", "Change Color>", "-", "Delete" }));
    {
        OnDesktop desktop (*f.lane);
        ASSERT_TRUE (MarkerFixture::choose (menu, "Rename..."));
        ASSERT_NE (f.lane->getInlineEditor(), nullptr);
        f.lane->getInlineEditor()->setText ("Drop");
        f.lane->commitRename();
        EXPECT_EQ (point->getName(), "Drop");
    }
    ASSERT_TRUE (MarkerFixture::choose (menu, "Delete"));
    EXPECT_EQ (f.project.getMarkerTrack()->getMarker (id), nullptr);
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Remove marker");
}

// The lane's menus open under the lane at the pointer, not at its left edge.
TEST (MarkerLaneView, MenusOpenAtThePointer)
{
    MarkerFixture f;
    f.lane->setTopLeftPosition (40, 30);
    const auto area = f.lane->menuAreaAt (300);
    const auto expected = f.lane->localPointToGlobal (juce::Point<int> (300, f.lane->getHeight()));
    EXPECT_EQ (area.getPosition(), expected);
    EXPECT_NE (area.getX(), f.lane->getScreenX());
}

TEST (MarkerLaneView, AltDragFillsTheDuplicateStateAndHandsOverTheTarget)
{
    MarkerFixture f;
    auto& drums = f.add ("Drums");
    addAudioClip (drums, 6.0, 10.0);  // overlaps the section's start
    addAudioClip (drums, 16.0, 20.0); // starts at the section's end: outside
    addAudioClip (drums, 10.0, 12.0);

    int started = 0;
    std::vector<double> moves;
    double committed = -1.0;
    size_t clipsAtCommit = 0;
    f.lane->setSnapEnabled (true, 1.0);
    f.lane->onSectionDragStarted = [&] (const MarkerLaneView::SectionDragState& s)
    {
        ++started;
        EXPECT_TRUE (s.active);
        EXPECT_EQ (s.name, "Verse");
    };
    f.lane->onSectionDragMoved = [&] (double b) { moves.push_back (b); };
    f.lane->onSectionDuplicateCommitted = [&] (double b)
    {
        committed = b;
        clipsAtCommit = f.lane->sectionDragState.clips.size();
        EXPECT_TRUE (f.lane->sectionDragState.active);
        EXPECT_DOUBLE_EQ (f.lane->sectionDragState.sourceStartBeat, 8.0);
    };

    gesture (*f.lane, { { 200, 10 }, { 400, 10 }, { 527, 10 } }, left (juce::ModifierKeys::altModifier));
    EXPECT_EQ (started, 1);
    ASSERT_EQ (moves.size(), 2u);
    EXPECT_DOUBLE_EQ (moves[0], 18.0);
    EXPECT_DOUBLE_EQ (committed, 24.0); // 8 + 16.35 snapped
    EXPECT_EQ (clipsAtCommit, 2u);
    EXPECT_FALSE (f.lane->sectionDragState.active);
    EXPECT_TRUE (f.lane->sectionDragState.clips.empty());
    EXPECT_DOUBLE_EQ (f.verse->getPositionInBeats(), 8.0); // the source never moves
    EXPECT_EQ (f.transactions(), 0);
}

TEST (MarkerLaneView, InlineRenameCommitsOnReturnAndNeverOnEscape)
{
    MarkerFixture f;
    OnDesktop desktop (*f.lane);
    f.lane->mouseDoubleClick (mouseAt (*f.lane, { 200, 10 }));
    auto* editor = f.lane->getInlineEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (164, 2, 152, 22));
    editor->setText ("  Verse  ");
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); // handled as a posted message
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return f.lane->getInlineEditor() == nullptr; }));
    EXPECT_EQ (f.transactions(), 0); // unchanged after trimming

    f.lane->beginInlineRename (*f.verse);
    f.lane->getInlineEditor()->setText ("Chorus 2");
    f.lane->getInlineEditor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return f.lane->getInlineEditor() == nullptr; }));
    f.lane->commitRename(); // a late focus loss: nothing left to commit
    EXPECT_EQ (f.verse->getName(), "Verse");
    EXPECT_EQ (f.transactions(), 0);

    f.lane->beginInlineRename (*f.verse);
    f.lane->getInlineEditor()->setText ("   ");
    f.lane->commitRename();
    EXPECT_EQ (f.transactions(), 0);

    f.lane->beginInlineRename (*f.verse);
    f.lane->getInlineEditor()->setText (" Bridge ");
    f.lane->getInlineEditor()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return f.lane->getInlineEditor() == nullptr; }));
    EXPECT_EQ (f.verse->getName(), "Bridge");
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Rename marker");
    kavrodaw::test::pumpFor (20); // the retired editors are deleted on the message loop

    // A narrow section gets a 60 px editor.
    auto* narrow = f.project.getMarkerTrack()->addSection ("Hook", 40.0, 3.4, juce::Colours::red);
    f.lane->beginInlineRename (*narrow);
    EXPECT_EQ (f.lane->getInlineEditor()->getWidth(), 60);
}

TEST (MarkerLaneView, HitTestsAndSnapping)
{
    MarkerFixture f;
    EXPECT_EQ (f.lane->markerAtX (320), f.verse); // the end pixel is inside
    EXPECT_EQ (f.lane->markerAtX (321), nullptr);
    EXPECT_EQ (f.lane->edgeHitTest (166, *f.verse), 1);
    EXPECT_EQ (f.lane->edgeHitTest (167, *f.verse), 0);
    EXPECT_EQ (f.lane->edgeHitTest (314, *f.verse), 2);
    auto* point = f.project.getMarkerTrack()->addMarker ("Point", 30.0, juce::Colours::red);
    EXPECT_EQ (f.lane->markerAtX (600), point); // on its line
    EXPECT_EQ (f.lane->markerAtX (620), nullptr);
    EXPECT_EQ (f.lane->edgeHitTest (600, *point), 0) << "a point marker has no edges to drag";
    f.lane->setSnapEnabled (true, 0.5);
    EXPECT_DOUBLE_EQ (f.lane->snapBeat (1.25), 1.5);
    EXPECT_DOUBLE_EQ (f.lane->snapBeat (-1.25), -1.5);

    // The bar grid: the bar lines of the meter in force (3/4 to beat 6, then 4/4).
    f.project.getTempoMap().setTimeSignature (3, 4);
    f.project.getTempoMap().addTempoChange ({ 6.0, 120.0, 4, 4 });
    f.lane->setSnapEnabled (true, 4.0, true);
    EXPECT_DOUBLE_EQ (f.lane->snapBeat (4.0), 3.0);
    EXPECT_DOUBLE_EQ (f.lane->snapBeat (4.6), 6.0);
    EXPECT_DOUBLE_EQ (f.lane->snapBeat (8.1), 10.0);

    // A right click on a section never starts a drag.
    f.lane->mouseDown (mouseAt (*f.lane, { 200, 10 }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_EQ (f.lane->getDragMode(), 0);
    juce::PopupMenu::dismissAllActiveMenus();
}
} // namespace kavrodaw::ui::test
