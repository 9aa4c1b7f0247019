#include <juce_gui_basics/juce_gui_basics.h>

#include "app/Logger.h"
#include "plugins/PluginScannerChild.h"

namespace kavrodaw
{
class KavroDAWApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override    { return "Kavro"; }
    const juce::String getApplicationVersion() override { return "0.3.0"; }
    bool moreThanOneInstanceAllowed() override          { return true; }

    void initialise (const juce::String&) override
    {
        // The scanner child: examine one plug-in, print the result, leave. Nothing
        // of the desktop start runs.
        if (auto target = findScanPluginArgument (getCommandLineParameterArray()))
        {
            setApplicationReturnValue (runPluginScannerChild (*target));
            quit();
            return;
        }
    }
    void shutdown() override {}
};
} // namespace kavrodaw

START_JUCE_APPLICATION (kavrodaw::KavroDAWApplication)
