#include "PianoRollTestSupport.h"

using namespace kavrodaw;
using namespace kavrodaw::ui;
using namespace kavrodaw::ui::test;

namespace
{
using PianoRollKeys = PianoRollFixture;

juce::KeyPress plain (int code) { return juce::KeyPress (code, juce::ModifierKeys(), 0); }
juce::KeyPress with (int code, int mods) { return juce::KeyPress (code, juce::ModifierKeys (mods), 0); }
juce::KeyPress letter (char c, int mods = 0) { return juce::KeyPress ((int) juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) c), juce::ModifierKeys (mods), (juce::juce_wchar) c); }
} // namespace

TEST_F (PianoRollKeys, QuestionMarkOpensTheOverlayAndTheNextKeyOnlyClosesIt)
{
    makeView();
    ASSERT_TRUE (view->isSnapEnabled());

    EXPECT_TRUE (key (juce::KeyPress ('/', juce::ModifierKeys::shiftModifier, '?')));
    EXPECT_TRUE (view->isHotkeyOverlayVisible());
    EXPECT_TRUE (dynamic_cast<juce::Button*> (view->findToolbarControl ("?"))->getToggleState());

    EXPECT_TRUE (key (letter ('s')));
    EXPECT_FALSE (view->isHotkeyOverlayVisible());
    EXPECT_TRUE (view->isSnapEnabled()) << "the key only closed the overlay";
    EXPECT_FALSE (dynamic_cast<juce::Button*> (view->findToolbarControl ("?"))->getToggleState());

    EXPECT_TRUE (key (letter ('s')));
    EXPECT_FALSE (view->isSnapEnabled());
    EXPECT_EQ (dynamic_cast<juce::Button*> (view->findToolbarControl ("Snap: OFF"))->getButtonText(), "Snap: OFF");
}

