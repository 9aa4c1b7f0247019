#include "plugins/internal/InternalStockPlugins.h"

#include <map>
#include <mutex>

namespace kavrodaw::plugins
{
namespace
{
// 'K' 'C' 'M' in the three high bytes, the plug-in's number in the low byte.
constexpr int stockUniqueId (int number) noexcept
{
    return (int) (((juce::uint32) 'K' << 24) | ((juce::uint32) 'C' << 16) | ((juce::uint32) 'M' << 8) | (juce::uint32) number);
}

void fill (juce::PluginDescription& d, const char* name, const char* version, const char* identifier,
           const char* category, bool isInstrument, int numInputs, int numOutputs, int number)
{
    d.name = name;
    d.descriptiveName = name;
    d.manufacturerName = "Kavro";
    d.version = version;
    d.fileOrIdentifier = identifier;
    d.pluginFormatName = InternalStockPlugins::formatName;
    d.category = category;
    d.isInstrument = isInstrument;
    d.numInputChannels = numInputs;
    d.numOutputChannels = numOutputs;
    d.uniqueId = stockUniqueId (number);
    d.hasSharedContainer = false;
}
} // namespace

void InternalStockPlugins::fillCompressorDescription (juce::PluginDescription& d) { fill (d, "Kavro Compressor", "1.0.0", compressorId, "Fx|Dynamics", false, 2, 2, 1); }
void InternalStockPlugins::fillEqDescription (juce::PluginDescription& d)         { fill (d, "Kavro Parametric EQ", "1.0.0", eqId, "Fx|EQ", false, 2, 2, 2); }
void InternalStockPlugins::fillDelayDescription (juce::PluginDescription& d)      { fill (d, "Kavro Delay", "1.0.0", delayId, "Fx|Delay", false, 2, 2, 3); }
void InternalStockPlugins::fillReverbDescription (juce::PluginDescription& d)     { fill (d, "Kavro Reverb", "1.0.0", reverbId, "Fx|Reverb", false, 2, 2, 4); }
void InternalStockPlugins::fillSamplerDescription (juce::PluginDescription& d)    { fill (d, "Kavro Sampler", "1.0.0", samplerId, "Synth|Sampler", true, 0, 2, 5); }
void InternalStockPlugins::fillGateDescription (juce::PluginDescription& d)       { fill (d, "Kavro Gate", "1.0.0", gateId, "Fx|Gate", false, 2, 2, 6); }
void InternalStockPlugins::fillSynthDescription (juce::PluginDescription& d)      { fill (d, "ZOVad", "0.3.0", synthId, "Synth|Wavetable", true, 0, 2, 7); }
void InternalStockPlugins::fillRirUdedovoDescription (juce::PluginDescription& d) { fill (d, "RIR Udedovo", "1.0.0", rirUdedovoId, "Synth|Sampler", true, 0, 2, 8); }

juce::StringArray InternalStockPlugins::getAllIdentifiers()
{
    return { compressorId, eqId, delayId, reverbId, samplerId, gateId, synthId, rirUdedovoId };
}

bool InternalStockPlugins::fillDescriptionFor (const juce::String& id, juce::PluginDescription& d)
{
    using Filler = void (*) (juce::PluginDescription&);
    static const std::pair<const char*, Filler> table[] = {
        { compressorId, fillCompressorDescription }, { eqId, fillEqDescription },
        { delayId, fillDelayDescription },           { reverbId, fillReverbDescription },
        { samplerId, fillSamplerDescription },       { gateId, fillGateDescription },
        { synthId, fillSynthDescription },           { rirUdedovoId, fillRirUdedovoDescription },
    };

    for (const auto& [key, filler] : table)
    {
        if (id == key)
        {
            filler (d);
            return true;
        }
    }

    return false;
}

bool InternalStockPlugins::isStockIdentifier (const juce::String& id)
{
    return getAllIdentifiers().contains (id);
}

juce::String InternalStockPlugins::pluginKeyForFileOrId (const juce::String& id)
{
    juce::PluginDescription d;
    return fillDescriptionFor (id, d) ? d.createIdentifierString() : juce::String();
}

void InternalStockPlugins::appendDefaultRolesIfNeeded (const juce::String& key, juce::StringArray& roles)
{
    if (! roles.isEmpty())
        return;

    static const std::pair<const char*, juce::StringArray> defaults[] = {
        { compressorId, { "dynamics", "compressor" } },
        { eqId, { "eq", "tone" } },
        { delayId, { "delay", "time" } },
        { reverbId, { "reverb", "space" } },
        { samplerId, { "instrument", "sampler", "drums" } },
        { gateId, { "dynamics", "gate" } },
        { synthId, { "instrument", "synth" } },
        { rirUdedovoId, { "instrument", "sampler" } },
    };

    for (const auto& [id, tags] : defaults)
    {
        if (key.isNotEmpty() && key == pluginKeyForFileOrId (id))
        {
            for (const auto& tag : tags)
                roles.addIfNotAlreadyThere (tag);

            return;
        }
    }
}

namespace
{
// Filled once at start-up and read by instance creation on any thread.
struct FactoryTable
{
    std::mutex lock;
    std::map<juce::String, InternalStockPlugins::Factory> factories;
};

FactoryTable& factoryTable()
{
    static FactoryTable table;
    return table;
}
} // namespace

bool InternalStockPlugins::setFactory (const juce::String& id, Factory factory)
{
    if (! isStockIdentifier (id))
        return false;

    auto& table = factoryTable();
    const std::lock_guard guard (table.lock);

    if (factory == nullptr)
        table.factories.erase (id);
    else
        table.factories[id] = std::move (factory);

    return true;
}

bool InternalStockPlugins::hasFactory (const juce::String& id)
{
    auto& table = factoryTable();
    const std::lock_guard guard (table.lock);
    return table.factories.count (id) > 0;
}

std::unique_ptr<juce::AudioPluginInstance> InternalStockPlugins::createInstance (const juce::String& id)
{
    Factory factory;

    {
        auto& table = factoryTable();
        const std::lock_guard guard (table.lock);

        if (const auto found = table.factories.find (id); found != table.factories.end())
            factory = found->second;
    }

    // Made outside the lock: a stock processor's constructor may take a while.
    return factory != nullptr ? factory() : nullptr;
}
} // namespace kavrodaw::plugins
