#include "PianoRollTestSupport.h"

#include "model/ClipActions.h"
#include "support/DirtyAreas.h"

using namespace kavrodaw;
using namespace kavrodaw::ui;
using namespace kavrodaw::ui::test;

namespace
{
using PianoRollGestures = PianoRollFixture;
}

TEST_F (PianoRollGestures, DrawPlusLengthDragIsOneEditMidiNotesStep)
{
    makeView();
    view->setTool (PianoRollView::Draw);
    const auto start = at (1.0, 60);
    drag ({ start, start.translated (60, 0), start.translated (120, 0) });

    ASSERT_EQ (data().notes.size(), 1u);
    EXPECT_EQ (data().notes[0].noteNumber, 60);
    EXPECT_DOUBLE_EQ (data().notes[0].startBeat, 1.0);
    EXPECT_DOUBLE_EQ (data().notes[0].lengthBeats, 2.0);
    EXPECT_FLOAT_EQ (data().notes[0].velocity, 0.8f);
    EXPECT_EQ (undoSteps(), juce::StringArray ("Edit MIDI notes"));

    EXPECT_TRUE (executor.undo());
    EXPECT_TRUE (data().notes.empty());
}

TEST_F (PianoRollGestures, AClickOnANoteSelectsButRecordsNoUndoStep)
{
    addNotes ({ { 60, 0.8f, 1.0, 1.0, 1 } });
    makeView();
    click (noteCentre (0));

    EXPECT_EQ (view->getSelectedNotes(), std::set<int> ({ 0 }));
    EXPECT_TRUE (undoSteps().isEmpty());
    EXPECT_DOUBLE_EQ (data().notes[0].startBeat, 1.0);
}

