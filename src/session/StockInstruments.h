#pragma once

#include "plugins/PluginDescription.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::model
{
class Track;
} // namespace kavrodaw::model

/** The instruments a track made for notes gets when nothing names one, so that the notes
    written to it sound: the stock synthesizer for pitched notes, the stock pad sampler with
    the factory drum kit for drums. Every road that makes such a track uses them (the agents'
    tools, the conversion of audio to MIDI, the MIDI file import). */
namespace kavrodaw
{
/** Which stock instrument a track gets: the one its name suggests, or the one the notes
    written to it need (drums for drum hits alone, the synthesizer for pitched notes). */
enum class StockInstrumentKind
{
    byTrackName,
    drums,
    pitched
};

/** True when a track's name says it holds drums ("Drums", "Kick 2", "Perc",
    "Beat"): its lower-cased words contain one of a fixed list. */
bool isDrumTrackName (const juce::String& name);

/** One pad of the factory drum kit: the pad, its sample and the General MIDI note that plays it. */
struct StockDrumPad
{
    int padIndex = 0;
    juce::String samplePath;
    int triggerNote = 36;
};

/** The factory drum kit of the pad sampler: the synthesised kick, snare, clap, hats and
    shaker of the stock factory library on pads 1 to 6, each on its General MIDI note;
    the pads whose sample is missing are left out, and the list is empty when the factory
    folder is missing. */
std::vector<StockDrumPad> stockDrumKit();

/** Gives a track that holds no instrument its stock one of that kind. An instrument track
    takes one; with drums or pitched a MIDI track does too (the notes written to it need
    it); a track of another type, or one that already holds an instrument (an external one
    counts), is left alone and true returned. The drum sampler is loaded at once with the
    factory kit, kept in the track's stored state; a missing kit is said in reason, the
    sampler staying. False, with the reason, when no plug-in manager is given or the stock
    instrument is not registered. Message thread. */
bool installStockInstrument (model::Track& track, plugins::PluginManager* pluginManager, StockInstrumentKind kind,
                             juce::String& reason);

/** installStockInstrument by the track's name. */
bool installStockInstrument (model::Track& track, plugins::PluginManager* pluginManager, juce::String& reason);

/** True when the description is the stock instrument of that kind: the pad sampler for
    drums, the synthesizer for pitched notes (byTrackName: either). */
bool isStockInstrument (const plugins::PluginDescription& description, StockInstrumentKind kind);
} // namespace kavrodaw
