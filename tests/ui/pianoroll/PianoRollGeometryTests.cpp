#include "PianoRollTestSupport.h"

#include "ui/Theme.h"

using namespace kavrodaw;
using namespace kavrodaw::ui;
using namespace kavrodaw::ui::test;

namespace
{
using PianoRollGeometry = PianoRollFixture;
}

TEST_F (PianoRollGeometry, AreasOfA1000By600View)
{
    makeView();
    ASSERT_EQ (view->getScrollBarThickness(), 26); // the default look-and-feel's 18 + 8

    const struct
    {
        const char* label;
        juce::Rectangle<int> actual, expected;
    } cases[] {
        { "ruler", view->getRulerArea(), { 80, 28, 894, 24 } },
        { "grid", view->getNoteGridArea(), { 80, 52, 894, 462 } },
        { "velocity", view->getVelocityArea(), { 80, 514, 894, 60 } },
        { "keyboard", view->getPianoArea(), { 0, 52, 80, 462 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (c.actual, c.expected);
    }

    view->addCCLane (CCLaneConfig::Type::Controller, 7);
    view->addCCLane (CCLaneConfig::Type::PitchBend, 1);
    EXPECT_EQ (view->getNoteGridArea().getHeight(), 462 - 160);
    EXPECT_EQ (view->getCCLaneAreaForIndex (1).getY(), view->getCCLaneAreaForIndex (0).getY() + 80);
    view->removeCCLane (0);
    EXPECT_EQ (view->getCCLanes().size(), 1u);
    EXPECT_EQ (view->getCCLaneAreaForIndex (0).getY(), view->getVelocityArea().getBottom());
}

// The top pitch row reached half a row above the grid and covered the lower half of the
// ruler, its beat numbers with it.
TEST_F (PianoRollGeometry, TheRulerIsPaintedWholeAboveTheGrid)
{
    addNotes ({ { 72, 0.8f, 0.0, 4.0, 1 } });
    makeView();
    view->setViewport (60.0, 0.0, 14, 60);
    const auto image = view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f);
    const auto ruler = view->getRulerArea();
    const auto rulerColour = getTheme().insetBackground.brighter (0.05f);

    for (const double beat : { 0.5, 1.5, 2.5 })
        for (int y = ruler.getY() + 1; y < ruler.getBottom() - 1; y += 4)
        {
            const int x = view->beatsToScreenX (beat);
            EXPECT_EQ (image.getPixelAt (x, y).toDisplayString (true), rulerColour.toDisplayString (true)) << "beat " << beat << ", y " << y;
        }
}

TEST_F (PianoRollGeometry, RowsMapBothWays)
{
    makeView(); // rows of 14, scrolled to row 60
    EXPECT_EQ (view->noteNumberToScreenY (67), 52);
    for (int y = 45; y <= 58; ++y)
        EXPECT_EQ (view->screenYToNoteNumber (y), 67) << y;
    EXPECT_EQ (view->screenYToNoteNumber (59), 66);

    EXPECT_EQ (view->beatsToScreenX (2.0), 200);
    EXPECT_DOUBLE_EQ (view->screenXToBeats (200), 2.0);
}

TEST_F (PianoRollGeometry, FoldModeShowsOnlyUsedPitchesHighestFirst)
{
    addNotes ({ { 60, 0.8f, 0.0, 1.0, 1 }, { 64, 0.8f, 1.0, 1.0, 1 }, { 67, 0.8f, 2.0, 1.0, 1 } });
    makeView();
    view->setViewport (60.0, 0.0, 14, 0);
    view->setFoldMode (true);

    EXPECT_EQ (view->getFoldedRows(), std::vector<int> ({ 67, 64, 60 }));
    EXPECT_EQ (view->noteNumberToScreenY (64), 73);
    for (int y = 66; y <= 79; ++y)
        EXPECT_EQ (view->screenYToNoteNumber (y), 64) << y;
    EXPECT_EQ (view->noteNumberToScreenY (62), -1);
}

TEST_F (PianoRollGeometry, ScalesSnapWithTheirOwnPitchSets)
{
    makeView();
    const struct
    {
        const char* root;
        const char* scale;
        int note, expected;
    } cases[] {
        { "C", "major", 61, 62 },      { "C", "major", 66, 67 },      { "A", "minor", 61, 62 },
        { "A", "minor", 68, 69 },      { "D", "dorian", 71, 71 },     { "D", "dorian", 70, 71 },
        { "G", "mixolydian", 65, 65 }, { "G", "mixolydian", 66, 67 }, { "C", "blues", 66, 66 },
        { "A", "harmonic minor", 68, 68 }, { "A", "melodic minor", 66, 66 }, { " f# ", "major", 65, 65 }, { " f# ", "major", 67, 68 },
        { "Db", "major", 61, 61 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.root) + " " + c.scale + " " + juce::String (c.note));
        setKey (c.root, c.scale);
        EXPECT_EQ (view->snapNoteToCurrentScale (c.note), c.expected);
    }
}

TEST_F (PianoRollGeometry, StalksFanOutWithinThreePixels)
{
    addNotes ({ { 60, 0.8f, 1.0, 1.0, 1 }, { 62, 0.8f, 1.0, 1.0, 1 }, { 64, 0.8f, 1.0, 1.0, 1 }, { 65, 0.8f, 1.0, 1.0, 1 },
                { 67, 0.8f, 1.0 + 4.0 / 60.0 + 1.0e-9, 1.0, 1 } });
    makeView();
    const auto stalks = view->buildVelocityStalks();
    ASSERT_EQ (stalks.size(), 5u);
    std::vector<int> xs;
    for (const auto& s : stalks)
        xs.push_back (s.x);
    EXPECT_EQ (xs, std::vector<int> ({ 131, 137, 143, 149, 144 }));
}

TEST_F (PianoRollGeometry, AutoZoomFitsTheClip)
{
    addNotes ({ { 60, 0.8f, 0.0, 1.0, 1 }, { 72, 0.8f, 3.0, 1.0, 1 } });
    clip->setRange ({ 0.0, 0, 4.0, 0 });
    view = std::make_unique<PianoRollView> (project, track->getId(), clip->getId(), project.getTempoMap(), engine);
    view->setLookAndFeel (&lookAndFeel);
    view->setSize (1000, 600); // the first layout zooms once

    EXPECT_NEAR (view->getPixelsPerBeat(), 894.0 / 4.0 * 0.7, 1.0e-9);
    EXPECT_EQ (view->getRowHeight(), 18);

    // The bird's-eye view fits the clip's whole length at the smallest rows.
    view->zoomBirdsEye();
    EXPECT_NEAR (view->getPixelsPerBeat(), 894.0 / 4.0, 1.0e-9);
    EXPECT_EQ (view->getRowHeight(), 6);
}

TEST_F (PianoRollGeometry, OverlappingNotesHitTheLaterOne)
{
    addNotes ({ { 60, 0.8f, 0.0, 2.0, 1 }, { 60, 0.8f, 1.0, 2.0, 1 } });
    makeView();
    EXPECT_EQ (view->findNoteAt (at (1.5, 60)), 1);
    EXPECT_EQ (view->findNoteAt (at (0.5, 60)), 0);
    EXPECT_EQ (view->findNoteAt (at (5.0, 60)), -1);
}
