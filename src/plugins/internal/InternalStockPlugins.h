#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace kavrodaw::plugins
{
/** The registry of the eight stock plug-ins of the "KavroInternal" format: their
    identifiers, their descriptions and the factory table that makes their instances.

    Hosting knows the stock plug-ins only by identifier and description. Their
    processors live in libraries above hosting, which fill the factory table at
    start-up (installStockPluginFactories, in stock_plugins/factory), as a host
    adds its plug-in formats.
*/
struct InternalStockPlugins
{
    static constexpr const char* formatName = "KavroInternal";

    static constexpr const char* compressorId = "kavro.stock.compressor";
    static constexpr const char* eqId         = "kavro.stock.eq";
    static constexpr const char* delayId      = "kavro.stock.delay";
    static constexpr const char* reverbId     = "kavro.stock.reverb";
    static constexpr const char* samplerId    = "kavro.stock.sampler";
    static constexpr const char* gateId       = "kavro.stock.gate";
    static constexpr const char* synthId      = "kavro.stock.synth";
    static constexpr const char* rirUdedovoId = "rirudedovo_internal";

    /** Each writes its plug-in's name, descriptive name, manufacturer, version,
        identifier, format name, category text, instrument flag, channel counts,
        unique id and shared-container flag, and leaves the other fields alone.
    */
    static void fillCompressorDescription (juce::PluginDescription&);
    static void fillEqDescription (juce::PluginDescription&);
    static void fillDelayDescription (juce::PluginDescription&);
    static void fillReverbDescription (juce::PluginDescription&);
    static void fillSamplerDescription (juce::PluginDescription&);
    static void fillGateDescription (juce::PluginDescription&);
    static void fillSynthDescription (juce::PluginDescription&);
    static void fillRirUdedovoDescription (juce::PluginDescription&);

    /** The eight identifiers in registry order: compressor, EQ, delay, reverb,
        sampler, gate, synth, RIR Udedovo.
    */
    static juce::StringArray getAllIdentifiers();

    /** Fills the description of a stock identifier; false for any other text. */
    static bool fillDescriptionFor (const juce::String& fileOrIdentifier, juce::PluginDescription&);

    static bool isStockIdentifier (const juce::String& fileOrIdentifier);

    /** The plug-in key (identifier string of the filled description) of a stock
        identifier; empty for any other text.
    */
    static juce::String pluginKeyForFileOrId (const juce::String& fileOrIdentifier);

    /** When roles is empty and key is the plug-in key of one of the eight stock plug-ins,
        appends that plug-in's default role tags, each once; otherwise changes nothing.
    */
    static void appendDefaultRolesIfNeeded (const juce::String& key, juce::StringArray& roles);

    /** Makes a new instance of one stock plug-in; any thread. */
    using Factory = std::function<std::unique_ptr<juce::AudioPluginInstance>()>;

    /** Puts the factory of a stock identifier into the table, replacing any earlier one;
        an empty factory removes it. False (and no change) for any other text.
    */
    static bool setFactory (const juce::String& fileOrIdentifier, Factory factory);

    /** True when the table holds a factory for the identifier. */
    static bool hasFactory (const juce::String& fileOrIdentifier);

    /** A new instance for a stock identifier whose factory is in the table, or null
        (any other text, or a stock plug-in not registered in this process).
    */
    static std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::String& fileOrIdentifier);
};
} // namespace kavrodaw::plugins
