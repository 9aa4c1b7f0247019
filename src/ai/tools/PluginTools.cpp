#include "ai/tools/PluginTargets.h"

#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/PluginListingNames.h"
#include "ai/tools/SessionTools.h"
#include "ai/tools/ToolGroups.h"
#include "app/AppSettings.h"
#include "app/Logger.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <optional>

namespace kavrodaw::ai
{
namespace plugintools
{
namespace
{
/** The engine's insert chain holds this many plug-ins; a list that full takes no more. */
constexpr int maxInserts = model::InsertChain::numSlots;

/** A new plug-in record under the given id. */
std::unique_ptr<model::PluginState> makeState (const juce::String& pluginId, const juce::String& name,
                                               const juce::String& format, const juce::Uuid& id)
{
    auto state = std::make_unique<model::PluginState> (pluginId, name, format);
    state->setId (id);
    return state;
}

using Inserts = TargetInserts;

/** Why a plug-in was not added to these targets. */
juce::String fullChainText (const juce::StringArray& names)
{
    return "every one of the " + juce::String (maxInserts) + " insert slots of \"" + names.joinIntoString ("\", \"")
           + "\" is taken. Remove an insert there first (remove_plugin), then add the plug-in again.";
}

class AddPluginAction final : public model::DAWAction
{
public:
    struct CreatedEntry
    {
        bool bus = false;
        bool instrumentSlot = false;
        juce::Uuid targetId;
        juce::Uuid stateId;
        model::TrackType previousType = model::TrackType::audio;
        juce::ValueTree previousInstrument;
        juce::String targetText = {}; // "bus \"Z1\"", for the undo that finds it gone
    };

    AddPluginAction (model::Project& p, PluginTarget t, bool instrument, juce::String id, juce::String name, juce::String format)
        : model::DAWAction ("Add plugin"), project (p), target (std::move (t)), isInstrument (instrument), pluginId (std::move (id)),
          displayName (std::move (name)), formatName (std::move (format))
    {
    }

    /** The target's plug-ins and settings. */
    model::EditTargets getTargets() const override { return pluginPartsOf (target); }

    bool perform() override
    {
        entries.clear();
        fullTargets.clear();
        added.clear();

        if (target.bus)
        {
            if (auto inserts = insertsOf (project, true, target.busId, {}))
            {
                const auto busId = inserts.bus->getId();
                auto state = makeState (pluginId, displayName, formatName, stateIdFor (busId));
                const auto stateId = state->getId();
                if (placeInsert (inserts, busId, std::move (state)))
                {
                    entries.push_back ({ true, false, busId, stateId, {}, {}, inserts.describe() });
                    added.add (inserts.describe() + " in slot " + juce::String (slots[busId.toString()]));
                }
                else
                    fullTargets.add (inserts.bus->getName());
            }
        }
        else
        {
            for (const auto& id : target.trackIds)
            {
                auto* track = project.getTrack (id);
                // A folder's children hang on it being a folder: it never becomes an instrument track.
                if (track == nullptr || track->isFolderTrack())
                    continue;

                auto state = makeState (pluginId, displayName, formatName, stateIdFor (id));
                CreatedEntry entry { false, isInstrument, id, state->getId(), track->getType(), {},
                                     "track \"" + track->getName() + "\"" };
                if (isInstrument)
                {
                    // The instrument as it is heard now, not as it was last saved, is what undo gives back.
                    track->copyInstrumentHostStateToPluginStateIfLoaded();
                    if (const auto* previous = track->getInstrumentPlugin())
                        entry.previousInstrument = previous->toValueTree();
                    track->setInstrumentPlugin (std::move (state));
                    if (! track->isInstrumentTrack())
                        track->setType (model::TrackType::instrument);
                    added.add ("track \"" + track->getName() + "\" as its instrument");
                }
                else
                {
                    Inserts inserts;
                    inserts.track = track;
                    if (! placeInsert (inserts, id, std::move (state)))
                    {
                        fullTargets.add (track->getName());
                        continue;
                    }
                    added.add (inserts.describe() + " in slot " + juce::String (slots[id.toString()]));
                }
                entries.push_back (entry);
            }
        }

        if (entries.empty())
            return false;
        notify();
        return true;
    }

