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

    struct OneMenu final : juce::MenuBarModel
    {
        juce::StringArray getMenuBarNames() override { return { "File" }; }
        juce::PopupMenu getMenuForIndex (int, const juce::String&) override
        {
            juce::PopupMenu menu;
            menu.addItem (1, "Item");
            return menu;
        }
        void menuItemSelected (int, int) override {}
    };
} // namespace

// A key that arrives while the message thread waits for an answer of the display is read into
// the connection's queue with that answer; nothing is left on the connection to announce it.
// The framework's own loop (a modal loop runs it, as the tests' pump does) hands it over only
// with the hook.
TEST (DisplayEvents, AKeyReadWhileTheMessageThreadWaitedOnTheDisplayIsDispatchedByTheFrameworksOwnLoop)
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        GTEST_SKIP() << "no display";
    auto* x = juce::X11Symbols::getInstance();

    struct HookOff
    {
        ~HookOff() { displayevents::handOverQueuedEventsBeforeEveryWait (false); }
    } hookOffAtTheEnd;

    const auto queued = [&]
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        return x->xEventsQueued (display, QueuedAlready); // counts, reads nothing
    };
    const auto handOverWhatWaits = [&]
    {
        displayevents::handOverQueuedEventsBeforeEveryWait (true);
        const bool emptied = pumpUntil ([&] { return queued() == 0; });
        displayevents::handOverQueuedEventsBeforeEveryWait (false);
        return emptied;
    };

    KeyCatcher window;
    window.setBounds (40, 40, 200, 120);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_NE (window.getPeer(), nullptr);
    // The window's own events (mapping, drawing) come and are handled first.
    ASSERT_TRUE (pumpUntil ([&] { return window.isShowing(); }));
    ASSERT_TRUE (handOverWhatWaits());
    EXPECT_FALSE (displayevents::handOverQueuedEvents()) << "nothing waits, yet the reader was run";

    // A key to the window, then a wait for an answer: the key comes first and so is read while
    // waiting. Left in the queue, it stays there however long the framework's loop runs. (The
    // display is shared with other programs' windows: when an event of theirs came meanwhile, the
    // connection had bytes again, and the case is set up anew.)
    XEvent key {};
    key.xkey.type = 2; // KeyPress: the framework gives that name to its own class
    key.xkey.display = display;
    key.xkey.window = (::Window) window.getPeer()->getNativeHandle();
    key.xkey.root = x->xRootWindow (display, x->xDefaultScreen (display));
    key.xkey.same_screen = True;
    key.xkey.keycode = x->xKeysymToKeycode (display, XK_a);
    // On a busy machine whose display many tests share, the case may take many tries to set up.
    bool stranded = false;
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (! stranded && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
    {
        ASSERT_TRUE (handOverWhatWaits());
        window.keys.clear();
        {
            juce::XWindowSystemUtilities::ScopedXLock xLock;
            ASSERT_NE (x->xSendEvent (display, key.xkey.window, False, KeyPressMask, &key), 0);
            x->xSync (display, False);
        }
        pollfd connection { x->xConnectionNumber (display), POLLIN, 0 };
        stranded = queued() > 0 && ::poll (&connection, 1, 0) == 0 && window.keys.isEmpty();
        if (stranded)
        {
            pumpFor (300);
            stranded = window.keys.isEmpty() && queued() > 0;
        }
    }
    ASSERT_TRUE (stranded) << "the key was never left in the queue for the framework's loop to miss";

    // With the hook, the same loop hands it over at its next turn.
    displayevents::handOverQueuedEventsBeforeEveryWait (true);
    EXPECT_TRUE (pumpUntil ([&] { return ! window.keys.isEmpty(); }));
    ASSERT_EQ (window.keys.size(), 1);
    EXPECT_EQ (window.keys[0].getKeyCode(), 'a');
    EXPECT_EQ (queued(), 0);
}

