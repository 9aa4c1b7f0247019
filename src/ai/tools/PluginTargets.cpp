#include "ai/tools/PluginTargets.h"

#include "ai/registry/ToolSupport.h"
#include "app/AppSettings.h"
#include "engine/AudioEngine.h"
#include "engine/processors/BusProcessor.h"
#include "engine/processors/TrackProcessor.h"
#include "model/Bus.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"

#include <algorithm>

namespace kavrodaw::ai
{
plugins::PluginDescription resolveByPluginKey (plugins::PluginManager* manager, const juce::String& key)
{
    if (manager == nullptr || key.isEmpty())
        return {};
    for (const auto& d : manager->getAllPlugins())
        if (plugins::PluginManager::makePluginKey (d) == key)
            return d;
    return {};
}

plugins::PluginDescription resolveByPluginRole (plugins::PluginManager* manager, const juce::String& role)
{
    if (manager == nullptr || role.isEmpty())
        return {};

    const auto favourites = AppSettings::getPluginFavorites();
    plugins::PluginDescription choice;
    bool choiceIsFavourite = false;
    for (const auto& d : manager->getAllPlugins())
    {
        const auto key = plugins::PluginManager::makePluginKey (d);
        if (! AppSettings::getPluginRolesForKey (key).contains (role))
            continue;
        const bool favourite = favourites.contains (key);
        if (choice.name.isEmpty() || (favourite && ! choiceIsFavourite))
        {
            choice = d;
            choiceIsFavourite = favourite;
        }
    }
    return choice;
}

plugins::PluginDescription resolveInstalledPlugin (plugins::PluginManager* manager, const juce::String& name)
{
    if (manager == nullptr || name.isEmpty())
        return {};

    const auto favourites = AppSettings::getPluginFavorites();
    const auto matches = manager->searchPlugins (name);
    if (matches.isEmpty())
        return {};

    const auto isFavourite = [&] (const plugins::PluginDescription& d) { return favourites.contains (plugins::PluginManager::makePluginKey (d)); };
    for (const auto& d : matches)
        if (d.name.equalsIgnoreCase (name) && isFavourite (d))
            return d;
    for (const auto& d : matches)
        if (isFavourite (d))
            return d;
    if (auto byRole = resolveByPluginRole (manager, name.toLowerCase().replace (" ", "_")); byRole.name.isNotEmpty())
        return byRole;
    for (const auto& d : matches)
        if (d.name.equalsIgnoreCase (name))
            return d;
    return matches.getReference (0);
}

model::Bus* findBusByStoredName (model::Project& project, const juce::String& name)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return nullptr;
    if (trimmed.equalsIgnoreCase ("master"))
        return project.getMasterBus();
    return project.getBusByName (trimmed);
}

void copyLiveInsertStates (AudioEngine* engine, model::Project& project, const PluginTarget& target)
{
    if (engine == nullptr)
        return;
    if (target.bus)
    {
        if (const auto* bus = findBusById (project, target.busId))
        {
            if (bus->isMaster())
                engine->syncMasterPluginStatesToModel();
            else if (auto processor = engine->getBusProcessor (bus->getId()))
                processor->syncHostStatesToModel();
        }
        return;
    }
    for (const auto& processor : engine->getProcessors())
        if (processor != nullptr
            && std::find (target.trackIds.begin(), target.trackIds.end(), processor->getTrack().getId()) != target.trackIds.end())
            processor->syncInsertStatesToModel();
}

model::Bus* findBusById (model::Project& project, const juce::Uuid& id)
{
    if (id.isNull())
        return nullptr;
    if (auto* master = project.getMasterBus(); master != nullptr && master->getId() == id)
        return master;
    return project.getBus (id);
}

juce::String extractBusNameFromTrackNames (model::Project& project, const juce::var& trackNames)
{
    const auto* list = trackNames.getArray();
    if (! trackNames.isArray() || list == nullptr || list->size() != 1)
        return {};
    const auto& entry = list->getReference (0);
    if (entry.isArray() || entry.isObject())
        return {};
    const auto text = entry.toString().trim();
    if (text.isEmpty())
        return {};
    if (text.equalsIgnoreCase ("master"))
        return project.getMasterBus() != nullptr ? text : juce::String();
    return project.getBusByName (text) != nullptr ? text : juce::String();
}

std::optional<PluginTarget> choosePluginTarget (model::Project& project, const juce::var& args)
{
    PluginTarget target;
    const auto busIdOf = [&project] (const juce::String& name)
    {
        const auto* bus = findBusByStoredName (project, name);
        return bus != nullptr ? bus->getId() : juce::Uuid::null();
    };
    target.busName = tools::text (args, "bus_name").trim();
    if (target.busName.isNotEmpty())
    {
        target.bus = true;
        target.busId = busIdOf (target.busName);
        return target;
    }

    const auto names = tools::get (args, "track_names");
    target.trackIds = resolveTrackIdsByNames (project, names);
    if (! target.trackIds.empty())
        return target;

    target.busName = extractBusNameFromTrackNames (project, names);
    if (target.busName.isNotEmpty())
    {
        target.bus = true;
        target.busId = busIdOf (target.busName);
        return target;
    }
    return std::nullopt;
}

