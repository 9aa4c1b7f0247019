#include "ai/context/SessionContextBuilder.h"

#include "ai/context/StockPluginParameters.h"
#include "app/AppSettings.h"
#include "app/JsonWriter.h"
#include "app/OutsideText.h"
#include "engine/AudioEngine.h"
#include "engine/transport/TransportController.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"
#include "plugins/internal/InternalStockPlugins.h"

#include <algorithm>
#include <unordered_set>

namespace kavrodaw::ai
{
namespace
{
    const char* const kIndustryStandardFragments[] = {
        "la2a", "1176", "ssl ", "neve ", "lexicon", "valhalla", "pro-q", "pro-l", "pro-c", "pro-mb", "pro-r", "pro-ds",
        "fabfilter", "ozone", "soundtoys", "slate ", "uad ", "universal audio", "diva", "serum", "massive", "vital",
        "kontakt", "omnisphere", "sylenth", "nexus", "api ", "tube-tech", "pultec", "roland ", "moog ", "mpc ", "dx7",
        "juno-", "jupiter-", "arp ", "oberheim"
    };

    const char* const kKavroSynthPresetNames[] = {
        "Init", "Classic Hoover", "Reese Bass", "Acid 303", "Hard Screech", "Neuro Wobble", "Sub Bass", "Rave Stab",
        "Hardstyle Lead", "Supersaw Rave", "Gabber Kick Lead", "Dark FM Pad", "Bitcrush Lead", "Detuned Trance Pluck",
        "Screeching Reese", "Industrial Stab", "Cinematic Sub Drop", "Acid Neuro Hybrid"
    };

    const char* const kKavroSynthPresetRoles[] = {
        "init", "lead,synth", "bass", "bass,acid", "lead,aggressive", "bass,neuro", "bass,sub", "lead,stab",
        "lead,hardstyle", "lead,pad,supersaw", "lead,hardstyle", "pad,dark", "lead,bitcrush", "lead,trance,pluck",
        "bass,reese", "lead,stab,industrial", "pad,cinematic,sub", "bass,acid,hybrid"
    };

    juce::String trackTypeName (model::TrackType type)
    {
        switch ((int) type)
        {
            case 1: return "midi";
            case 2: return "instrument";
            case 3: return "folder";
            default: return "audio";
        }
    }

    bool matchesIndustryStandard (const juce::String& name)
    {
        const auto lower = name.toLowerCase();
        for (const auto* fragment : kIndustryStandardFragments)
            if (lower.contains (fragment))
                return true;
        return false;
    }

    /** The stored inserts in slot order: "plugins" their names, "inserts" each with the
        slot the mixer shows it in (the slot a tool's slot_index means) and, when the
        catalogue knows its plug-in, the plug-in's key (a tool's plugin_key) and maker, so
        that two plug-ins of one name can be told apart; one that found no slot comes
        last, with slot -1 and "unplaced". */
    void addInserts (juce::DynamicObject& object, const std::vector<std::unique_ptr<model::PluginState>>& list, bool always,
                     const plugins::PluginManager* manager = nullptr)
    {
        std::vector<const model::PluginState*> ordered;
        for (const auto& plugin : list)
            if (plugin != nullptr)
                ordered.push_back (plugin.get());
        std::stable_sort (ordered.begin(), ordered.end(), [] (const auto* a, const auto* b)
                          { return (unsigned) model::InsertChain::slotOf (*a) < (unsigned) model::InsertChain::slotOf (*b); });
        if (ordered.empty() && ! always)
            return;

        juce::Array<juce::var> names, inserts;
        int unplaced = 0;
        for (const auto* plugin : ordered)
        {
            names.add (plugin->getPluginName());
            auto* insert = new juce::DynamicObject();
            insert->setProperty ("slot", model::InsertChain::slotOf (*plugin));
            insert->setProperty ("name", plugin->getPluginName());
            insert->setProperty ("bypassed", plugin->isBypassed());
            if (const auto found = manager != nullptr ? manager->findPluginForState (*plugin) : std::nullopt)
            {
                insert->setProperty ("plugin_key", plugins::PluginManager::makePluginKey (*found));
                if (found->manufacturerName.isNotEmpty())
                    insert->setProperty ("maker", found->manufacturerName);
            }
            if (plugin->isPluginMissing())
                insert->setProperty ("missing", true);
            // Found no slot: runs nowhere until the user places it; a tool names it by its unplaced_index.
            if (plugin->isUnplaced())
            {
                insert->setProperty ("unplaced", true);
                insert->setProperty ("unplaced_index", unplaced++);
            }
            inserts.add (juce::var (insert));
        }
        object.setProperty ("plugins", names);
        object.setProperty ("inserts", inserts);
    }

