#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kavrodaw::test
{
/** A catalogue entry that no plug-in answers: an LV2 URI that no bundle provides, so
    every attempt to make it fails. "Broken Echo" by "Nobody", an effect. */
inline juce::PluginDescription unloadableEcho()
{
    juce::PluginDescription broken;
    broken.name = broken.descriptiveName = "Broken Echo";
    broken.manufacturerName = "Nobody";
    broken.pluginFormatName = "LV2";
    broken.category = "Fx|Delay";
    broken.fileOrIdentifier = "http://kavro.invalid/lv2/broken-echo#mono";
    broken.uniqueId = broken.fileOrIdentifier.hashCode();
    return broken;
}
} // namespace kavrodaw::test
