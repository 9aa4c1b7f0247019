#pragma once

#include "model/SessionTemplate.h"
#include "plugins/PluginDescription.h"

#include <vector>

namespace kavrodaw::plugins
{
class PluginManager;
}

namespace kavrodaw::ai
{
/** One planned instrument track. */
struct InstrumentConcept
{
    juce::String name;
    /** The musical role: kick, bass, chords... */
    juce::String role;
    /** A short description of the sound. */
    juce::String style;
    /** A wished plug-in or kind of plug-in. */
    juce::String pluginHint;
    /** The name of a favourite Serum preset the model chose. */
    juce::String serumPreset;
};

/** One planned vocal (audio) track. */
struct VocalTrackConcept
{
    juce::String name;
    /** The part: main, adlibs, doubles... */
    juce::String type;
    /** The wished effects, in order. */
    std::vector<juce::String> fxDescription;
};

/** One planned bus. */
struct BusConcept
{
    juce::String name;
    /** The kind of bus: submix or aux. */
    juce::String type;
    std::vector<juce::String> fxDescription;
    /** The roles or track names whose tracks play into the bus. */
    std::vector<juce::String> receivesFrom;
};

/** The plan of a whole session. */
struct SessionConcept
{
    juce::String genre;
    juce::String subGenre;
    juce::String referenceArtist;
    double tempo = 120.0;
    juce::String key { "C" };
    /** A note-scale number: 1 major, 2 minor, 5 pentatonic. */
    int scale = 1;
    int timeSigNum = 4;
    int timeSigDen = 4;
    std::vector<InstrumentConcept> instruments;
    std::vector<VocalTrackConcept> vocalTracks;
    std::vector<BusConcept> buses;
};

/** Turns a session plan into a session template: buses, instrument tracks,
    vocal tracks and a master chain, with an installed plug-in picked for every
    slot from the catalogue by role and preferred product names, colours from
    the genre's palette, tracks routed into buses by the buses' source lists,
    the General MIDI drum map on drum tracks, and a placeholder entry carrying
    a note wherever no fitting effect is installed.

    Only reads the catalogue, through its copying accessors, so it may run on
    any thread; keeps nothing between builds. The plug-in manager must outlive it.
*/
class SessionTemplateBuilder final
{
public:
    explicit SessionTemplateBuilder (plugins::PluginManager& manager) : pluginManager (manager) {}

    /** The whole build; always gives a template. */
    [[nodiscard]] model::SessionTemplate buildTemplate (const SessionConcept& plan) const;

    /** The instrument for one planned track, or the empty description. */
    [[nodiscard]] plugins::PluginDescription resolveInstrumentPlugin (const InstrumentConcept& instrument) const;

    /** The effect plug-in (never an instrument) for a wish such as "compression"
        in a context such as "bus", "drums", "vocals" or "master"; or the empty description. */
    [[nodiscard]] plugins::PluginDescription resolveEffectPlugin (const juce::String& effect, const juce::String& context) const;

private:
    plugins::PluginManager& pluginManager;

    JUCE_DECLARE_NON_COPYABLE (SessionTemplateBuilder)
};
} // namespace kavrodaw::ai
