#include "PianoRollTestSupport.h"

#include "ui/pianoroll/ChordVoicingEditor.h"

using namespace kavrodaw;
using namespace kavrodaw::ui;

namespace
{
juce::MouseEvent pressAt (juce::Component& c, juce::Point<int> p)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(),
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0, 0, 0, 0, &c, &c,
                             juce::Time::getCurrentTime(), p.toFloat(), juce::Time::getCurrentTime(), 1, false);
}
} // namespace

TEST (ChordVoicingEditor, ClicksToggleOffsetsAndReportEveryChange)
{
    ChordVoicingEditor editor;
    editor.setChord (0, kavrodaw::music::ChordQuality::major7, 5);
    std::vector<std::vector<int>> reported;
    editor.onVoicingChanged = [&reported] (const kavrodaw::music::CustomVoicing& v) { reported.push_back (v.offsets); };

    ASSERT_EQ (editor.cellHeight(), 10);
    const auto row = [&editor] (int offset) { return editor.cellRectForOffset (offset).getCentre(); };

    editor.mouseDown (pressAt (editor, row (7)));
    editor.mouseDown (pressAt (editor, row (-12)));
    editor.mouseDown (pressAt (editor, row (7)));
    EXPECT_EQ (reported, (std::vector<std::vector<int>> { { 7 }, { -12, 7 }, { -12 } }));

    // Between the last row and the grid's bottom edge nothing happens.
    editor.mouseDown (pressAt (editor, { 100, 38 + 37 * 10 + 1 }));
    EXPECT_EQ (reported.size(), 3u);

    EXPECT_EQ (editor.labelForOffset (0), "C4");
    EXPECT_TRUE (editor.isChordTone (11));
    EXPECT_FALSE (editor.isChordTone (2));
}

TEST (ChordVoicingEditor, PresetsLoadAtInversionZeroAndClampTheOctave)
{
    ChordVoicingEditor editor;
    editor.setChord (11, kavrodaw::music::ChordQuality::dominant9, 12);
    EXPECT_EQ (editor.getOctave(), 9);
    editor.setVoicing ({ { 1, 2 }, "Mine" });
    editor.clearVoicing();
    EXPECT_EQ (editor.getVoicing().offsets, std::vector<int> ({ 0, 4, 7, 8 }));
    EXPECT_TRUE (editor.getVoicing().name.isEmpty());
}

namespace
{
using PianoRollVoicings = kavrodaw::ui::test::PianoRollFixture;
}

TEST_F (PianoRollVoicings, EditedAndSavedVoicingsDriveStamping)
{
    makeView();
    view->setChordMode (true);
    view->applyEditedVoicing ({ { 0, 7, 16 }, {} });
    view->insertChordAt (at (0.0, 60));
    std::vector<int> pitches;
    for (const auto& n : data().notes)
        pitches.push_back (n.noteNumber);
    EXPECT_EQ (pitches, std::vector<int> ({ 60, 67, 76 }));

    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE (view->saveCustomVoicing ({ { 0, 12 }, {} }, i == 0 ? "  " : "V"));
    EXPECT_FALSE (view->saveCustomVoicing ({ { 0 }, {} }, "One too many"));
    EXPECT_EQ (view->getCustomVoicings().size(), 16u);
    EXPECT_EQ (view->getCustomVoicings()[0].name, "Custom");
    EXPECT_EQ (view->getVoicingCombo().getItemId (8), 1000);
}
