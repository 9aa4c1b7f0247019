#include "plugins/PluginManager.h"

namespace kavrodaw::plugins
{
namespace
{
bool containsAny (const juce::String& lowerText, std::initializer_list<const char*> keywords)
{
    for (auto* k : keywords)
        if (lowerText.contains (k))
            return true;

    return false;
}
} // namespace

PluginCategory PluginManager::categorizePlugin (const juce::PluginDescription& d) const
{
    if (auto c = categorizeByCategory (d.category); c != PluginCategory::Other)
        return c;

    if (auto c = categorizeByManufacturer (d.name, d.manufacturerName); c != PluginCategory::Other)
        return c;

    return categorizeByName (d.name);
}

PluginCategory PluginManager::categorizeByCategory (const juce::String& category) const
{
    const auto c = category.toLowerCase();

    if (containsAny (c, { "eq", "equalizer" }))          return PluginCategory::EQ;
    if (containsAny (c, { "compressor", "dynamics" }))   return PluginCategory::Compressor;
    if (containsAny (c, { "reverb" }))                   return PluginCategory::Reverb;
    if (containsAny (c, { "synth", "synthesizer" }))     return PluginCategory::Synth;

    return PluginCategory::Other;
}

PluginCategory PluginManager::categorizeByManufacturer (const juce::String& name, const juce::String& manufacturer) const
{
    const auto m = manufacturer.toLowerCase();
    const auto n = name.toLowerCase();

    if (m.contains ("fabfilter"))                        return PluginCategory::EQ;
    if (m.contains ("valhalla") && n.contains ("delay")) return PluginCategory::Delay;
    if (m.contains ("valhalla") && n.contains ("mod"))   return PluginCategory::Delay;
    if (m.contains ("valhalla"))                         return PluginCategory::Reverb;

    return PluginCategory::Other;
}

PluginCategory PluginManager::categorizeByName (const juce::String& name) const
{
    const auto n = name.toLowerCase();

    if (containsAny (n, { "eq", "equalizer", "pro-q", "fabfilter" }))                      return PluginCategory::EQ;
    if (n.contains ("waves") && containsAny (n, { "q", "eq" }))                           return PluginCategory::EQ;
    if (containsAny (n, { "compressor", "comp", "cla", "1176", "la-2a", "dbx", "ssl" }))  return PluginCategory::Compressor;
    if (containsAny (n, { "reverb", "verb", "valhalla", "space", "hall", "room" }))       return PluginCategory::Reverb;
    if (containsAny (n, { "drum", "battery", "addictive drums", "superior" }))            return PluginCategory::DrumMachine;
    if (containsAny (n, { "sampler", "kontakt", "exs24", "halion" }))                     return PluginCategory::Sampler;
    if (containsAny (n, { "synth", "synthesizer", "serum", "massive" }))                  return PluginCategory::Synth;

    return PluginCategory::Other;
}
} // namespace kavrodaw::plugins
