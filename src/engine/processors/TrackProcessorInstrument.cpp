#include "engine/processors/TrackProcessor.h"

#include "model/Track.h"
#include "plugins/PluginManager.h"

// The track's instrument plug-in: the host belongs to the track, which guards it
// with its instrument lock (the audio thread only tries it).

namespace kavrodaw
{
void TrackProcessor::prepareInstrument (double rate, int block)
{
    track.prepareInstrumentPlugin (rate, block);
}

bool TrackProcessor::syncInstrument()
{
    const double rate = getSampleRate();
    return track.syncInstrumentHostWithModel (pluginManager, rate > 0.0 ? rate : 44100.0, getBlockSize());
}

void TrackProcessor::copyInstrumentStateToModel()
{
    track.copyInstrumentHostStateToPluginStateIfLoaded();
}

int TrackProcessor::getInstrumentLatency() const
{
    return track.getInstrumentHostLatencySamples();
}

void TrackProcessor::setInstrumentParameterRealtime (int parameterIndex, float value) noexcept
{
    track.setInstrumentParameterByIndexRealtime (parameterIndex, value);
}

void TrackProcessor::renderInstrument (juce::AudioBuffer<float>& buffer, const TimeMapping& mapping, double startBeat, bool playing) noexcept
{
    const auto [numerator, denominator] = mapping.getTimeSignatureAtBeat (startBeat);
    track.updateInstrumentTransportInfo (mapping.getTempoAtBeat (startBeat), startBeat, mapping.beatsToSeconds (startBeat), playing,
                                         false, numerator, denominator);
    (void) track.processInstrumentPluginBlock (buffer, blockMidi); // a busy or missing instrument leaves silence
}
} // namespace kavrodaw
