#include "ai/tools/PluginTargets.h"

#include "ai/registry/NameResolver.h"
#include "ai/registry/ToolSupport.h"
#include "app/NameText.h"
#include "app/AppSettings.h"
#include "app/JsonWriter.h"
#include "engine/AudioEngine.h"
#include "engine/processors/BusProcessor.h"
#include "engine/processors/TrackProcessor.h"
#include "model/Bus.h"
#include "model/NameRule.h"
#include "model/Project.h"
#include "plugins/PluginCall.h"
#include "plugins/PluginHost.h"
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

PluginLookup resolveByPluginRole (plugins::PluginManager* manager, const juce::String& role)
{
    PluginLookup lookup;
    if (manager == nullptr || role.isEmpty())
        return lookup;
    const auto favourites = AppSettings::getPluginFavorites();
    std::vector<plugins::PluginDescription> tagged;
    std::vector<int> favoured;
    juce::StringArray shown;
    for (const auto& d : manager->getAllPlugins())
    {
        const auto key = plugins::PluginManager::makePluginKey (d);
        std::vector<NameCandidate> tags;
        for (const auto& tag : AppSettings::getPluginRolesForKey (key))
            tags.push_back (NameCandidate::of (tag));
        if (NameResolver::keyEqual (role, tags).empty())
            continue;
        if (favourites.contains (key))
            favoured.push_back ((int) tagged.size());
        tagged.push_back (d);
        shown.add (model::NameRule::quoted (d.name) + " (plugin_key \"" + key + "\"" + (favourites.contains (key) ? ", a favourite)" : ")"));
    }
    // Of several with the role, the one the user marked a favourite; several favourites, or
    // none, say nothing about which one is meant.
    if (tagged.size() == 1 || favoured.size() == 1)
        lookup.description = tagged[tagged.size() == 1 ? 0 : (size_t) favoured.front()];
    else if (tagged.size() > 1)
        lookup.refusal = juce::String ((int) tagged.size()) + " installed plug-ins have the role " + model::NameRule::quoted (role) + ": "
                         + shown.joinIntoString (", ") + ". Name the one meant by plugin_key; nothing was changed";
    return lookup;
}

PluginLookup resolveInstalledPlugin (plugins::PluginManager* manager, const juce::String& name)
{
    PluginLookup lookup;
    if (manager == nullptr || name.trim().isEmpty())
        return lookup;
    std::vector<plugins::PluginDescription> catalogue;
    const auto found = NameResolver::findInstalledPlugin (manager, name, catalogue);
    if (found.found())
        lookup.description = catalogue[(size_t) found.index()];
    else if (! found.fits.empty())
        lookup.refusal = found.refusal;
    return lookup;
}

bool pluginCalled (const model::PluginState& state, const juce::String& name)
{
    return name.trim().isEmpty() || NameText::sameName (state.getPluginName(), name);
}

model::Bus* findBusByStoredName (model::Project& project, const juce::String& name)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return nullptr;
    // "Master" (any case) is the master bus; every other bus by its name or its id.
    const auto candidates = NameResolver::busesOf (project, true);
    const auto found = NameResolver::find (trimmed, candidates, { "bus", "buses", {}, {} });
    return found.found() ? findBusById (project, juce::Uuid (candidates[(size_t) found.index()].id)) : nullptr;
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

juce::StringArray busNamesOf (const model::Project& project, bool masterToo)
{
    juce::StringArray names;
    if (masterToo && project.getMasterBus() != nullptr)
        names.add ("Master");
    for (const auto& bus : project.getBuses())
        if (bus != nullptr)
            names.add (bus->getName());
    return names;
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
    return findBusByStoredName (project, text) != nullptr ? text : juce::String();
}

