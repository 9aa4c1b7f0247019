#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kavrodaw::plugins
{
/** The plug-in format of the stock plug-ins, named "KavroInternal". Its
    "files" are the stock identifiers; instances are made in process from the
    stock registry's factory table (filled at start-up from above hosting),
    synchronously on any thread.
*/
class KavroInternalPluginFormat final : public juce::AudioPluginFormat
{
public:
    KavroInternalPluginFormat() = default;

    juce::String getName() const override;
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& fileOrIdentifier) override;
    bool fileMightContainThisPluginType (const juce::String& fileOrIdentifier) override;
    juce::String getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier) override;
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription& d) override;
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override;
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

private:
    void createPluginInstance (const juce::PluginDescription&, double initialSampleRate, int initialBufferSize,
                               PluginCreationCallback) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavroInternalPluginFormat)
};
} // namespace kavrodaw::plugins
