#include "ai/actions/StockInstruments.h"

#include "ai/actions/SamplerPadMap.h"
#include "app/Logger.h"
#include "model/PluginState.h"
#include "model/Track.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "plugins/PluginManager.h"
#include "stock_plugins/layer_sampler/RirUdedovoPlugin.h"
#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"

namespace kavrodaw::ai
{
namespace stockinstruments
{
namespace
{
std::optional<juce::PluginDescription> stockDescription (const plugins::PluginManager& manager, const char* stockId)
{
    const auto key = plugins::InternalStockPlugins::pluginKeyForFileOrId (stockId);
    for (const auto& description : manager.getAllPlugins())
        if (plugins::PluginManager::makePluginKey (description) == key)
            return description;
    return std::nullopt;
}

/** Loads the factory kit onto the sampler the track hosts and stores the loaded
    state in the track's plug-in state, so that a reload or a save keeps it. */
int loadKit (model::Track& track, plugins::PluginManager& manager)
{
    const auto kit = factoryDrumKit();
    if (kit.empty())
        return 0;

    if (! track.isInstrumentHostLoaded() && ! track.loadInstrumentPlugin (manager, 44100.0, 512))
        return 0;

    int loaded = 0;
    withPadSampler (track, [&] (stock::KavroSamplerPlugin& sampler)
    {
        for (const auto& entry : kit)
        {
            sampler.loadSampleForPad (entry.padIndex, juce::File (entry.samplePath));
            sampler.setTriggerNoteForPad (entry.padIndex, kGmRoleTable[(size_t) entry.role].gmNote);
            ++loaded;
        }
    });
    track.copyInstrumentHostStateToPluginStateIfLoaded();
    return loaded;
}
} // namespace
} // namespace stockinstruments

bool isDrumTrackName (const juce::String& name)
{
    static const char* const words[] = { "drum", "kit", "perc", "beat", "kick", "snare", "hat", "clap", "cymbal", "tom" };
    juce::StringArray tokens;
    tokens.addTokens (name.toLowerCase(), " _-.,/()[]0123456789", {});
    for (const auto& token : tokens)
        for (const auto* word : words)
            if (token.startsWith (word) || (token.endsWith (word) && token.length() > 4)) // "Drums", "hihat"
                return true;
    return false;
}

std::vector<SamplerKitLoadEntry> factoryDrumKit()
{
    struct Pad
    {
        const char* file;
        GmRole role;
    };
    static constexpr Pad pads[] = {
        { "Kicks/Kick Punch.wav", GmRole::kick },      { "Snares/Snare Crack.wav", GmRole::snare },
        { "Snares/Clap.wav", GmRole::clap },           { "Hats/Hat Closed.wav", GmRole::closedHat },
        { "Hats/Hat Open.wav", GmRole::openHat },      { "Hats/Shaker.wav", GmRole::perc },
    };

    const auto folder = stock::RirUdedovoPlugin::findFactorySampleFolder();
    std::vector<SamplerKitLoadEntry> kit;
    if (folder == juce::File() || ! folder.isDirectory())
        return kit;

    int pad = 0;
    for (const auto& p : pads)
        if (const auto file = folder.getChildFile (p.file); file.existsAsFile())
            kit.push_back ({ pad++, file.getFullPathName(), p.role });
    return kit;
}

bool installStockInstrument (model::Track& track, plugins::PluginManager* pluginManager, juce::String& reason)
{
    return installStockInstrument (track, pluginManager, StockInstrumentKind::byTrackName, reason);
}

bool installStockInstrument (model::Track& track, plugins::PluginManager* pluginManager, StockInstrumentKind kind,
                             juce::String& reason)
{
    const bool takesOne = track.isInstrumentTrack() || (kind != StockInstrumentKind::byTrackName && track.isMidiTrack());
    if (! takesOne || track.getInstrumentPlugin() != nullptr || track.isExternalInstrument())
        return true;

    const bool drums = kind == StockInstrumentKind::byTrackName ? isDrumTrackName (track.getName()) : kind == StockInstrumentKind::drums;
    const auto* stockId = drums ? plugins::InternalStockPlugins::samplerId : plugins::InternalStockPlugins::synthId;
    const auto description = pluginManager != nullptr ? stockinstruments::stockDescription (*pluginManager, stockId)
                                                      : std::nullopt;
    if (! description.has_value())
    {
        reason = juce::String (drums ? "the stock sampler" : "the stock synthesizer") + " is not available";
        return false;
    }

    auto state = std::make_unique<model::PluginState>();
    state->setPluginInfo (plugins::PluginManager::makeStablePluginStateId (*description), description->name,
                          description->pluginFormatName);
    state->setBypassed (false);
    track.setInstrumentPlugin (std::move (state));

    if (drums)
    {
        const int pads = stockinstruments::loadKit (track, *pluginManager);
        Logger::info ("Track '" + track.getName() + "' got the stock sampler with " + juce::String (pads) + " factory pad(s)");
        if (pads == 0)
            reason = "the stock sampler was added without a kit: the factory samples were not found";
    }
    return true;
}

bool isStockInstrument (const plugins::PluginDescription& description, StockInstrumentKind kind)
{
    const auto key = plugins::PluginManager::makePluginKey (description);
    const auto is = [&key] (const char* stockId) { return key == plugins::InternalStockPlugins::pluginKeyForFileOrId (stockId); };
    if (kind == StockInstrumentKind::drums)
        return is (plugins::InternalStockPlugins::samplerId);
    if (kind == StockInstrumentKind::pitched)
        return is (plugins::InternalStockPlugins::synthId);
    return is (plugins::InternalStockPlugins::samplerId) || is (plugins::InternalStockPlugins::synthId);
}

juce::String silentTrackNote (const model::Track& track)
{
    if (track.getInstrumentPlugin() != nullptr || track.isExternalInstrument())
        return {};
    return "Track \"" + track.getName() + "\" has no instrument, so these notes make no sound until one is loaded on it.";
}
} // namespace kavrodaw::ai
