// The display's own headers are needed to ask the window manager.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ui/WindowManagerFrame.h"

#include <algorithm>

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
} // namespace kavrodaw::ui::windowplacement
