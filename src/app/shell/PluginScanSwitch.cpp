#include "app/shell/PluginScanSwitch.h"

#include <iostream>

namespace kavrodaw
{
int runPluginScan (const juce::String& fileOrIdentifier)
{
    std::cerr << "Kavro --scan-plugin: the plug-in scanner is not part of this build; nothing scanned in\n  "
              << fileOrIdentifier << std::endl;
    return 1;
}
} // namespace kavrodaw
