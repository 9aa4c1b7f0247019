#include "session/StockInstruments.h"

#include "app/Logger.h"
#include "model/PluginState.h"
#include "model/Track.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "stock_plugins/layer_sampler/RirUdedovoPlugin.h"
#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"

#include <optional>

namespace kavrodaw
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
    const auto kit = stockDrumKit();
    if (kit.empty())
        return 0;

    if (! track.isInstrumentHostLoaded() && ! track.loadInstrumentPlugin (manager, 44100.0, 512))
        return 0;

    int loaded = 0;
    // Under the track's instrument lock: the audio thread skips the instrument meanwhile.
    track.ifInstrumentHostLoaded ([&] (plugins::PluginHost& host)
    {
        if (auto* sampler = dynamic_cast<stock::KavroSamplerPlugin*> (host.getInstanceForOwner()))
        {
            for (const auto& pad : kit)
            {
                sampler->loadSampleForPad (pad.padIndex, juce::File (pad.samplePath));
                sampler->setTriggerNoteForPad (pad.padIndex, pad.triggerNote);
                ++loaded;
            }
        }
    });
    track.copyInstrumentHostStateToPluginStateIfLoaded();
    return loaded;
}
} // namespace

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

std::vector<StockDrumPad> stockDrumKit()
{
    struct Pad
    {
        const char* file;
        int generalMidiNote;
    };
    // Kick, snare, clap, closed and open hat on their General MIDI notes; the shaker plays
    // as the kit's percussion (side stick).
    static constexpr Pad pads[] = {
        { "Kicks/Kick Punch.wav", 36 }, { "Snares/Snare Crack.wav", 38 }, { "Snares/Clap.wav", 39 },
        { "Hats/Hat Closed.wav", 42 },  { "Hats/Hat Open.wav", 46 },      { "Hats/Shaker.wav", 37 },
    };

    const auto folder = stock::RirUdedovoPlugin::findFactorySampleFolder();
    std::vector<StockDrumPad> kit;
    if (folder == juce::File() || ! folder.isDirectory())
        return kit;

    int pad = 0;
    for (const auto& p : pads)
        if (const auto file = folder.getChildFile (p.file); file.existsAsFile())
            kit.push_back ({ pad++, file.getFullPathName(), p.generalMidiNote });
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
    const auto description = pluginManager != nullptr ? stockDescription (*pluginManager, stockId)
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
        const int pads = loadKit (track, *pluginManager);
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
} // namespace kavrodaw