std::optional<PluginTarget> choosePluginTarget (model::Project& project, const juce::var& args)
{
    PluginTarget target;
    target.busName = tools::text (args, "bus_name").trim();
    if (target.busName.isNotEmpty())
    {
        const auto* bus = findBusByStoredName (project, target.busName);
        if (bus == nullptr)
            return std::nullopt;
        target.bus = true;
        target.busId = bus->getId();
        return target;
    }

    // Every name is a track's, or the one name is a bus's: a name that is
    // neither reaches nothing, and no other track is taken in its place.
    const auto names = tools::get (args, "track_names");
    target.trackIds = resolveTrackIdsByNames (project, names);
    if (! target.trackIds.empty() && whyNoTrackNamed (project, args).isEmpty())
        return target;
    target.trackIds.clear();

    target.busName = extractBusNameFromTrackNames (project, names);
    if (target.busName.isNotEmpty())
    {
        target.bus = true;
        target.busId = findBusByStoredName (project, target.busName)->getId();
        return target;
    }
    return std::nullopt;
}

juce::String whyNoPluginTarget (model::Project& project, const juce::var& args)
{
    if (const auto busName = tools::text (args, "bus_name").trim(); busName.isNotEmpty())
        return noneNamed ("bus", "buses", busName, busNamesOf (project, true)) + "; nothing was changed";

    juce::StringArray named;
    if (const auto* names = tools::get (args, "track_names").getArray())
        for (const auto& n : *names)
            if (n.isString() && n.toString().trim().isNotEmpty())
                named.add (n.toString().trim());
    if (named.isEmpty())
        return "Name the tracks (track_names) or the bus (bus_name) the plug-in is on or goes on";

    // One name may be a track's or a bus's: the nearest of both are named.
    if (named.size() == 1)
    {
        auto all = trackNamesOf (project);
        all.addArray (busNamesOf (project, true));
        return noneNamed ("track or bus", "tracks and buses", named[0], all) + "; nothing was changed";
    }
    return whyNoTrackNamed (project, args);
}

model::InsertChain TargetInserts::chain() const { return track != nullptr ? track->getInsertChain() : bus->getInsertChain(); }

juce::String TargetInserts::describe() const
{
    return track != nullptr ? "track \"" + track->getName() + "\"" : bus->isMaster() ? juce::String ("master bus") : "bus \"" + bus->getName() + "\"";
}

