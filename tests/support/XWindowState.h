#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#include <optional>
#include <string>
#include <vector>

namespace kavrodaw::test
{
/** What the X server itself says of a window: whether it is mapped, its size and where its
    top left is on the screen (inside any frame a window manager puts around it). Read
    through a connection of its own to libX11, opened by name as JUCE opens it, so a
    test needs no X link of its own. */
struct XWindowState
{
    bool mapped = false;
    int width = 0, height = 0;
    int screenX = 0, screenY = 0;
};

/** The server's view of a component's native window; nothing when the component has no
    window on the desktop or there is no display. */
inline std::optional<XWindowState> readXWindowState (const juce::Component& component)
{
    const auto* peer = component.getPeer();
    if (peer == nullptr)
        return std::nullopt;
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return std::nullopt;
    // XWindowAttributes as libX11 lays it out (a frozen ABI); Xlib's own header is left out:
    // its macros (None, Bool, Status...) break any source compiled after it in the same unit.
    struct Attributes
    {
        int x, y, width, height, borderWidth, depth;
        void* visual;
        unsigned long root;
        int windowClass, bitGravity, winGravity, backingStore;
        unsigned long backingPlanes, backingPixel;
        int saveUnder;
        unsigned long colormap;
        int mapInstalled, mapState;
        long allEventMasks, yourEventMask, doNotPropagateMask;
        int overrideRedirect;
        void* screen;
    };
    constexpr int isUnmapped = 0;
    using OpenDisplay = void* (*) (const char*);
    using GetAttributes = int (*) (void*, unsigned long, Attributes*);
    using CloseDisplay = int (*) (void*);
    using Translate = int (*) (void*, unsigned long, unsigned long, int, int, int*, int*, unsigned long*);
    const auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    const auto attributesOf = reinterpret_cast<GetAttributes> (dlsym (x11, "XGetWindowAttributes"));
    const auto close = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
    const auto translate = reinterpret_cast<Translate> (dlsym (x11, "XTranslateCoordinates"));
    std::optional<XWindowState> state;
    if (open != nullptr && attributesOf != nullptr && close != nullptr && translate != nullptr)
    {
        if (auto* display = open (nullptr))
        {
            Attributes attributes {};
            const auto window = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
            int x = 0, y = 0;
            unsigned long child = 0;
            if (attributesOf (display, window, &attributes) != 0 && translate (display, window, attributes.root, 0, 0, &x, &y, &child) != 0)
                state = XWindowState { attributes.mapState != isUnmapped, attributes.width, attributes.height, x, y };
            close (display);
        }
    }
    dlclose (x11);
    return state;
}

/** Whether the first component's native window is stacked above the second's among the
    display's top-level windows (the root's own children, as no window manager frames them);
    nothing when either has no window there or there is no display. */
inline std::optional<bool> isStackedAbove (const juce::Component& upper, const juce::Component& lower)
{
    const auto* upperPeer = upper.getPeer();
    const auto* lowerPeer = lower.getPeer();
    if (upperPeer == nullptr || lowerPeer == nullptr)
        return std::nullopt;
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return std::nullopt;
    using OpenDisplay = void* (*) (const char*);
    using RootOf = unsigned long (*) (void*);
    using QueryTree = int (*) (void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned int*);
    using Free = int (*) (void*);
    using CloseDisplay = int (*) (void*);
    const auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    const auto rootOf = reinterpret_cast<RootOf> (dlsym (x11, "XDefaultRootWindow"));
    const auto queryTree = reinterpret_cast<QueryTree> (dlsym (x11, "XQueryTree"));
    const auto release = reinterpret_cast<Free> (dlsym (x11, "XFree"));
    const auto close = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
    std::optional<bool> above;
    if (open != nullptr && rootOf != nullptr && queryTree != nullptr && release != nullptr && close != nullptr)
    {
        if (auto* display = open (nullptr))
        {
            unsigned long root = 0, parent = 0;
            unsigned long* children = nullptr;
            unsigned int count = 0;
            if (queryTree (display, rootOf (display), &root, &parent, &children, &count) != 0 && children != nullptr)
            {
                // Bottom first.
                const auto handleOf = [] (const juce::ComponentPeer* p) { return (unsigned long) (juce::pointer_sized_uint) p->getNativeHandle(); };
                int upperAt = -1, lowerAt = -1;
                for (unsigned int i = 0; i < count; ++i)
                {
                    upperAt = children[i] == handleOf (upperPeer) ? (int) i : upperAt;
                    lowerAt = children[i] == handleOf (lowerPeer) ? (int) i : lowerAt;
                }
                if (upperAt >= 0 && lowerAt >= 0)
                    above = upperAt > lowerAt;
                release (children);
            }
            close (display);
        }
    }
    dlclose (x11);
    return above;
}

/** A connection of its own to the display, through libX11 opened by name as JUCE opens it;
    each call is looked up by its name. No display: get() is null. */
class OwnXConnection
{
public:
    OwnXConnection()
    {
        if (const auto open = find<void* (*) (const char*)> ("XOpenDisplay"))
            display = open (nullptr);
    }
    ~OwnXConnection()
    {
        if (const auto close = find<int (*) (void*)> ("XCloseDisplay"); close != nullptr && display != nullptr)
            close (display);
        if (library != nullptr)
            dlclose (library);
    }
    OwnXConnection (const OwnXConnection&) = delete;
    OwnXConnection& operator= (const OwnXConnection&) = delete;

