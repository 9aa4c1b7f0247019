#include "ai/tools/PluginListingNames.h"

#include "app/NameText.h"
#include "plugins/PluginManager.h"

#include <map>

namespace kavrodaw::ai
{
PluginListingNames::PluginListingNames (const plugins::PluginManager& manager)
{
    const auto all = manager.getAllPlugins();
    std::map<juce::String, int> named, namedByMaker;
    for (const auto& d : all)
    {
        ++named[d.name];
        ++namedByMaker[d.name + "\n" + d.manufacturerName];
    }
    printed.reserve ((size_t) all.size());
    for (const auto& d : all)
    {
        juce::String name = d.name;
        if (named[d.name] > 1)
        {
            if (d.manufacturerName.isEmpty())
                name << " (" << d.pluginFormatName << ")";
            else if (namedByMaker[d.name + "\n" + d.manufacturerName] > 1)
                name << " (" << d.manufacturerName << ", " << d.pluginFormatName << ")";
            else
                name << " (" << d.manufacturerName << ")";
        }
        printed.emplace_back (d, name);
    }
}

juce::String PluginListingNames::of (const plugins::PluginDescription& description) const
{
    for (const auto& [d, name] : printed)
        if (d.fileOrIdentifier == description.fileOrIdentifier && d.name == description.name && d.pluginFormatName == description.pluginFormatName)
            return name;
    return description.name;
}

std::optional<plugins::PluginDescription> PluginListingNames::listedAs (const juce::String& asked) const
{
    std::optional<plugins::PluginDescription> found;
    for (const auto& [d, name] : printed)
        if (name != d.name && NameText::sameName (name, asked))
        {
            if (found.has_value())
                return std::nullopt; // two entries printed alike: the name does not say which
            found = d;
        }
    return found;
}

juce::String whyPluginIsKeptOut (const plugins::PluginManager& manager, const juce::PluginDescription& description)
{
    if (! manager.isBlacklisted (description))
        return {};
    const auto reason = manager.getBlacklistReason (description.fileOrIdentifier);
    return "\"" + description.name + "\" is on the plug-in blacklist" + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String())
           + ", so it is kept out: it would not load. Allow it again in the plug-in manager to use it";
}
} // namespace kavrodaw::ai
