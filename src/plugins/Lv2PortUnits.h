#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace kavrodaw::plugins
{
/** The units an LV2 plug-in's control ports declare in its data (units:unit), which the
    hosting framework does not show: a port's parameter there has no label and texts of
    plain numbers.

    Read from the plug-in's bundle among the LV2 paths (LV2_PATH, or the system's usual
    folders) and the folders added with addBundleFolder, once per plug-in and kept; any
    thread (calls take turns).
*/
class Lv2PortUnits final
{
public:
    /** By port symbol, the unit each control port of the plug-in with that URI declares, as
        the LV2 units spell their symbols ("dB", "Hz", "kHz", "ms", "s", "%", "ct", ...);
        ports that declare none are not listed. Empty for a plug-in not found. */
    static std::map<juce::String, juce::String> unitsOf (const juce::String& pluginUri);

    /** The unit of one port, or empty. */
    static juce::String unitOf (const juce::String& pluginUri, const juce::String& portSymbol);

    /** Also reads the bundles (folders named *.lv2) in the folder, for plug-ins kept outside
        the LV2 paths. What was read before is read again. */
    static void addBundleFolder (const juce::File& folder);

private:
    Lv2PortUnits() = delete;
};
} // namespace kavrodaw::plugins