    /** Names each target the plug-in went onto, and the targets whose chains had no free slot. */
    juce::String getToolResultText() const override
    {
        juce::String text;
        if (! added.isEmpty())
            text << "Added \"" << displayName << "\" to the " << added.joinIntoString (", the ") << ".";
        if (! fullTargets.isEmpty())
            text << (text.isEmpty() ? "" : " ") << (entries.empty() ? juce::String ("Nothing added: ") : juce::String ("Not added to every target: "))
                 << fullChainText (fullTargets);
        return text;
    }

    /** Takes the plug-in out of every target still in the project. When none of them is
        (the bus or tracks are gone), nothing is undone and the executor hears what is gone. */
    bool undo() override
    {
        juce::StringArray gone;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        {
            if (it->instrumentSlot)
            {
                if (auto* track = project.getTrack (it->targetId))
                {
                    track->setInstrumentPlugin (it->previousInstrument.isValid()
                                                    ? std::make_unique<model::PluginState> (model::PluginState::fromValueTree (it->previousInstrument))
                                                    : nullptr);
                    track->setType (it->previousType);
                }
                else
                {
                    gone.add (it->targetText);
                }
                continue;
            }
            // Found by id wherever the mixer moved it since; the other inserts keep their
            // slots, and a redo puts it back into the slot it leaves when that is free.
            if (auto inserts = insertsOf (project, it->bus, it->targetId, it->targetId))
            {
                auto chain = inserts.chain();
                if (const auto* state = chain.find (it->stateId))
                {
                    slots[it->targetId.toString()] = state->getSlotIndex();
                    chain.remove (it->stateId);
                }
            }
            else
            {
                gone.add (it->targetText);
            }
        }
        if (! entries.empty() && gone.size() == (int) entries.size())
        {
            model::ActionExecutor::noteThatAStepsObjectIsGone ("the " + gone.joinIntoString (", ")
                                                               + (gone.size() > 1 ? " are" : " is") + " no longer in the project");
            return false;
        }
        if (! gone.isEmpty())
            Logger::warning ("Undo of \"Add plugin\": the " + gone.joinIntoString (", ") + " no longer in the project kept nothing to undo");
        notify();
        return true;
    }

private:
    /** An instrument may change its track's type, which the track list and arrangement draw;
        an insert only the chain. */
    void notify()
    {
        if (isInstrument)
            tools::touch (project);
        else
            tools::touchInserts (project);
    }

    /** Each target's new record has an id of its own, the same at every redo. */
    juce::Uuid stateIdFor (const juce::Uuid& targetId)
    {
        const auto key = targetId.toString();
        if (const auto it = stateIds.find (key); it != stateIds.end())
            return it->second;
        return stateIds[key] = juce::Uuid();
    }

    /** Puts the new record into a free slot of the target: at a redo the slot it had
        before when that is still free. False when every slot is taken. */
    bool placeInsert (const Inserts& inserts, const juce::Uuid& targetId, std::unique_ptr<model::PluginState> state)
    {
        const auto key = targetId.toString();
        const auto previous = slots.find (key);
        auto chain = inserts.chain();
        const int slot = chain.freeSlot (previous != slots.end() ? previous->second : -1);
        if (slot < 0)
            return false;
        state->setSlotIndex (slot);
        slots[key] = slot;
        return chain.add (std::move (state)) != nullptr;
    }