TEST_F (PianoRollGestures, ADraggedNoteKeepsItsGrabPointUnderThePointerAndSnapsItsStart)
{
    // An E4 of beats 1 to 2, grabbed at beat 1.4; 60 pixels a beat.
    struct Case
    {
        const char* label;
        bool snap;
        int dragPixels;
        double expectedStart;
    };
    const Case cases[] = {
        { "half a beat right with 1/16 snap", true, 30, 1.5 },
        { "a little past half a beat snaps back to 1.5", true, 33, 1.5 },
        { "a quarter beat left with snap", true, -15, 0.75 },
        { "0.15 beat right without snap", false, 9, 1.15 },
        { "0.45 beat left without snap", false, -27, 0.55 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        data().notes.clear();
        addNotes ({ { 64, 0.8f, 1.0, 1.0, 1 } });
        makeView();
        view->setSnapEnabled (c.snap);
        const juce::Point<int> grab (view->beatsToScreenX (1.4), view->noteNumberToScreenY (64));
        ASSERT_EQ (view->findNoteAt (grab), 0);
        const auto release = grab.translated (c.dragPixels, 0);
        drag ({ grab, grab.translated (c.dragPixels / 2, 0), release });

        ASSERT_EQ (data().notes.size(), 1u);
        EXPECT_NEAR (data().notes[0].startBeat, c.expectedStart, 1.0e-9);
        EXPECT_EQ (data().notes[0].noteNumber, 64);
        EXPECT_DOUBLE_EQ (data().notes[0].lengthBeats, 1.0);
        if (! c.snap)
        {
            EXPECT_EQ (view->findNoteAt (release), 0) << "the grabbed point is still on the note";
        }
    }
}

TEST_F (PianoRollGestures, QuantiseWithSnapOffSaysWhyNoNoteMoved)
{
    addNotes ({ { 60, 0.8f, 1.1, 1.0, 1 } });
    makeView();
    juce::StringArray said;
    view->onStatusMessage = [&said] (const juce::String& text) { said.add (text); };

    view->setSnapEnabled (false);
    view->quantizeSelectionToGrid();
    EXPECT_DOUBLE_EQ (data().notes[0].startBeat, 1.1);
    ASSERT_EQ (said.size(), 1);
    EXPECT_TRUE (said[0].containsIgnoreCase ("snap is off")) << said[0];

    view->setSnapEnabled (true);
    view->quantizeSelectionToGrid();
    EXPECT_DOUBLE_EQ (data().notes[0].startBeat, 1.0);
    EXPECT_EQ (said.size(), 1) << "with snap on the notes move and nothing needs saying";
}

TEST_F (PianoRollGestures, QuantisingGriddedNotesRecordsNothingButStillNotifies)
{
    addNotes ({ { 60, 0.8f, 1.0, 1.0, 1 }, { 62, 0.8f, 2.25, 0.5, 1 } });
    makeView();
    view->quantizeSelectionToGrid();

    EXPECT_TRUE (undoSteps().isEmpty());
    EXPECT_EQ (notesChanged, 1);
}

TEST_F (PianoRollGestures, WithoutAnExecutorEditsStillChangeTheClipAndNotify)
{
    makeView (false);
    view->setTool (PianoRollView::Draw);
    click (at (2.0, 64));

    ASSERT_EQ (data().notes.size(), 1u);
    EXPECT_GE (notesChanged, 1);
    EXPECT_TRUE (undoSteps().isEmpty());
}

TEST_F (PianoRollGestures, NoteDragMovesEverySelectedNoteWhateverItsLength)
{
    // The long note (200 beats) used to be left behind by the drag.
    addNotes ({ { 60, 0.8f, 1.0, 1.0, 1 }, { 64, 0.8f, 2.0, 200.0, 1 } });
    makeView();
    view->selectNote (0, false);
    view->selectNote (1, true);
    const auto from = noteCentre (0);
    drag ({ from, from.translated (30, 0), juce::Point<int> (from.x + 60, at (2.0, 62).y) });

    EXPECT_DOUBLE_EQ (data().notes[0].startBeat, 2.0);
    EXPECT_EQ (data().notes[0].noteNumber, 62);
    EXPECT_DOUBLE_EQ (data().notes[1].startBeat, 3.0);
    EXPECT_EQ (data().notes[1].noteNumber, 66);
    EXPECT_EQ (undoSteps().size(), 1);
}

TEST_F (PianoRollGestures, RubberBandShiftAndCommandClicksSelect)
{
    addNotes ({ { 60, 0.8f, 0.0, 1.0, 1 }, { 62, 0.8f, 1.0, 1.0, 1 }, { 64, 0.8f, 2.0, 1.0, 1 }, { 65, 0.8f, 6.0, 1.0, 1 } });
    makeView();

    drag ({ at (0.1, 65).translated (0, -6), at (2.5, 59).translated (0, 6) });
    EXPECT_EQ (view->getSelectedNotes(), std::set<int> ({ 0, 1, 2 }));

    click (noteCentre (3), command());
    EXPECT_EQ (view->getSelectedNotes(), std::set<int> ({ 0, 1, 2, 3 }));

    click (noteCentre (0));
    click (noteCentre (2), shift());
    EXPECT_EQ (view->getSelectedNotes(), std::set<int> ({ 0, 1, 2 })) << "Shift selects the span between anchor and note";
    EXPECT_TRUE (undoSteps().isEmpty());
}

// Each move of a band repaints the band and the notes it takes or lets go of (with their
// velocity stalks), not the whole grid: what was repainted, drawn over the last frame, must
// match a fresh drawing of the view, and a note the band never reaches is left as drawn.
TEST_F (PianoRollGestures, RubberBandMovesRepaintWhatTheyChangeAndSelectExactly)
{
    struct Move
    {
        double beat;
        int pitch;
        std::set<int> selected;
    };
    struct Case
    {
        const char* name;
        juce::ModifierKeys mods;
        std::set<int> before;
        std::vector<Move> moves;
    };
    // Notes 0 to 2 sit in the band's way; 3 is right of it and 4 below it, out of its reach.
    // The band starts above note 2 at beat 0.1 and grows down and right, then shrinks.
    const std::vector<Case> cases {
        { "a plain band", {}, { 3 },
          { { 0.5, 59, { 0 } }, { 1.5, 59, { 0, 1 } }, { 2.5, 59, { 0, 1, 2 } }, { 2.5, 59, { 0, 1, 2 } },
            { 1.5, 59, { 0, 1 } }, { 1.5, 63, {} } } },
        { "Shift adds to the selection", shift(), { 3 },
          { { 0.5, 59, { 0, 3 } }, { 2.5, 59, { 0, 1, 2, 3 } }, { 1.5, 63, { 3 } } } },
        { "Ctrl adds to the selection", command(), { 1 },
          { { 0.5, 59, { 0, 1 } }, { 2.5, 59, { 0, 1, 2 } }, { 1.5, 59, { 0, 1 } }, { 1.5, 63, { 1 } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        data().notes.clear();
        addNotes ({ { 60, 0.8f, 0.0, 1.0, 1 }, { 62, 0.6f, 1.0, 1.0, 1 }, { 64, 0.9f, 2.0, 1.0, 1 }, { 67, 0.5f, 6.0, 1.0, 1 },
                    { 50, 0.7f, 4.0, 1.0, 1 } });
        makeView();
        view->setViewport (60.0, 0.0, 14, 56);
        view->setVisible (true);
        auto* dirty = new kavrodaw::test::DirtyAreas();
        dirty->bounds = view->getLocalBounds();
        view->setCachedComponentImage (dirty); // the view owns it
        for (auto i : c.before)
            view->selectNote (i, true);

        const auto draw = [this] (juce::Image& image, const juce::RectangleList<int>* only)
        {
            juce::Graphics g (image);
            if (only != nullptr)
                g.reduceClipRegion (*only);
            view->paint (g);
            view->paintOverChildren (g);
        };
        const auto differingPixels = [] (const juce::Image& a, const juce::Image& b)
        {
            const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
            int count = 0;
            for (int y = 0; y < a.getHeight(); ++y)
                for (int x = 0; x < a.getWidth(); ++x)
                    count += pa.getPixelColour (x, y) != pb.getPixelColour (x, y) ? 1 : 0;
            return count;
        };

        const auto lane = view->getVelocityArea();
        const auto farNote = view->getNoteRect (4);
        const auto farStalk = juce::Rectangle<int> (view->beatsToScreenX (4.0) - 2, lane.getY(), 5, lane.getHeight());
        ASSERT_TRUE (view->getNoteGridArea().contains (farNote));
        ASSERT_FALSE (lane.isEmpty());

        const auto down = at (0.1, 66);
        const auto button = c.mods.withFlags (juce::ModifierKeys::leftButtonModifier);
        view->mouseDown (event (down, button, down));
        juce::Image shown (juce::Image::ARGB, view->getWidth(), view->getHeight(), true);
        draw (shown, nullptr);

        for (const auto& m : c.moves)
        {
            SCOPED_TRACE ("to beat " + std::to_string (m.beat) + ", pitch " + std::to_string (m.pitch));
            dirty->areas.clear();
            view->mouseDrag (event (at (m.beat, m.pitch), button, down));
            EXPECT_EQ (view->getSelectedNotes(), m.selected);
            EXPECT_FALSE (dirty->areas.intersectsRectangle (farNote)) << "a note the band did not touch was repainted";
            EXPECT_FALSE (dirty->areas.intersectsRectangle (farStalk)) << "a stalk of a note the band did not touch was repainted";

            draw (shown, &dirty->areas);
            juce::Image fresh (juce::Image::ARGB, view->getWidth(), view->getHeight(), true);
            draw (fresh, nullptr);
            EXPECT_EQ (differingPixels (shown, fresh), 0) << "the repainted areas leave a stale picture";
        }

        view->mouseUp (event (at (c.moves.back().beat, c.moves.back().pitch), c.mods, down));
        EXPECT_EQ (view->getSelectedNotes(), c.moves.back().selected);
        EXPECT_TRUE (undoSteps().isEmpty()) << "a selection is no edit";
        EXPECT_TRUE (view->undoSelection());
        EXPECT_EQ (view->getSelectedNotes(), c.before) << "one selection step undoes the whole band";
        EXPECT_FALSE (view->undoSelection());
    }
}

TEST_F (PianoRollGestures, AltDragCopiesTheSelectionAndLeavesTheOriginals)
{
    addNotes ({ { 60, 0.5f, 1.0, 1.0, 3 } });
    makeView();
    const auto from = noteCentre (0);
    drag ({ from, from.translated (10, 0), juce::Point<int> (from.x + 120, at (3.0, 67).y) }, alt());

    ASSERT_EQ (data().notes.size(), 2u);
    EXPECT_DOUBLE_EQ (data().notes[0].startBeat, 1.0);
    EXPECT_EQ (data().notes[1].noteNumber, 67);
    EXPECT_DOUBLE_EQ (data().notes[1].startBeat, 3.0);
    EXPECT_EQ (data().notes[1].channel, 3);
    EXPECT_EQ (view->getSelectedNotes(), std::set<int> ({ 1 }));
    EXPECT_EQ (undoSteps().size(), 1);
}

TEST_F (PianoRollGestures, StretchHandleScalesTheSelectionFromItsStart)
{
    addNotes ({ { 60, 0.8f, 1.0, 1.0, 1 }, { 64, 0.8f, 2.0, 1.0, 1 } });
    makeView();
    view->selectAllNotes();
    const auto handle = juce::Point<int> (view->beatsToScreenX (3.0), view->noteNumberToScreenY (62));
    ASSERT_TRUE (view->isOverStretchHandle (handle));
    drag ({ handle, juce::Point<int> (view->beatsToScreenX (5.0), handle.y) });

    EXPECT_DOUBLE_EQ (data().notes[0].startBeat, 1.0);
    EXPECT_DOUBLE_EQ (data().notes[0].lengthBeats, 2.0);
    EXPECT_DOUBLE_EQ (data().notes[1].startBeat, 3.0);
    EXPECT_EQ (undoSteps().size(), 1);
}

TEST_F (PianoRollGestures, AShortNoteIsMovedByItsMiddleAndResizedByItsEdgesWhileItHasRoomForThem)
{
    // 60 pixels a beat, snap off: a press in a note's middle moves it, one on its last pixel
    // resizes it, however short the note is drawn, while it is wide enough to have grips.
    const struct
    {
        double length;
        bool hasGrips;
    } cases[] = { { 1.0, true }, { 0.2, true }, { 0.1, true }, { 0.05, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("length " + juce::String (c.length) + " beat");
        data().notes.clear();
        addNotes ({ { 64, 0.8f, 1.0, c.length, 1 } });
        makeView();
        view->setSnapEnabled (false);
        const auto note = view->getNoteRect (0);
        ASSERT_GT (note.getWidth(), 0);

        const auto middle = note.getCentre();
        drag ({ middle, middle.translated (15, 0), middle.translated (30, 0) });
        ASSERT_EQ (data().notes.size(), 1u);
        EXPECT_NEAR (data().notes[0].startBeat, 1.5, 1.0e-9) << "the middle of a " << note.getWidth() << " px note moves it";
        EXPECT_DOUBLE_EQ (data().notes[0].lengthBeats, c.length);

        data().notes[0].startBeat = 1.0;
        makeView();
        const auto lastPixel = juce::Point<int> (view->getNoteRect (0).getRight() - 1, middle.y);
        EXPECT_EQ (view->getNoteResizeHandle (0).contains (lastPixel), c.hasGrips);
        if (! c.hasGrips)
            continue;
        drag ({ lastPixel, lastPixel.translated (15, 0), lastPixel.translated (30, 0) });
        EXPECT_DOUBLE_EQ (data().notes[0].startBeat, 1.0);
        EXPECT_GT (data().notes[0].lengthBeats, c.length + 0.25) << "the last pixel of a " << note.getWidth() << " px note resizes it";
    }
}

TEST_F (PianoRollGestures, EdgeDragsClampTheirLengths)
{
    addNotes ({ { 60, 0.8f, 2.0, 1.0, 1 } });
    makeView();

    // Right edge dragged before the note's start: 0.125 beat.
    const auto right = view->getNoteResizeHandle (0).getCentre();
    drag ({ right, at (0.5, 60) });
    EXPECT_DOUBLE_EQ (data().notes[0].lengthBeats, 0.125);

    // Left edge dragged past the end keeps the end: 0.125 ending at 2.125.
    data().notes[0].lengthBeats = 1.0;
    const auto left = view->getNoteLeftResizeHandle (0).getCentre();
    drag ({ left, at (5.0, 60) });
    EXPECT_DOUBLE_EQ (data().notes[0].startBeat, 2.875);
    EXPECT_DOUBLE_EQ (data().notes[0].lengthBeats, 0.125);
    EXPECT_EQ (undoSteps().size(), 2);
}

TEST_F (PianoRollGestures, EraseDragRemovesWhatItPassesAndKeepsTheSelectionOnTheSameNotes)
{
    addNotes ({ { 60, 0.8f, 0.0, 1.0, 1 }, { 60, 0.8f, 2.0, 1.0, 1 }, { 60, 0.8f, 4.0, 1.0, 1 }, { 72, 0.8f, 6.0, 1.0, 1 } });
    makeView();
    view->selectNote (3, false);
    view->setTool (PianoRollView::Erase);
    drag ({ at (0.5, 60), at (2.5, 60), at (4.5, 60) });

    ASSERT_EQ (data().notes.size(), 1u);
    EXPECT_EQ (data().notes[0].noteNumber, 72);
    EXPECT_EQ (view->getSelectedNotes(), std::set<int> ({ 0 }));
    EXPECT_EQ (undoSteps().size(), 1);
}

TEST_F (PianoRollGestures, VelocityToolMovesOthersFromTheirPressValuesAtHalfRate)
{
    addNotes ({ { 60, 0.5f, 0.0, 1.0, 1 }, { 64, 0.2f, 2.0, 1.0, 1 } });
    makeView();
    view->selectAllNotes();
    view->setTool (PianoRollView::Velocity);
    const auto from = noteCentre (0);
    // Many small steps: the result depends on the distance only.
    std::vector<juce::Point<int>> points { from };
    for (int dy = 10; dy <= 60; dy += 10)
        points.push_back (from.translated (0, -dy));
    drag (points, command());

    EXPECT_NEAR (data().notes[0].velocity, 0.9f, 1.0e-5f);
    EXPECT_NEAR (data().notes[1].velocity, 0.4f, 1.0e-5f);
    EXPECT_EQ (undoSteps().size(), 1);
}

TEST_F (PianoRollGestures, PatternLengthDragEndsWithOneUndoableResize)
{
    makeView();
    const auto handle = juce::Point<int> (view->beatsToScreenX (8.0), view->getRulerArea().getCentreY());
    drag ({ handle, juce::Point<int> (view->beatsToScreenX (12.0), handle.y) });

    EXPECT_DOUBLE_EQ (clip->getRange().endBeat, 12.0);
    EXPECT_EQ (undoSteps(), juce::StringArray ("Resize clip"));
    EXPECT_TRUE (executor.undo());
    EXPECT_DOUBLE_EQ (clip->getRange().endBeat, 8.0);
}

TEST_F (PianoRollGestures, ContextMenuSelectsTheNoteUnderAnUnselectedPressAndEnablesByCount)
{
    addNotes ({ { 60, 0.8f, 0.0, 1.0, 1 }, { 64, 0.8f, 1.0, 1.0, 1 }, { 67, 0.8f, 2.0, 1.0, 1 } });
    makeView();
    view->selectNote (0, false);
    view->selectNote (1, true);

    const auto menu = view->buildNoteContextMenu (noteCentre (2));
    EXPECT_EQ (view->getSelectedNotes(), std::set<int> ({ 2 }));

    std::map<int, bool> enabled;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        enabled[it.getItem().itemID] = it.getItem().isEnabled;
    EXPECT_FALSE (enabled[11]) << "Glue needs two notes";
    EXPECT_FALSE (enabled[30]);
    EXPECT_FALSE (enabled[60]);
    EXPECT_TRUE (enabled[1]);
    EXPECT_TRUE (enabled[50]);

    view->handleNoteContextMenuResult (1); // Cut
    EXPECT_EQ (data().notes.size(), 2u);
    EXPECT_EQ (view->getClipboard().size(), 1u);
    EXPECT_EQ (undoSteps().size(), 1);
}

TEST_F (PianoRollGestures, AMissingClipAcceptsNoEditsAndComesBackWithUndo)
{
    addNotes ({ { 60, 0.8f, 0.0, 1.0, 1 } });
    makeView();
    const auto clipId = clip->getId();
    ASSERT_TRUE (executor.perform (std::make_unique<model::DeleteClipAction> (project, clipId)));

    EXPECT_EQ (view->getActiveClip(), nullptr);
    view->setTool (PianoRollView::Draw);
    click (at (3.0, 70));
    key (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 'a'));
    EXPECT_TRUE (view->getSelectedNotes().empty());

    EXPECT_TRUE (executor.undo());
    ASSERT_NE (view->getActiveClip(), nullptr);
    EXPECT_EQ (view->getActiveMidiData()->notes.size(), 1u);
}

// A press on a note's edge grip started a resize and left the selection as it was: the note
// looked pressed, but the arrows and Delete then acted on the notes selected before (or on none).
TEST_F (PianoRollGestures, TheKeysActOnTheNotesTheMousePressedWhereverOnTheNote)
{
    // Two one-beat notes, 60 pixels wide; each edge grip is the note's outer six pixels.
    const model::MidiNote a { 60, 0.8f, 1.0, 1.0, 1 }, b { 64, 0.8f, 3.0, 1.0, 1 };
    enum Where { middle, leftEdge, rightEdge };
    const struct
    {
        const char* label;
        Where whereOnB;
        int modsOnB;
        juce::KeyPress key;
        std::vector<model::MidiNote> expected;
    } cases[] {
        { "Up after a press in the middle", middle, 0, juce::KeyPress (juce::KeyPress::upKey), { a, { 65, 0.8f, 3.0, 1.0, 1 } } },
        { "Up after a press on the left edge", leftEdge, 0, juce::KeyPress (juce::KeyPress::upKey), { a, { 65, 0.8f, 3.0, 1.0, 1 } } },
        { "Right after a press on the right edge", rightEdge, 0, juce::KeyPress (juce::KeyPress::rightKey),
          { a, { 64, 0.8f, 4.0, 1.0, 1 } } },
        { "Delete after a press on the right edge", rightEdge, 0, juce::KeyPress (juce::KeyPress::deleteKey), { a } },
        { "Delete after a Command-press on the left edge adds to the note pressed before", leftEdge,
          juce::ModifierKeys::commandModifier, juce::KeyPress (juce::KeyPress::deleteKey), {} },
        { "Down after a Shift-press on the right edge takes the notes from the one pressed before", rightEdge,
          juce::ModifierKeys::shiftModifier, juce::KeyPress (juce::KeyPress::downKey),
          { { 59, 0.8f, 1.0, 1.0, 1 }, { 63, 0.8f, 3.0, 1.0, 1 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        undoManager.clearUndoHistory();
        data().notes = { a, b };
        makeView();
        view->setNoteLengthIndex (2);
        view->addToDesktop (0);
        view->setVisible (true);
        auto* peer = view->getPeer();
        ASSERT_NE (peer, nullptr);

        // As the window system delivers them: a press and a release at a point, then a key to
        // the window, which hands it to the component that has the keyboard.
        auto time = juce::Time::currentTimeMillis();
        const auto clickAt = [&] (juce::Point<int> p, int mods)
        {
            const juce::ModifierKeys held (mods);
            for (const auto buttons : { held, held.withFlags (juce::ModifierKeys::leftButtonModifier), held })
            {
                // The display's event handler records the keys held before it hands the event on.
                juce::ModifierKeys::currentModifiers = buttons;
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), buttons,
                                        juce::MouseInputSource::defaultPressure, 0.0f, time += 10);
            }
            juce::ModifierKeys::currentModifiers = {};
            time += 2000; // the next press is a click of its own, never a double-click
        };

        clickAt (noteCentre (0), 0);
        const auto r = view->getNoteRect (1);
        const auto y = r.getCentreY();
        clickAt (c.whereOnB == middle ? r.getCentre() : c.whereOnB == leftEdge ? juce::Point<int> (r.getX() + 2, y)
                                                                                 : juce::Point<int> (r.getRight() - 2, y),
                 c.modsOnB);
        ASSERT_EQ (data().notes, (std::vector<model::MidiNote> { a, b })) << "a click moves no note";
        ASSERT_TRUE (undoSteps().isEmpty());

        EXPECT_TRUE (peer->handleKeyPress (c.key));
        EXPECT_EQ (data().notes, c.expected);
        EXPECT_EQ (undoSteps().size(), 1);

        EXPECT_TRUE (executor.undo());
        EXPECT_EQ (data().notes, (std::vector<model::MidiNote> { a, b })) << "one undo gives back exactly the notes";
        view->removeFromDesktop();
    }
}

// A right-press on a note's edge grip started a resize, which a right-drag then made, and the
// note's menu did not open.
TEST_F (PianoRollGestures, ARightPressOnANotesEdgeOpensItsMenuAndResizesNothing)
{
    const model::MidiNote note { 60, 0.8f, 1.0, 1.0, 1 };
    const struct
    {
        const char* label;
        bool leftEdge;
    } cases[] { { "left edge", true }, { "right edge", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        undoManager.clearUndoHistory();
        data().notes = { note };
        makeView();
        const auto r = view->getNoteRect (0);
        const juce::Point<int> grip (c.leftEdge ? r.getX() + 2 : r.getRight() - 2, r.getCentreY());
        drag ({ grip, grip.translated (c.leftEdge ? -30 : 30, 0), grip.translated (c.leftEdge ? -60 : 60, 0) }, rightButton());

        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the note's menu opened";
        EXPECT_EQ (data().notes, std::vector<model::MidiNote> { note });
        EXPECT_TRUE (undoSteps().isEmpty());
        EXPECT_EQ (view->getSelectedNotes(), std::set<int> ({ 0 })) << "the menu is the pressed note's";
    }
}
