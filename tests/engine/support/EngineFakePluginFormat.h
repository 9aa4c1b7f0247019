#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kavrodaw::test
{
/** A plug-in format for engine tests. Identifiers:
    - "delay:N": an effect that delays its input by N samples and reports N samples of latency;
    - "gain:G": an effect that multiplies by G;
    - "thru-synth": an instrument that sounds a constant 0.25 on both channels while any note is held.
*/
class EngineFakePluginFormat final : public juce::AudioPluginFormat
{
public:
    static constexpr const char* name = "EngineFake";

    static juce::PluginDescription describe (const juce::String& identifier);

    juce::String getName() const override { return name; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType (const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

private:
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback) override;
};
} // namespace kavrodaw::test