    model::Project& project;
    const PluginTarget target;
    const bool isInstrument;
    const juce::String pluginId, displayName, formatName;
    std::vector<CreatedEntry> entries;
    juce::StringArray fullTargets, added;
    std::map<juce::String, juce::Uuid> stateIds;
    std::map<juce::String, int> slots;
};

/** One insert an action acts on: its target and its id. The first perform finds it by
    the slot or name the call gave; undo and every redo find it by its id, wherever the
    mixer has moved it meanwhile, and never take another insert in its place. */
struct AddressedInsert
{
    bool bus = false;
    juce::Uuid trackId;
    juce::Uuid busId;
    juce::Uuid stateId;
};

/** The inserts the call addresses on each target: by slot (the slot the mixer shows) or name. */
std::vector<AddressedInsert> addressedInserts (model::Project& project, const PluginTarget& target, const juce::String& nameFilter,
                                               const InsertAddress& address)
{
    std::vector<AddressedInsert> found;
    for (const auto& inserts : insertsOfTargets (project, target))
        if (const auto* state = addressedInsert (inserts, nameFilter, address))
            found.push_back ({ inserts.bus != nullptr, inserts.track != nullptr ? inserts.track->getId() : juce::Uuid::null(),
                               inserts.bus != nullptr ? inserts.bus->getId() : juce::Uuid::null(), state->getId() });
    return found;
}

class RemovePluginAction final : public model::DAWAction
{
public:
    RemovePluginAction (model::Project& p, PluginTarget t, AudioEngine* e, juce::String filter, InsertAddress where)
        : model::DAWAction ("Remove plugin"), project (p), engine (e), target (std::move (t)), nameFilter (std::move (filter)),
          address (where)
    {
    }

    /** The target's plug-ins and settings. */
    model::EditTargets getTargets() const override { return pluginPartsOf (target); }

    bool perform() override
    {
        if (! addressed)
        {
            // What an undo puts back is what the insert played: its editor's changes too.
            copyLiveInsertStates (engine, project, target);
            addressed = addressedInserts (project, target, nameFilter, address);
        }

        removed.clear();
        unloaded.clear();
        for (const auto& a : *addressed)
        {
            if (auto inserts = insertsOf (project, a.bus, a.busId, a.trackId))
            {
                auto chain = inserts.chain();
                const bool inNoSlot = chain.find (a.stateId) != nullptr && model::InsertChain::slotOf (*chain.find (a.stateId)) < 0;
                if (auto state = chain.remove (a.stateId))
                {
                    removed.push_back ({ a, state->toValueTree(), inserts.describe() });
                    unloaded.add ((inNoSlot ? juce::String ("no slot") : "slot " + juce::String (state->getSlotIndex())) + " of the "
                                  + inserts.describe() + " (" + state->getPluginName() + ")");
                }
            }
        }
        if (removed.empty())
            return false;
        tools::touchInserts (project);
        return true;
    }

    juce::String getToolResultText() const override
    {
        return unloaded.isEmpty() ? juce::String() : "Removed the insert in " + unloaded.joinIntoString ("; ") + ".";
    }

    /** Each insert goes back into its own slot; when the mixer filled that meanwhile, into
        a free one. With no free slot for one of them the whole undo is refused, saying why:
        those put back already are taken out again, and every insert now in the chains
        stays as it is. */
    bool undo() override
    {
        bool any = false, anyTargetLeft = false;
        std::vector<std::pair<model::InsertChain, juce::Uuid>> putBack;
        for (auto it = removed.rbegin(); it != removed.rend(); ++it)
        {
            if (auto inserts = insertsOf (project, it->where.bus, it->where.busId, it->where.trackId))
            {
                anyTargetLeft = true;
                auto chain = inserts.chain();
                auto state = std::make_unique<model::PluginState> (model::PluginState::fromValueTree (it->state));
                if (chain.find (state->getId()) != nullptr)
                    continue;
                const auto name = state->getPluginName();
                const int was = state->getSlotIndex();
                if (auto* added = chain.add (std::move (state)))
                {
                    any = true;
                    putBack.emplace_back (chain, added->getId());
                }
                else
                {
                    const auto why = "Cannot put \"" + name + "\" back into the " + inserts.describe() + ": slot " + juce::String (was)
                                     + " and every other of its " + juce::String (maxInserts) + " insert slots are taken";
                    Logger::warning (why + ".");
                    model::ActionExecutor::noteWhyAStepCannotBeDone (why);
                    for (auto& [backChain, id] : putBack)
                        (void) backChain.remove (id); // the refused undo leaves the chains as they were
                    if (any)
                        tools::touchInserts (project);
                    return false;
                }
            }
        }
        if (! any)
        {
            // Its tracks and buses gone, or its inserts back already: nothing of it is left to
            // undo, so the step is passed over and the user told why.
            if (! removed.empty() && ! anyTargetLeft)
                model::ActionExecutor::noteThatAStepsObjectIsGone (removed.size() > 1 ? "the tracks and buses it took the inserts from are no longer in the project"
                                                                                      : "the " + removed.front().from + " it took the insert from is no longer in the project");
            else
                model::ActionExecutor::noteThatAStepsObjectIsGone ("Nothing to undo: the " + juce::String (removed.size() > 1 ? "inserts" : "insert")
                                                                   + " this step removed " + (removed.size() > 1 ? "are" : "is")
                                                                   + " back already");
            return false;
        }
        tools::touchInserts (project);
        return true;
    }

private:
    struct Removed
    {
        AddressedInsert where;
        juce::ValueTree state;
        juce::String from; // "track \"Keys\"", for the undo that finds it gone
    };

