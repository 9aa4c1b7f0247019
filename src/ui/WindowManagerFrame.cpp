// The display's own headers are needed to ask the window manager.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ui/WindowManagerFrame.h"

#include <algorithm>
#include <utility>

#if JUCE_LINUX || JUCE_BSD
namespace juce
{
// Set by the program, called by the framework's Linux windowing (see cmake/juce_overrides).
extern void (*kavroTopLevelWindowAboutToShow) (Component&, void* nativeWindow);
// What the framework's Linux windowing follows of the window manager's states of a window.
extern bool kavroWindowHasSizeState (ComponentPeer&);
} // namespace juce
#endif

namespace kavrodaw::ui::windowplacement
{
std::optional<juce::BorderSize<int>> askWindowManagerForFrame (juce::ComponentPeer& peer, int timeoutMs)
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    const auto window = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    if (display == nullptr || window == 0)
        return {};

    auto* x = juce::X11Symbols::getInstance();
    {
        // The window has to be on the server before another connection can name it.
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        x->xFlush (display);
    }

    // A connection of our own: waiting for an answer on the framework's would read the
    // framework's events into its queue.
    auto* own = x->xOpenDisplay (DisplayString (display));
    if (own == nullptr)
        return {};

    const auto root = x->xRootWindow (own, x->xDefaultScreen (own));
    const auto request = x->xInternAtom (own, "_NET_REQUEST_FRAME_EXTENTS", False);
    const auto extents = x->xInternAtom (own, "_NET_FRAME_EXTENTS", False);

    const auto readLongs = [&] (::Window from, Atom property, Atom type, long count, auto&& use)
    {
        Atom actualType = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        const bool read = x->xGetWindowProperty (own, from, property, 0, count, False, type, &actualType, &format, &items, &left, &data) == Success;
        if (read && data != nullptr && format == 32)
            use (reinterpret_cast<const long*> (data), items);
        if (data != nullptr)
            x->xFree (data);
    };

    // Only a window manager that says it answers the question is asked: without one nothing would come.
    bool answers = false;
    readLongs (root, x->xInternAtom (own, "_NET_SUPPORTED", False), XA_ATOM, 4096, [&] (const long* atoms, unsigned long n)
    {
        answers = std::find (atoms, atoms + n, (long) request) != atoms + n;
    });

    std::optional<juce::BorderSize<int>> frame;
    if (answers)
    {
        XEvent ask {};
        ask.xclient.type = ClientMessage;
        ask.xclient.display = own;
        ask.xclient.window = window;
        ask.xclient.message_type = request;
        ask.xclient.format = 32;
        x->xSendEvent (own, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
        x->xFlush (own);

        for (const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);;)
        {
            readLongs (window, extents, XA_CARDINAL, 4, [&] (const long* sizes, unsigned long n)
            {
                // Left, right, top, bottom.
                if (n == 4)
                    frame = juce::BorderSize<int> ((int) sizes[2], (int) sizes[0], (int) sizes[3], (int) sizes[1]);
            });
            if (frame.has_value() || juce::Time::getMillisecondCounter() >= until)
                break;
            juce::Thread::sleep (5);
        }
    }
    x->xCloseDisplay (own);
    return frame;
#else
    juce::ignoreUnused (peer, timeoutMs);
    return {};
#endif
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
    /** The display the framework's windows are on and the window's own native window; a null
        display when there is none. */
    std::pair<::Display*, ::Window> nativeWindowOf (juce::ComponentPeer& window)
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return { windowSystem != nullptr ? windowSystem->getDisplay() : nullptr, (::Window) (juce::pointer_sized_uint) window.getNativeHandle() };
    }
} // namespace
#endif

void setOwnerWindow (juce::ComponentPeer& window, juce::ComponentPeer* owner)
{
#if JUCE_LINUX || JUCE_BSD
    const auto [display, native] = nativeWindowOf (window);
    if (display == nullptr || native == 0)
        return;
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    const auto ownerNative = owner != nullptr ? (::Window) (juce::pointer_sized_uint) owner->getNativeHandle() : (::Window) 0;
    if (ownerNative != 0 && ownerNative != native)
        x->xChangeProperty (display, native, XA_WM_TRANSIENT_FOR, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*> (&ownerNative), 1);
    else
        x->xDeleteProperty (display, native, XA_WM_TRANSIENT_FOR);
#else
    juce::ignoreUnused (window, owner);
#endif
}

void raiseWithoutTheKeyboard (juce::ComponentPeer& window)
{
#if JUCE_LINUX || JUCE_BSD
    // The framework's "to front" asks the window manager to activate the window, which moves the
    // keyboard too; a plain restack does not.
    const auto [display, native] = nativeWindowOf (window);
    if (display == nullptr || native == 0)
        return;
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    // Shown already: this only raises it (a window manager gets it as a request to restack).
    x->xMapRaised (display, native);
    x->xFlush (display);
#else
    window.toFront (false);
#endif
}

void* getOwnerWindow (juce::ComponentPeer& window)
{
#if JUCE_LINUX || JUCE_BSD
    const auto [display, native] = nativeWindowOf (window);
    if (display == nullptr || native == 0)
        return nullptr;
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    ::Window owner = 0;
    if (x->xGetWindowProperty (display, native, XA_WM_TRANSIENT_FOR, 0, 1, False, XA_WINDOW, &actualType, &format, &items, &left, &data) == Success
        && data != nullptr && format == 32 && items == 1)
        owner = (::Window) *reinterpret_cast<const unsigned long*> (data);
    if (data != nullptr)
        x->xFree (data);
    return (void*) (juce::pointer_sized_uint) owner;
#else
    juce::ignoreUnused (window);
    return nullptr;
#endif
}

namespace
{
    void (*beforeAppearing) (juce::Component&) = nullptr;
} // namespace

void callBeforeEveryWindowAppears (void (*function) (juce::Component& window))
{
    beforeAppearing = function;
#if JUCE_LINUX || JUCE_BSD
    juce::kavroTopLevelWindowAboutToShow = function == nullptr ? nullptr : +[] (juce::Component& window, void*)
    {
        if (beforeAppearing != nullptr)
            beforeAppearing (window);
    };
#endif
}

bool isMaximisedOrFullScreen (juce::ComponentPeer& window)
{
#if JUCE_LINUX || JUCE_BSD
    return juce::kavroWindowHasSizeState (window);
#else
    return window.isFullScreen();
#endif
}
} // namespace kavrodaw::ui::windowplacement
