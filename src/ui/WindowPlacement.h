#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace kavrodaw::ui
{
/** Where top-level windows open: inside the usable area (the screen less panels and
    docks) of the display the main window is on, frame and title bar included, so that
    nothing of a new window starts off screen.
*/
namespace windowplacement
{
    /** The frame assumed around a window's content while the window system has not
        said yet how large its frame is (a title bar above, thin borders). */
    juce::BorderSize<int> assumedFrame();

    /** The content bounds of a window: the wanted size, or the default size when the
        wanted one is not a sensible size (zero, negative, or beyond any screen), then
        shrunk to fit the area less the frame, and centred on the given point (the area's
        centre when none) while staying whole inside the area. */
    juce::Rectangle<int> fitInside (juce::Rectangle<int> usableArea, juce::BorderSize<int> frame, int wantedWidth, int wantedHeight,
                                    int defaultWidth, int defaultHeight, std::optional<juce::Point<int>> centre = std::nullopt);

    /** The usable area of the display that shows most of the given component (the main
        window's, through the dialog anchor, when it is null), the primary display's when
        none shows it. Empty when there is no display at all. */
    juce::Rectangle<int> usableAreaFor (const juce::Component* near = nullptr);

    /** Sizes and places a top-level window with fitInside, centred over the main window
        (or the given component) on its display, and checks again once the window
        system has told the real size of the frame. Message thread only. */
    void placeWindow (juce::Component& window, int width, int height, const juce::Component* near = nullptr);

    /** The same for a size that may have been saved (and may be damaged): the default
        size takes its place when it is not a sensible one. With a saved place (the content's
        top left on the screen) the window goes there, on the display there, in place of over
        the main window: only as far in as keeps it whole inside that display's usable area. */
    void placeWindow (juce::Component& window, juce::Point<int> wantedSize, juce::Point<int> defaultSize, const juce::Component* near,
                      std::optional<juce::Point<int>> wantedPosition = std::nullopt);

    /** For a window whose native window is made but not shown: learns the frame the window
        manager will add, places the window again with it (as placeWindow was asked, else
        keeping it whole inside the usable area) and hands its bounds to the native window, so
        that the window manager keeps the position. Message thread only. */
    void settleBeforeShowing (juce::Component& window);

    /** Puts a window onto the desktop if it is not there yet, shows it and brings it to the
        front. Windows are made off the desktop and given their title bar, size and place
        first: on X11 a window brought to the front is mapped at once, so one put on the
        desktop while it is still being set up shows at a size of one pixel, and a busy
        window manager may keep a size of its own choosing for it. Message thread only. */
    void showOnDesktop (juce::TopLevelWindow& window);

    /** Makes the window a tool window of the main window: whenever it shows it belongs to the
        main window, which it then stays above, also when the main window is clicked; and
        Escape that nothing in it takes closes it (a document window), as its close button
        does. Call it before the window first shows. */
    void makeToolWindow (juce::Component& window);

    /** Lets the window take its mouse and keys whatever other window is modal (a window that
        reports and controls work going on behind a dialog). Any top-level window. */
    void keepInputWhileModal (juce::Component& window);

    /** From now on every dialog, question and notice (an alert window, a dialog window, any
        window shown modally) and every tool window is handled by one rule just before it
        appears, whatever was shown before it: it belongs to the window under it (the modal
        window it was opened from, else the main window), which it stays above with the
        keyboard; and a dialog opens centred on the main window, whole inside the usable area
        (a tool window is placed by placeWindow). Nothing changes while no main window shows.
        Every window that appears also shows the current theme (bringWindowUpToTheme).
        Message thread only; false undoes it. */
    void applyTheRuleToEveryWindow (bool on = true);

    /** What the rule does for one window that is about to appear (the rule calls it). */
    void beforeWindowAppears (juce::Component& window);
} // namespace windowplacement
} // namespace kavrodaw::ui
