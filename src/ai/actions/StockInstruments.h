#pragma once

#include "ai/actions/SamplerPadMap.h"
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

/** The instruments a track made by a tool gets when the call names none, so that
    the notes written to it sound. */
namespace kavrodaw::ai
{
/** True when a track's name says it holds drums ("Drums", "Kick 2", "Perc",
    "Beat"): its lower-cased words contain one of a fixed list. */
bool isDrumTrackName (const juce::String& name);

/** The factory drum kit of the pad sampler: the synthesised kick, snare, clap and
    hats of the stock factory library on pads 1 to 6 with their General MIDI
    roles; empty when the factory folder is missing. */
std::vector<SamplerKitLoadEntry> factoryDrumKit();

/** Gives an instrument track that holds no instrument its stock one: the pad
    sampler with the factory drum kit when its name says drums, the synthesizer
    otherwise. A track of another type, or one that already holds an instrument,
    is left alone and true returned. False, with the reason, when no plug-in
    manager is given or the stock instrument is not registered. Message thread. */
bool installStockInstrument (model::Track& track, plugins::PluginManager* pluginManager, juce::String& reason);

/** Which stock instrument a track gets: the one its name suggests, or the one the notes
    written to it need (drums for drum hits alone, the synthesizer for pitched notes). */
enum class StockInstrumentKind
{
    byTrackName,
    drums,
    pitched
};

/** installStockInstrument with the kind chosen by the caller. With drums or pitched, a MIDI
    track without an instrument is given one too: the notes written to it need it. */
bool installStockInstrument (model::Track& track, plugins::PluginManager* pluginManager, StockInstrumentKind kind,
                             juce::String& reason);

/** True when the description is the stock instrument of that kind: the pad sampler for
    drums, the synthesizer for pitched notes (byTrackName: either). */
bool isStockInstrument (const plugins::PluginDescription& description, StockInstrumentKind kind);

/** For a tool that wrote notes to the track: a sentence saying that the track
    holds no instrument, so that the notes make no sound; empty when it holds one
    (an external instrument counts). */
juce::String silentTrackNote (const model::Track& track);
} // namespace kavrodaw::ai
