#include "mcp/ProjectSnapshot.h"

#include "model/Bus.h"
#include "model/PluginState.h"
#include "model/Project.h"
#include "model/Track.h"
#include "plugins/PluginManager.h"

namespace kavrodaw::mcp
{
namespace
{
    juce::var snapshotObject() { return juce::var (new juce::DynamicObject()); } // owned by the var

    juce::String trackTypeName (model::TrackType type)
    {
        switch (type)
        {
            case model::TrackType::midi: return "midi";
            case model::TrackType::instrument: return "instrument";
            case model::TrackType::folder: return "folder";
            case model::TrackType::audio: break;
        }
        return "audio";
    }

    template <typename Owner>
    juce::var pluginNames (const Owner& owner)
    {
        juce::Array<juce::var> names;
        for (int i = 0; i < owner.getNumPlugins(); ++i)
            if (const auto* p = owner.getPlugin (i))
                names.add (p->getPluginName());
        return names;
    }

    juce::var busEntry (const model::Bus& bus)
    {
        auto entry = snapshotObject();
        auto* o = entry.getDynamicObject();
        o->setProperty ("id", bus.getId().toString());
        o->setProperty ("name", bus.getName());
        o->setProperty ("volumeDb", bus.getVolumeDb());
        o->setProperty ("muted", bus.isMuted());
        o->setProperty ("isMaster", bus.isMaster());
        o->setProperty ("plugins", pluginNames (bus));
        return entry;
    }
} // namespace

juce::var buildProjectSnapshot (const model::Project& project, const model::PluginManager* pluginManager,
                                double playheadBeats)
{
    auto context = snapshotObject();
    auto* c = context.getDynamicObject();
    c->setProperty ("projectName", project.getName());
    c->setProperty ("tempo", project.getTempo());
    const auto [num, den] = project.getTempoMap().getTimeSignature();
    c->setProperty ("timeSigNum", num);
    c->setProperty ("timeSigDen", den);

    juce::Array<juce::var> tracks;
    for (const auto& track : project.getTracks())
    {
        if (track == nullptr)
            continue;
        auto entry = snapshotObject();
        auto* o = entry.getDynamicObject();
        o->setProperty ("id", track->getId().toString());
        o->setProperty ("name", track->getName());
        o->setProperty ("type", trackTypeName (track->getType()));
        o->setProperty ("volumeDb", track->getVolumeDb());
        o->setProperty ("pan", track->getPan());
        o->setProperty ("muted", track->isMuted());
        o->setProperty ("soloed", track->isSoloed());
        o->setProperty ("outputBusId", track->getRouting().getOutputBusId().toString());
        o->setProperty ("plugins", pluginNames (*track));
        tracks.add (entry);
    }
    c->setProperty ("tracks", tracks);

    juce::Array<juce::var> buses;
    for (const auto& bus : project.getBuses())
        if (bus != nullptr)
            buses.add (busEntry (*bus));
    if (const auto* master = project.getMasterBus())
        buses.add (busEntry (*master));
    c->setProperty ("buses", buses);

    if (pluginManager != nullptr)
        c->setProperty ("pluginCatalog", buildPluginCatalog (*pluginManager));
    c->setProperty ("stockPresetCatalog", buildStockPresetCatalog());
    c->setProperty ("playheadBeats", playheadBeats);
    return context;
}

juce::var buildPluginCatalog (const model::PluginManager& pluginManager)
{
    juce::Array<juce::var> list;
    for (const auto& d : pluginManager.getAllPlugins())
    {
        auto entry = snapshotObject();
        auto* o = entry.getDynamicObject();
        o->setProperty ("name", d.name);
        o->setProperty ("manufacturer", d.manufacturerName);
        o->setProperty ("format", d.pluginFormatName);
        o->setProperty ("category", model::PluginManager::categoryToString (d.categoryEnum));
        o->setProperty ("isInstrument", d.isInstrument);
        o->setProperty ("plugin_key", model::PluginManager::makePluginKey (d));
        list.add (entry);
    }
    return list;
}

juce::var buildStockPresetCatalog()
{
    static const std::pair<const char*, const char*> programs[] = {
        { "Init", "init" },
        { "Classic Hoover", "lead,synth" },
        { "Reese Bass", "bass" },
        { "Acid 303", "bass,acid" },
        { "Hard Screech", "lead,aggressive" },
        { "Neuro Wobble", "bass,neuro" },
        { "Sub Bass", "bass,sub" },
        { "Rave Stab", "lead,stab" },
        { "Hardstyle Lead", "lead,hardstyle" },
        { "Supersaw Rave", "lead,pad,supersaw" },
        { "Gabber Kick Lead", "lead,hardstyle" },
        { "Dark FM Pad", "pad,dark" },
        { "Bitcrush Lead", "lead,bitcrush" },
        { "Detuned Trance Pluck", "lead,trance,pluck" },
        { "Screeching Reese", "bass,reese" },
        { "Industrial Stab", "lead,stab,industrial" },
        { "Cinematic Sub Drop", "pad,cinematic,sub" },
        { "Acid Neuro Hybrid", "bass,acid,hybrid" },
    };
    juce::Array<juce::var> list;
    int index = 0;
    for (const auto& [name, roles] : programs)
    {
        auto entry = snapshotObject();
        auto* o = entry.getDynamicObject();
        o->setProperty ("index", index++);
        o->setProperty ("name", name);
        o->setProperty ("roles", roles);
        list.add (entry);
    }
    auto catalog = snapshotObject();
    catalog.getDynamicObject()->setProperty ("kavro.stock.synth", list);
    return catalog;
}
} // namespace kavrodaw::mcp
