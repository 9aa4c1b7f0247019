#include "PianoRollTestSupport.h"

using namespace kavrodaw;
using namespace kavrodaw::ui;
using namespace kavrodaw::ui::test;

namespace
{
using PianoRollTransforms = PianoRollFixture;

struct Expected
{
    int note;
    double start, length;
};

std::vector<Expected> sorted (const model::MidiClipData& d)
{
    std::vector<Expected> out;
    for (const auto& n : d.notes)
        out.push_back ({ n.noteNumber, n.startBeat, n.lengthBeats });
    std::sort (out.begin(), out.end(), [] (auto& a, auto& b) { return a.note != b.note ? a.note < b.note : a.start < b.start; });
    return out;
}
} // namespace

TEST_F (PianoRollTransforms, GlueJoinsRunsAndKeepsTheFirstNotesChannel)
{
    const struct
    {
        const char* label;
        std::vector<model::MidiNote> notes;
        std::vector<Expected> expected;
    } cases[] {
        { "gap of 0.04 joins", { { 60, 0.8f, 0.0, 1.0, 5 }, { 60, 0.5f, 1.04, 0.96, 2 } }, { { 60, 0.0, 2.0 } } },
        { "gap of 0.1 does not", { { 60, 0.8f, 0.0, 1.0, 1 }, { 60, 0.8f, 1.1, 0.9, 1 } }, { { 60, 0.0, 1.0 }, { 60, 1.1, 0.9 } } },
        { "run end is the largest end", { { 60, 0.8f, 0.0, 4.0, 1 }, { 60, 0.8f, 1.0, 1.0, 1 }, { 60, 0.8f, 3.0, 2.0, 1 } }, { { 60, 0.0, 5.0 } } },
        { "other pitches do not break a run", { { 60, 0.8f, 0.0, 1.0, 1 }, { 62, 0.8f, 1.0, 0.5, 1 }, { 60, 0.8f, 1.02, 0.98, 1 } },
          { { 60, 0.0, 2.0 }, { 62, 1.0, 0.5 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        data().notes = c.notes;
        makeView();
        view->selectAllNotes();
        view->glueSelectedNotes();
        const auto got = sorted (data());
        ASSERT_EQ (got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ (got[i].note, c.expected[i].note);
            EXPECT_NEAR (got[i].start, c.expected[i].start, 1.0e-9);
            EXPECT_NEAR (got[i].length, c.expected[i].length, 1.0e-9);
        }
    }

    data().notes = { { 60, 0.8f, 0.0, 1.0, 5 }, { 60, 0.5f, 1.04, 0.96, 2 } };
    makeView();
    view->selectAllNotes();
    view->glueSelectedNotes();
    ASSERT_EQ (data().notes.size(), 1u);
    EXPECT_EQ (data().notes[0].channel, 5);
    EXPECT_FLOAT_EQ (data().notes[0].velocity, 0.8f);
    EXPECT_TRUE (view->getSelectedNotes().empty());
}

TEST_F (PianoRollTransforms, PitchTimeAndVelocityTransforms)
{
    addNotes ({ { 60, 0.5f, 0.0, 1.0, 1 }, { 64, 0.5f, 1.0, 1.0, 1 }, { 67, 0.5f, 2.0, 1.0, 1 } });
    makeView();
    view->selectAllNotes();

    view->invertSelection();
    EXPECT_EQ (data().notes[0].noteNumber, 67);
    EXPECT_EQ (data().notes[1].noteNumber, 63);
    EXPECT_EQ (data().notes[2].noteNumber, 60);

    view->crescendoSelection();
    EXPECT_NEAR (data().notes[0].velocity, 0.3f, 1.0e-6f);
    EXPECT_NEAR (data().notes[1].velocity, 0.65f, 1.0e-6f);
    EXPECT_NEAR (data().notes[2].velocity, 1.0f, 1.0e-6f);

    view->reverseSelection();
    EXPECT_DOUBLE_EQ (data().notes[0].startBeat, 2.0);
    EXPECT_DOUBLE_EQ (data().notes[2].startBeat, 0.0);

    view->doubleSpeedSelection();
    EXPECT_DOUBLE_EQ (data().notes[0].startBeat, 1.0);
    EXPECT_DOUBLE_EQ (data().notes[0].lengthBeats, 0.5);

    view->halfSpeedSelection();
    EXPECT_DOUBLE_EQ (data().notes[0].startBeat, 2.0);
    EXPECT_DOUBLE_EQ (data().notes[0].lengthBeats, 1.0);

    EXPECT_EQ (undoSteps().size(), 5);
    EXPECT_EQ (view->getSelectedNotes().size(), 3u);
}

TEST_F (PianoRollTransforms, SplitAtThePlayheadAppendsSecondHalves)
{
    addNotes ({ { 60, 0.8f, 0.0, 2.0, 1 }, { 64, 0.8f, 1.0, 0.5, 1 } });
    makeView();
    engine.getTransportController()->setPosition (1.0);
    view->splitSelectedAtPlayhead();

    ASSERT_EQ (data().notes.size(), 3u);
    EXPECT_DOUBLE_EQ (data().notes[0].lengthBeats, 1.0);
    EXPECT_DOUBLE_EQ (data().notes[2].startBeat, 1.0);
    EXPECT_DOUBLE_EQ (data().notes[2].lengthBeats, 1.0);
    EXPECT_EQ (undoSteps().size(), 1);
}

TEST_F (PianoRollTransforms, LegatoAndMute)
{
    addNotes ({ { 60, 0.0f, 0.0, 0.5, 1 }, { 60, 0.5f, 2.0, 1.0, 1 }, { 64, 0.8f, 1.0, 1.0, 1 } });
    makeView();
    view->selectAllNotes();
    view->legatoSelection();
    EXPECT_DOUBLE_EQ (data().notes[0].lengthBeats, 2.0);
    EXPECT_DOUBLE_EQ (data().notes[1].lengthBeats, 1.0);
    EXPECT_DOUBLE_EQ (data().notes[2].lengthBeats, 1.0);

    view->muteOrUnmuteSelection();
    for (const auto& n : data().notes)
        EXPECT_FLOAT_EQ (n.velocity, 0.0f);
    view->muteOrUnmuteSelection();
    for (const auto& n : data().notes)
        EXPECT_FLOAT_EQ (n.velocity, 0.8f);
}

TEST_F (PianoRollTransforms, ClipboardPasteAndDuplicate)
{
    addNotes ({ { 60, 0.8f, 4.0, 1.0, 1 }, { 62, 0.8f, 5.0, 0.5, 1 } });
    makeView();
    view->selectAllNotes();
    view->copySelectedNotes();
    view->pasteNotesAt (10.1);
    ASSERT_EQ (data().notes.size(), 4u);
    EXPECT_DOUBLE_EQ (data().notes[2].startBeat, 10.0);
    EXPECT_DOUBLE_EQ (data().notes[3].startBeat, 11.0);
    EXPECT_EQ (view->getSelectedNotes(), std::set<int> ({ 2, 3 }));

    view->duplicateSelectedNotes();
    ASSERT_EQ (data().notes.size(), 6u);
    EXPECT_DOUBLE_EQ (data().notes[4].startBeat, 11.5);
    EXPECT_EQ (undoSteps().size(), 2);
}

// In a 4-beat clip, Ctrl+A then Ctrl+D (or Ctrl+C, then Ctrl+V at the clip's end) puts
// the copies at beats 4 to 8: the clip grows to hold them, so they play, and one undo
// takes back notes and length together.
TEST_F (PianoRollTransforms, CopiesPastTheClipsEndGrowTheClipInTheSameUndoStep)
{
    const auto ctrl = [] (char c)
    {
        return juce::KeyPress ((int) juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) c),
                               juce::ModifierKeys (juce::ModifierKeys::commandModifier), (juce::juce_wchar) c);
    };

    for (const bool viaPaste : { false, true })
    {
        SCOPED_TRACE (viaPaste ? "copy and paste at the clip's end" : "duplicate");
        undoManager.clearUndoHistory();
        clip->setRange ({ 0.0, 0, 4.0, 0 });
        data().notes.clear();
        addNotes ({ { 60, 0.8f, 0.0, 1.0, 1 }, { 62, 0.8f, 1.0, 1.0, 1 }, { 64, 0.8f, 2.0, 1.0, 1 }, { 65, 0.8f, 3.0, 1.0, 1 } });
        makeView();
        juce::StringArray status;
        view->onStatusMessage = [&] (const juce::String& text) { status.add (text); };

        EXPECT_TRUE (key (ctrl ('a')));
        if (viaPaste)
        {
            EXPECT_TRUE (key (ctrl ('c')));
            engine.getTransportController()->setPosition (4.0);
            EXPECT_TRUE (key (ctrl ('v')));
        }
        else
        {
            EXPECT_TRUE (key (ctrl ('d')));
        }

        ASSERT_EQ (data().notes.size(), 8u);
        EXPECT_DOUBLE_EQ (clip->getRange().endBeat, 8.0);
        for (const auto& n : data().notes)
            EXPECT_LE (n.getEndBeat(), clip->getRange().getLengthBeats());
        EXPECT_EQ (undoSteps().size(), 1);
        ASSERT_EQ (status.size(), 1);
        EXPECT_TRUE (status[0].contains ("grew to 8 beats")) << status[0];

        ASSERT_TRUE (executor.undo());
        EXPECT_EQ (data().notes.size(), 4u);
        EXPECT_DOUBLE_EQ (clip->getRange().endBeat, 4.0);
        ASSERT_TRUE (executor.redo());
        EXPECT_EQ (data().notes.size(), 8u);
        EXPECT_DOUBLE_EQ (clip->getRange().endBeat, 8.0);
    }
}

// In another meter the clip grows by the bars the transport and the rulers count: in 7/8, bars
// of seven beats.
TEST_F (PianoRollTransforms, CopiesPastTheClipsEndGrowItByTheMetersBars)
{
    project.getTempoMap().setTimeSignature (7, 8);
    clip->setRange ({ 0.0, 0, 4.0, 0 });
    data().notes.clear();
    addNotes ({ { 60, 0.8f, 0.0, 1.0, 1 }, { 62, 0.8f, 3.0, 1.0, 1 } });
    makeView();
    view->selectAllNotes();
    view->duplicateSelectedNotes();
    ASSERT_EQ (data().notes.size(), 4u);
    EXPECT_DOUBLE_EQ (clip->getRange().endBeat, 14.0) << "two bars of 7/8 hold notes up to beat 8";
}

// Across a meter change each bar the clip grows by has its own meter's length: a clip of one
// 3/4 bar grows by a 4/4 bar past the change, to the bar line there, not by another 3/4 bar.
TEST_F (PianoRollTransforms, GrowthCountsEachBarInItsOwnMeter)
{
    project.getTempoMap().setTimeSignature (3, 4);
    project.getTempoMap().addTempoChange ({ 6.0, 120.0, 4, 4 });
    clip->setRange ({ 3.0, 0, 6.0, 0 });
    data().notes.clear();
    addNotes ({ { 60, 0.8f, 0.0, 1.0, 1 }, { 62, 0.8f, 2.0, 1.0, 1 } });
    makeView();
    view->selectAllNotes();
    view->duplicateSelectedNotes();
    ASSERT_EQ (data().notes.size(), 4u);
    EXPECT_DOUBLE_EQ (clip->getRange().endBeat, 10.0) << "a 3/4 bar and a 4/4 bar hold notes up to 3 beats past the end";
}

// A note dragged past the clip's end, or copied there with Alt, would be drawn beyond the end
// and never heard: the clip grows to the whole bars that hold it, in the drag's undo step.
TEST_F (PianoRollTransforms, ANoteDraggedOrAltCopiedPastTheClipsEndGrowsTheClipInTheSameUndoStep)
{
    for (const bool copy : { false, true })
    {
        SCOPED_TRACE (copy ? "Alt+drag copy" : "drag");
        undoManager.clearUndoHistory();
        clip->setRange ({ 0.0, 0, 8.0, 0 });
        data().notes.clear();
        addNotes ({ { 60, 0.8f, 4.0, 4.0, 1 }, { 65, 0.8f, 4.0, 4.0, 1 } });
        makeView();
        view->setSnapEnabled (true);
        juce::StringArray status;
        view->onStatusMessage = [&] (const juce::String& text) { status.add (text); };

        // The F4 of beats 4 to 8 taken to beats 8 to 12.
        const auto grab = at (4.5, 65);
        ASSERT_EQ (view->findNoteAt (grab), 1);
        const auto release = at (8.5, 65);
        drag ({ grab, at (6.5, 65), release }, copy ? juce::ModifierKeys (juce::ModifierKeys::altModifier) : juce::ModifierKeys());

        ASSERT_EQ (data().notes.size(), copy ? 3u : 2u);
        auto lastEnd = 0.0;
        for (const auto& n : data().notes)
            lastEnd = juce::jmax (lastEnd, n.getEndBeat());
        EXPECT_DOUBLE_EQ (lastEnd, 12.0);
        EXPECT_DOUBLE_EQ (clip->getRange().endBeat, 12.0) << "three whole bars hold the note";
        EXPECT_EQ (undoSteps().size(), 1);
        ASSERT_EQ (status.size(), 1);
        EXPECT_TRUE (status[0].contains ("grew to 12 beats")) << status[0];

        ASSERT_TRUE (executor.undo());
        EXPECT_DOUBLE_EQ (clip->getRange().endBeat, 8.0);
        EXPECT_EQ (data().notes.size(), 2u);
        for (const auto& n : data().notes)
            EXPECT_DOUBLE_EQ (n.getEndBeat(), 8.0);
    }

    // A drag that stays inside the clip leaves its length alone.
    undoManager.clearUndoHistory();
    clip->setRange ({ 0.0, 0, 8.0, 0 });
    data().notes.clear();
    addNotes ({ { 60, 0.8f, 0.0, 1.0, 1 } });
    makeView();
    drag ({ at (0.5, 60), at (2.5, 60) });
    EXPECT_DOUBLE_EQ (data().notes[0].startBeat, 2.0);
    EXPECT_DOUBLE_EQ (clip->getRange().endBeat, 8.0);
    EXPECT_EQ (undoSteps().size(), 1);
}

// Pasting onto the notes copied stacks no second note on each: nothing is added, no
// undo step appears and the status says why.
TEST_F (PianoRollTransforms, PasteOntoIdenticalNotesStacksNothing)
{
    addNotes ({ { 60, 0.8f, 0.0, 1.0, 1 }, { 64, 0.8f, 1.0, 1.0, 1 } });
    makeView();
    juce::StringArray status;
    view->onStatusMessage = [&] (const juce::String& text) { status.add (text); };
    view->selectAllNotes();
    view->copySelectedNotes();

    const auto before = data();
    view->pasteNotesAt (0.0);
    EXPECT_TRUE (data() == before);
    EXPECT_EQ (view->getSelectedNotes(), std::set<int> ({ 0, 1 }));
    EXPECT_TRUE (undoSteps().isEmpty());
    ASSERT_EQ (status.size(), 1);
    EXPECT_TRUE (status[0].startsWith ("Nothing pasted")) << status[0];

    // Half of it lands on a note already there: only the other half is added.
    data().notes.push_back ({ 60, 0.8f, 2.0, 1.0, 1 });
    view->pasteNotesAt (2.0);
    EXPECT_EQ (data().notes.size(), 4u);
    EXPECT_EQ (undoSteps().size(), 1);
    ASSERT_EQ (status.size(), 2);
    EXPECT_TRUE (status[1].contains ("1 note was already there")) << status[1];
}
