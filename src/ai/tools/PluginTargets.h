#pragma once

#include "model/InsertChain.h"
#include "plugins/PluginDescription.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace kavrodaw
{
class AudioEngine;
} // namespace kavrodaw

namespace kavrodaw::model
{
class Bus;
class Project;
class Track;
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

/** A bus by its id, the master bus's too; null when gone. */
model::Bus* findBusById (model::Project& project, const juce::Uuid& id);

/** Where a plug-in call acts: one bus, or tracks in the resolver's order. The bus is
    found by its name once, when the call comes, and by its id from then on, so that a
    rename in the mixer neither loses it nor hands its steps to another bus. */
struct PluginTarget
{
    bool bus = false;
    juce::String busName;
    juce::Uuid busId;
    std::vector<juce::Uuid> trackIds;
};

/** bus_name when given; else the tracks track_names selects; else the bus a
    single entry of track_names names; none when nothing is meant. */
std::optional<PluginTarget> choosePluginTarget (model::Project& project, const juce::var& args);

/** Why choosePluginTarget found no target in the arguments: nothing names one, or the
    names of track_names fit no track and no bus. */
juce::String whyNoPluginTarget (model::Project& project, const juce::var& args);

/** One target's insert chain: a track's or a bus's. */
struct TargetInserts
{
    model::Track* track = nullptr;
    model::Bus* bus = nullptr;

    explicit operator bool() const noexcept { return track != nullptr || bus != nullptr; }
    [[nodiscard]] model::InsertChain chain() const;
    /** "track \"Keys\"" or "bus \"Reverb\"", for answers. */
    [[nodiscard]] juce::String describe() const;
};

/** The insert chain of a bus or of a track, each by its id; empty when gone. */
TargetInserts insertsOf (model::Project& project, bool bus, const juce::Uuid& busId, const juce::Uuid& trackId);

/** Copies what the live plug-ins of the target's inserts hold (their editors' changes) into
    their stored records, so that an edit starts from what was heard and its undo returns
    to it; the master bus's run in the engine's own chain. Nothing without an engine. */
void copyLiveInsertStates (AudioEngine* engine, model::Project& project, const PluginTarget& target);

/** The insert chains of the call's targets, in the target's order. */
std::vector<TargetInserts> insertsOfTargets (model::Project& project, const PluginTarget& target);

/** The insert a call addresses on one chain: the one in slot slotIndex (the slot the
    mixer shows) when that is given (>= 0) and its name contains nameFilter (lower case;
    empty fits any), else the first in slot order whose name contains nameFilter, else the
    first such insert that found no slot; null when none. */
model::PluginState* addressedInsert (const TargetInserts& inserts, const juce::String& nameFilter, int slotIndex);

/** Why a call that names an insert by slot or name finds it on none of the targets,
    naming the slot, the targets and what their slots hold; empty when at least one
    target holds it. */
juce::String whyNoInsertAddressed (model::Project& project, const PluginTarget& target, const juce::String& nameFilter,
                                   int slotIndex);

/** Why a name (lower case) does not say which insert a call means: on one of the targets
    it fits two or more inserts (plug-ins may share a name). Names the target, the slots
    and their plug-ins; empty when it fits at most one insert on each target. */
juce::String whyNameIsAmbiguous (model::Project& project, const PluginTarget& target, const juce::String& nameFilter);
} // namespace kavrodaw::ai
