#include "shell/DisplayEvents.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>
#include <poll.h>

// The display's own headers, after the test framework's (their macros clash with its names):
// the test strands an event in the connection's queue.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::test
{
namespace
{
    struct KeyCatcher : juce::Component
    {
        bool keyPressed (const juce::KeyPress& key) override
        {
            keys.add (key);
            return true;
        }
        juce::Array<juce::KeyPress> keys;
    };
} // namespace

// A key that arrives while the message thread waits for an answer of the display is read into
// the connection's queue with that answer; nothing is left on the connection to announce it.
TEST (DisplayEvents, AKeyReadWhileTheMessageThreadWaitedOnTheDisplayIsDispatched)
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        GTEST_SKIP() << "no display";
    auto* x = juce::X11Symbols::getInstance();

    KeyCatcher window;
    window.setBounds (40, 40, 200, 120);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_NE (window.getPeer(), nullptr);
    // The window's own events (mapping, drawing) come and are handled first; then nothing
    // waits, and no event of our own is asked for.
    ASSERT_TRUE (pumpUntil ([&] { return window.isShowing(); }));
    (void) displayevents::dispatchUntil ([] { return false; }, 300);
    EXPECT_FALSE (displayevents::wakeForQueuedEvents());

    // A key to the window, then a wait for an answer: the key comes first and so is read while waiting.
    XEvent key {};
    key.xkey.type = 2; // KeyPress: the framework gives that name to its own class
    key.xkey.display = display;
    key.xkey.window = (::Window) window.getPeer()->getNativeHandle();
    key.xkey.root = x->xRootWindow (display, x->xDefaultScreen (display));
    key.xkey.same_screen = True;
    key.xkey.keycode = x->xKeysymToKeycode (display, XK_a);
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        ASSERT_NE (x->xSendEvent (display, key.xkey.window, False, KeyPressMask, &key), 0);
        x->xSync (display, False);
        ASSERT_GT (x->xEventsQueued (display, QueuedAlready), 0) << "the key was not read with the answer";
    }
    pollfd connection { x->xConnectionNumber (display), POLLIN, 0 };
    ASSERT_EQ (::poll (&connection, 1, 0), 0) << "the connection still has bytes: the key is not stranded";
    EXPECT_TRUE (window.keys.isEmpty());

    // The loop wakes the framework's reader for it.
    EXPECT_TRUE (displayevents::dispatchUntil ([&] { return ! window.keys.isEmpty(); }, generousWaitMs));
    ASSERT_EQ (window.keys.size(), 1);
    EXPECT_EQ (window.keys[0].getKeyCode(), 'a');
    EXPECT_FALSE (displayevents::wakeForQueuedEvents());
}
} // namespace kavrodaw::test
