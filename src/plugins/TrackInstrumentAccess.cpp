#include "model/Track.h"

#include "plugins/PluginHost.h"

namespace kavrodaw::model
{
bool Track::ifInstrumentHostLoaded (const std::function<void (PluginHost&)>& fn)
{
    const juce::ScopedLock sl (instrumentLock);

    auto* host = instrumentHost.get();
    if (host == nullptr || ! host->isLoaded() || host->hasCrashed())
        return false;

    if (fn)
        fn (*host);

    return true;
}
} // namespace kavrodaw::model
