#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw
{
class AudioEngine;
} // namespace kavrodaw

namespace kavrodaw::model
{
class Project;
} // namespace kavrodaw::model

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::library
{
class SampleLibraryDatabase;
} // namespace kavrodaw::library

namespace kavrodaw::ai
{
/** The session as one JSON value for a language model to read: the project's
    name, tempo and metre, its tracks and buses with their inserts, the plug-in
    catalogue (favourites, roles, the stock plug-ins' parameters), the stock
    presets, the user's favourite presets of another maker's synthesizer, the
    playhead and the MusicLang block. Keys keep the order in which they are set,
    which is the order of the text. Static; reads the project directly, so the
    message thread.
*/
class SessionContextBuilder final
{
public:
    static juce::var build (const model::Project& project, const plugins::PluginManager* pluginManager, double playheadBeats);

    /** build for outside agents: each track object also carries "instrument", the name of
        the plug-in in its instrument slot (null when it has none), after its insert list
        "plugins", which keeps holding the inserts only. The chat's and the game's context
        stays build's. */
    static juce::var buildForAgents (const model::Project& project, const plugins::PluginManager* pluginManager,
                                     double playheadBeats);

    /** build as indented JSON text over several lines, at most 15 decimal places. */
    static juce::String buildJsonString (const model::Project& project, const plugins::PluginManager* pluginManager,
                                         double playheadBeats);

    /** The playhead an agent is told of, in beats: the running transport's, else (without an
        engine or a transport) the one the project keeps. */
    static double playheadBeats (const model::Project& project, AudioEngine* engine);

    static juce::Array<juce::var> buildPluginCatalog (const plugins::PluginManager& pluginManager);
    static juce::var buildStockPresetCatalog();
    static juce::var buildThirdPartyPresetCatalog (const plugins::PluginManager& pluginManager, const model::Project& project);
    static juce::var buildSampleLibraryStats (const library::SampleLibraryDatabase& database);

    /** Ordinary plug-ins (no favourite, role, stock instrument or well-known name) listed at most. */
    static constexpr int maxOrdinaryPlugins = 20;

private:
    SessionContextBuilder() = delete;
};
} // namespace kavrodaw::ai