    model::Project& project;
    AudioEngine* const engine;
    const PluginTarget target;
    const juce::String nameFilter;
    const InsertAddress address;
    std::optional<std::vector<AddressedInsert>> addressed;
    std::vector<Removed> removed;
    juce::StringArray unloaded;
};

class BypassPluginAction final : public model::DAWAction
{
public:
    BypassPluginAction (model::Project& p, PluginTarget t, bool shouldBypass, juce::String filter, InsertAddress where)
        : model::DAWAction (shouldBypass ? "Bypass plugin" : "Enable plugin"), project (p), target (std::move (t)),
          bypass (shouldBypass), nameFilter (std::move (filter)), address (where)
    {
    }

    /** The target's plug-ins and settings. */
    model::EditTargets getTargets() const override { return pluginPartsOf (target); }


    bool perform() override
    {
        if (! addressed)
            addressed = addressedInserts (project, target, nameFilter, address);

        changed.clear();
        already.clear();
        touched.clear();
        performed = true;
        bool found = false;
        for (const auto& a : *addressed)
        {
            if (auto inserts = insertsOf (project, a.bus, a.busId, a.trackId))
            {
                if (auto* state = inserts.chain().find (a.stateId))
                {
                    found = true;
                    if (state->isBypassed() == bypass)
                    {
                        already.add ("\"" + state->getPluginName() + "\" in slot " + juce::String (state->getSlotIndex()) + " of the "
                                     + inserts.describe());
                        continue;
                    }
                    changed.push_back ({ a, state->isBypassed() });
                    state->setBypassed (bypass);
                    const int slot = model::InsertChain::slotOf (*state);
                    touched.add ("\"" + state->getPluginName() + "\" in " + (slot < 0 ? juce::String ("no slot") : "slot " + juce::String (slot))
                                 + " of the " + inserts.describe());
                }
            }
        }
        if (! found)
            return false;
        if (! changed.empty())
            tools::touchInserts (project);
        return true;
    }

    /** Names the inserts the call switched, and those that were so already. */
    juce::String getToolResultText() const override
    {
        const auto state = juce::String (bypass ? "bypassed" : "enabled");
        const auto was = already.joinIntoString ("; ") + (already.size() > 1 ? " were " : " was ") + state + " already";
        if (changed.empty())
            return already.isEmpty() ? juce::String() : "Nothing was changed: " + was + ".";
        auto text = juce::String (bypass ? "Bypassed " : "Enabled ") + touched.joinIntoString ("; ") + ".";
        if (! already.isEmpty())
            text << " " << was << ".";
        return text;
    }

    /** After a perform that found every insert it names as asked: nothing changed, so the
        call is an answer and leaves no undo step. */
    bool isResultOnly() const noexcept override { return performed && changed.empty(); }

