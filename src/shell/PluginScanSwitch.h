#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw
{
/** The scanner child's work: scans one plug-in file or identifier, writes the
    result document to standard output and diagnostics to standard error, and
    returns the process's exit code.
*/
int runPluginScan (const juce::String& fileOrIdentifier);
} // namespace kavrodaw