    juce::var trackObject (const model::Project& project, const model::Track& track, const plugins::PluginManager* manager)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", track.getId().toString());
        object->setProperty ("name", track.getName());
        object->setProperty ("type", trackTypeName (track.getType()));
        object->setProperty ("volumeDb", (double) track.getVolumeDb());
        object->setProperty ("pan", (double) track.getPan());
        object->setProperty ("mute", track.isMuted());
        object->setProperty ("solo", track.isSoloed());
        // A track whose bus was removed keeps the link for an undo, and plays into the master meanwhile.
        auto output = track.getRouting().getOutputBusId();
        const auto* master = project.getMasterBus();
        if (! output.isNull() && project.indexOfBus (output) < 0 && (master == nullptr || master->getId() != output))
            output = juce::Uuid::null();
        object->setProperty ("outputBusId", output.toString());

        addInserts (*object, track.getPlugins(), true, manager);
        return juce::var (object);
    }

    juce::var busObject (const model::Bus& bus, const plugins::PluginManager* manager)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", bus.getId().toString());
        object->setProperty ("name", bus.getName());
        object->setProperty ("volumeDb", (double) bus.getVolumeDb());
        object->setProperty ("pan", (double) bus.getPan());
        object->setProperty ("mute", bus.isMuted());
        addInserts (*object, bus.getPlugins(), false, manager);
        return juce::var (object);
    }
} // namespace

//==============================================================================
juce::var SessionContextBuilder::build (const model::Project& project, const plugins::PluginManager* pluginManager,
                                        double playheadBeats)
{
    auto* context = new juce::DynamicObject();
    juce::var result (context);

    const auto& events = project.getTempoMap().getTempoEvents();
    context->setProperty ("projectName", project.getName());
    context->setProperty ("tempo", events.empty() ? 120.0 : events.front().bpm);
    context->setProperty ("timeSigNum", events.empty() ? 4 : events.front().numerator);
    context->setProperty ("timeSigDen", events.empty() ? 4 : events.front().denominator);

    juce::Array<juce::var> tracks;
    for (const auto& track : project.getTracks())
        if (track != nullptr)
            tracks.add (trackObject (project, *track, pluginManager));
    context->setProperty ("tracks", tracks);

    juce::Array<juce::var> buses;
    for (const auto& bus : project.getBuses())
        if (bus != nullptr)
            buses.add (busObject (*bus, pluginManager));
    if (const auto* master = project.getMasterBus())
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", master->getId().toString());
        object->setProperty ("name", master->getName());
        object->setProperty ("isMaster", true);
        // The master's fader, pan and mute are heard as every bus's are: the reader sees what plays.
        object->setProperty ("volumeDb", (double) master->getVolumeDb());
        object->setProperty ("pan", (double) master->getPan());
        object->setProperty ("mute", master->isMuted());
        addInserts (*object, master->getPlugins(), false, pluginManager);
        buses.add (juce::var (object));
    }
    context->setProperty ("buses", buses);

    if (pluginManager != nullptr)
        context->setProperty ("pluginCatalog", buildPluginCatalog (*pluginManager));

    context->setProperty ("stockPresetCatalog", buildStockPresetCatalog());

    if (pluginManager != nullptr)
    {
        const auto thirdParty = buildThirdPartyPresetCatalog (*pluginManager, project);
        if (thirdParty.isArray() && thirdParty.size() > 0)
            context->setProperty ("thirdPartyPresets", thirdParty);
    }

    context->setProperty ("playheadBeats", playheadBeats);

    auto* musicLang = new juce::DynamicObject();
    musicLang->setProperty ("available", true);
    musicLang->setProperty ("aiQuality", true);
    musicLang->setProperty ("installHint", juce::String());
    context->setProperty ("musicLang", juce::var (musicLang));
    return result;
}

