#pragma once

#include "model/EditTargets.h"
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

/** What a plug-in lookup found: the plug-in, or why none (several fit, each named); both
    empty when none fits at all. */
struct PluginLookup
{
    plugins::PluginDescription description;
    juce::String refusal;

    [[nodiscard]] bool found() const { return description.name.isNotEmpty(); }
};

/** The installed plug-in whose role tags hold the role (any case): the one tagged so, else of
    several the one favourite among them; several with no one favourite are refused, naming them. */
PluginLookup resolveByPluginRole (plugins::PluginManager* manager, const juce::String& role);

/** A plug-in by name or category word ("compressor", "eq"), by NameResolver::findInstalledPlugin:
    the plug-in of that whole name, else the one the word fits (a role tag, or a part of a name,
    maker or kind; of several the one favourite), else several refused naming them. */
PluginLookup resolveInstalledPlugin (plugins::PluginManager* manager, const juce::String& name);

/** True when the plug-in record (an insert or an instrument) is called the name: their keys
    are equal (NameText::sameName), never a name that merely holds it; an empty name fits any. */
bool pluginCalled (const model::PluginState& state, const juce::String& name);

/** The one entry of a one-entry array of track names when it names a bus (or the master,
    "Master" in any case), trimmed as written; empty otherwise. */
juce::String extractBusNameFromTrackNames (model::Project& project, const juce::var& trackNames);

/** A bus by a stored name, key-equal, or by its id written out whole (NameResolver); "Master"
    (any case) is the master bus; empty finds nothing. */
model::Bus* findBusByStoredName (model::Project& project, const juce::String& name);

/** A bus by its id, the master bus's too; null when gone. */
model::Bus* findBusById (model::Project& project, const juce::Uuid& id);

/** The buses' names, "Master" first when masterToo, for answers that name the nearest. */
juce::StringArray busNamesOf (const model::Project& project, bool masterToo);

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

/** What an edit of the target's plug-ins may change: the insert chains (and instruments, lanes
    and routing) of the bus or of each track, and their own settings (a track an instrument
    turns into a MIDI track); no other plug-in is read to judge it. */
model::EditTargets pluginPartsOf (const PluginTarget& target);

/** The bus bus_name names (key-equal or by its id, or "Master"); else the tracks of track_names
    when every entry names a track (resolveTrackIdsByNames); else the bus a single entry of
    track_names names; none when nothing is meant, or a name fits nothing. */
std::optional<PluginTarget> choosePluginTarget (model::Project& project, const juce::var& args);

/** Why choosePluginTarget found no target in the arguments: nothing names one, or a name
    fits no track or bus (the nearest ones named, as noneNamed does). */
juce::String whyNoPluginTarget (model::Project& project, const juce::var& args);

/** One target's insert chain: a track's or a bus's. */
struct TargetInserts
{
    model::Track* track = nullptr;
    model::Bus* bus = nullptr;

    explicit operator bool() const noexcept { return track != nullptr || bus != nullptr; }
    [[nodiscard]] model::InsertChain chain() const;
    /** "track \"Keys\"", "bus \"Reverb\"" or "master bus", for answers. */
    [[nodiscard]] juce::String describe() const;
    /** What the chain holds: its taken slots, then its unplaced inserts by unplaced_index. */
    [[nodiscard]] juce::String describeInserts() const;
};

/** The insert chain of a bus or of a track, each by its id; empty when gone. */
TargetInserts insertsOf (model::Project& project, bool bus, const juce::Uuid& busId, const juce::Uuid& trackId);

/** Copies what the live plug-ins of the target's inserts hold (their editors' changes) into
    their stored records, so that an edit starts from what was heard and its undo returns
    to it; the master bus's run in the engine's own chain. Nothing without an engine. */
void copyLiveInsertStates (AudioEngine* engine, model::Project& project, const PluginTarget& target);

/** The insert chains of the call's targets, in the target's order. */
std::vector<TargetInserts> insertsOfTargets (model::Project& project, const PluginTarget& target);

/** Why the plug-in cannot be made for the targets, naming it, its maker, the targets and the
    plug-in's own reason ("Nothing added: ... The song is unchanged."); empty when a copy of
    it that plays nowhere loads. Every road that adds a plug-in asks it first: a plug-in that
    loads for nobody is never stored as an insert or instrument that plays nothing. Message thread. */
juce::String whyPluginCannotBeMade (plugins::PluginManager& manager, const juce::PluginDescription& description,
                                    model::Project& project, const PluginTarget& target);

/** How a call names an insert besides its name: the slot the mixer shows (slot_index), or
    the place among the inserts that found no slot (unplaced_index, as the session context
    lists them); -1 where not given. */
struct InsertAddress
{
    int slot = -1;
    int unplaced = -1;
};

/** The schema member "slot_index" (its name and value), bounded by the slots a chain has,
    with the description given. */
juce::String slotIndexProperty (const juce::String& description);

/** The insert a call addresses on one chain: the one in the slot (or the unplaced one at the
    index) given, when its name fits (pluginCalled); else, with a name, the first in slot order
    called so, else the first unplaced one called so; null when none. */
model::PluginState* addressedInsert (const TargetInserts& inserts, const juce::String& name, const InsertAddress& address);

/** Why a call that names an insert by slot, unplaced index or name finds it on none of the
    targets, naming what was asked, the targets and what their chains hold; empty when at
    least one target holds it. */
juce::String whyNoInsertAddressed (model::Project& project, const PluginTarget& target, const juce::String& name,
                                   const InsertAddress& address);

/** The inserts of one chain that a plug-in key or a role tag fits, placed ones in slot order,
    then the unplaced: by key, those whose plug-in is the key (its stored id, or the key of the
    catalogue entry it loads); by role, those whose catalogue entry has the role tag (any case).
    Key and role both given: those that fit both. */
std::vector<model::PluginState*> insertsOfKeyOrRole (const TargetInserts& inserts, plugins::PluginManager& manager, const juce::String& key,
                                                     const juce::String& role);

/** Why a plugin_key or plugin_role does not say which insert a call means: on one of the
    targets two or more inserts fit it (insertsOfKeyOrRole). Names the target and each insert
    by slot or unplaced index; empty when at most one fits on each target. */
juce::String whyKeyOrRoleIsAmbiguous (model::Project& project, const PluginTarget& target, plugins::PluginManager& manager,
                                      const juce::String& key, const juce::String& role);

/** Why a name does not say which insert a call means: on one of the targets two or more
    inserts, placed or unplaced, are called so (plug-ins may share a name). Names the target
    and each insert by slot or unplaced index; empty when at most one fits on each target. */
juce::String whyNameIsAmbiguous (model::Project& project, const PluginTarget& target, const juce::String& name);
} // namespace kavrodaw::ai
