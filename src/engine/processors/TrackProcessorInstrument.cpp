#include "engine/processors/TrackProcessor.h"

#include "model/Track.h"

// The track's instrument plug-in. The instrument host belongs to the track; until
// it is wired here, instrument and MIDI tracks render their MIDI into silence.

namespace kavrodaw
{
void TrackProcessor::prepareInstrument (double, int) {}

bool TrackProcessor::syncInstrument()
{
    return false;
}

void TrackProcessor::copyInstrumentStateToModel() {}

int TrackProcessor::getInstrumentLatency() const
{
    return 0;
}

void TrackProcessor::setInstrumentParameterRealtime (int, float) noexcept {}

void TrackProcessor::renderInstrument (juce::AudioBuffer<float>&, const TimeMapping&, double, bool) noexcept {}
} // namespace kavrodaw