juce::String whyNoPluginTarget (model::Project& project, const juce::var& args)
{
    juce::StringArray named;
    if (const auto* names = tools::get (args, "track_names").getArray())
        for (const auto& n : *names)
            if (n.isString() && n.toString().trim().isNotEmpty())
                named.add ("\"" + n.toString().trim().substring (0, 64) + "\"");
    if (named.isEmpty())
        return "Name the tracks (track_names) or the bus (bus_name) the plug-in is on or goes on";

    juce::StringArray buses;
    for (const auto& bus : project.getBuses())
        if (bus != nullptr)
            buses.add ("\"" + bus->getName() + "\"");
    return juce::String (named.size() == 1 ? "No track or bus is named " : "No track or bus is named any of ") + named.joinIntoString (", ")
           + " (list_tracks lists the tracks" + (buses.isEmpty() ? juce::String() : "; the buses are " + buses.joinIntoString (", ")) + ")";
}

model::InsertChain TargetInserts::chain() const { return track != nullptr ? track->getInsertChain() : bus->getInsertChain(); }

juce::String TargetInserts::describe() const
{
    return track != nullptr ? "track \"" + track->getName() + "\"" : "bus \"" + bus->getName() + "\"";
}

TargetInserts insertsOf (model::Project& project, bool bus, const juce::Uuid& busId, const juce::Uuid& trackId)
{
    TargetInserts inserts;
    if (bus)
        inserts.bus = findBusById (project, busId);
    else
        inserts.track = project.getTrack (trackId);
    return inserts;
}

std::vector<TargetInserts> insertsOfTargets (model::Project& project, const PluginTarget& target)
{
    std::vector<TargetInserts> result;
    if (target.bus)
    {
        if (auto inserts = insertsOf (project, true, target.busId, {}))
            result.push_back (inserts);
        return result;
    }
    for (const auto& id : target.trackIds)
        if (auto inserts = insertsOf (project, false, {}, id))
            result.push_back (inserts);
    return result;
}

model::PluginState* addressedInsert (const TargetInserts& inserts, const juce::String& nameFilter, int slotIndex)
{
    const auto chain = inserts.chain();
    // A slot and a name given together must mean the same insert.
    if (slotIndex >= 0)
        if (auto* state = chain.atSlot (slotIndex);
            state != nullptr && (nameFilter.isEmpty() || state->getPluginName().toLowerCase().contains (nameFilter)))
            return state;
    if (slotIndex >= 0 || nameFilter.isEmpty())
        return nullptr;
    for (int slot = 0; slot < model::InsertChain::numSlots; ++slot)
        if (auto* state = chain.atSlot (slot); state != nullptr && state->getPluginName().toLowerCase().contains (nameFilter))
            return state;
    // An insert that found no slot has none to name it by: its name finds it.
    for (auto* state : chain.unplacedInserts())
        if (state->getPluginName().toLowerCase().contains (nameFilter))
            return state;
    return nullptr;
}

juce::String whyNoInsertAddressed (model::Project& project, const PluginTarget& target, const juce::String& nameFilter, int slotIndex)
{
    const auto all = insertsOfTargets (project, target);
    if (all.empty())
        return target.bus ? "No bus named \"" + target.busName + "\"." : juce::String ("None of the named tracks exists.");
    for (const auto& inserts : all)
        if (addressedInsert (inserts, nameFilter, slotIndex) != nullptr)
            return {};

    if (slotIndex < 0 && nameFilter.isEmpty())
        return "Name the insert by slot_index (the slot the mixer shows, 0-" + juce::String (model::InsertChain::numSlots - 1)
               + ") or by plugin_name.";

    juce::StringArray held;
    for (const auto& inserts : all)
        held.add ("the " + inserts.describe() + " has inserts in " + inserts.chain().describeTakenSlots());
    juce::StringArray slotHolds;
    if (slotIndex >= 0 && nameFilter.isNotEmpty())
        for (const auto& inserts : all)
            if (const auto* held = inserts.chain().atSlot (slotIndex))
                slotHolds.add ("\"" + held->getPluginName() + "\" on the " + inserts.describe());
    const auto what = slotIndex >= model::InsertChain::numSlots
                          ? "Slot " + juce::String (slotIndex) + " is outside the chain (slots 0-"
                                + juce::String (model::InsertChain::numSlots - 1) + ")"
                      : ! slotHolds.isEmpty() ? "Slot " + juce::String (slotIndex) + " holds " + slotHolds.joinIntoString (", ")
                                                    + ", not a plug-in named like \"" + nameFilter + "\""
                      : slotIndex >= 0 ? "Slot " + juce::String (slotIndex) + " holds no insert"
                                       : "No insert named like \"" + nameFilter + "\" is there";
    return what + ": " + held.joinIntoString ("; ") + ". Nothing was changed.";
}

juce::String whyNameIsAmbiguous (model::Project& project, const PluginTarget& target, const juce::String& nameFilter)
{
    if (nameFilter.isEmpty())
        return {};
    for (const auto& inserts : insertsOfTargets (project, target))
    {
        const auto chain = inserts.chain();
        juce::StringArray fitting;
        for (int slot = 0; slot < model::InsertChain::numSlots; ++slot)
            if (const auto* state = chain.atSlot (slot); state != nullptr && state->getPluginName().toLowerCase().contains (nameFilter))
                fitting.add (juce::String (slot) + " (" + state->getPluginName() + ")");
        if (fitting.size() > 1)
            return juce::String (fitting.size()) + " inserts of the " + inserts.describe() + " fit \"" + nameFilter + "\": slots "
                   + fitting.joinIntoString (", ") + ". Name the one meant by slot_index; nothing was changed.";
    }
    return {};
}
} // namespace kavrodaw::ai
