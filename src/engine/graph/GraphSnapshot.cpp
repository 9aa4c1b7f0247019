#include "engine/graph/GraphSnapshot.h"

namespace kavrodaw
{
std::shared_ptr<GraphScratch> GraphScratch::make (size_t numBuses, size_t numTracks, int samples)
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

    return scratch;
}
} // namespace kavrodaw