    void* get() const noexcept { return display; }

    template <typename Function>
    Function find (const char* name) const
    {
        return library == nullptr ? nullptr : reinterpret_cast<Function> (dlsym (library, name));
    }

    /** Writes a window's _NET_WM_STATE as a window manager does (the names in place of what it
        held, or added after it), and waits until the server has it. */
    bool writeNetWmState (unsigned long window, const std::vector<std::string>& names, bool added) const
    {
        constexpr unsigned long atomType = 4; // XA_ATOM
        constexpr int replaceMode = 0, appendMode = 2; // PropModeReplace, PropModeAppend
        const auto intern = find<unsigned long (*) (void*, const char*, int)> ("XInternAtom");
        const auto change = find<int (*) (void*, unsigned long, unsigned long, unsigned long, int, int, const unsigned char*, int)> ("XChangeProperty");
        const auto sync = find<int (*) (void*, int)> ("XSync");
        if (display == nullptr || intern == nullptr || change == nullptr || sync == nullptr)
            return false;
        std::vector<long> atoms;
        for (const auto& name : names)
            atoms.push_back ((long) intern (display, name.c_str(), 0));
        const long none[1] {};
        change (display, window, intern (display, "_NET_WM_STATE", 0), atomType, 32, added ? appendMode : replaceMode,
                reinterpret_cast<const unsigned char*> (atoms.empty() ? none : atoms.data()), (int) atoms.size());
        sync (display, 0);
        return true;
    }

private:
    void* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    void* display = nullptr;
};

/** Destroys a window from a connection of its own, as another program would (xdotool's
    windowclose): the window goes without its owner's window manager asking it to close. With
    a state notice first, the owner is told of its _NET_WM_STATE again just before, as a window
    manager's change of it does (the property is appended nothing, so its value stays): it
    finds that notice queued before the window's end. */
inline bool destroyXWindowFromOutside (unsigned long window, bool withAStateNoticeFirst = false)
{
    const OwnXConnection x;
    const auto destroy = x.find<int (*) (void*, unsigned long)> ("XDestroyWindow");
    const auto sync = x.find<int (*) (void*, int)> ("XSync");
    if (x.get() == nullptr || destroy == nullptr || sync == nullptr)
        return false;
    if (withAStateNoticeFirst && ! x.writeNetWmState (window, {}, true))
        return false;
    destroy (x.get(), window);
    sync (x.get(), 0);
    return true;
}

/** Takes every state out of a window's _NET_WM_STATE, as a window manager does first when it
    takes one away, before it gives the window its earlier size back; the window manager itself
    is not asked, so the window keeps the state's size. */
inline bool clearNetWmStateOnly (unsigned long window)
{
    const OwnXConnection x;
    return x.writeNetWmState (window, {}, false);
}

/** The states a window manager keeps of a window (its _NET_WM_STATE), by name; nothing when the
    window does not exist or there is no display. */
inline std::optional<std::vector<std::string>> readNetWmState (unsigned long window)
{
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return std::nullopt;
    // XWindowAttributes only to learn whether the window exists; its fields are not read.
    struct Attributes
    {
        long fields[64];
    };
    constexpr unsigned long atomType = 4; // XA_ATOM
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    using GetAttributes = int (*) (void*, unsigned long, Attributes*);
    using GetProperty = int (*) (void*, unsigned long, unsigned long, long, long, int, unsigned long, unsigned long*, int*,
                                 unsigned long*, unsigned long*, unsigned char**);
    using AtomName = char* (*) (void*, unsigned long);
    using Free = int (*) (void*);
    using CloseDisplay = int (*) (void*);
    const auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    const auto intern = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    const auto attributesOf = reinterpret_cast<GetAttributes> (dlsym (x11, "XGetWindowAttributes"));
    const auto propertyOf = reinterpret_cast<GetProperty> (dlsym (x11, "XGetWindowProperty"));
    const auto nameOf = reinterpret_cast<AtomName> (dlsym (x11, "XGetAtomName"));
    const auto release = reinterpret_cast<Free> (dlsym (x11, "XFree"));
    const auto close = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
    std::optional<std::vector<std::string>> states;
    if (open != nullptr && intern != nullptr && attributesOf != nullptr && propertyOf != nullptr && nameOf != nullptr
        && release != nullptr && close != nullptr)
    {
        if (auto* display = open (nullptr))
        {
            Attributes attributes {};
            if (window != 0 && attributesOf (display, window, &attributes) != 0)
            {
                states.emplace();
                unsigned long type = 0, count = 0, left = 0;
                int format = 0;
                unsigned char* data = nullptr;
                if (propertyOf (display, window, intern (display, "_NET_WM_STATE", 0), 0, 64, 0, atomType, &type, &format,
                                &count, &left, &data)
                        == 0
                    && data != nullptr)
                {
                    // Format 32 comes as longs.
                    if (format == 32)
                        for (unsigned long i = 0; i < count; ++i)
                            if (auto* name = nameOf (display, reinterpret_cast<const unsigned long*> (data)[i]))
                            {
                                states->push_back (name);
                                release (name);
                            }
                    release (data);
                }
            }
            close (display);
        }
    }
    dlclose (x11);
    return states;
}

/** Asks the window manager to add states of a window or take them away as another program asks
    it (_NET_WM_STATE's message to the root window, as from a pager); one or two states. */
inline bool changeNetWmState (unsigned long window, bool add, const std::vector<std::string>& names)
{
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;
    // XClientMessageEvent as libX11 lays it out, within XEvent's 24 longs.
    union Event
    {
        struct
        {
            int type;
            unsigned long serial;
            int sendEvent;
            void* display;
            unsigned long window, messageType;
            int format;
            long data[5];
        } message;
        long pad[24];
    };
    constexpr int clientMessage = 33;
    constexpr long substructureNotifyAndRedirect = (1L << 19) | (1L << 20);
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    using RootOf = unsigned long (*) (void*);
    using SendEvent = int (*) (void*, unsigned long, int, long, Event*);
    using Sync = int (*) (void*, int);
    using CloseDisplay = int (*) (void*);
    const auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    const auto intern = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    const auto rootOf = reinterpret_cast<RootOf> (dlsym (x11, "XDefaultRootWindow"));
    const auto send = reinterpret_cast<SendEvent> (dlsym (x11, "XSendEvent"));
    const auto sync = reinterpret_cast<Sync> (dlsym (x11, "XSync"));
    const auto close = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
    bool asked = false;
    if (open != nullptr && intern != nullptr && rootOf != nullptr && send != nullptr && sync != nullptr && close != nullptr
        && ! names.empty() && names.size() <= 2)
    {
        if (auto* display = open (nullptr))
        {
            const auto state = intern (display, "_NET_WM_STATE", 0);
            std::vector<long> atoms;
            for (const auto& name : names)
                atoms.push_back ((long) intern (display, name.c_str(), 0));
            Event event {};
            event.message.type = clientMessage;
            event.message.window = window;
            event.message.messageType = state;
            event.message.format = 32;
            event.message.data[0] = add ? 1 : 0;
            event.message.data[1] = atoms[0];
            event.message.data[2] = atoms.size() > 1 ? atoms[1] : 0;
            event.message.data[3] = 2; // from a pager: the user's own wish
            asked = send (display, rootOf (display), 0, substructureNotifyAndRedirect, &event) != 0;
            sync (display, 0);
            close (display);
        }
    }
    dlclose (x11);
    return asked;
}

/** Whether a window manager runs on the display (one owns the screen's WM_S0 selection): it
    then frames the program's windows and places them, after they are mapped. */
inline bool windowManagerRuns()
{
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    using SelectionOwner = unsigned long (*) (void*, unsigned long);
    using CloseDisplay = int (*) (void*);
    const auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    const auto intern = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    const auto ownerOf = reinterpret_cast<SelectionOwner> (dlsym (x11, "XGetSelectionOwner"));
    const auto close = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
    bool runs = false;
    if (open != nullptr && intern != nullptr && ownerOf != nullptr && close != nullptr)
    {
        if (auto* display = open (nullptr))
        {
            runs = ownerOf (display, intern (display, "WM_S0", 0)) != 0;
            close (display);
        }
    }
    dlclose (x11);
    return runs;
}

/** Whether the display's keyboard is with a window of this program. Test programs that run side
    by side share one display, and a window of another may take the keyboard at any moment. */
inline bool keyboardIsWithThisProgram()
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && peer->isFocused())
            return true;
    return false;
}
} // namespace kavrodaw::test
