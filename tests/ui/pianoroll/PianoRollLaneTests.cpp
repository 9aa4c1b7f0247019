#include "PianoRollTestSupport.h"

using namespace kavrodaw;
using namespace kavrodaw::ui;
using namespace kavrodaw::ui::test;

namespace
{
using PianoRollLanes = PianoRollFixture;
}

TEST_F (PianoRollLanes, VelocityLaneSingleStalkAndGroupOffset)
{
    addNotes ({ { 60, 0.2f, 1.0, 1.0, 1 }, { 64, 0.4f, 3.0, 1.0, 1 } });
    makeView();
    const auto lane = view->getVelocityArea();

    // A press on a stalk sets it to the value at the pointer at once.
    const juce::Point<int> stalk0 (view->beatsToScreenX (1.0), lane.getBottom() - 14);
    click (stalk0);
    EXPECT_NEAR (data().notes[0].velocity, 1.0f - 46.0f / 60.0f, 1.0e-5f);
    EXPECT_EQ (undoSteps().size(), 1);

    // Offset: a press on a selected stalk of a group, dragged 150 px up.
    data().notes[0].velocity = 0.2f;
    view->selectAllNotes();
    const auto head = [&] (int i, float v)
    { return juce::Point<int> (view->beatsToScreenX (data().notes[(size_t) i].startBeat), lane.getBottom() - 2 - (int) (v * 56.0f)); };
    const auto from = head (1, 0.4f);
    drag ({ from, from.translated (0, -75), from.translated (0, -150) });
    EXPECT_FLOAT_EQ (data().notes[0].velocity, 1.0f);
    EXPECT_FLOAT_EQ (data().notes[1].velocity, 1.0f);

    // Scale: Alt-drag 150 px down sets both to their mean.
    data().notes[0].velocity = 0.2f;
    data().notes[1].velocity = 0.4f;
    const auto from2 = head (1, 0.4f);
    drag ({ from2, from2.translated (0, 150) }, alt());
    EXPECT_NEAR (data().notes[0].velocity, 0.3f, 1.0e-5f);
    EXPECT_NEAR (data().notes[1].velocity, 0.3f, 1.0e-5f);
}

TEST_F (PianoRollLanes, VelocityRubberBandSelectsByHeads)
{
    addNotes ({ { 60, 0.9f, 1.0, 1.0, 1 }, { 64, 0.2f, 3.0, 1.0, 1 } });
    makeView();
    const auto lane = view->getVelocityArea();
    const juce::Point<int> from (view->beatsToScreenX (0.5), lane.getY() + 2);
    drag ({ from, juce::Point<int> (view->beatsToScreenX (3.5), lane.getY() + 20) });
    EXPECT_EQ (view->getSelectedNotes(), std::set<int> ({ 0 })) << "the low stalk's body is crossed but not its head";
    EXPECT_TRUE (undoSteps().isEmpty());
}

