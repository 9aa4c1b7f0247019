// JUCE installs its tolerant X error handlers only inside a running JUCEApplication.
// Test binaries have none, so Xlib's default handler would end the process on the first
// harmless error (a display without a window manager lacks some window-type atoms).
// GoogleTest comes first: Xlib's None macro would otherwise break its type lists.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
int ignoreXError (::Display*, XErrorEvent*)
{
    return 0;
}

class XErrorTolerance : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            return;

        if (juce::XWindowSystem::getInstance()->getDisplay() != nullptr)
            juce::X11Symbols::getInstance()->xSetErrorHandler (ignoreXError);
    }
};

[[maybe_unused]] auto* const xErrorTolerance = ::testing::AddGlobalTestEnvironment (new XErrorTolerance());
} // namespace
