// The playhead bench puts the panel on a display. JUCE installs its tolerant X error
// handlers only inside a running JUCEApplication; without them Xlib's default handler
// ends the run on a harmless error (a display without a window manager lacks some
// window-type atoms).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
int ignoreXError (::Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void tolerateXErrors()
{
    if (juce::XWindowSystem::getInstance()->getDisplay() != nullptr)
        juce::X11Symbols::getInstance()->xSetErrorHandler (ignoreXError);
}