// A window manager sends a window a notice that confirms it where it is (openbox does when it
// activates a window, which every click asks of it). On a busy machine that notice can come after
// the click has opened a menu of the window's bar: the menu stays open. A window moved (its title
// bar dragged) still closes its menus.
TEST (DisplayEvents, AMenuStaysOpenWhenTheWindowManagerConfirmsItsWindowAndClosesWhenTheWindowMoves)
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        GTEST_SKIP() << "no display";
    auto* x = juce::X11Symbols::getInstance();
    // As in the program: what waits in the connection's queue is handed over before each wait.
    displayevents::handOverQueuedEventsBeforeEveryWait (true);
    struct HookOff
    {
        ~HookOff() { displayevents::handOverQueuedEventsBeforeEveryWait (false); }
    } hookOffAtTheEnd;

    OneMenu model;
    juce::DocumentWindow window ("Menus", juce::Colours::grey, juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (true);
    window.setMenuBar (&model);
    window.setBounds (100, 100, 400, 300);
    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return window.isShowing(); }));
    pumpFor (300);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    auto* bar = dynamic_cast<juce::MenuBarComponent*> (window.getMenuBarComponent());
    ASSERT_NE (bar, nullptr);
    const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    const auto confirmWhereItIs = [&]
    {
        XEvent notice {};
        notice.xconfigure.type = ConfigureNotify;
        notice.xconfigure.send_event = True;
        notice.xconfigure.display = display;
        notice.xconfigure.event = handle;
        notice.xconfigure.window = handle;
        notice.xconfigure.x = peer->getBounds().getX();
        notice.xconfigure.y = peer->getBounds().getY();
        notice.xconfigure.width = peer->getBounds().getWidth();
        notice.xconfigure.height = peer->getBounds().getHeight();
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        const bool sent = x->xSendEvent (display, handle, False, StructureNotifyMask, &notice) != 0;
        x->xSync (display, False);
        return sent;
    };
    const auto noticed = [&] { juce::XWindowSystemUtilities::ScopedXLock xLock; return x->xEventsQueued (display, QueuedAlready) == 0; };

    // A menu also closes when the program loses the keyboard: the display is shared with other
    // tests' windows, and when one of them took it meanwhile, the case is set up anew.
    bool stayedOpen = false;
    int focusTaken = 0;
    for (const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 60000.0;
         ! stayedOpen && juce::Time::getMillisecondCounterHiRes() < giveUpAt;)
    {
        juce::PopupMenu::dismissAllActiveMenus();
        window.toFront (true);
        if (! pumpUntil ([&] { return juce::Process::isForegroundProcess() && peer->isFocused(); }, 5000))
            continue;
        bar->showMenu (0);
        ASSERT_NE (juce::Component::getCurrentlyModalComponent(), nullptr) << "the menu did not open";
        ASSERT_TRUE (confirmWhereItIs());
        // The keyboard is watched all the while: another window may take it and give it back
        // within the wait, and the menu then closes as it should.
        bool keptKeyboard = true;
        const auto watchKeyboard = [&]
        {
            keptKeyboard = keptKeyboard && juce::Process::isForegroundProcess() && peer->isFocused();
            return false;
        };
        ASSERT_TRUE (pumpUntil ([&] { (void) watchKeyboard(); return noticed(); }));
        (void) pumpUntil (watchKeyboard, 300);
        pumpPostedMessages();
        (void) watchKeyboard();
        stayedOpen = juce::Component::getCurrentlyModalComponent() != nullptr;
        if (! stayedOpen && keptKeyboard && juce::Process::isForegroundProcess())
            break;
        focusTaken += stayedOpen ? 0 : 1;
    }
    EXPECT_TRUE (stayedOpen) << "the menu closed though its window stayed where it was ("
                             << focusTaken << " earlier tries lost the keyboard to another window)";
    if (! stayedOpen)
        return;

    // Moved by the display, not by the window itself, as a window manager moves a dragged window.
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        x->xMoveResizeWindow (display, handle, peer->getBounds().getX() + 60, peer->getBounds().getY() + 40,
                              (unsigned int) peer->getBounds().getWidth(), (unsigned int) peer->getBounds().getHeight());
        x->xSync (display, False);
    }
    const auto before = peer->getBounds();
    EXPECT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 5000))
        << "the menu stayed open while its window moved from " << before.toString() << " to " << peer->getBounds().toString()
        << " (the display says " << windowSystem->getWindowBounds (handle, 0).toString() << ")";

    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (100);
    window.setMenuBar (nullptr);
}
} // namespace kavrodaw::test
