#include "shell/DisplayEvents.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <poll.h>

// The display's own headers, after the test framework's (their macros clash with its names):
// the test strands an event in the connection's queue.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/TempAppData.h"
#include "ui/settings/HotkeyEditorPanel.h"

#include <algorithm>
#include <iterator>
#include <vector>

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

    /** The display library's calls that the framework does not load, looked up as it looks up
        its own; the keys a test presses come from the display's test extension. */
    struct HeldKeyCalls
    {
        HeldKeyCalls()
        {
            // The extension hooks itself into the display connection, which is closed after the
            // tests: its library stays loaded until the process ends.
            if (auto* testLibrary = ::dlopen ("libXtst.so.6", RTLD_NOW | RTLD_NODELETE))
            {
                pressOrRelease = reinterpret_cast<FakeKeyEvent> (::dlsym (testLibrary, "XTestFakeKeyEvent"));
                ::dlclose (testLibrary);
            }
        }

        template <typename Function>
        Function find (const char* name)
        {
            return reinterpret_cast<Function> (displayLibrary.getFunction (name));
        }

        bool loaded() const { return pressOrRelease != nullptr && putBack != nullptr && isDetectable != nullptr && repeatRate != nullptr; }

        using FakeKeyEvent = int (*) (Display*, unsigned int keycode, Bool isPress, unsigned long delayMs);
        FakeKeyEvent pressOrRelease = nullptr;
        juce::DynamicLibrary displayLibrary { "libX11.so.6" };
        decltype (&XPutBackEvent) putBack = find<decltype (&XPutBackEvent)> ("XPutBackEvent");
        decltype (&XkbGetDetectableAutoRepeat) isDetectable = find<decltype (&XkbGetDetectableAutoRepeat)> ("XkbGetDetectableAutoRepeat");
        decltype (&XkbGetAutoRepeatRate) repeatRate = find<decltype (&XkbGetAutoRepeatRate)> ("XkbGetAutoRepeatRate");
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

// A held key repeats. Unless the display is asked otherwise, each repeat comes as a release and a
// press, which the framework takes for one repeat only when it finds the press already read with
// the release. On a busy machine it reads them apart: the key is let go and pressed anew, and a
// held Escape that ended a row's listening or cleared the search went on to close the Key
// Bindings dialog. Here a hold's events are handed to the framework as such a machine reads
// them: one at a time, or the first press alone and the rest (its repeats and the release) in one
// read, before anything that read posted has run.
TEST (DisplayEvents, AHeldEscapeLeavesTheKeyBindingsDialogOpenHoweverItsRepeatsAreRead)
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        GTEST_SKIP() << "no display";
    HeldKeyCalls calls;
    if (! calls.loaded())
        GTEST_SKIP() << "the display's test extension cannot be loaded";
    auto* x = juce::X11Symbols::getInstance();

    // As in the program.
    ASSERT_TRUE (displayevents::repeatHeldKeysWithoutReleases());
    displayevents::handOverQueuedEventsBeforeEveryWait (true);
    struct HookOff
    {
        ~HookOff() { displayevents::handOverQueuedEventsBeforeEveryWait (false); }
    } hookOffAtTheEnd;
    unsigned int delayMs = 0, intervalMs = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        Bool supported = False;
        EXPECT_TRUE (calls.isDetectable (display, &supported)) << "the display still sends a release with each repeat";
        EXPECT_TRUE (supported);
        ASSERT_TRUE (calls.repeatRate (display, XkbUseCoreKbd, &delayMs, &intervalMs));
    }
    const auto queuedEvents = [&]
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        return x->xEventsQueued (display, QueuedAlready); // counts, reads nothing
    };
    const auto escape = x->xKeysymToKeycode (display, XK_Escape);
    const auto pressOrRelease = [&] (bool press)
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        calls.pressOrRelease (display, escape, press ? True : False, 0);
        x->xSync (display, False);
    };

    TempAppData appData;
    HotkeyManager manager;
    manager.registerDefaults();
    ui::HotkeyEditorPanel panel (&manager);
    // As the launched dialog is: Escape clicks its Close button, which hides it.
    struct Dialog final : juce::DialogWindow
    {
        Dialog() : juce::DialogWindow ("Key Bindings", juce::Colours::black, true, true) {}
        void closeButtonPressed() override { setVisible (false); }
    } dialog;
    dialog.setContentNonOwned (&panel, true);

    struct Case
    {
        const char* label;
        std::function<void()> prepare;
        juce::Component& takesTheKeys;
        std::function<bool()> escapeDidItsPart;
    };
    const Case cases[] = {
        { "in the search box, which it clears", [&]
          {
              panel.searchBox.grabKeyboardFocus();
              panel.searchBox.setText ("loop", true);
          },
          panel.searchBox, [&] { return panel.searchBox.isEmpty(); } },
        { "on a listening row, which it stops", [&] { panel.startListening (0); }, panel.list,
          [&] { return panel.listeningRow < 0 && ! manager.hasUserOverride (HotkeyCommand::playStop); } },
    };
    struct Reading
    {
        const char* label;
        bool restInOneRead;
    };
    const Reading readings[] = {
        { "each event read and handled before the next", false },
        { "the first press handled, then the rest read at once", true },
    };
    for (size_t run = 0; run < std::size (cases) * std::size (readings); ++run)
    {
        const auto& c = cases[run / std::size (readings)];
        const auto& reading = readings[run % std::size (readings)];
        SCOPED_TRACE (juce::String (c.label) + ", " + reading.label);
        dialog.setVisible (true);
        dialog.toFront (true);
        ASSERT_TRUE (pumpUntil ([&] { return dialog.getPeer() != nullptr && dialog.getPeer()->isFocused(); }))
            << "the dialog never held the keyboard";
        // The display's notices of that (which hand the keyboard to the window itself) handled.
        {
            juce::XWindowSystemUtilities::ScopedXLock xLock;
            x->xSync (display, False);
        }
        ASSERT_TRUE (pumpUntil ([&] { return queuedEvents() == 0; }));
        c.prepare();
        pumpPostedMessages();
        ASSERT_TRUE (c.takesTheKeys.hasKeyboardFocus (false));

        // Held past a few repeats, then let go; meanwhile nothing reads the display.
        pressOrRelease (true);
        juce::Thread::sleep ((int) (delayMs + 6 * intervalMs + 200));
        pressOrRelease (false);
        std::vector<XEvent> events;
        int presses = 0, releases = 0;
        {
            juce::XWindowSystemUtilities::ScopedXLock xLock;
            while (x->xEventsQueued (display, QueuedAlready) > 0)
            {
                XEvent& event = events.emplace_back();
                x->xNextEvent (display, &event);
                // 2 is KeyPress, a name the framework takes for its own class.
                if ((event.type == 2 || event.type == KeyRelease) && event.xkey.keycode == escape)
                    (event.type == 2 ? presses : releases) += 1;
            }
        }
        ASSERT_GE (presses, 2) << "the display did not repeat the held key";
        EXPECT_EQ (releases, 1) << "the held key was let go and pressed again";

        // Events put back go to the front of the queue: the last of a read first.
        const auto handOver = [&] (size_t first, size_t end)
        {
            {
                juce::XWindowSystemUtilities::ScopedXLock xLock;
                for (auto i = end; i-- > first;)
                    calls.putBack (display, &events[i]);
            }
            EXPECT_TRUE (displayevents::handOverQueuedEvents());
            pumpPostedMessages();
        };
        const auto firstPress = std::find_if (events.begin(), events.end(), [&] (const XEvent& e) { return e.type == 2 && e.xkey.keycode == escape; });
        const auto oneByOneUntil = reading.restInOneRead ? (size_t) (firstPress - events.begin()) + 1 : events.size();
        for (size_t i = 0; i < oneByOneUntil && dialog.isVisible(); ++i)
            handOver (i, i + 1);
        if (oneByOneUntil < events.size() && dialog.isVisible())
            handOver (oneByOneUntil, events.size());
        EXPECT_TRUE (c.escapeDidItsPart());
        EXPECT_TRUE (dialog.isVisible()) << "the held Escape closed the dialog";

        // Pressed again, Escape is the dialog's.
        pressOrRelease (true);
        pressOrRelease (false);
        EXPECT_TRUE (pumpUntil ([&] { return ! dialog.isVisible(); }));
    }
    dialog.setContentNonOwned (nullptr, false);
}
} // namespace kavrodaw::test
