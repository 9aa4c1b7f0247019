#include "EditorTestSupport.h"

namespace kavrodaw::test
{
namespace
{
    using ViewMode = ui::MainEditor::ViewMode;

    /** A real mouse event on a component, with the press at startY (screen = component-relative here). */
    juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> local, juce::ModifierKeys mods = {})
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return juce::MouseEvent (source, local, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(),
                                 local, juce::Time::getCurrentTime(), 1, false);
    }

    /** Presses on a grip, drags it by dy pixels (negative is up) and releases it. */
    void dragGrip (juce::Component& grip, int dy, juce::ModifierKeys mods = {})
    {
        const juce::Point<float> start (20.0f, 5.0f);
        grip.mouseDown (mouseEventAt (grip, start, mods));
        grip.mouseDrag (mouseEventAt (grip, start.translated (0.0f, (float) dy), mods));
        grip.mouseUp (mouseEventAt (grip, start.translated (0.0f, (float) dy), mods));
    }

    model::Clip* firstMidiClip (model::Project& project, model::Track*& owner)
    {
        for (const auto& track : project.getTracks())
            for (const auto& clip : track->getClips())
                if (clip->isMidi())
                {
                    owner = track.get();
                    return clip.get();
                }
        return nullptr;
    }

    void finishAnimations() { pumpFor (450); }
} // namespace

TEST (MainEditorLayout, OpenMixerSlideAt1440x900TakesSixtyFivePercentOfTheArea)
{
    EditorHarness h;
    auto& e = *h.editor;
    ASSERT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 1440, 900));

    EXPECT_EQ (e.getTransportBar()->getBounds(), juce::Rectangle<int> (0, 0, 1440, 54));
    EXPECT_EQ (e.getLeftTabs()->getBounds(), juce::Rectangle<int> (0, 54, 200, 846));
    EXPECT_EQ (e.getArrangementView()->getBounds(), juce::Rectangle<int> (200, 54, 1240, 846));
    EXPECT_FALSE (e.getMixerPanel()->isVisible());
    EXPECT_EQ (e.getMixerToggleButton().getBounds(), juce::Rectangle<int> (1386, 824, 44, 44));
    EXPECT_FALSE (e.getMixerToggleButton().isToggled());

    e.toggleMixerSlidePanel();
    finishAnimations();

    EXPECT_EQ (e.getDockState().mixerSlideHeight, 549);
    EXPECT_EQ (e.getMixerPanel()->getBounds(), juce::Rectangle<int> (200, 351, 1240, 549));
    EXPECT_TRUE (e.getMixerPanel()->isVisible());
    EXPECT_EQ (e.getMixerToggleButton().getBounds(), juce::Rectangle<int> (1386, 279, 44, 44));
    EXPECT_TRUE (e.getMixerToggleButton().isToggled());
    EXPECT_EQ (e.getMixerResizeHandle()->getBounds(), juce::Rectangle<int> (200, 351, 1240, 10));
    EXPECT_LE (e.getArrangementView()->getViewportHeight(), 846 - 549); // the rows above the mixer

    e.toggleMixerSlidePanel(); // closing: hidden after the 210 ms one-shot
    EXPECT_TRUE (e.getDockState().mixerSlideOpen);
    finishAnimations();
    EXPECT_FALSE (e.getDockState().mixerSlideOpen);
    EXPECT_FALSE (e.getMixerPanel()->isVisible());
    EXPECT_FALSE (e.getMixerResizeHandle()->isVisible());
    EXPECT_GT (e.getArrangementView()->getViewportHeight(), 846 - 549);
    EXPECT_EQ (e.getMixerToggleButton().getBounds(), juce::Rectangle<int> (1386, 824, 44, 44));
}

