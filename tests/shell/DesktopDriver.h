#pragma once

#include "DesktopApp.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <functional>
#include <thread>

namespace kavrodaw::test::desktop
{
/** True when the condition holds at every look (every tenth of a second) for the whole time: for
    what must not happen, such as a mark coming back after a save, looked for all along rather than once at the end. */
inline bool keepsFor (int ms, const std::function<bool()>& condition)
{
    for (const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;;)
    {
        if (! condition())
            return false;
        if (juce::Time::getMillisecondCounter() >= until)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
}

/** How the desktop tests act on the real program. Each action first waits for the state it
    needs (the window shown and holding the keyboard, the menu shown and drawn) and then for
    its effect, never for a time: on a busy machine a key or a click sent early goes to
    whichever window has the keyboard then, or to nothing.

    Every look at the windows tells an answer from a failure. xdotool's search reads every
    window's name; when one goes away meanwhile (a menu closing after its Return, a dialog's
    window) the X server answers with an error and xdotool ends at once with it, the same exit
    status as "no window matches". A look that met an error is made again. */
class DesktopDriver
{
public:
    DesktopDriver (const PrivateDisplay& displayToDrive, const juce::File& folderForOutput)
        : display (displayToDrive), folder (folderForOutput)
    {
    }

    /** One run of xdotool, its output kept: what it wrote to its output, or nothing on failure. */
    struct Run
    {
        bool ok = false;
        bool xError = false; // it ended on an error of the X server (a window went while it looked)
        juce::String out;
    };

    Run run (const juce::StringArray& args, int timeoutMs = 60000) const
    {
        Run result;
        result.ok = display.xdotool (args, folder, timeoutMs);
        result.out = folder.getChildFile ("xdotool.out").loadFileAsString().trim();
        result.xError = ! result.ok && folder.getChildFile ("xdotool.err").loadFileAsString().contains ("X Error");
        if (! result.ok)
            result.out.clear();
        return result;
    }

    /** The ids of the shown windows whose name matches (decimal, as xdotool gives them); none when
        no window matches. A look that met a window going away is made again, for at most the time. */
    juce::StringArray shownWindows (const juce::String& namePattern, int timeoutMs = 30000) const
    {
        juce::StringArray ids;
        (void) askUntil (timeoutMs, [&]
        {
            const auto look = run ({ "search", "--onlyvisible", "--name", namePattern });
            ids = juce::StringArray::fromLines (look.out);
            ids.trim();
            ids.removeEmptyStrings();
            return ! look.xError;
        });
        return ids;
    }

    /** Waits until a window whose name matches is shown: its id, or nothing when none came in the time. */
    juce::String waitForWindow (const juce::String& namePattern, int timeoutMs = 60000) const
    {
        juce::String id;
        (void) askUntil (timeoutMs, [&] { return (id = shownWindows (namePattern)[0]).isNotEmpty(); });
        return id;
    }

    /** Waits until no shown window's name matches (a look that found none, not one that failed). */
    bool waitUntilNoWindow (const juce::String& namePattern, int timeoutMs = 60000) const
    {
        return askUntil (timeoutMs, [&] { return shownWindows (namePattern).isEmpty(); });
    }

    /** Waits until the window of that id is no longer shown among those of the name. */
    bool waitUntilGone (const juce::String& id, const juce::String& namePattern, int timeoutMs = 60000) const
    {
        return askUntil (timeoutMs, [&] { return ! shownWindows (namePattern).contains (id); });
    }

    /** The window the X server sends the keys to, and the one the window manager calls active. */
    juce::String keyboardHolder() const { return run ({ "getwindowfocus", "-f" }).out; }
    juce::String activeWindow() const { return run ({ "getactivewindow" }).out; }

    /** True when the window is the active one and holds the keyboard (where no window manager
        runs, none is active: holding the keyboard is all). */
    bool hasKeyboard (const juce::String& id) const
    {
        return id.isNotEmpty() && (! windowManaged || activeWindow() == id) && keyboardHolder() == id;
    }

    /** Gives the window the keyboard: asks the window manager to make it active (again every two
        seconds while it is not) and waits until the X server sends the keys to it. Where no window
        manager runs (windowManaged false), the X server itself is asked to send the keys to it. */
    bool focus (const juce::String& id, int timeoutMs = 30000) const
    {
        if (id.isEmpty())
            return false;
        auto lastAsked = juce::Time::getMillisecondCounter() - 10000u;
        return askUntil (timeoutMs, [&]
        {
            if (hasKeyboard (id))
                return true;
            if (juce::Time::getMillisecondCounter() - lastAsked >= 2000u)
            {
                (void) run ({ windowManaged ? "windowactivate" : "windowfocus", id });
                lastAsked = juce::Time::getMillisecondCounter();
            }
            return false;
        });
    }

    /** Waits until the window has the keyboard by itself (a dialog the program opened takes it), without asking for it. */
    bool waitForKeyboard (const juce::String& id, int timeoutMs = 30000) const
    {
        return askUntil (timeoutMs, [&] { return hasKeyboard (id); });
    }

    /** Keys (an xdotool key name or combination) once the window holds the keyboard. */
    bool keysTo (const juce::String& id, const juce::String& combo) const
    {
        return focus (id) && run ({ "key", "--clearmodifiers", combo }).ok;
    }

    /** Keys to the window until they have had their effect (effect waits at most the time it is
        given): a press can come while the window is still busy with what came before, and is made
        again, four times at most, each once the window holds the keyboard again. */
    bool pressUntil (const juce::String& id, const juce::String& combo, const std::function<bool (int timeoutMs)>& effect,
                     int presses = 4) const
    {
        for (int press = 0; press < presses; ++press)
        {
            if (! keysTo (id, combo))
                return false;
            if (effect (press + 1 < presses ? 10000 : 30000))
                return true;
        }
        return false;
    }

    /** Keys sent to the window itself, wherever the keyboard is (for a window that another may
        take the keyboard from at any moment), until they have had their effect: four times at most. */
    bool sendKeysUntil (const juce::String& id, const juce::String& combo, const std::function<bool (int timeoutMs)>& effect,
                        int presses = 4) const
    {
        for (int press = 0; press < presses; ++press)
        {
            if (id.isEmpty() || ! run ({ "key", "--window", id, combo }).ok)
                return false;
            if (effect (press + 1 < presses ? 5000 : 30000))
                return true;
        }
        return false;
    }

    /** Waits until the condition holds, looking every tenth of a second: true when it did within the time. */
    static bool waitUntil (int timeoutMs, const std::function<bool()>& condition) { return askUntil (timeoutMs, condition); }

    /** The program's main window once it is shown (its title starts with the program's name): its id, or nothing. */
    juce::String mainWindow (int timeoutMs = 60000) const { return waitForWindow ("^Kavro \\[BETA\\]", timeoutMs); }

    /** Text typed into the window once it holds the keyboard, a key every `delayMs`. */
    bool typeTo (const juce::String& id, const juce::String& text, int delayMs = 8) const
    {
        return focus (id) && run ({ "type", "--delay", juce::String (delayMs), "--clearmodifiers", text }).ok;
    }

    /** The pointer moved to a point of the screen, and there when this returns (off every window, say, so that nothing shows a hover). */
    bool movePointer (juce::Point<int> at) const
    {
        const auto where = "X=" + juce::String (at.x) + "\nY=" + juce::String (at.y) + "\n";
        return askUntil (30000, [&]
        {
            return run ({ "mousemove", juce::String (at.x), juce::String (at.y), "getmouselocation", "--shell" }).out.replace ("\r", "").startsWith (where);
        });
    }

    /** Waits until the window is the one under the point (the pointer moved there), raising it
        every two seconds while another covers it: what a click or the wheel there reaches. */
    bool waitUntilUnderPointer (const juce::String& id, juce::Point<int> at, int timeoutMs = 30000) const
    {
        auto lastRaised = juce::Time::getMillisecondCounter() - 10000u;
        return id.isNotEmpty() && askUntil (timeoutMs, [&]
        {
            // The frame is looked up each time: a window shown before the window manager took it has none yet.
            if (const auto under = windowAt (at); under.isNotEmpty() && (under == id || under == frameOf (id)))
                return true;
            if (juce::Time::getMillisecondCounter() - lastRaised >= 2000u)
            {
                (void) run ({ "windowactivate", id });
                lastRaised = juce::Time::getMillisecondCounter();
            }
            return false;
        });
    }

    /** A click at a point of the window's content once the window holds the keyboard and is the
        one under the point, so that the click reaches it and what it opens takes the keyboard. */
    bool clickIn (const juce::String& id, juce::Point<int> at) const
    {
        return focus (id) && waitUntilUnderPointer (id, at) && run ({ "click", "1" }).ok;
    }

    /** The first button pressed (down) or let go (up) where the pointer is. */
    bool button (bool down) const { return run ({ down ? "mousedown" : "mouseup", "1" }).ok; }

    /** Does the action and waits until the area shows its effect: a picture other than the one
        before it, and drawn (the same twice in a row). */
    bool drawnAfter (juce::Rectangle<int> area, const std::function<bool()>& action, int timeoutMs = 30000) const
    {
        const auto before = display.grab (area);
        return before.isValid() && action() && waitForStillScreen (display, area, &before, timeoutMs);
    }

    /** Places the window's frame at the point and gives its content that size; true once the X
        server shows the content at that size (asked again every two seconds while it is not). */
    bool place (const juce::String& id, juce::Point<int> frameAt, int width, int height, int timeoutMs = 30000) const
    {
        auto lastAsked = juce::Time::getMillisecondCounter() - 10000u;
        juce::Rectangle<int> settledAt;
        return id.isNotEmpty() && askUntil (timeoutMs, [&]
        {
            const auto now = contentOf (id);
            // At its size, inside a frame at the point (its border and title bar are less than 60
            // pixels), and where it was at the last look: a window manager may move a frame after resizing it.
            const auto offset = now.getTopLeft() - frameAt;
            if (now.getWidth() == width && now.getHeight() == height && now == settledAt && offset.x >= 0 && offset.x < 60
                && offset.y >= 0 && offset.y < 60)
                return true;
            settledAt = now;
            if (juce::Time::getMillisecondCounter() - lastAsked >= 2000u)
            {
                (void) run ({ "windowsize", id, juce::String (width), juce::String (height), "windowmove", id, juce::String (frameAt.x),
                              juce::String (frameAt.y) });
                lastAsked = juce::Time::getMillisecondCounter();
            }
            return false;
        });
    }

    /** A click at a point of the screen, of the first button or the one given (3, the right one). */
    bool click (juce::Point<int> at, int button = 1) const
    {
        return run ({ "mousemove", juce::String (at.x), juce::String (at.y), "click", juce::String (button) }).ok;
    }

    /** Clicks at the point until its effect has happened: a click can come while the window is still busy, and is given again, four times at most. */
    bool clickUntil (juce::Point<int> at, const std::function<bool (int timeoutMs)>& effect, int clicks = 4, int button = 1) const
    {
        for (int attempt = 0; attempt < clicks; ++attempt)
        {
            if (! click (at, button))
                return false;
            if (effect (attempt + 1 < clicks ? 15000 : 30000))
                return true;
        }
        return false;
    }

    /** The top-level window under the pointer once it is at the point (the window manager's frame of a program's window). */
    juce::String windowAt (juce::Point<int> at) const
    {
        const auto look = run ({ "mousemove", juce::String (at.x), juce::String (at.y), "getmouselocation", "--shell" });
        for (const auto& line : juce::StringArray::fromLines (look.out))
            if (line.startsWith ("WINDOW="))
                return line.fromFirstOccurrenceOf ("=", false, false).trim();
        return {};
    }

    /** The window that holds the window on the screen's root: the window manager's frame around
        it (decimal, as xdotool names windows), or the window itself when it has no frame. */
    juce::String frameOf (const juce::String& id) const
    {
        auto window = id;
        for (int depth = 0; depth < 8 && window.isNotEmpty(); ++depth)
        {
            const auto out = folder.getChildFile ("xwininfo.out");
            Child info (spawnWith ({ "xwininfo", "-tree", "-id", window.toStdString() }, { ("DISPLAY=" + display.name).toStdString() }, out,
                                   folder.getChildFile ("xwininfo.err")));
            if (! info.waitForExit (60000) || info.status != 0)
                return {};
            juce::String parent, root;
            for (const auto& line : juce::StringArray::fromLines (out.loadFileAsString()))
            {
                const auto value = line.fromFirstOccurrenceOf (":", false, false).trim().upToFirstOccurrenceOf (" ", false, false);
                if (line.trim().startsWith ("Parent window id:"))
                    parent = value;
                else if (line.trim().startsWith ("Root window id:"))
                    root = value;
            }
            if (parent.isEmpty() || parent == root)
                return window;
            window = juce::String ((juce::int64) parent.substring (2).getHexValue64());
        }
        return {};
    }

    /** Turns the mouse wheel over the point of the window, a notch at a time (button 4 up, 5 down),
        once the window is what the pointer is over there (raised above any other that covered it):
        the wheel turns whatever is under the pointer, whichever window has the keyboard. */
    bool wheel (const juce::String& id, juce::Point<int> at, int notches, bool up = true) const
    {
        const auto frame = frameOf (id);
        auto lastRaised = juce::Time::getMillisecondCounter() - 10000u;
        if (frame.isEmpty() || ! askUntil (30000, [&]
            {
                if (const auto under = windowAt (at); under == frame || under == id)
                    return true;
                if (juce::Time::getMillisecondCounter() - lastRaised >= 2000u)
                {
                    (void) run ({ "windowactivate", id });
                    lastRaised = juce::Time::getMillisecondCounter();
                }
                return false;
            }))
            return false;
        for (int notch = 0; notch < notches; ++notch)
            if (! run ({ "click", up ? "4" : "5" }).ok)
                return false;
        return true;
    }

    /** A window's content on the screen as the X server has it (xwininfo); empty when it is not there. */
    juce::Rectangle<int> contentOf (const juce::String& id) const
    {
        if (id.isEmpty())
            return {};
        const auto out = folder.getChildFile ("xwininfo.out");
        Child info (spawnWith ({ "xwininfo", "-id", id.toStdString() }, { ("DISPLAY=" + display.name).toStdString() }, out,
                               folder.getChildFile ("xwininfo.err")));
        if (! info.waitForExit (60000) || info.status != 0)
            return {};
        juce::StringPairArray values;
        for (const auto& line : juce::StringArray::fromLines (out.loadFileAsString()))
            if (line.containsChar (':'))
                values.set (line.upToFirstOccurrenceOf (":", false, false).trim(), line.fromFirstOccurrenceOf (":", false, false).trim());
        if (values["Map State"] != "IsViewable")
            return {};
        return { values["Absolute upper-left X"].getIntValue(), values["Absolute upper-left Y"].getIntValue(), values["Width"].getIntValue(),
                 values["Height"].getIntValue() };
    }

    /** A window's content once it has settled: the same place before and after a still picture of
        it (a dialog may show where the window manager put it and be moved to its own place a
        moment later). Empty when the window is not shown within the time. */
    juce::Rectangle<int> settledContent (const juce::String& id, int timeoutMs = 30000) const
    {
        juce::Rectangle<int> box;
        if (! askUntil (timeoutMs, [&]
            {
                box = contentOf (id);
                return ! box.isEmpty() && waitForStillScreen (display, box, nullptr, 5000) && contentOf (id) == box;
            }))
            return {};
        return box;
    }

    /** A popup menu opened with a click at the point (a combo box's, a menu bar's): its window's id
        once it is shown, has drawn its items and holds the keyboard (the menu's own window takes
        it from the window it opened over). The click is given again while no menu comes. Nothing
        when none came. A click of the right button (3) opens the menu of what lies there. */
    juce::String openMenu (juce::Point<int> at, int button = 1) const
    {
        juce::String menu;
        (void) clickUntil (at, [&] (int timeoutMs)
        {
            menu = waitForWindow ("^menu$", timeoutMs);
            return menu.isNotEmpty();
        }, 4, button);
        if (menu.isEmpty())
            return {};
        // Drawn: the same picture twice in a row, and not the empty window.
        const auto area = contentOf (menu);
        if (area.isEmpty() || ! waitForStillScreen (display, area))
            return {};
        return menu;
    }

    /** Moves through an open menu with a key (Down, Up), a step at a time: each step waits until
        the menu shows another item chosen and has drawn it. */
    bool stepInMenu (const juce::String& menu, const juce::String& key, int steps) const
    {
        const auto area = contentOf (menu);
        if (area.isEmpty())
            return false;
        for (int step = 0; step < steps; ++step)
        {
            const auto before = display.grab (area);
            if (! run ({ "key", "--clearmodifiers", key }).ok || ! waitForStillScreen (display, area, &before, 30000))
                return false;
        }
        return true;
    }

    /** Walks open menus with keys (Down, Up, Left, Right): each key waits until it has had its
        effect, another item chosen in the menu, another menu shown in its place (Left and Right
        in a menu bar's menu) or beside it (Right on an item with a submenu), and that menu has drawn it. The menu open after the last key, or
        nothing when a key had no effect in the time. */
    juce::String walkMenu (juce::String menu, const juce::StringArray& keys) const
    {
        for (const auto& key : keys)
        {
            const auto area = contentOf (menu);
            const auto before = display.grab (area);
            const auto menusBefore = shownWindows ("^menu$");
            if (area.isEmpty() || ! run ({ "key", "--clearmodifiers", key }).ok)
                return {};
            juce::String now;
            const bool changed = askUntil (30000, [&]
            {
                const auto menus = shownWindows ("^menu$");
                // A menu that was not there before the key (a submenu opened with Right) is the one the next keys go to.
                for (const auto& shown : menus)
                    if (! menusBefore.contains (shown))
                        return (now = shown).isNotEmpty();
                if (! menus.contains (menu))
                {
                    now = menus[0];
                    return now.isNotEmpty();
                }
                now = menu;
                return ! looksTheSame (before, display.grab (area));
            });
            const auto nowArea = contentOf (now);
            if (! changed || nowArea.isEmpty() || ! waitForStillScreen (display, nowArea))
                return {};
            menu = now;
        }
        return menu;
    }

    /** A menu of the window's menu bar, opened with a click at a point of the window's content (the
        main window's File menu is at 20, 10), once the window holds the keyboard: see openMenu. */
    juce::String openMenuIn (const juce::String& id, juce::Point<int> inWindow) const
    {
        const auto area = contentOf (id);
        if (area.isEmpty() || ! focus (id))
            return {};
        return openMenu (area.getTopLeft() + inWindow);
    }

    /** The menu of what lies at a point of the screen in the window (a clip, a row), opened with
        the right button once the window holds the keyboard and is the one under the point: see openMenu. */
    juce::String openMenuOf (const juce::String& id, juce::Point<int> at) const
    {
        return focus (id) && waitUntilUnderPointer (id, at) ? openMenu (at, 3) : juce::String();
    }

    /** Return in an open menu: the item chosen is taken, and the menu's window has gone. */
    bool chooseInMenu (const juce::String& menu) const
    {
        return run ({ "key", "--clearmodifiers", "Return" }).ok && waitUntilGone (menu, "^menu$", 30000);
    }

    /** Escape in an open menu until its window has gone, nothing chosen: three times at most, a
        press made again only while the menu still shows (one more would reach the window below). */
    bool closeMenu (const juce::String& menu) const
    {
        for (int press = 0; press < 3; ++press)
        {
            if (! run ({ "key", "--clearmodifiers", "Escape" }).ok)
                return false;
            if (waitUntilGone (menu, "^menu$", press < 2 ? 10000 : 30000))
                return true;
        }
        return false;
    }

    /** Where a question's middle answer is ("Don't Save" of three): centred at the foot of its content. */
    static juce::Point<int> middleAnswer (juce::Rectangle<int> box) { return { box.getCentreX(), box.getY() + (int) (box.getHeight() * 0.95f) - 12 }; }

    /** Answers the question whose window has that name with a click on the answer (where `answer`
        puts it in the window's content). Each click waits until the window has settled where it
        is then: its place the same before and after a still picture of it, and it the window
        under the answer (raised while another covers it). A question may show where the window
        manager put it and be moved to its own place a moment later, later still on a busy
        machine: its place read once sent every click where it had been. The click is given
        again, four times at most, while the window stays. True when the window has gone. */
    bool answerQuestion (const juce::String& namePattern, const std::function<juce::Point<int> (juce::Rectangle<int>)>& answer,
                         int timeoutMs = 30000) const
    {
        const auto question = waitForWindow (namePattern, timeoutMs);
        if (question.isEmpty())
            return false;
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            juce::Point<int> at;
            bool gone = false; // answered by a click that was slow to act
            auto lastRaised = juce::Time::getMillisecondCounter() - 10000u;
            const bool settled = askUntil (30000, [&]
            {
                const auto box = contentOf (question);
                if (box.isEmpty())
                    return gone = ! shownWindows (namePattern).contains (question);
                at = answer (box);
                // The frame is looked up each time: a question shown before the window manager took it has none yet.
                if (const auto under = windowAt (at); under != question && under != frameOf (question))
                {
                    if (juce::Time::getMillisecondCounter() - lastRaised >= 2000u)
                    {
                        (void) run ({ "windowactivate", question });
                        lastRaised = juce::Time::getMillisecondCounter();
                    }
                    return false;
                }
                return waitForStillScreen (display, box, nullptr, 5000) && contentOf (question) == box;
            });
            if (gone)
                return true;
            if (! settled || ! click (at))
                return false;
            if (waitUntilGone (question, namePattern, attempt < 3 ? 15000 : 30000))
                return true;
        }
        return false;
    }

    const PrivateDisplay& display;
    const juce::File folder;
    /** False once the display's window manager has gone (PrivateDisplay::stopWindowManager): the
        keyboard is then handed over by the X server alone, and no window is ever the active one. */
    bool windowManaged = true;
};
} // namespace kavrodaw::test::desktop
