#include "plugins/internal/KavroInternalPluginFormat.h"

#include "plugins/internal/InternalStockPlugins.h"

namespace kavrodaw::plugins
{
juce::String KavroInternalPluginFormat::getName() const
{
    return InternalStockPlugins::formatName;
}

void KavroInternalPluginFormat::findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results,
                                                     const juce::String& fileOrIdentifier)
{
    auto d = std::make_unique<juce::PluginDescription>();

    if (InternalStockPlugins::fillDescriptionFor (fileOrIdentifier, *d))
        results.add (d.release());
}

bool KavroInternalPluginFormat::fileMightContainThisPluginType (const juce::String& fileOrIdentifier)
{
    // Claims every identifier, so an unknown one reaches instance creation and
    // gets its own error text there.
    return fileOrIdentifier.isNotEmpty();
}

juce::String KavroInternalPluginFormat::getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier)
{
    juce::PluginDescription d;
    return InternalStockPlugins::fillDescriptionFor (fileOrIdentifier, d) ? d.name : fileOrIdentifier;
}

bool KavroInternalPluginFormat::doesPluginStillExist (const juce::PluginDescription& d)
{
    return InternalStockPlugins::isStockIdentifier (d.fileOrIdentifier);
}

juce::StringArray KavroInternalPluginFormat::searchPathsForPlugins (const juce::FileSearchPath&, bool, bool)
{
    return InternalStockPlugins::getAllIdentifiers();
}

void KavroInternalPluginFormat::createPluginInstance (const juce::PluginDescription& description, double, int,
                                                      PluginCreationCallback callback)
{
    const auto& id = description.fileOrIdentifier;

    if (auto instance = InternalStockPlugins::createInstance (id))
        callback (std::move (instance), {});
    else if (InternalStockPlugins::isStockIdentifier (id))
        callback (nullptr, "Stock plugin not installed in this process: " + id);
    else
        callback (nullptr, "Unknown stock plugin identifier: " + id);
}
} // namespace kavrodaw::plugins
