#include "PianoRollTestSupport.h"

#include "support/MessagePump.h"

using namespace kavrodaw;
using namespace kavrodaw::ui;
using namespace kavrodaw::ui::test;

namespace
{
using PianoRollToolbar = PianoRollFixture;

juce::Button& button (PianoRollView& v, const juce::String& text)
{
    auto* b = dynamic_cast<juce::Button*> (v.findToolbarControl (text));
    if (b == nullptr)
        throw std::runtime_error (("no button " + text).toStdString());
    return *b;
}
} // namespace

TEST_F (PianoRollToolbar, ControlsShiftWithChordModeAndLanes)
{
    makeView();
    EXPECT_EQ (button (*view, "Fold").getX(), 576);
    EXPECT_EQ (button (*view, "Ghost").getX(), 668);
    EXPECT_FALSE (button (*view, "-").isVisible());

    button (*view, "Chord").triggerClick();
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return view->isChordMode(); })) << "a triggered click arrives as a message";
    EXPECT_EQ (button (*view, "Fold").getX(), 726);

    view->addCCLane (CCLaneConfig::Type::Aftertouch, 1);
    EXPECT_TRUE (button (*view, "-").isVisible());
    EXPECT_EQ (button (*view, "Ghost").getX(), 726 + 116);

    view->setSize (700, 600);
    EXPECT_EQ (view->getZoomSlider().getWidth(), 60);
}

TEST_F (PianoRollToolbar, SnapButtonCyclesAndShowsOff)
{
    makeView();
    EXPECT_EQ (button (*view, "Snap: 1/16").getButtonText(), "Snap: 1/16");
    view->cycleSnapGrid();
    EXPECT_EQ (view->getSnapIndex(), 5);
    view->cycleSnapGrid();
    EXPECT_DOUBLE_EQ (view->getSnapBeats(), 4.0);
    EXPECT_NE (view->findToolbarControl ("Snap: 1 bar"), nullptr);

    view->setSnapEnabled (false);
    view->cycleSnapGrid();
    EXPECT_NE (view->findToolbarControl ("Snap: OFF"), nullptr);
    EXPECT_DOUBLE_EQ (view->getSnapBeats(), 2.0);
    view->setSnapGridIndex (6);
    view->setSnapGridIndex (-1);
    EXPECT_EQ (view->getSnapIndex(), 1);
}

TEST_F (PianoRollToolbar, StepVelocitySourceAndDialogTexts)
{
    makeView();
    EXPECT_NE (view->findToolbarControl ("Vel:Kb"), nullptr);
    view->cycleStepVelocityMode();
    EXPECT_NE (view->findToolbarControl ("Vel:100"), nullptr);
    view->cycleStepVelocityMode();
    EXPECT_NE (view->findToolbarControl ("Vel:127"), nullptr);

    const struct
    {
        const char* text;
        const char* label;
    } cases[] { { "0", "Vel:1" }, { "", "Vel:1" }, { "loud", "Vel:1" }, { "500", "Vel:127" }, { "64", "Vel:64" } };
    for (const auto& c : cases)
    {
        view->applyStepFixedVelocityText (c.text);
        EXPECT_NE (view->findToolbarControl (c.label), nullptr) << c.text;
    }

    view->applyCustomCCText ("200");
    view->applyCustomCCText ("-5");
    ASSERT_EQ (view->getCCLanes().size(), 2u);
    EXPECT_EQ (view->getCCLanes()[0].ccNumber, 127);
    EXPECT_EQ (view->getCCLanes()[1].ccNumber, 0);
    view->handleCCLaneSelectorResult (2);
    view->handleCCLaneSelectorResult (2);
    EXPECT_EQ (view->getCCLanes().size(), 2u) << "a second choice removes the lane";
}

TEST_F (PianoRollToolbar, HoverShowsTheGhostNoteAndWheelZoomsAndScrolls)
{
    makeView();
    view->setTool (PianoRollView::Draw);
    view->mouseMove (event (at (2.1, 62)));
    EXPECT_TRUE (view->isGhostNoteVisible());
    EXPECT_DOUBLE_EQ (view->getGhostNoteBeat(), 2.0);
    EXPECT_EQ (view->getGhostNoteNumber(), 62);

    view->mouseMove (event ({ 40, 300 })); // over the keys
    EXPECT_FALSE (view->isGhostNoteVisible());

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    view->mouseWheelMove (event ({ 500, 300 }, command()), wheel);
    EXPECT_DOUBLE_EQ (view->getPixelsPerBeat(), 63.0);

    const auto row = view->getScrollRow();
    view->mouseWheelMove (event ({ 500, 300 }), wheel);
    EXPECT_EQ (view->getScrollRow(), row - 5);

    wheel.deltaY = 0.05f;
    view->mouseWheelMove (event ({ 500, 300 }), wheel);
    EXPECT_EQ (view->getScrollRow(), row - 5) << "a step below one row does not scroll";

    // Over the keys, Command with the wheel changes the row height and keeps the pitch in place.
    wheel.deltaY = 1.0f;
    const auto pitch = view->screenYToNoteNumber (300);
    view->mouseWheelMove (event ({ 40, 300 }, command()), wheel);
    EXPECT_EQ (view->getRowHeight(), 17);
    EXPECT_EQ (view->getScrollRow(), 127 - pitch - (300 - 52) / 17);
}