    /** Puts each insert's flag back. Refused, saying why, when none of them is there any more. */
    bool undo() override
    {
        if (changed.empty())
            return true; // a call that changed nothing has nothing to put back
        bool any = false;
        for (const auto& c : changed)
            if (auto inserts = insertsOf (project, c.where.bus, c.where.busId, c.where.trackId))
                if (auto* state = inserts.chain().find (c.where.stateId))
                {
                    state->setBypassed (c.wasBypassed);
                    any = true;
                }
        if (! any)
        {
            model::ActionExecutor::noteThatAStepsObjectIsGone ("Nothing to undo: the insert this step " + juce::String (bypass ? "bypassed" : "enabled")
                                                               + " is no longer on its track or bus");
            return false;
        }
        tools::touchInserts (project);
        return true;
    }

private:
    struct Changed
    {
        AddressedInsert where;
        bool wasBypassed = false;
    };
    juce::StringArray already;
    bool performed = false;

    model::Project& project;
    const PluginTarget target;
    const bool bypass;
    const juce::String nameFilter;
    const InsertAddress address;
    std::optional<std::vector<AddressedInsert>> addressed;
    std::vector<Changed> changed;
    juce::StringArray touched;
};

/** Why an add found no installed plug-in: what was asked, and the installed plug-ins
    whose names share a word with the name asked (at most five), if any. */
juce::String whyNothingFits (plugins::PluginManager* manager, const juce::String& key, const juce::String& role,
                             const juce::String& name, const juce::String& pluginId)
{
    juce::StringArray asked;
    if (key.isNotEmpty())
        asked.add ("plugin_key \"" + key + "\"");
    if (role.isNotEmpty())
        asked.add ("plugin_role \"" + role + "\"");
    if (name.isNotEmpty())
        asked.add ("plugin_name \"" + name + "\"");
    if (pluginId.isNotEmpty())
        asked.add ("plugin_id \"" + pluginId + "\"");
    auto text = "No installed plug-in fits " + asked.joinIntoString (", ") + "; nothing was added.";
    if (manager == nullptr)
        return text + " The plug-in catalogue is not available.";

    const auto close = NameResolver::installedPluginsLike (manager, name, 5);
    if (! close.isEmpty())
        text << " Installed plug-ins with a like name: " << close.joinIntoString (", ") << ".";
    return text + " list_available_plugins lists what is installed.";
}

std::unique_ptr<juce::UndoableAction> addPlugin (model::Project& project, plugins::PluginManager* manager, const juce::var& args)
{
    if (! tools::isObject (args))
        return nullptr;

    const auto key = tools::text (args, "plugin_key").trim();
    const auto role = tools::text (args, "plugin_role").trim().toLowerCase();
    const auto name = tools::text (args, "plugin_name").trim();
    if (key.isEmpty() && role.isEmpty() && name.isEmpty())
        return tools::refuse ("Name the plug-in to add by plugin_key, plugin_role or plugin_name");

    auto target = choosePluginTarget (project, args);
    if (! target)
        return tools::refuse (whyNoPluginTarget (project, args));

    // A key, a role, a name: each reaches one plug-in or is refused naming those that fit.
    plugins::PluginDescription found;
    if (key.isNotEmpty())
        found = resolveByPluginKey (manager, key);
    // The name list_available_plugins prints for a name two makers share ("Gain (Maker B)")
    // is that maker's plug-in.
    if (found.name.isEmpty() && role.isEmpty() && name.isNotEmpty() && manager != nullptr)
        if (const auto listed = PluginListingNames (*manager).listedAs (name))
            found = *listed;
    for (const auto& [asked, lookup] : { std::pair<juce::String, std::function<PluginLookup()>> { role, [&] { return resolveByPluginRole (manager, role); } },
                                         { name, [&] { return resolveInstalledPlugin (manager, name); } } })
    {
        if (found.name.isNotEmpty() || asked.isEmpty())
            continue;
        const auto looked = lookup();
        if (looked.refusal.isNotEmpty())
            return tools::refuse ("Nothing added: " + looked.refusal);
        found = looked.description;
    }

    // A plug-in on the blacklist would never load: it is refused, saying why it is kept out.
    if (found.name.isNotEmpty() && manager != nullptr)
        if (const auto why = whyPluginIsKeptOut (*manager, found); why.isNotEmpty())
            return tools::refuse ("Nothing added: " + why);

    // An effect needs a free insert slot on at least one target; a track's instrument has its own slot.
    if (found.name.isEmpty() || ! found.isInstrument || target->bus)
    {
        juce::StringArray full;
        bool room = false;
        for (const auto& inserts : insertsOfTargets (project, *target))
        {
            if (! inserts.chain().isFull())
                room = true;
            else
                full.add (inserts.track != nullptr ? inserts.track->getName() : inserts.bus->getName());
        }
        if (! room && ! full.isEmpty())
            return tools::refuse ("Nothing added: " + fullChainText (full));
    }

    if (found.name.isNotEmpty() && manager != nullptr)
        if (const auto why = whyPluginCannotBeMade (*manager, found, project, *target); why.isNotEmpty())
            return tools::refuse (why);
    if (found.name.isNotEmpty())
        return std::make_unique<AddPluginAction> (project, std::move (*target), found.isInstrument,
                                                  plugins::PluginManager::makeStablePluginStateId (found), found.name,
                                                  found.pluginFormatName);

    // A stored identifier that the catalogue knows adds that plug-in; anything else that
    // fits no installed plug-in is refused, never stored as an insert that plays nothing.
    if (manager != nullptr && tools::has (args, "plugin_id"))
    {
        const model::PluginState asked (tools::text (args, "plugin_id"), name, tools::text (args, "plugin_format"));
        if (const auto known = manager->findPluginForState (asked))
        {
            if (const auto why = whyPluginIsKeptOut (*manager, *known); why.isNotEmpty())
                return tools::refuse ("Nothing added: " + why);
            if (const auto why = whyPluginCannotBeMade (*manager, *known, project, *target); why.isNotEmpty())
                return tools::refuse (why);
            return std::make_unique<AddPluginAction> (project, std::move (*target), known->isInstrument,
                                                      plugins::PluginManager::makeStablePluginStateId (*known), known->name,
                                                      known->pluginFormatName);
        }
    }
    return tools::refuse (whyNothingFits (manager, key, role, name, tools::text (args, "plugin_id")));
}

/** An index argument (slot_index, unplaced_index): -1 when absent; huge values limited before they become ints. */
std::optional<int> indexOf (const juce::var& args, const char* name)
{
    if (! tools::has (args, name))
        return -1;
    return tools::clampedInt (tools::number (args, name), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

template <typename Action, typename... Extra>
std::unique_ptr<juce::UndoableAction> removeOrBypass (model::Project& project, const juce::var& args, Extra... extra)
{
    if (! tools::isObject (args))
        return nullptr;
    auto target = choosePluginTarget (project, args);
    if (! target)
        return tools::refuse (whyNoPluginTarget (project, args));
    const auto slot = indexOf (args, "slot_index");
    const auto unplaced = indexOf (args, "unplaced_index");
    if (! slot || ! unplaced)
        return nullptr;
    if (*slot >= 0 && *unplaced >= 0)
        return tools::refuse ("Name the insert by slot_index or by unplaced_index, not both; nothing was changed");
    const InsertAddress address { *slot, *unplaced };
    const auto filter = tools::text (args, "plugin_name").trim();
    // The slot is the slot the mixer shows; one that holds nothing is refused, saying what the slots hold.
    if (const auto why = whyNoInsertAddressed (project, *target, filter, address); why.isNotEmpty())
        return tools::refuse (why);
    if (*slot < 0 && *unplaced < 0)
        if (const auto why = whyNameIsAmbiguous (project, *target, filter); why.isNotEmpty())
            return tools::refuse (why);
    return std::make_unique<Action> (project, std::move (*target), extra..., filter, address);
}

constexpr const char* addDescription =
    "Adds a plugin to one or more tracks or to a bus. Use bus_name for buses. INSTRUMENTS (synths, samplers, drum machines -- "
    "isInstrument=true in pluginCatalog): Automatically placed in the track's instrument slot and the track is promoted to "
    "Instrument type. EFFECTS (compressors, EQs, reverbs, etc.): Added to the track's effect chain. PREFERRED: Use plugin_key "
    "from the pluginCatalog to select an exact installed plugin the user owns. ALTERNATIVE: Use plugin_role (e.g. "
    "master_compressor, send_reverb) to pick the best matching favorite. FALLBACK: Use plugin_name with a generic category "
    "(compressor, eq, reverb, synth) -- favorites are preferred automatically. Always prefer the user's favorite plugins "
    "(isFavorite=true in pluginCatalog) over others. If the user specifies parameter values in the same request, also call "
    "set_plugin_parameters in the same response after add_plugin, using the same bus_name/track_names and plugin_key or plugin_name.";

constexpr const char* sessionDescription =
    "FIRST TOOL TO CALL when starting a new song, beat, or session from scratch, or when the project is empty and the user "
    "describes a genre/style/mood/vibe. This is the ONLY tool that assigns VST/AU instrument plugins (e.g. Serum) to tracks; "
    "it loads no preset file (call load_vst_preset with the preset's path afterwards). Skipping this tool means all tracks will have NO instrument plugin attached and will produce "
    "silence. IMPORTANT: If the session context includes a 'thirdPartyPresets' entry with Serum favorites, set 'serum_preset' on "
    "each instrument to the EXACT 'name' of the best-matching favorite for that track's role, genre, and style. Omit "
    "'serum_preset' entirely when no thirdPartyPresets catalog is present. Choose thoughtfully -- 'BA Hard Lead Bass' beats "
    "'BA Mute Bass Gtr' for hardstyle. Also populate 'style' with a short sound description (e.g. 'punchy sub', 'dark reese'). "
    "After this returns, the engine instructs you which MIDI tools to call per track. DO NOT call generate_midi_from_prompt or "
    "generate_midi_pattern before this.";

constexpr const char* sessionSchema = R"j({"type":"object","properties":{
"genre":{"type":"string"},"subGenre":{"type":"string"},"referenceArtist":{"type":"string"},"tempo":{"type":"number","minimum":20,"maximum":999},
"key":{"type":"string"},"scale":{"type":"string"},"timeSignatureNum":{"type":"integer","minimum":1,"maximum":32},
"timeSignatureDen":{"type":"integer","enum":[1,2,4,8,16,32]},
"timeSignature":{"anyOf":[{"type":"string"},{"type":"object","properties":{"num":{"type":"integer","minimum":1,"maximum":32},"denom":{"type":"integer","enum":[1,2,4,8,16,32]}}}],
 "description":"The time signature as text such as \"6/8\" or as {\"num\":6,\"denom\":8}, when timeSignatureNum and timeSignatureDen are not given."},
"instruments":{"type":"array","items":{"type":"object","properties":{
 "name":{"type":"string"},"role":{"type":"string"},
 "style":{"type":"string","description":"Short sound description, e.g. 'punchy sub bass', 'glassy pluck', 'dark reese lead'. Used for preset selection."},
 "pluginHint":{"type":"string"},
 "serum_preset":{"type":"string","description":"EXACT 'name' from the thirdPartyPresets Serum favorites catalog in context. Omit entirely when no thirdPartyPresets are present."}},
 "required":["name","role"]}},
"vocalTracks":{"type":"array","items":{"type":"object","properties":{"name":{"type":"string"},"type":{"type":"string"},
 "fxDescription":{"anyOf":[{"type":"string"},{"type":"array","items":{"type":"string"}}]}},"required":["name"]}},
"busStructure":{"type":"array","items":{"type":"object","properties":{"name":{"type":"string"},"type":{"type":"string"},
 "fxDescription":{"anyOf":[{"type":"string"},{"type":"array","items":{"type":"string"}}]},
 "receivesFrom":{"anyOf":[{"type":"string"},{"type":"array","items":{"type":"string"}}]}},"required":["name"]}},
"prompt":{"type":"string","description":"The request in words, which the parts of the plan left out are read from (the chat's request when omitted)."}},"required":["genre","instruments"]})j";

/** The schema member that names an insert that found no slot. */
constexpr const char* unplacedIndexProperty =
    R"j("unplaced_index":{"type":"integer","minimum":0,"description":"An insert that found no slot, by its unplaced_index in inserts[] of the session context."})j";

juce::String targetProperties()
{
    return juce::String (tools::trackNamesProperty) + R"j(,"bus_name":{"type":"string"})j";
}
} // namespace
} // namespace plugintools

