#pragma once

#include "ai/actions/SamplerPadMap.h"
#include "session/StockInstruments.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw::model
{
class Track;
} // namespace kavrodaw::model

/** The instruments a track made by a tool gets when the call names none, so that
    the notes written to it sound. The stock instruments themselves, and their install on
    a track, belong to the session, below every road that makes such a track. */
namespace kavrodaw::ai
{
using kavrodaw::installStockInstrument;
using kavrodaw::isDrumTrackName;
using kavrodaw::isStockInstrument;
using kavrodaw::StockInstrumentKind;

/** The factory drum kit of the pad sampler (stockDrumKit) with the General MIDI role of
    each pad; empty when the factory folder is missing. */
std::vector<SamplerKitLoadEntry> factoryDrumKit();

/** For a tool that wrote notes to the track: a sentence saying that the track
    holds no instrument, so that the notes make no sound; empty when it holds one
    (an external instrument counts). */
juce::String silentTrackNote (const model::Track& track);
} // namespace kavrodaw::ai