juce::var SessionContextBuilder::buildForAgents (const model::Project& project, const plugins::PluginManager* pluginManager,
                                                 double playheadBeats)
{
    auto context = build (project, pluginManager, playheadBeats);
    auto* tracks = context["tracks"].getArray();
    if (tracks == nullptr)
        return context;

    // build lists the tracks that are there, in the project's order; the ids pair them up.
    int index = 0;
    for (const auto& track : project.getTracks())
    {
        if (track == nullptr)
            continue;
        if (index >= tracks->size())
            break;
        auto* object = tracks->getReference (index++).getDynamicObject();
        if (object == nullptr || object->getProperty ("id").toString() != track->getId().toString())
            continue;
        const auto* instrument = track->getInstrumentPlugin();
        object->setProperty ("instrument", instrument != nullptr ? juce::var (instrument->getPluginName()) : juce::var());
    }
    return context;
}

juce::String SessionContextBuilder::buildJsonString (const model::Project& project, const plugins::PluginManager* pluginManager,
                                                     double playheadBeats)
{
    return JsonWriter::toString (build (project, pluginManager, playheadBeats), false, 15);
}

double SessionContextBuilder::playheadBeats (const model::Project& project, AudioEngine* engine)
{
    if (engine != nullptr)
        if (auto* transport = engine->getTransportController())
            return transport->getPositionBeats();
    return project.getTransportState().getPositionBeats();
}

//==============================================================================
juce::Array<juce::var> SessionContextBuilder::buildPluginCatalog (const plugins::PluginManager& pluginManager)
{
    using Stock = plugins::InternalStockPlugins;

    const auto favourites = AppSettings::getPluginFavorites();
    auto catalogue = pluginManager.getAllPlugins();
    auto roleMap = AppSettings::getPluginRoles();
    if (roleMap.getDynamicObject() == nullptr || roleMap.isArray())
        roleMap = juce::var();
    const auto synthKey = Stock::pluginKeyForFileOrId (Stock::synthId);
    const auto samplerKey = Stock::pluginKeyForFileOrId (Stock::rirUdedovoId);
    const int total = catalogue.size();
    const auto stockKeyPrefix = juce::String (Stock::formatName) + "-";

    // Each description's key and favourite mark, worked out once; then a stable sort:
    // favourites first, then names compared without case.
    const std::unordered_set<juce::String> favouriteKeys (favourites.begin(), favourites.end());
    struct Row
    {
        const plugins::PluginDescription* description;
        juce::String key;
        bool favourite;
    };
    std::vector<Row> rows;
    rows.reserve ((size_t) catalogue.size());
    for (const auto& description : catalogue)
    {
        auto key = plugins::PluginManager::makePluginKey (description);
        const bool favourite = favouriteKeys.count (key) > 0;
        rows.push_back ({ &description, std::move (key), favourite });
    }
    std::stable_sort (rows.begin(), rows.end(), [] (const Row& a, const Row& b)
    {
        if (a.favourite != b.favourite)
            return a.favourite;
        return a.description->name.compareIgnoreCase (b.description->name) < 0;
    });

    juce::Array<juce::var> result;
    int ordinaryListed = 0, hidden = 0;
    for (const auto& row : rows)
    {
        const auto& description = *row.description;
        const auto& key = row.key;
        const bool favourite = row.favourite;

        juce::StringArray roles;
        if (const auto* stored = roleMap.getProperty (key, {}).getArray())
            for (const auto& role : *stored)
                roles.add (role.toString());
        // Not a name lookup: a stock plug-in's key begins with the stock format's; only those have default roles.
        if (key.startsWith (stockKeyPrefix))
            Stock::appendDefaultRolesIfNeeded (key, roles);

        const bool stockInstrument = key == synthKey || key == samplerKey;
        const bool alwaysListed = favourite || ! roles.isEmpty() || stockInstrument || matchesIndustryStandard (description.name);
        if (! alwaysListed)
        {
            if (ordinaryListed >= maxOrdinaryPlugins)
            {
                ++hidden;
                continue;
            }
            ++ordinaryListed;
        }

        auto* entry = new juce::DynamicObject();
        entry->setProperty ("plugin_key", key);
        entry->setProperty ("name", description.name);
        entry->setProperty ("manufacturer", description.manufacturerName);
        entry->setProperty ("category", plugins::PluginManager::categoryToString (description.categoryEnum));
        entry->setProperty ("format", description.pluginFormatName);
        entry->setProperty ("isOwned", true);
        entry->setProperty ("isFavorite", favourite);
        entry->setProperty ("isInstrument", description.isInstrument);
        if (! roles.isEmpty())
        {
            juce::Array<juce::var> list;
            for (const auto& role : roles)
                list.add (role);
            entry->setProperty ("roles", list);
        }
        appendKavroStockPluginParameters (key, *entry);
        result.add (juce::var (entry));
    }

    if (hidden > 0)
    {
        auto* note = new juce::DynamicObject();
        note->setProperty ("_note", juce::String (hidden) + " of " + juce::String (total)
                                        + " installed plugins not shown (non-favourite, no role assigned). "
                                          "Pass their exact name to add_plugin or set_plugin_parameters.");
        result.add (juce::var (note));
    }
    return result;
}

