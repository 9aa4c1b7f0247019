#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

namespace kavrodaw::plugins
{
class PluginHost;
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::model
{
class PluginState;
} // namespace kavrodaw::model

namespace kavrodaw::ai
{
/** Edits a stored plug-in record through a temporary copy of its plug-in, never the
    one the engine runs: the copy (a host of its own at 48 kHz, 512 samples, that plays
    nowhere, so that every call into it is named for the crash record as the engine's
    are) gets the stored state, the edit step runs on it (its parameters through
    getInstanceForOwner, its programs through the host), it plays one silent block (a
    plug-in that reads its parameters only while it runs then holds them), and its whole
    state is stored back.

    Returns the record's data from before, or none when the catalogue does not
    know the plug-in, no copy could be made or the plug-in threw (the record is then
    untouched). Message thread. */
std::optional<juce::MemoryBlock> editPluginStateOffline (plugins::PluginManager& manager, model::PluginState& state,
                                                         const std::function<void (plugins::PluginHost& copy)>& edit);
} // namespace kavrodaw::ai
