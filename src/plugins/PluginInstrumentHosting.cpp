#include "plugins/PluginInstrumentHosting.h"

#include "app/Logger.h"
#include "model/LiveInstrumentHosting.h"
#include "model/PluginState.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"

namespace kavrodaw::plugins
{
namespace
{
/** A track's live instrument as a plug-in host. */
class PluginHostInstrumentHosting final : public model::LiveInstrumentHosting
{
public:
    std::shared_ptr<PluginHost> load (PluginManager& manager, model::PluginState& state, double sampleRate,
                                      int blockSize) const override
    {
        const auto name = state.getPluginName();
        const auto description = manager.findPluginForState (state);

        if (! description.has_value())
        {
            Logger::error ("Could not find instrument plugin: " + name);
            return nullptr;
        }

        auto host = std::make_shared<PluginHost>();

        if (! host->loadPlugin (manager, *description, sampleRate, blockSize))
        {
            Logger::error ("Failed to load instrument plugin: " + name);
            return nullptr;
        }

        if (const auto data = state.getState(); ! data.isEmpty())
            (void) host->restoreStoredState (data);

        // Handed to the track, which plays it from its next block on.
        host->markAsPlaying();

        const auto stableId = PluginManager::makeStablePluginStateId (host->getPluginDescription());

        if (stableId != state.getPluginId())
            state.setPluginInfo (stableId, state.getPluginName(), state.getPluginFormat());

        return host;
    }

    bool isUsable (const PluginHost& host) const noexcept override { return host.isLoaded() && ! host.hasCrashed(); }

    juce::String getStableStateId (const PluginHost& host) const override
    {
        return PluginManager::makeStablePluginStateId (host.getPluginDescription());
    }

    juce::MemoryBlock getState (const PluginHost& host) const override { return host.getState(); }
    juce::MemoryBlock getStateForStore (PluginHost& host) const override { return host.getStateForStore(); }
    bool restoreStoredState (PluginHost& host, const juce::MemoryBlock& state) const override { return host.restoreStoredState (state); }
    std::shared_ptr<model::LivePluginSource> liveSourceOf (const PluginHost& host) const override { return host.getLiveSource(); }
    bool isBypassed (const PluginHost& host) const noexcept override { return host.isBypassed(); }
    void setBypass (PluginHost& host, bool shouldBypass) const noexcept override { host.setBypass (shouldBypass); }
    void prepareToPlay (PluginHost& host, double sampleRate, int blockSize) const override { host.prepareToPlay (sampleRate, blockSize); }
    int getLatencySamples (const PluginHost& host) const override { return host.getLatencySamples(); }

    bool processBlock (PluginHost& host, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) const noexcept override
    {
        return host.processBlock (buffer, midi);
    }

    void setTransportInfo (PluginHost& host, double bpm, double ppqPosition, double timeInSeconds, bool isPlaying,
                           bool isRecording, int numerator, int denominator) const noexcept override
    {
        host.setTransportInfo (bpm, ppqPosition, timeInSeconds, isPlaying, isRecording, numerator, denominator);
    }

    void setParameterByIndexRealtime (PluginHost& host, int index, float value) const noexcept override
    {
        host.setParameterByIndexRealtime (index, value);
    }
};
} // namespace

void installPluginInstrumentHosting() noexcept
{
    // Never destroyed: a track may still reach it while the process ends.
    static const auto* hosting = new PluginHostInstrumentHosting();
    model::LiveInstrumentHosting::install (*hosting);
}
} // namespace kavrodaw::plugins
