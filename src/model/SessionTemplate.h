#pragma once

#include "model/DrumMap.h"
#include "model/MidiPattern.h"
#include "model/Project.h"

#include <optional>
#include <vector>

namespace kavrodaw::model
{
/** A plug-in named by its identifier, for a template's insert chains and master chain. */
struct PluginPreset
{
    juce::String pluginId;
    juce::String displayName;
    std::optional<juce::MemoryBlock> state;

    /** The plug-in catalogue's category number; not read when applying. */
    int category = 0;

    /** The catalogue's format name; empty reads as "VST3". */
    juce::String pluginFormat;
};

/** A send of a track template, to a bus named in the template. */
struct TemplateSendConfig
{
    juce::String destinationBusName;
    float gainDb = 0.0f;
    bool preFader = false;
    bool enabled = true;
};

/** One track of a session template. */
struct TrackTemplate
{
    TrackTemplate (const juce::String& nameToUse, TrackType typeToUse) : name (nameToUse), type (typeToUse) {}

    juce::String name;
    TrackType type;
    juce::Colour colour { 0xff6a5acd };
    juce::String instrumentPluginId;
    juce::String instrumentPluginName;
    juce::String instrumentPluginFormat;
    std::vector<PluginPreset> insertPlugins;
    juce::String outputBusName { "Master" };
    std::vector<TemplateSendConfig> sends;
    std::vector<MidiPattern> midiPatterns;
    std::optional<DrumMap> drumMap;
    float volumeDb = 0.0f;
    float pan = 0.0f;
    bool muted = false, soloed = false, armed = false;
    int height = 64;
};

/** One bus of a session template. */
struct BusTemplate
{
    juce::String name;
    BusType type = BusType::submix;
    juce::Colour colour { 0xffffa500 };
    std::vector<PluginPreset> insertPlugins;
    juce::String outputBusName { "Master" };
    float volumeDb = 0.0f;
    float pan = 0.0f;
    bool muted = false, soloed = false;
};

/** A whole starting layout (buses, tracks with instruments, inserts, routing,
    sends and starting MIDI parts, a master chain, tempo and time signature)
    that applyToProject builds into a project, adding to what is there.
    A value type; message thread only when applied.
*/
class SessionTemplate
{
public:
    SessionTemplate() = default;
    explicit SessionTemplate (const juce::String& nameToUse) : name (nameToUse) {}

    void addTag (const juce::String& tag);
    void removeTag (const juce::String& tag);

    void addTrackTemplate (const TrackTemplate& t) { trackTemplates.push_back (t); }
    void removeTrackTemplate (std::size_t index);
    void clearTrackTemplates() { trackTemplates.clear(); }

    void addBusTemplate (const BusTemplate& b) { busTemplates.push_back (b); }
    void removeBusTemplate (std::size_t index);
    void clearBusTemplates() { busTemplates.clear(); }

    void addMasterPlugin (const PluginPreset& p) { masterChain.push_back (p); }
    void removeMasterPlugin (std::size_t index);
    void clearMasterChain() { masterChain.clear(); }

    /** What applying a template changed from what it wrote: names numbered or cut (one
        line each, in words), and entries left out with why. */
    struct Notes
    {
        juce::StringArray lines;
        /** One per track template, in their order: the id of the track made from it, or the
            null id when none was (its name was refused). */
        std::vector<juce::Uuid> madeTracks;
    };

    /** Builds the template into the project: buses, tracks, master chain, tempo
        and time signature. Always true; parts the project does not create are skipped.

        Names follow NameRule, as any road's do: a track or bus whose name is taken
        gets the first free number after it, and the template's routes and sends go to
        the buses it made under their numbered names; a blank name, or a bus called
        "Master", is left out. A plug-in entry without an identifier (a plan's note that
        none was found) adds nothing. notes, when given, hears each such change.
    */
    bool applyToProject (Project& project, Notes* notes = nullptr) const;

    juce::Uuid id;
    juce::String name { "Untitled Template" };
    juce::String firstText;
    juce::String secondText;
    std::vector<juce::String> tags;
    double tempo = 120.0;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    juce::String key { "C" };
    int scale = 1;
    std::vector<TrackTemplate> trackTemplates;
    std::vector<BusTemplate> busTemplates;
    std::vector<PluginPreset> masterChain;

private:
    struct Application;
    void applyBusTemplate (const BusTemplate& b, Application& application) const;
    /** The id of the track made, or the null id when none was. */
    juce::Uuid applyTrackTemplate (const TrackTemplate& t, Application& application) const;
    void applyMasterChain (Application& application) const;
    Bus* findOrCreateBus (Application& application, const juce::String& busName, BusType type) const;
};
} // namespace kavrodaw::model
