#include "shell/PluginScanSwitch.h"

#include "plugins/PluginScannerChild.h"

namespace kavrodaw
{
int runPluginScan (const juce::String& fileOrIdentifier)
{
    return runPluginScannerChild (fileOrIdentifier);
}
} // namespace kavrodaw