juce::var SessionContextBuilder::buildStockPresetCatalog()
{
    using Stock = plugins::InternalStockPlugins;
    auto* catalogue = new juce::DynamicObject();

    juce::Array<juce::var> synthPresets;
    for (int i = 0; i < (int) std::size (kKavroSynthPresetNames); ++i)
    {
        auto* preset = new juce::DynamicObject();
        preset->setProperty ("index", i);
        preset->setProperty ("name", juce::String (kKavroSynthPresetNames[i]));
        preset->setProperty ("roles", juce::String (kKavroSynthPresetRoles[i]));
        synthPresets.add (juce::var (preset));
    }
    catalogue->setProperty (Stock::pluginKeyForFileOrId (Stock::synthId), synthPresets);

    auto* sampler = new juce::DynamicObject();
    sampler->setProperty ("preset_source", "runtime");
    sampler->setProperty ("hint", "RirUdedovo presets are loaded from resources/samples/rave at startup. Use load_stock_preset "
                                  "with preset_name matching a sample file name (e.g. 'Alien Fight', 'Dark Kick 01'). "
                                  "Omit preset_name to keep the current sample.");
    catalogue->setProperty (Stock::pluginKeyForFileOrId (Stock::rirUdedovoId), juce::var (sampler));
    return juce::var (catalogue);
}

juce::var SessionContextBuilder::buildThirdPartyPresetCatalog (const plugins::PluginManager& pluginManager,
                                                               const model::Project& project)
{
    juce::ignoreUnused (project);
    juce::Array<juce::var> result;

    const auto catalogue = pluginManager.getAllPlugins();
    const bool hasSerum = std::any_of (catalogue.begin(), catalogue.end(),
                                       [] (const auto& d) { return d.name.containsIgnoreCase ("Serum"); });
    if (! hasSerum)
        return result;

    const auto paths = AppSettings::getSerumPresetFavorites();
    juce::Array<juce::var> presets;
    for (const auto& path : paths)
    {
        if (! juce::File::isAbsolutePath (path))
            continue;
        const juce::File file (path);
        if (! OutsideText::isRegularFile (file))
            continue;
        auto* preset = new juce::DynamicObject();
        preset->setProperty ("category", file.getParentDirectory().getFileName());
        preset->setProperty ("name", file.getFileNameWithoutExtension());
        preset->setProperty ("path", file.getFullPathName());
        presets.add (juce::var (preset));
    }
    if (presets.isEmpty())
        return result;

    auto* group = new juce::DynamicObject();
    group->setProperty ("plugin", "Serum");
    group->setProperty ("presets", presets);
    group->setProperty ("note", "These are the user's favorited Serum presets. When calling create_session_from_prompt, set "
                                "serum_preset on each instrument to the EXACT 'name' of the best-matching preset. Then call "
                                "load_vst_preset with that preset's path on the track: the session itself loads no preset file. "
                                "load_vst_preset loads only VST3 presets (.vstpreset); a .fxp preset cannot be loaded here.");
    result.add (juce::var (group));
    return result;
}

juce::var SessionContextBuilder::buildSampleLibraryStats (const library::SampleLibraryDatabase& database)
{
    const auto stats = database.getStats();
    auto* object = new juce::DynamicObject();
    object->setProperty ("totalSamples", stats.totalSamples);
    if (stats.bpmMin.has_value())
        object->setProperty ("bpmMin", *stats.bpmMin);
    if (stats.bpmMax.has_value())
        object->setProperty ("bpmMax", *stats.bpmMax);
    object->setProperty ("hint", "Use search_sample_library, find_similar_samples, or recommend_samples_for_track to find "
                                 "samples from the local library. Use search_freesound for online CC-licensed sounds.");
    return juce::var (object);
}
} // namespace kavrodaw::ai
