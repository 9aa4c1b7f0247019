#pragma once

#include "plugins/PluginDescription.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace kavrodaw::model
{
class Bus;
class Project;
} // namespace kavrodaw::model

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

/** Plug-in lookups shared by the plug-in tools: catalogue resolvers by key, role
    tag and name (favourites first), and the target of a call. */
namespace kavrodaw::ai
{
/** The first catalogue entry whose plug-in key equals the key (case counts); empty when none. */
plugins::PluginDescription resolveByPluginKey (plugins::PluginManager* manager, const juce::String& key);

/** The first favourite whose stored role tags hold the role exactly, else the
    first entry that holds it; empty when none. */
plugins::PluginDescription resolveByPluginRole (plugins::PluginManager* manager, const juce::String& role);

/** A plug-in by name or category word ("compressor", "eq"): among the search's
    matches a favourite of that exact name, then any favourite, then (only when
    the search matched anything) the role of that word with spaces as
    underscores over the whole catalogue, then the exact name, then the first
    match; empty when the search matched nothing. */
plugins::PluginDescription resolveInstalledPlugin (plugins::PluginManager* manager, const juce::String& name);

/** The one entry of a one-entry array of track names when it names a bus (or
    "master"), trimmed as written; empty otherwise. */
juce::String extractBusNameFromTrackNames (model::Project& project, const juce::var& trackNames);

/** A bus by a stored name: trimmed; "master" (any case) is the master bus; empty finds nothing. */
model::Bus* findBusByStoredName (model::Project& project, const juce::String& name);

/** Where a plug-in call acts: one bus, or tracks in the resolver's order. */
struct PluginTarget
{
    bool bus = false;
    juce::String busName;
    std::vector<juce::Uuid> trackIds;
};

/** bus_name when given; else the tracks track_names selects; else the bus a
    single entry of track_names names; none when nothing is meant. */
std::optional<PluginTarget> choosePluginTarget (model::Project& project, const juce::var& args);
} // namespace kavrodaw::ai