juce::String TargetInserts::describeInserts() const
{
    const auto all = chain();
    auto text = all.describeTakenSlots();
    juce::StringArray unplaced;
    const auto list = all.unplacedInserts();
    for (size_t i = 0; i < list.size(); ++i)
        unplaced.add (juce::String ((int) i) + " (" + list[i]->getPluginName() + ")");
    if (! unplaced.isEmpty())
        text << "; unplaced (no slot; unplaced_index " << unplaced.joinIntoString (", ") << ")";
    return text;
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

model::PluginState* addressedInsert (const TargetInserts& inserts, const juce::String& name, const InsertAddress& address)
{
    const auto chain = inserts.chain();
    // A slot (or an unplaced index) and a name given together must mean the same insert.
    if (address.slot >= 0)
    {
        auto* state = chain.atSlot (address.slot);
        return state != nullptr && pluginCalled (*state, name) ? state : nullptr;
    }
    if (address.unplaced >= 0)
    {
        const auto unplaced = chain.unplacedInserts();
        auto* state = address.unplaced < (int) unplaced.size() ? unplaced[(size_t) address.unplaced] : nullptr;
        return state != nullptr && pluginCalled (*state, name) ? state : nullptr;
    }
    if (name.trim().isEmpty())
        return nullptr;
    for (int slot = 0; slot < model::InsertChain::numSlots; ++slot)
        if (auto* state = chain.atSlot (slot); state != nullptr && pluginCalled (*state, name))
            return state;
    // An insert that found no slot has none to name it by: its name finds it.
    for (auto* state : chain.unplacedInserts())
        if (pluginCalled (*state, name))
            return state;
    return nullptr;
}

juce::String slotIndexProperty (const juce::String& description)
{
    return R"j("slot_index":{"type":"integer","minimum":0,"maximum":)j" + juce::String (model::InsertChain::numSlots - 1)
           + R"j(,"description":)j" + JsonWriter::quoted (description) + "}";
}

juce::String whyNoInsertAddressed (model::Project& project, const PluginTarget& target, const juce::String& name,
                                   const InsertAddress& address)
{
    const auto all = insertsOfTargets (project, target);
    if (all.empty())
        return target.bus ? "No bus named \"" + target.busName + "\"." : juce::String ("None of the named tracks exists.");
    for (const auto& inserts : all)
        if (addressedInsert (inserts, name, address) != nullptr)
            return {};

    if (address.slot < 0 && address.unplaced < 0 && name.trim().isEmpty())
        return "Name the insert by slot_index (the slot the mixer shows, 0-" + juce::String (model::InsertChain::numSlots - 1)
               + "), by unplaced_index (one that found no slot) or by plugin_name.";

    juce::StringArray held;
    for (const auto& inserts : all)
        held.add ("the " + inserts.describe() + " has inserts in " + inserts.describeInserts());
    juce::StringArray slotHolds;
    if (address.slot >= 0 && name.isNotEmpty())
        for (const auto& inserts : all)
            if (const auto* inSlot = inserts.chain().atSlot (address.slot))
                slotHolds.add ("\"" + inSlot->getPluginName() + "\" on the " + inserts.describe());
    const auto what = address.slot >= model::InsertChain::numSlots
                          ? "Slot " + juce::String (address.slot) + " is outside the chain (slots 0-"
                                + juce::String (model::InsertChain::numSlots - 1) + ")"
                      : ! slotHolds.isEmpty() ? "Slot " + juce::String (address.slot) + " holds " + slotHolds.joinIntoString (", ")
                                                    + ", not a plug-in named \"" + name + "\""
                      : address.slot >= 0     ? "Slot " + juce::String (address.slot) + " holds no insert"
                      : address.unplaced >= 0 ? "No unplaced insert " + juce::String (address.unplaced)
                                                    + (name.isNotEmpty() ? " named \"" + name + "\"" : juce::String()) + " is there"
                                              : "No insert named \"" + name + "\" is there";
    return what + ": " + held.joinIntoString ("; ") + ". Nothing was changed.";
}

std::vector<model::PluginState*> insertsOfKeyOrRole (const TargetInserts& inserts, plugins::PluginManager& manager, const juce::String& key,
                                                     const juce::String& role)
{
    std::vector<model::PluginState*> fits;
    if (key.isEmpty() && role.isEmpty())
        return fits;
    const auto chain = inserts.chain();
    std::vector<model::PluginState*> all;
    for (int slot = 0; slot < model::InsertChain::numSlots; ++slot)
        if (auto* state = chain.atSlot (slot))
            all.push_back (state);
    for (auto* state : chain.unplacedInserts())
        all.push_back (state);
    for (auto* state : all)
    {
        const auto description = manager.findPluginForState (*state);
        const auto catalogueKey = description ? plugins::PluginManager::makePluginKey (*description) : juce::String();
        if (key.isNotEmpty() && state->getPluginId() != key && catalogueKey != key)
            continue;
        if (role.isNotEmpty())
        {
            std::vector<NameCandidate> tags;
            for (const auto& tag : catalogueKey.isNotEmpty() ? AppSettings::getPluginRolesForKey (catalogueKey) : juce::StringArray())
                tags.push_back (NameCandidate::of (tag));
            if (NameResolver::keyEqual (role, tags).empty())
                continue;
        }
        fits.push_back (state);
    }
    return fits;
}

juce::String whyKeyOrRoleIsAmbiguous (model::Project& project, const PluginTarget& target, plugins::PluginManager& manager,
                                      const juce::String& key, const juce::String& role)
{
    const auto asked = key.isNotEmpty() && role.isNotEmpty() ? "plugin_key \"" + key + "\" and plugin_role \"" + role + "\""
                       : key.isNotEmpty()                   ? "plugin_key \"" + key + "\""
                                                            : "plugin_role \"" + role + "\"";
    for (const auto& inserts : insertsOfTargets (project, target))
    {
        const auto fits = insertsOfKeyOrRole (inserts, manager, key, role);
        if (fits.size() < 2)
            continue;
        juce::StringArray shown;
        const auto unplaced = inserts.chain().unplacedInserts();
        for (const auto* state : fits)
        {
            const int slot = model::InsertChain::slotOf (*state);
            const auto at = std::find (unplaced.begin(), unplaced.end(), state);
            shown.add (slot >= 0 ? "slot " + juce::String (slot) + " (" + state->getPluginName() + ")"
                                 : "unplaced_index " + juce::String ((int) std::distance (unplaced.begin(), at)) + " (" + state->getPluginName()
                                       + ", in no slot)");
        }
        return juce::String ((int) fits.size()) + " inserts of the " + inserts.describe() + " fit " + asked + ": " + shown.joinIntoString (", ")
               + ". Name the one meant by slot_index or unplaced_index; nothing was changed.";
    }
    return {};
}

juce::String whyNameIsAmbiguous (model::Project& project, const PluginTarget& target, const juce::String& name)
{
    if (name.trim().isEmpty())
        return {};
    for (const auto& inserts : insertsOfTargets (project, target))
    {
        const auto chain = inserts.chain();
        juce::StringArray fitting;
        for (int slot = 0; slot < model::InsertChain::numSlots; ++slot)
            if (const auto* state = chain.atSlot (slot); state != nullptr && pluginCalled (*state, name))
                fitting.add ("slot " + juce::String (slot) + " (" + state->getPluginName() + ")");
        const auto unplaced = chain.unplacedInserts();
        for (size_t i = 0; i < unplaced.size(); ++i)
            if (pluginCalled (*unplaced[i], name))
                fitting.add ("unplaced_index " + juce::String ((int) i) + " (" + unplaced[i]->getPluginName() + ", in no slot)");
        if (fitting.size() > 1)
            return juce::String (fitting.size()) + " inserts of the " + inserts.describe() + " are named \"" + name + "\": "
                   + fitting.joinIntoString (", ") + ". Name the one meant by slot_index or unplaced_index; nothing was changed.";
    }
    return {};
}

model::EditTargets pluginPartsOf (const PluginTarget& target)
{
    auto parts = model::EditTargets::parts();
    if (target.bus)
        parts.busSettings (target.busId).busPlugins (target.busId);
    for (const auto& id : target.trackIds)
        parts.trackSettings (id).trackPlugins (id);
    return parts;
}

/** A copy of the plug-in is made that plays nowhere, as the engine would make it. */
juce::String whyPluginCannotBeMade (plugins::PluginManager& manager, const juce::PluginDescription& description,
                                    model::Project& project, const PluginTarget& target)
{
    plugins::PluginHost copy;
    const auto rate = manager.getSessionSampleRate() > 0.0 ? manager.getSessionSampleRate() : 48000.0;
    const int block = manager.getSessionBlockSize() > 0 ? manager.getSessionBlockSize() : 512;
    if (copy.loadPlugin (manager, description, rate, block, plugins::PluginCall::Making::load))
        return {};

    juce::StringArray targets;
    for (const auto& inserts : insertsOfTargets (project, target))
        targets.add (inserts.describe());
    const auto why = copy.getLastLoadError().trim();
    const auto maker = description.manufacturerName.trim();
    return "Nothing added: \"" + description.name + "\"" + (maker.isEmpty() ? juce::String() : " by " + maker) + " could not be loaded"
           + (targets.isEmpty() ? juce::String() : " for the " + targets.joinIntoString (", the "))
           + (why.isNotEmpty() ? ": " + why.trimCharactersAtEnd (".") : juce::String (" (the plug-in gave no reason)"))
           + ". The song is unchanged.";
}

} // namespace kavrodaw::ai
