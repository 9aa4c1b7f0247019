#include "session/InstrumentService.h"

#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "model/PluginState.h"
#include "model/Track.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"

namespace kavrodaw
{
std::pair<double, int> InstrumentService::getFormat() const noexcept
{
    double sampleRate = 44100.0;
    int blockSize = 512;

    if (engine != nullptr)
    {
        if (engine->getSampleRate() > 0.0)
            sampleRate = engine->getSampleRate();

        if (engine->getBlockSize() > 0)
            blockSize = engine->getBlockSize();
    }

    return { sampleRate, blockSize };
}

bool InstrumentService::setInstrument (model::Track& track, const plugins::PluginDescription& description) const
{
    storeInstrument (track, description);
    return loadInstrument (track);
}

std::unique_ptr<model::PluginState> InstrumentService::makeRecord (const plugins::PluginDescription& description)
{
    auto state = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (description),
                                                       description.name, description.pluginFormatName);
    state->setBypassed (false);
    return state;
}

void InstrumentService::storeInstrument (model::Track& track, const plugins::PluginDescription& description) const
{
    track.setInstrumentPlugin (makeRecord (description));
}

bool InstrumentService::loadInstrument (model::Track& track) const
{
    if (plugins == nullptr)
    {
        Logger::error ("No plugin manager available");
        return false;
    }

    const auto [sampleRate, blockSize] = getFormat();
    return track.loadInstrumentPlugin (*plugins, sampleRate, blockSize);
}

bool InstrumentService::ensureLoaded (model::Track& track) const
{
    if (! track.isInstrumentHostLoaded() && plugins != nullptr && track.getInstrumentPlugin() != nullptr)
    {
        const auto [sampleRate, blockSize] = getFormat();
        (void) track.loadInstrumentPlugin (*plugins, sampleRate, blockSize); // a failure leaves no usable host: checked below
    }

    return track.isInstrumentHostLoaded();
}

void InstrumentService::removeInstrument (model::Track& track) const
{
    track.unloadInstrumentPlugin();
    track.setInstrumentPlugin (nullptr);
}

bool InstrumentService::withHost (model::Track& track, const std::function<void (plugins::PluginHost&)>& fn) const
{
    return track.ifInstrumentHostLoaded (fn);
}
} // namespace kavrodaw
