#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::model
{
/** A file that names a plug-in while its code runs in this process for a load or
    a prepare.

    Scope writes the marker before the call and removes it afterwards. A plug-in
    that takes the whole process down leaves its marker behind; the plug-in
    manager reads the surviving markers at its next start and blacklists the
    plug-ins they name, so one crashing plug-in cannot crash every project open.
    Markers live in "plugin_loading" inside the application-data folder "Kavro".
    Not for the audio thread.
*/
class PluginLoadMarker final
{
public:
    struct Entry
    {
        juce::String fileOrIdentifier;
        juce::String name;
    };

    class Scope final
    {
    public:
        Scope (const juce::String& fileOrIdentifier, const juce::String& name);
        ~Scope();

    private:
        juce::File file;
        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

    static juce::File getMarkerFolder();

    /** Reads and deletes every marker left in the folder; one entry per marker. */
    static juce::Array<Entry> takeSurvivingMarkers();
};
} // namespace kavrodaw::model
