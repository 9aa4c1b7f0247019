#include "shell/PluginScanSwitch.h"

#include "plugins/PluginScannerChild.h"

namespace kavrodaw
{
int runPluginScan (const juce::String& fileOrIdentifier)
{
    return plugins::runPluginScannerChild (fileOrIdentifier);
}
} // namespace kavrodaw