TEST_F (PianoRollToolbar, ChordModeShiftWheelCyclesInversions)
{
    makeView();
    view->setTool (PianoRollView::Draw);
    view->setChordMode (true);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    for (int expected : { 1, 2, 0 })
    {
        view->mouseWheelMove (event ({ 500, 300 }, shift()), wheel);
        EXPECT_EQ (view->getChordInversion(), expected);
    }
    wheel.deltaY = -1.0f;
    view->mouseWheelMove (event ({ 500, 300 }, shift()), wheel);
    EXPECT_EQ (view->getChordInversion(), 2);
}

TEST_F (PianoRollToolbar, TheViewListensToTheProjectOnlyWhileShowing)
{
    addNotes ({ { 60, 0.8f, 0.0, 1.0, 1 } });
    makeView();
    view->setFoldMode (true);
    ASSERT_EQ (view->getFoldedRows(), std::vector<int> ({ 60 }));

    juce::Component window;
    window.setSize (1000, 600);
    window.addAndMakeVisible (*view);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (view->isShowing());

    data().addNote ({ 72, 0.8f, 1.0, 1.0, 1 });
    project.sendChangeMessage();
    kavrodaw::test::pumpUntil ([this] { return view->getFoldedRows().size() == 2; });
    EXPECT_EQ (view->getFoldedRows(), std::vector<int> ({ 72, 60 }));

    window.setVisible (false);
    data().addNote ({ 48, 0.8f, 2.0, 1.0, 1 });
    project.sendChangeMessage();
    kavrodaw::test::pumpFor (50);
    EXPECT_EQ (view->getFoldedRows().size(), 2u) << "hidden, the view hears nothing";

    window.removeChildComponent (view.get());
}

// A roll opened on a song stopped inside the clip shows the playhead in its first frame: added
// at no size, as the editor adds it, then laid out (and zoomed to the clip) at the size given,
// before its clock has ticked once; a zoom and scroll set afterwards take the playhead along.
TEST_F (PianoRollToolbar, TheFirstFrameShowsThePlayheadWhereTheTransportIs)
{
    clip->setRange ({ 2.0, 0, 42.0, 0 });
    engine.getTransportController()->setPosition (12.0);

    juce::Component window;
    window.setSize (1000, 600);
    window.addToDesktop (0);
    window.setVisible (true);

    PianoRollView roll (project, track->getId(), clip->getId(), project.getTempoMap(), engine);
    window.addAndMakeVisible (roll);
    ASSERT_TRUE (roll.isShowing());
    roll.setBounds (window.getLocalBounds());
    EXPECT_EQ (roll.getPlayheadX(), roll.beatsToScreenX (10.0));
    EXPECT_GT (roll.getPlayheadX(), 0);

    roll.setViewport (120.0, 4.0, 14, 60);
    EXPECT_EQ (roll.getPlayheadX(), roll.beatsToScreenX (10.0)) << "zoomed and scrolled";

    window.removeChildComponent (&roll);
}

// The roll paints every pixel it covers, with and without a clip to show, so the window behind it
// is not painted again where the roll repaints.
TEST_F (PianoRollToolbar, TheRollCoversItsAreaAndTheWindowBehindIsNotRepaintedWithIt)
{
    struct Window final : juce::Component
    {
        int paints = 0;
        void paint (juce::Graphics& g) override
        {
            ++paints;
            g.fillAll (juce::Colours::red);
        }
    };

    addNotes ({ { 60, 0.8f, 0.0, 1.0, 1 }, { 67, 0.5f, 2.0, 0.5, 1 } });
    for (const bool clipShown : { true, false })
    {
        SCOPED_TRACE (clipShown ? "a clip" : "the clip removed");
        makeView();
        if (! clipShown)
        {
            track->removeClip (clip->getId());
            clip = nullptr;
        }

        // On a clear picture: a snapshot of an opaque component has no alpha to read.
        juce::Image picture (juce::Image::ARGB, view->getWidth(), view->getHeight(), true);
        {
            juce::Graphics g (picture);
            view->paintEntireComponent (g, true);
        }
        int seeThrough = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                seeThrough += picture.getPixelAt (x, y).getAlpha() < 255 ? 1 : 0;
        EXPECT_EQ (seeThrough, 0);

        Window window;
        window.setSize (1000, 700);
        window.addAndMakeVisible (*view);
        view->setTopLeftPosition (0, 50);
        (void) window.createComponentSnapshot ({ 10, 100, 900, 400 }, true, 1.0f);
        EXPECT_EQ (window.paints, 0) << "the roll's area is the roll's alone";
        (void) window.createComponentSnapshot ({ 0, 0, 900, 100 }, true, 1.0f);
        EXPECT_EQ (window.paints, 1) << "above the roll the window paints";
        window.removeChildComponent (view.get());
    }
}

TEST_F (PianoRollToolbar, FollowPagesOnlyWhilePlayingAndOnlyWhenOn)
{
    clip->setRange ({ 2.0, 0, 42.0, 0 });
    makeView();
    auto& transport = *engine.getTransportController();

    transport.setPosition (12.0);
    view->timerCallback();
    EXPECT_EQ (view->getPlayheadX(), view->beatsToScreenX (10.0)) << "stopped: the playhead moves, the view stays";
    EXPECT_DOUBLE_EQ (view->getScrollBeats(), 0.0);

    transport.play();
    transport.setPosition (32.0);
    view->timerCallback();
    EXPECT_DOUBLE_EQ (view->getScrollBeats(), 0.0) << "follow is off";

    view->setFollowPlayhead (true);
    view->timerCallback();
    EXPECT_NEAR (view->getScrollBeats(), 30.0 - (920.0 / 60.0) * 0.25, 1.0e-9);
    transport.stop();
}
