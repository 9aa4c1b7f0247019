#include "engine/graph/GraphSnapshot.h"

namespace kavrodaw
{
std::shared_ptr<GraphScratch> GraphScratch::make (size_t numBuses, size_t numTracks, int samples, bool perTrack)
{
    auto scratch = std::make_shared<GraphScratch>();
    scratch->capacity = samples;
    scratch->busBuffers.resize (numBuses);
    for (auto& b : scratch->busBuffers)
    {
        b.setSize (2, samples);
        b.clear();
    }

    scratch->trackMidi.resize (numTracks);
    for (auto& m : scratch->trackMidi)
        m.ensureSize ((size_t) trackMidiCapacityBytes);

    if (perTrack)
    {
        for (auto* buffers : { &scratch->trackOutputs, &scratch->trackPreFaderSends })
        {
            buffers->resize (numTracks);
            for (auto& b : *buffers)
            {
                b.setSize (2, samples);
                b.clear();
            }
        }
        scratch->trackPasses.resize (numTracks);
        scratch->sharedTracks.reserve (numTracks);
        scratch->deviceThreadTracks.reserve (numTracks);
    }

    return scratch;
}
} // namespace kavrodaw
