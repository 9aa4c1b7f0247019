// The display's own headers are needed for its errors and request numbers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "RefusedXRequests.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::test
{
namespace
{
struct Watch
{
    ::Window window = 0;
    ::Display* display = nullptr;
    unsigned long firstCounted = 0;
    bool counting = false;
    std::vector<int> refused;
    XErrorHandler previous = nullptr;
};

Watch& watch()
{
    static Watch w;
    return w;
}

int noteError (::Display* display, XErrorEvent* event)
{
    auto& w = watch();
    // A serial is the request's place on its connection; they only wrap after 2^32 requests.
    if (w.counting && event != nullptr && display == w.display && event->resourceid == w.window
        && event->serial >= w.firstCounted)
        w.refused.push_back (event->request_code);
    return w.previous != nullptr ? w.previous (display, event) : 0;
}
} // namespace

RefusedXRequests::RefusedXRequests (unsigned long windowToWatch)
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    auto& w = watch();
    w = Watch {};
    w.window = (::Window) windowToWatch;
    w.display = display;
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    w.previous = juce::X11Symbols::getInstance()->xSetErrorHandler (noteError);
    watching = true;
}

RefusedXRequests::~RefusedXRequests()
{
    if (! watching)
        return;
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    juce::X11Symbols::getInstance()->xSetErrorHandler (watch().previous);
    watch() = Watch {};
}

void RefusedXRequests::countFromNow()
{
    if (! watching)
        return;
    auto& w = watch();
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    w.firstCounted = NextRequest (w.display);
    w.counting = true;
}

std::vector<int> RefusedXRequests::refused() const
{
    return watch().refused;
}
} // namespace kavrodaw::test
