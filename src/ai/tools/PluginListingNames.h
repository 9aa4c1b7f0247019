#pragma once

#include "plugins/PluginDescription.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::ai
{
/** The names list_available_plugins prints for the catalogue's entries, read once: an
    entry's name, or, for a name two entries share, the name with its maker ("Gain (Maker
    B)"), and its format too where one maker has it in two ("Gain (Maker B, VST3)"); the
    format alone for an entry without a maker. add_plugin takes each as printed. Message
    thread. */
class PluginListingNames final
{
public:
    explicit PluginListingNames (const plugins::PluginManager& manager);

    /** The name printed for the entry (its own name when it is not in the catalogue). */
    juce::String of (const plugins::PluginDescription& description) const;

    /** The one entry printed as exactly that name (key-equal) where the printed name is not
        the entry's own (a maker's or a format's is added); none otherwise. */
    std::optional<plugins::PluginDescription> listedAs (const juce::String& printed) const;

private:
    std::vector<std::pair<plugins::PluginDescription, juce::String>> printed;
};

/** Why the plug-in is kept out of what may be added: it is on the plug-in blacklist, with
    the reason the list keeps for it. Empty for a plug-in that is not on it. */
juce::String whyPluginIsKeptOut (const plugins::PluginManager& manager, const juce::PluginDescription& description);
} // namespace kavrodaw::ai
