#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kavrodaw::plugins
{
/** The argument that follows the first "--scan-plugin" on the command line, or
    nothing when there is none (then the process starts as the desktop program).
*/
std::optional<juce::String> findScanPluginArgument (const juce::StringArray& arguments);

/** The scanner child's whole work: examines the one plug-in file or identifier
    with every hosted format, prints one "PluginDescriptions" XML document on
    standard output and diagnostics on standard error. Opens no window, writes no
    file. Returns the process exit code, which is 0 whatever was found.
*/
int runPluginScannerChild (const juce::String& fileOrIdentifier);
} // namespace kavrodaw::plugins
