// Benchmarks run outside a JUCEApplication, which alone installs JUCE's tolerant X
// error handlers; without one, a harmless error on a display without a window
// manager would end the run.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
namespace
{
int ignoreXError (::Display*, XErrorEvent*) { return 0; }
} // namespace

void tolerateXErrors()
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return;
    if (juce::XWindowSystem::getInstance()->getDisplay() != nullptr)
        juce::X11Symbols::getInstance()->xSetErrorHandler (ignoreXError);
}
} // namespace kavrodaw::ui
