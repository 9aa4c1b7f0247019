#include "engine/processors/TrackProcessor.h"

#include "model/Track.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"

// The track's instrument plug-in: the host belongs to the track, which guards it
// with its instrument lock (the audio thread only tries it).

namespace kavrodaw
{
void TrackProcessor::prepareInstrument (double rate, int block)
{
    track.prepareInstrumentPlugin (rate, block);
}

bool TrackProcessor::isRememberedInstrumentFailure (const model::PluginState& state) const
{
    return instrumentFailure.has_value() && instrumentFailure->pluginId == state.getPluginId()
           && instrumentFailure->pluginName == state.getPluginName()
           && instrumentFailure->catalogueVersion == pluginManager.getCatalogueVersion();
}

bool TrackProcessor::syncInstrument()
{
    // An instrument that failed to load is tried again only when the track asks for
    // another one or the catalogue changed (a rescan), as an insert is.
    const auto* state = track.getInstrumentPlugin();
    if (state != nullptr && track.getInstrumentHost() == nullptr && isRememberedInstrumentFailure (*state))
        return false;
    instrumentFailure.reset();

    const double rate = getSampleRate();
    const bool changed = track.syncInstrumentHostWithModel (pluginManager, rate > 0.0 ? rate : 44100.0, getBlockSize());

    state = track.getInstrumentPlugin();
    if (state != nullptr && track.getInstrumentHost() == nullptr)
    {
        instrumentFailure = insertsync::Memory::Failure { state->getPluginId(), state->getPluginName(),
                                                          pluginManager.getCatalogueVersion() };
        if (onPluginLoadFailure)
            onPluginLoadFailure (state->getPluginName(), pluginManager.findPluginForState (*state).has_value()
                                                             ? "Failed to load plugin instance"
                                                             : "Plugin not found (not installed or not scanned)");
    }
    return changed;
}

bool TrackProcessor::instrumentDiffersFromModel() const
{
    const auto* state = track.getInstrumentPlugin();
    const auto* host = track.getInstrumentHost();
    if (state == nullptr)
        return host != nullptr;
    if (host == nullptr)
        return ! isRememberedInstrumentFailure (*state);
    // The same tests by which the sync decides to load another plug-in, or to give the
    // one it has a stored state an edit changed (a tool's step, its undo).
    return plugins::PluginManager::makeStablePluginStateId (host->getPluginDescription()) != state->getPluginId()
        || host->wouldRestoreStoredState (state->getStoredStateData());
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
