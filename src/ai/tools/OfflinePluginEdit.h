#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::model
{
class PluginState;
} // namespace kavrodaw::model

namespace kavrodaw::ai
{
/** Edits a stored plug-in record through a temporary instance of its plug-in,
    never the one the engine runs: the instance (48 kHz, 512 samples) gets the
    stored state, the edit step runs on it, it plays one silent block (a plug-in that
    reads its parameters only while it runs then holds them), and its whole state is
    stored back.

    Returns the record's data from before, or none when the catalogue does not
    know the plug-in or no instance could be made (the record is then untouched).
    Message thread. */
std::optional<juce::MemoryBlock> editPluginStateOffline (plugins::PluginManager& manager, model::PluginState& state,
                                                         const std::function<void (juce::AudioPluginInstance&)>& edit);
} // namespace kavrodaw::ai