void registerPluginActions (ActionRegistry& registry)
{
    using namespace plugintools;

    tools::addTool (registry, "add_plugin", ToolLevel::edit, addDescription,
                    R"j({"type":"object","properties":{)j" + targetProperties()
                        + R"j(,"plugin_name":{"type":"string","description":"Generic category (compressor, eq, reverb) or exact plugin name. Favorites are preferred automatically."},)j"
                          R"j("plugin_key":{"type":"string","description":"Stable plugin_key from pluginCatalog. Most reliable way to select a specific plugin."},)j"
                          R"j("plugin_role":{"type":"string","description":"A role tag (e.g. master_compressor, send_reverb) to select the best matching plugin from favorites."},)j"
                          R"j("plugin_format":{"type":"string"},"plugin_id":{"type":"string"}},"required":[]})j",
                    addPlugin);
    registerSetPluginParameters (registry);
    tools::addTool (registry, "remove_plugin", ToolLevel::edit, "Removes plugin by name or slot from tracks or a bus.",
                    R"j({"type":"object","properties":{)j" + targetProperties()
                        + R"j(,"plugin_name":{"type":"string","description":"The insert's whole name (any case), as inserts[] of the session context lists it."},)j" + slotIndexProperty ("The insert slot counted from 0 (the mixer's Slot 1 is 0), as slot in inserts[] of the session context gives it; not a position in a list.") + R"j(,)j"
                        + unplacedIndexProperty + R"j(},"required":[]})j",
                    [&registry] (model::Project& project, plugins::PluginManager*, const juce::var& args)
                    { return removeOrBypass<RemovePluginAction> (project, args, registry.getServices().audioEngine); });
    tools::addTool (registry, "bypass_plugin", ToolLevel::edit, "Bypasses or enables plugins on tracks or a bus.",
                    R"j({"type":"object","properties":{)j" + targetProperties()
                        + R"j(,"plugin_name":{"type":"string","description":"The insert's whole name (any case), as inserts[] of the session context lists it."},)j" + slotIndexProperty ("The insert slot counted from 0 (the mixer's Slot 1 is 0), as slot in inserts[] of the session context gives it; not a position in a list.") + R"j(,)j"
                        + unplacedIndexProperty + R"j(,"bypass":{"type":"boolean"}},"required":["bypass"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args)
                    { return removeOrBypass<BypassPluginAction> (project, args, tools::boolean (args, "bypass")); });
    tools::addTool (registry, "list_available_plugins", ToolLevel::read,
                    "Returns the list of installed plugins grouped by category (EQ, Compressor, Reverb, etc). Call this before "
                    "add_plugin if you need to know exact plugin names.",
                    tools::emptySchema, sessiontools::report (registry, "list_available_plugins"));
    sessiontools::addSessionBuild (registry, sessionDescription, sessionSchema);
    // One name in track_names may be a bus's, or the master's: these tools read their names themselves.
    for (const auto* tool : { "add_plugin", "remove_plugin", "bypass_plugin", "set_plugin_parameters" })
        registry.setReadsTrackNamesItself (tool);
    registry.setPostStep ("add_plugin", PostStep::rebuildEngine);
    registry.setPostStep ("remove_plugin", PostStep::rebuildEngine);
    registry.setPostStep ("bypass_plugin", PostStep::rebuildEngine);
}
} // namespace kavrodaw::ai
