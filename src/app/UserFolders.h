#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw
{
/** The per-user configuration folder: $XDG_CONFIG_HOME when it holds an absolute
    path, otherwise ~/.config. A relative or empty value is ignored, as the XDG base
    directory rules ask. Everything Kavro keeps per user lives below this folder.
*/
juce::File userConfigFolder();

/** The rule itself, for a given value of XDG_CONFIG_HOME (nullptr: not set) and home folder. */
juce::File userConfigFolderFor (const char* xdgConfigHome, const juce::File& home);

/** userConfigFolder()/"Kavro": settings, secrets, plug-in lists, the sample catalogue. */
juce::File kavroConfigFolder();
} // namespace kavrodaw
