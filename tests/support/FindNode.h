#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::test
{
/** The node (or nodejs) program in the usual folders; empty when neither is installed. */
inline juce::String findNode()
{
    for (const auto* dir : { "/usr/bin", "/usr/local/bin", "/bin" })
        for (const auto* exe : { "node", "nodejs" })
            if (juce::File (juce::String (dir) + "/" + exe).existsAsFile())
                return juce::String (dir) + "/" + exe;
    return {};
}
} // namespace kavrodaw::test
