#include "spatial/RemoteInputInjector.h"

#include "TestWindows.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace kavrodaw::spatial
{
namespace
{
    using test::TestWindow;

    /** Records every handler call it receives. */
    struct Recorder : public juce::Component
    {
        struct Call
        {
            juce::String handler;
            juce::Point<float> position;
            juce::ModifierKeys mods;
            int clicks = 0;
            float wheelY = 0;
        };

        void mouseDown (const juce::MouseEvent& e) override { add ("down", e); }
        void mouseUp (const juce::MouseEvent& e) override { add ("up", e); }
        void mouseMove (const juce::MouseEvent& e) override { add ("move", e); }
        void mouseDrag (const juce::MouseEvent& e) override { add ("drag", e); }
        void mouseDoubleClick (const juce::MouseEvent& e) override { add ("doubleclick", e); }
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override
        {
            add ("wheel", e);
            calls.back().wheelY = w.deltaY;
        }

        void add (const char* name, const juce::MouseEvent& e)
        {
            calls.push_back ({ name, e.position, e.mods, e.getNumberOfClicks() });
        }

        juce::StringArray handlers() const
        {
            juce::StringArray names;
            for (const auto& c : calls)
                names.add (c.handler);
            return names;
        }

        std::vector<Call> calls;
    };

    /** A window with a button on the left and a recording panel on the right. */
    struct InputRig
    {
        InputRig() : window ("Kavro input", 400, 200)
        {
            button.setBounds (10, 10, 100, 40);
            panel.setBounds (200, 0, 200, 200);
            window.addAndMakeVisible (button);
            window.addAndMakeVisible (panel);
            button.onClick = [this] { ++clicks; };
            test::pumpUntil ([this] { return window.getPeer() != nullptr; });
            id = window.windowId();
        }

        MouseEvent input (const juce::String& action, float x, float y, int button = 0) const
        {
            MouseEvent e;
            e.windowId = id;
            e.action = action;
            e.x = x;
            e.y = y;
            e.button = button;
            return e;
        }

        TestWindow window;
        juce::TextButton button { "Play" };
        Recorder panel;
        int clicks = 0;
        juce::String id;
    };
} // namespace

TEST (RemoteInputInjector, AClickReachesTheButtonUnderThePoint)
{
    InputRig rig;
    RemoteInputInjector injector;
    injector.handleMouseInput (rig.input ("down", 50, 30));
    injector.handleMouseInput (rig.input ("up", 50, 30));
    EXPECT_EQ (rig.clicks, 1);

    // From another thread the click is posted to the message thread.
    std::thread remote ([&]
    {
        injector.handleMouseInput (rig.input ("down", 60, 20));
        injector.handleMouseInput (rig.input ("up", 60, 20));
    });
    remote.join();
    EXPECT_EQ (rig.clicks, 1);
    ASSERT_TRUE (test::pumpUntil ([&] { return rig.clicks == 2; }));
}

TEST (RemoteInputInjector, DragMoveWheelAndDoubleClickGoToThePanelInItsOwnCoordinates)
{
    InputRig rig;
    RemoteInputInjector injector;
    injector.handleMouseInput (rig.input ("move", 250, 50));
    injector.handleMouseInput (rig.input ("down", 250, 50, 1));
    injector.handleMouseInput (rig.input ("drag", 390, 150, 1)); // the press keeps the target
    injector.handleMouseInput (rig.input ("up", 390, 150, 1));
    injector.handleMouseInput (rig.input ("drag", 300, 100)); // no press held: nothing

    GestureEvent pinch;
    pinch.windowId = rig.id;
    pinch.gesture = "pinch";
    pinch.value = 1.5f;
    pinch.deltaX = 300;
    pinch.deltaY = 100;
    injector.handleGestureInput (pinch);
    pinch.gesture = "twist";
    injector.handleGestureInput (pinch);
    injector.handleMouseInput (rig.input ("doubleclick", 210, 10, 2));
    injector.handleMouseInput (rig.input ("hover", 210, 10));

    EXPECT_EQ (rig.panel.handlers(), juce::StringArray ({ "move", "down", "drag", "up", "wheel", "down", "doubleclick" }));
    const auto& calls = rig.panel.calls;
    EXPECT_EQ (calls[0].position, juce::Point<float> (50, 50));
    EXPECT_FALSE (calls[0].mods.isAnyMouseButtonDown());
    EXPECT_TRUE (calls[1].mods.isRightButtonDown());
    EXPECT_EQ (calls[2].position, juce::Point<float> (190, 150));
    EXPECT_EQ (calls[4].wheelY, 1.5f);
    EXPECT_EQ (calls[4].position, juce::Point<float> (100, 100));
    EXPECT_EQ (calls[5].clicks, 2);
    EXPECT_TRUE (calls[5].mods.isMiddleButtonDown());
    EXPECT_EQ (calls[6].clicks, 2);
}

TEST (RemoteInputInjector, ButtonNumbersGiveTheirFlagsOnlyWhileHeld)
{
    InputRig rig;
    const struct { int button; bool left, right, middle; } cases[] = {
        { 0, true, false, false }, { 1, false, true, false }, { 2, false, false, true }, { 3, false, false, false },
    };
    for (const auto& c : cases)
    {
        const auto held = RemoteInputInjector::buildMouseEvent (rig.panel, rig.window, { 1, 2 }, c.button, 1, true);
        EXPECT_EQ (held.mods.isLeftButtonDown(), c.left) << c.button;
        EXPECT_EQ (held.mods.isRightButtonDown(), c.right) << c.button;
        EXPECT_EQ (held.mods.isMiddleButtonDown(), c.middle) << c.button;
        EXPECT_FALSE (RemoteInputInjector::buildMouseEvent (rig.panel, rig.window, { 1, 2 }, c.button, 0, false)
                          .mods.isAnyMouseButtonDown());
    }
    const auto e = RemoteInputInjector::buildMouseEvent (rig.panel, rig.window, { 1, 2 }, 0, 1, true);
    EXPECT_EQ (e.eventComponent, &rig.panel);
    EXPECT_EQ (e.originalComponent, &rig.window);
    EXPECT_EQ (e.position, juce::Point<float> (1, 2));
    EXPECT_FALSE (e.mods.isAnyModifierKeyDown());
}

TEST (RemoteInputInjector, AStuckPressIsClearedButALateUpStillArrives)
{
    InputRig rig;
    RemoteInputInjector injector;
    injector.handleMouseInput (rig.input ("down", 50, 30));
    test::pumpFor (600);
    injector.handleMouseInput (rig.input ("up", 50, 30)); // exempt from the stuck-press rule
    EXPECT_EQ (rig.clicks, 1);

    injector.handleMouseInput (rig.input ("down", 250, 50));
    test::pumpFor (600);
    injector.handleMouseInput (rig.input ("move", 260, 60)); // clears the press
    injector.handleMouseInput (rig.input ("drag", 270, 70)); // so this does nothing
    EXPECT_EQ (rig.panel.handlers(), juce::StringArray ({ "down", "move" }));
}

TEST (RemoteInputInjector, DisabledAndModalBlockedTargetsAreLeftUntouched)
{
    InputRig rig;
    RemoteInputInjector injector;
    rig.button.setEnabled (false);
    rig.panel.setEnabled (false);
    injector.handleMouseInput (rig.input ("down", 50, 30));
    injector.handleMouseInput (rig.input ("up", 50, 30));
    injector.handleMouseInput (rig.input ("down", 250, 50));
    injector.handleMouseInput (rig.input ("wheel", 250, 50));
    EXPECT_EQ (rig.clicks, 0);
    EXPECT_TRUE (rig.panel.calls.empty());

    rig.button.setEnabled (true);
    rig.panel.setEnabled (true);
    TestWindow dialog ("Dialog", 100, 100);
    dialog.enterModalState (false);
    ASSERT_TRUE (rig.panel.isCurrentlyBlockedByAnotherModalComponent());
    injector.handleMouseInput (rig.input ("down", 50, 30));
    injector.handleMouseInput (rig.input ("up", 50, 30));
    injector.handleMouseInput (rig.input ("move", 250, 50));
    EXPECT_EQ (rig.clicks, 0);
    EXPECT_TRUE (rig.panel.calls.empty());

    dialog.exitModalState (0);
    injector.handleMouseInput (rig.input ("down", 50, 30));
    injector.handleMouseInput (rig.input ("up", 50, 30));
    EXPECT_EQ (rig.clicks, 1);
}

TEST (RemoteInputInjector, UnusableInputIsIgnoredAndTheInjectorCarriesOn)
{
    InputRig rig;
    rig.window.setName ("Kavro bad input");
    RemoteInputInjector injector;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct { const char* what; MouseEvent event; } cases[] = {
        { "button -1", rig.input ("down", 250, 50, -1) },
        { "button 1e9", rig.input ("down", 250, 50, 1000000000) },
        { "NaN x", rig.input ("down", nan, 50) },
        { "infinite y", rig.input ("move", 250, inf) },
        { "huge x", rig.input ("move", 3.0e9f, 50) },
        { "unknown window", [&] { auto e = rig.input ("down", 250, 50); e.windowId = "4711"; return e; }() },
        { "window id not a number", [&] { auto e = rig.input ("down", 250, 50); e.windowId = "main"; return e; }() },
        { "empty action", rig.input ("", 250, 50) },
        { "NaN wheel", [&] { auto e = rig.input ("wheel", 250, 50); e.wheelDeltaY = nan; return e; }() },
    };
    for (const auto& c : cases)
        injector.handleMouseInput (c.event);
    EXPECT_TRUE (rig.panel.calls.empty());

    injector.handleMouseInput (rig.input ("move", 250, 50));
    EXPECT_EQ (rig.panel.handlers(), juce::StringArray ({ "move" }));

    // A hidden window is not found.
    rig.window.setVisible (false);
    injector.handleMouseInput (rig.input ("move", 250, 50));
    EXPECT_EQ (rig.panel.calls.size(), 1u);
}

TEST (RemoteInputInjector, EachClientGetsTwoHundredInputsASecond)
{
    RemoteInputInjector injector;
    int admitted = 0;
    for (int i = 0; i < 250; ++i)
        admitted += injector.admitInputFrom ("fast") ? 1 : 0;
    EXPECT_EQ (admitted, RemoteInputInjector::maxInputsPerSecond);
    EXPECT_TRUE (injector.admitInputFrom ("other")); // budgets are per client

    injector.forgetClient ("fast");
    EXPECT_TRUE (injector.admitInputFrom ("fast"));

    // The budget comes back with the next second.
    for (int i = 0; i < 300; ++i)
        (void) injector.admitInputFrom ("fast");
    EXPECT_FALSE (injector.admitInputFrom ("fast"));
    test::pumpFor (1100);
    EXPECT_TRUE (injector.admitInputFrom ("fast"));
}

TEST (RemoteInputInjector, APostedInputDoesNothingOnceTheInjectorIsGone)
{
    InputRig rig;
    auto injector = std::make_unique<RemoteInputInjector>();
    std::thread remote ([&] { injector->handleMouseInput (rig.input ("move", 250, 50)); });
    remote.join();
    injector.reset();
    test::pumpPostedMessages();
    EXPECT_TRUE (rig.panel.calls.empty());
}
} // namespace kavrodaw::spatial