TEST_F (PianoRollLanes, NumericVelocityEntryCommitsItsOwnStep)
{
    addNotes ({ { 60, 0.5f, 1.0, 1.0, 1 }, { 64, 0.5f, 3.0, 1.0, 1 } });
    makeView();
    view->selectAllNotes();

    const struct
    {
        const char* text;
        float expected;
    } cases[] { { "64", 64.0f / 127.0f }, { "127", 1.0f }, { "0", 0.01f }, { "", 0.01f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        data().notes[0].velocity = data().notes[1].velocity = 0.5f;
        view->showVelocityNumericInput();
        ASSERT_NE (view->getVelocityNumericEditor(), nullptr);
        EXPECT_EQ (view->getVelocityNumericEditor()->getText(), "64");
        view->getVelocityNumericEditor()->setText (c.text);
        view->commitVelocityNumericInput();
        EXPECT_EQ (view->getVelocityNumericEditor(), nullptr);
        EXPECT_FLOAT_EQ (data().notes[0].velocity, c.expected);
        EXPECT_FLOAT_EQ (data().notes[1].velocity, c.expected);
    }
    EXPECT_EQ (undoSteps().size(), 4);

    // Return over the lane with a hovered stalk opens the editor on that note.
    view->clearSelection();
    const auto lane = view->getVelocityArea();
    const juce::Point<int> hover (view->beatsToScreenX (3.0), lane.getBottom() - 3);
    view->mouseMove (event (hover));
    ASSERT_EQ (view->getHoverStalkIndex(), 1);
    EXPECT_TRUE (key (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (view->getSelectedNotes(), std::set<int> ({ 1 }));
    EXPECT_NE (view->getVelocityNumericEditor(), nullptr);
}

TEST_F (PianoRollLanes, ControllerLaneInsertEraseAndPointDrag)
{
    makeView();
    view->addCCLane (CCLaneConfig::Type::Controller, 7);
    view->addCCLane (CCLaneConfig::Type::PitchBend, 99);
    const auto cc = view->getCCLaneAreaForIndex (0);
    const auto bend = view->getCCLaneAreaForIndex (1);

    // A press 40 px below the top writes 0.5; a bend lane at its top writes +1.
    click ({ view->beatsToScreenX (1.0), cc.getY() + 40 });
    click ({ view->beatsToScreenX (2.0), bend.getY() });
    ASSERT_EQ (data().controlChanges.size(), 1u);
    EXPECT_EQ (data().controlChanges[0].controller, 7);
    EXPECT_FLOAT_EQ (data().controlChanges[0].value, 0.5f);
    ASSERT_EQ (data().pitchBends.size(), 1u);
    EXPECT_FLOAT_EQ (data().pitchBends[0].value, 1.0f);
    EXPECT_EQ (undoSteps().size(), 2);

    // A draw drag with snap at 1/16 writes one point per grid step.
    drag ({ { view->beatsToScreenX (3.0), cc.getY() + 20 }, { view->beatsToScreenX (3.25), cc.getY() + 20 },
            { view->beatsToScreenX (3.5), cc.getY() + 20 } });
    EXPECT_EQ (data().controlChanges.size(), 4u);
    EXPECT_EQ (undoSteps().size(), 3);

    // Drag the point at beat 1 past its neighbours: it moves in the list and keeps being dragged.
    const juce::Point<int> point (view->beatsToScreenX (1.0), cc.getY() + cc.getHeight() - 2 - (int) (0.5f * 76.0f));
    drag ({ point, { view->beatsToScreenX (4.0), cc.getY() + 60 }, { view->beatsToScreenX (5.0), cc.getY() + 60 } });
    ASSERT_EQ (data().controlChanges.size(), 4u);
    EXPECT_DOUBLE_EQ (data().controlChanges.back().beat, 5.0);
    EXPECT_NEAR (data().controlChanges.back().value, 0.25f, 1.0e-5f);
    EXPECT_EQ (undoSteps().size(), 4);

    // Alt erases within half a grid step, only in its own lane.
    click ({ view->beatsToScreenX (3.1), cc.getY() + 10 }, alt());
    EXPECT_EQ (data().controlChanges.size(), 3u);
    EXPECT_EQ (data().pitchBends.size(), 1u);
    EXPECT_EQ (undoSteps().size(), 5);

    // Removing the lane keeps its data.
    view->addCCLane (CCLaneConfig::Type::Controller, 7);
    EXPECT_EQ (view->getCCLanes().size(), 1u);
    EXPECT_EQ (data().controlChanges.size(), 3u);
}

TEST_F (PianoRollLanes, DrawToolPaintsAndShiftDrawsARamp)
{
    addNotes ({ { 60, 0.5f, 1.0, 1.0, 1 }, { 62, 0.5f, 2.0, 1.0, 1 }, { 64, 0.5f, 3.0, 1.0, 1 } });
    makeView();
    view->setTool (PianoRollView::Draw);
    const auto lane = view->getVelocityArea();
    const auto x = [this] (double beat) { return view->beatsToScreenX (beat); };

    // Brush: only the stalk within 3 pixels takes the value.
    drag ({ { x (2.0), lane.getY() + 15 } });
    EXPECT_FLOAT_EQ (data().notes[1].velocity, 0.75f);
    EXPECT_FLOAT_EQ (data().notes[0].velocity, 0.5f);

    // Shift: a straight ramp from the press to the pointer, leftwards here.
    drag ({ { x (3.0), lane.getY() + 6 }, { x (1.0), lane.getY() + 54 } }, shift());
    EXPECT_NEAR (data().notes[2].velocity, 0.9f, 1.0e-5f);
    EXPECT_NEAR (data().notes[1].velocity, 0.5f, 1.0e-5f);
    EXPECT_NEAR (data().notes[0].velocity, 0.1f, 1.0e-5f);
    EXPECT_EQ (undoSteps().size(), 2);
}
