#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::model
{
class Project;
class PluginManager;
} // namespace kavrodaw::model

namespace kavrodaw::mcp
{
/** What the server tells agents about the open session: the project's name,
    tempo and time signature, its tracks and buses with their insert plug-ins,
    the stock preset catalogue and the playhead. Message thread. */
juce::var buildProjectSnapshot (const model::Project& project, const model::PluginManager* pluginManager,
                                double playheadBeats);

/** The installed plug-ins: name, maker, format, category and plug-in key of each. */
juce::var buildPluginCatalog (const model::PluginManager& pluginManager);

/** The stock synthesizer's factory programs: index, name and roles of each. */
juce::var buildStockPresetCatalog();
} // namespace kavrodaw::mcp
