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
    return track.syncInstrumentHostWithModel (pluginManager, sampleRate > 0.0 ? sampleRate : 44100.0, blockSize);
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
    // No external-instrument processor exists yet, so such tracks play their plug-in instrument.
    track.updateInstrumentTransportInfo (mapping.getTempoAtBeat (startBeat), startBeat, mapping.beatsToSeconds (startBeat), playing, false);
    (void) track.processInstrumentPluginBlock (buffer, blockMidi); // a busy or missing instrument leaves silence
}
} // namespace kavrodaw