TEST (MainEditorLayout, MixerSlideHeightFollowsItsLimits)
{
    struct Case
    {
        const char* label;
        int editorHeight;
        float scale;
        juce::Rectangle<int> mixer;
    };
    const Case cases[] = {
        // area 846 at scale 1: 65 % truncated
        { "1440 x 900", 900, 1.0f, { 200, 351, 1240, 549 } },
        // area 246: the open mixer is 320 high and starts above the area
        { "short editor", 300, 1.0f, { 200, -20, 1240, 320 } },
        // scale 2: one row of the transport bar cannot show everything, so it takes two
        // (192 high), area 708; the track column is 400 wide
        { "scale 2", 900, 2.0f, { 400, 440, 1040, 460 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EditorHarness h;
        ui::applyUiScale (c.scale);
        h.editor->setSize (1440, c.editorHeight);
        h.editor->resized();
        h.editor->toggleMixerSlidePanel();
        finishAnimations();
        EXPECT_EQ (h.editor->getMixerPanel()->getBounds(), c.mixer);
    }
}

TEST (MainEditorLayout, ViewModesShowAndHideTheirChildren)
{
    EditorHarness h;
    h.loadDemo();
    auto& e = *h.editor;

    e.setViewMode (ViewMode::Mixer);
    EXPECT_TRUE (e.getMixerPanel()->isVisible());
    EXPECT_EQ (e.getMixerPanel()->getBounds(), juce::Rectangle<int> (0, 54, 1440, 846));
    EXPECT_FALSE (e.getArrangementView()->isVisible());
    EXPECT_FALSE (e.getLeftTabs()->isVisible());
    EXPECT_FALSE (e.getMixerToggleButton().isVisible());

    // The same mode again does nothing, not even a layout.
    e.getMixerPanel()->setBounds (1, 2, 3, 4);
    e.setViewMode (ViewMode::Mixer);
    EXPECT_EQ (e.getMixerPanel()->getBounds(), juce::Rectangle<int> (1, 2, 3, 4));

    e.setViewMode (ViewMode::Arrangement);
    EXPECT_TRUE (e.getArrangementView()->isVisible());
    EXPECT_TRUE (e.getLeftTabs()->isVisible());
    EXPECT_FALSE (e.getMixerPanel()->isVisible());

    // A value beyond the last mode behaves as the mixer mode.
    e.setViewMode (static_cast<ViewMode> (9));
    EXPECT_TRUE (e.getMixerPanel()->isVisible());
    EXPECT_FALSE (e.getArrangementView()->isVisible());
}

TEST (MainEditorLayout, DockedPianoRollTakesHalfOrItsStoredHeight)
{
    EditorHarness h;
    h.loadDemo();
    auto& e = *h.editor;
    model::Track* track = nullptr;
    auto* clip = firstMidiClip (e.getProject(), track);
    ASSERT_NE (clip, nullptr);

    e.setSize (1440, 654); // area 600
    e.openPianoRoll (*track, *clip);
    ASSERT_NE (e.getPianoRollView(), nullptr);
    EXPECT_EQ (e.getViewMode(), ViewMode::PianoRoll);
    EXPECT_EQ (e.getPianoRollView()->getBounds(), juce::Rectangle<int> (200, 354, 1240, 300));
    EXPECT_EQ (e.getArrangementView()->getBounds(), juce::Rectangle<int> (200, 54, 1240, 300));
    EXPECT_EQ (e.getPianoRollResizeHandle()->getBounds(), juce::Rectangle<int> (200, 354, 1240, 10));
    EXPECT_FALSE (e.getMixerToggleButton().isVisible());

    // The grip stores 300 when released where it is; an area of 380 then caps it at 260.
    dragGrip (*e.getPianoRollResizeHandle(), 0);
    EXPECT_EQ (e.getDockState().pianoRollHeight, 300);
    e.setSize (1440, 434);
    EXPECT_EQ (e.getPianoRollView()->getHeight(), 260);

    // Dragged far up, it stops 120 pixels short of the whole area.
    e.setSize (1440, 654);
    dragGrip (*e.getPianoRollResizeHandle(), -2000);
    EXPECT_EQ (e.getDockState().pianoRollHeight, 480);
    EXPECT_EQ (e.getPianoRollView()->getBounds(), juce::Rectangle<int> (200, 174, 1240, 480));

    // A right click starts no drag.
    dragGrip (*e.getPianoRollResizeHandle(), 200, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (e.getDockState().pianoRollHeight, 480);

    // Maximised, the piano roll takes the whole area and the left column stays empty.
    e.getPianoRollView()->onToggleFullscreen();
    EXPECT_TRUE (e.getDockState().pianoRollMaximised);
    EXPECT_EQ (e.getPianoRollView()->getBounds(), juce::Rectangle<int> (200, 54, 1240, 600));
    EXPECT_FALSE (e.getArrangementView()->isVisible());
    EXPECT_FALSE (e.getLeftTabs()->isVisible());
}

TEST (MainEditorLayout, MixerGripStopsAt320AndAtTheArrangementHeight)
{
    EditorHarness h;
    auto& e = *h.editor;
    e.toggleMixerSlidePanel();
    finishAnimations();
    auto& grip = *e.getMixerResizeHandle();

    dragGrip (grip, 2000);
    EXPECT_EQ (e.getDockState().mixerSlideHeight, 320);
    EXPECT_EQ (e.getMixerPanel()->getBounds(), juce::Rectangle<int> (200, 580, 1240, 320));

    // The toggle has no room above a panel that takes the whole area: it goes onto the panel's
    // top, 8 left of the master strip's column (100 wide, and its 2-pixel divider).
    dragGrip (grip, -2000);
    EXPECT_EQ (e.getDockState().mixerSlideHeight, 846);
    EXPECT_EQ (e.getMixerPanel()->getBounds(), juce::Rectangle<int> (200, 54, 1240, 846));
    EXPECT_EQ (e.getMixerToggleButton().getBounds(), juce::Rectangle<int> (1286, 62, 44, 44));

    // Releasing without a press on the grip lays nothing out.
    e.getMixerPanel()->setBounds (0, 0, 10, 10);
    grip.mouseUp (mouseEventAt (grip, { 5.0f, 5.0f }));
    EXPECT_EQ (e.getMixerPanel()->getBounds(), juce::Rectangle<int> (0, 0, 10, 10));
}

// The round mixer toggle while the mixer slide is open, at the smallest window, a large one
// and UI scale 150 %; opened there or in a taller window first, and with the panel dragged as
// high as it goes: it never covers the master strip's column (its name, Meters and Inline
// above it) nor the ruler's row with its tools. It floats above the panel where there is
// room, else on the panel's top beside the master's column, in a column the strips leave it.
TEST (MainEditorLayout, TheOpenMixersToggleCoversNeitherTheMasterStripNorTheRulersTools)
{
    struct Case
    {
        const char* label;
        int width, height; // the editor's: the window's less its menu bar
        float scale;
        int openedAtHeight; // 0: opened at the height it is looked at
        bool draggedUp;
        bool abovePanel; // where the toggle is to go
        bool reopened = false; // closed and opened again at the height it is looked at
    };
    const Case cases[] = {
        { "smallest window", 1100, 616, 1.0f, 0, false, true },
        { "opened taller, then the smallest window", 1100, 616, 1.0f, 976, false, false },
        { "smallest window, dragged up", 1100, 616, 1.0f, 0, true, false },
        { "large window", 1920, 1056, 1.0f, 0, false, true },
        { "large window, dragged up", 1920, 1056, 1.0f, 0, true, false },
        { "150 %, smallest window", 1100, 616, 1.5f, 0, false, false },
        { "150 %, opened taller, then the smallest window", 1100, 616, 1.5f, 976, false, false },
        { "150 %, dragged up", 1600, 976, 1.5f, 0, true, false },
        { "150 %, opened taller, opened again at the smallest window", 1100, 616, 1.5f, 976, false, false, true },
        { "an editor too low for the least panel", 1100, 400, 1.0f, 0, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EditorHarness h (true, true); // with the voice pill's strip, as the program starts
        ui::applyUiScale (c.scale);
        auto& e = *h.editor;
        e.setSize (c.width, c.openedAtHeight > 0 ? c.openedAtHeight : c.height);
        e.resized();
        e.toggleMixerSlidePanel();
        finishAnimations();
        if (c.draggedUp)
            dragGrip (*e.getMixerResizeHandle(), -3000);
        e.setSize (c.width, c.height);
        if (c.reopened)
        {
            e.toggleMixerSlidePanel();
            finishAnimations();
            e.toggleMixerSlidePanel();
            finishAnimations();
        }

        auto* panel = e.getMixerPanel();
        auto* arrangement = e.getArrangementView();
        ASSERT_TRUE (panel->isVisible());
        const auto toggle = e.getMixerToggleButton().getBounds();
        EXPECT_TRUE (e.getMixerToggleButton().isVisible());
        // In front of the panel and its grip, where it may lie on them.
        EXPECT_GT (e.getIndexOfChildComponent (&e.getMixerToggleButton()), e.getIndexOfChildComponent (panel));
        EXPECT_GT (e.getIndexOfChildComponent (&e.getMixerToggleButton()), e.getIndexOfChildComponent (e.getMixerResizeHandle()));
        EXPECT_TRUE (arrangement->getBounds().contains (toggle)) << toggle.toString();

        const auto master = e.getLocalArea (panel, panel->masterStrip->getBounds());
        EXPECT_FALSE (toggle.intersects (master)) << toggle.toString() << " on " << master.toString();
        for (auto* button : { &panel->metersButton, &panel->inlineButton })
            EXPECT_FALSE (toggle.intersects (e.getLocalArea (panel, button->getBounds()))) << button->getButtonText();
        // Nor the strips beside the master: on the panel it has a column of its own.
        EXPECT_FALSE (toggle.intersects (e.getLocalArea (panel, panel->viewport.getBounds()))) << toggle.toString();
        const auto rulerRow = arrangement->getBounds().withHeight (arrangement->rulerHeight());
        if (panel->getY() >= rulerRow.getBottom())
            EXPECT_FALSE (toggle.intersects (rulerRow)) << toggle.toString();
        EXPECT_EQ (toggle.intersects (panel->getBounds()), ! c.abovePanel) << toggle.toString() << ", the panel " << panel->getBounds().toString();
    }
}

TEST (MainEditorLayout, DetachingAndAttachingKeepsTheSameMixerPanel)
{
    EditorHarness h;
    auto& e = *h.editor;
    auto* panel = e.getMixerPanel();
    e.setViewMode (ViewMode::Mixer);

    e.detachMixer();
    ASSERT_NE (e.getMixerWindow(), nullptr);
    EXPECT_EQ (e.getMixerPanel(), nullptr);
    EXPECT_EQ (e.getMixerWindow()->getMixerPanel(), panel);
    EXPECT_EQ (e.getViewMode(), ViewMode::Arrangement);
    EXPECT_FALSE (e.getMixerToggleButton().isVisible());

    // The window's close button brings the same panel back, hidden.
    e.getMixerWindow()->closeButtonPressed();
    EXPECT_EQ (e.getMixerWindow(), nullptr);
    EXPECT_EQ (e.getMixerPanel(), panel);
    EXPECT_EQ (panel->getParentComponent(), &e);
    EXPECT_FALSE (panel->isVisible());
    pumpFor (50); // the window goes on the next loop turn

    e.toggleMixerSlidePanel();
    finishAnimations();
    EXPECT_TRUE (panel->isVisible());
}

TEST (MainEditorLayout, AMixerWindowWithoutCallbackIgnoresItsCloseButton)
{
    model::Project project ("p");
    AudioEngine engine;
    ui::MixerWindow window ("Kavro - Mixer", std::make_unique<ui::slots::MixerPanel> (project, engine), {});
    window.closeButtonPressed();
    EXPECT_TRUE (window.isVisible());
    EXPECT_NE (window.getMixerPanel(), nullptr);

    window.setSize (900, 700);
    EXPECT_EQ (window.getMixerPanel()->getWidth(), window.getContentComponent()->getWidth());
}

TEST (MainEditorLayout, DestroyingTheEditorWithDelayedStepsPendingIsSafe)
{
    EditorHarness h;
    h.loadDemo();
    auto& e = *h.editor;
    model::Track* track = nullptr;
    auto* clip = firstMidiClip (e.getProject(), track);
    ASSERT_NE (clip, nullptr);

    e.toggleMixerSlidePanel();
    finishAnimations();
    e.toggleMixerSlidePanel();                 // the 210 ms close step is pending
    e.openPianoRoll (*track, *clip);            // the 80 ms focus step is pending
    e.getPianoRollView()->onClose();            // the closed piano roll waits for the next loop turn
    e.detachMixer();
    e.attachMixer();                            // the mixer window waits for the next loop turn

    h.editor.reset();
    pumpFor (400); // every pending step runs after the editor is gone
    SUCCEED();
}

TEST (MainEditorLayout, ClosingADockedEditorFromItsOwnButtonHidesItAtOnce)
{
    EditorHarness h;
    h.loadDemo();
    auto& e = *h.editor;
    model::Track* track = nullptr;
    auto* clip = firstMidiClip (e.getProject(), track);
    ASSERT_NE (clip, nullptr);

    e.openPianoRoll (*track, *clip);
    juce::Component::SafePointer<juce::Component> first (e.getPianoRollView());
    e.openPianoRoll (*track, *clip); // exactly one piano roll remains, the new one
    EXPECT_EQ (first, nullptr);
    juce::Component::SafePointer<juce::Component> roll (e.getPianoRollView());

    // Escape in the piano roll calls its close callback from inside its own handler.
    EXPECT_TRUE (e.getPianoRollView()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (e.getPianoRollView(), nullptr);
    ASSERT_NE (roll, nullptr);
    EXPECT_FALSE (roll->isVisible());
    EXPECT_EQ (e.getViewMode(), ViewMode::Arrangement);
    pumpFor (50);
    EXPECT_EQ (roll, nullptr);
}
} // namespace kavrodaw::test
