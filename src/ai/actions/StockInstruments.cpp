#include "ai/actions/StockInstruments.h"

#include "ai/actions/SamplerPadMap.h"
#include "model/Track.h"

namespace kavrodaw::ai
{
std::vector<SamplerKitLoadEntry> factoryDrumKit()
{
    std::vector<SamplerKitLoadEntry> kit;
    for (const auto& pad : stockDrumKit())
    {
        auto role = GmRole::unknown;
        for (const auto& info : kGmRoleTable)
            if (info.gmNote == pad.triggerNote)
            {
                role = info.role;
                break;
            }
        kit.push_back ({ pad.padIndex, pad.samplePath, role });
    }
    return kit;
}

juce::String silentTrackNote (const model::Track& track)
{
    if (track.getInstrumentPlugin() != nullptr || track.isExternalInstrument())
        return {};
    return "Track \"" + track.getName() + "\" has no instrument, so these notes make no sound until one is loaded on it.";
}
} // namespace kavrodaw::ai