TEST_F (PianoRollKeys, TransposeAndNudgeTable)
{
    const struct
    {
        const char* label;
        juce::KeyPress key;
        int snapIndex, noteLengthIndex;
        model::MidiNote before;
        int expectedNote;
        double expectedStart;
        int expectedSteps;
    } cases[] {
        { "Up on 127 stays", plain (juce::KeyPress::upKey), 4, 2, { 127, 0.8f, 1.0, 1.0, 1 }, 127, 1.0, 0 },
        { "Up", plain (juce::KeyPress::upKey), 4, 2, { 60, 0.8f, 1.0, 1.0, 1 }, 61, 1.0, 1 },
        { "Shift+Down on 5 gives 0", with (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier), 4, 2, { 5, 0.8f, 1.0, 1.0, 1 }, 0, 1.0, 1 },
        { "Shift+Right at 1/16 moves a beat", with (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier), 4, 2, { 60, 0.8f, 1.0, 1.0, 1 }, 60, 2.0, 1 },
        { "Shift+Right at 1 bar moves four", with (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier), 0, 2, { 60, 0.8f, 1.0, 1.0, 1 }, 60, 5.0, 1 },
        { "Right moves by the note length 1/8", plain (juce::KeyPress::rightKey), 4, 3, { 60, 0.8f, 1.0, 1.0, 1 }, 60, 1.5, 1 },
        { "Left from 0.25 stops at 0", plain (juce::KeyPress::leftKey), 4, 2, { 60, 0.8f, 0.25, 1.0, 1 }, 60, 0.0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        undoManager.clearUndoHistory();
        data().notes = { c.before };
        makeView();
        view->setSnapGridIndex (c.snapIndex);
        view->setNoteLengthIndex (c.noteLengthIndex);
        view->selectNote (0, false);
        notesChanged = 0;

        EXPECT_TRUE (key (c.key));
        EXPECT_EQ (data().notes[0].noteNumber, c.expectedNote);
        EXPECT_DOUBLE_EQ (data().notes[0].startBeat, c.expectedStart);
        EXPECT_EQ (undoSteps().size(), c.expectedSteps);
        EXPECT_EQ (notesChanged, 1);
    }
}

TEST_F (PianoRollKeys, NoteLengthKeysStopAtTheEnds)
{
    makeView();
    EXPECT_TRUE (key (letter ('w')));
    EXPECT_DOUBLE_EQ (view->getNoteLengthBeats(), 2.0);
    view->setNoteLengthIndex (0);
    EXPECT_TRUE (key (letter ('w')));
    EXPECT_DOUBLE_EQ (view->getNoteLengthBeats(), 4.0);
    view->setNoteLengthIndex (5);
    EXPECT_TRUE (key (letter ('e')));
    EXPECT_DOUBLE_EQ (view->getNoteLengthBeats(), 0.125);
    EXPECT_EQ (view->getNoteLengthCombo().getText(), "1/32");
}

TEST_F (PianoRollKeys, ZoomToSelectionOfOneBeatAtEight)
{
    addNotes ({ { 60, 0.8f, 8.0, 1.0, 1 } });
    makeView();
    view->setSize (1080, 600);
    view->selectNote (0, false);
    EXPECT_TRUE (key (letter ('z')));
    EXPECT_DOUBLE_EQ (view->getPixelsPerBeat(), 400.0);
    EXPECT_DOUBLE_EQ (view->getScrollBeats(), 7.75);
    EXPECT_EQ (view->getZoomSlider().getValue(), 400.0);
}

TEST_F (PianoRollKeys, EditAndClipboardKeys)
{
    addNotes ({ { 60, 0.8f, 0.0, 1.0, 1 }, { 64, 0.8f, 1.0, 1.0, 1 } });
    makeView();

    EXPECT_TRUE (key (letter ('a', juce::ModifierKeys::commandModifier)));
    EXPECT_EQ (view->getSelectedNotes().size(), 2u);
    EXPECT_TRUE (key (letter ('x', juce::ModifierKeys::commandModifier)));
    EXPECT_TRUE (data().notes.empty());
    EXPECT_EQ (view->getClipboard().size(), 2u);

    EXPECT_TRUE (key (letter ('z', juce::ModifierKeys::commandModifier)));
    EXPECT_EQ (data().notes.size(), 2u) << "undo through the executor";
    EXPECT_TRUE (key (letter ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier)));
    EXPECT_TRUE (data().notes.empty());

    // With nothing to undo in the document, undo steps the selection history back.
    undoManager.clearUndoHistory();
    EXPECT_TRUE (key (letter ('z', juce::ModifierKeys::commandModifier)));
    EXPECT_EQ (view->getSelectedNotes().size(), 0u);

    EXPECT_TRUE (key (plain (juce::KeyPress::escapeKey))) << "Escape is consumed without an owner";
}

TEST_F (PianoRollKeys, ToolChordAndDeleteKeys)
{
    addNotes ({ { 60, 0.8f, 0.0, 1.0, 1 } });
    makeView();
    EXPECT_TRUE (key (letter ('2')));
    EXPECT_EQ (view->getTool(), PianoRollView::Draw);
    EXPECT_TRUE (key (letter ('c')));
    EXPECT_TRUE (view->isChordMode());
    EXPECT_TRUE (view->getChordTypeCombo().isVisible());

    // Alt+3 in C major picks the third degree's quality (minor).
    EXPECT_TRUE (key (letter ('3', juce::ModifierKeys::altModifier)));
    EXPECT_EQ (view->getChordQuality(), 1);
    EXPECT_EQ (view->getChordTypeCombo().getText(), "Minor");

    view->cycleVoicingPreset (-1);
    EXPECT_EQ (view->getVoicingPreset(), 7);
    EXPECT_TRUE (key (juce::KeyPress (']', juce::ModifierKeys(), ']')));
    EXPECT_EQ (view->getVoicingPreset(), 0);

    view->selectNote (0, false);
    EXPECT_TRUE (key (plain (juce::KeyPress::backspaceKey)));
    EXPECT_TRUE (data().notes.empty());
    EXPECT_FALSE (key (plain (juce::KeyPress::tabKey))) << "Tab goes on when step input is off";
}
