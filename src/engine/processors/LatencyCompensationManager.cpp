#include "engine/processors/LatencyCompensationManager.h"

#include "engine/processors/BusProcessor.h"
#include "engine/processors/TrackProcessor.h"
#include "model/Bus.h"
#include "model/Track.h"

namespace kavrodaw
{
void LatencyCompensationManager::DelayLine::prepare (int delaySamples, int numChannels)
{
    channels = juce::jmax (1, numChannels);
    delay = juce::jlimit (0, ringLength - 1, delaySamples);
    writePosition = 0;

    if (delay == 0)
    {
        length = 0;
        ring.setSize (0, 0);
        return;
    }

    length = ringLength;
    if (ring.getNumSamples() != length || ring.getNumChannels() != channels)
        ring.setSize (channels, length);
    ring.clear();
}

void LatencyCompensationManager::DelayLine::processInPlace (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (delay == 0 || length == 0)
        return;

    if (numSamples > 0)
    {
        const int count = juce::jmin (channels, buffer.getNumChannels());
        for (int c = 0; c < count; ++c)
        {
            float* io = buffer.getWritePointer (c);
            float* r = ring.getWritePointer (c);
            for (int j = 0; j < numSamples; ++j)
            {
                r[(writePosition + j) % length] = io[j];
                io[j] = r[(writePosition + length - delay + j) % length];
            }
        }
        writePosition = (writePosition + numSamples) % length;
    }
}

void LatencyCompensationManager::DelayLine::reset() noexcept
{
    if (length > 0)
        ring.clear();
    writePosition = 0;
}

std::vector<LatencyCompensationManager::TrackLatencyInfo> LatencyCompensationManager::computeCompensations (const std::vector<int>& latencies)
{
    int maximum = 0;
    for (auto l : latencies)
        maximum = juce::jmax (maximum, juce::jlimit (0, ringLength, l));

    std::vector<TrackLatencyInfo> result;
    result.reserve (latencies.size());
    for (size_t i = 0; i < latencies.size(); ++i)
        result.push_back ({ (int) i, latencies[i], maximum - juce::jlimit (0, ringLength, latencies[i]) });
    return result;
}

std::vector<int> LatencyCompensationManager::pathLatencies (const std::vector<std::shared_ptr<TrackProcessor>>& tracks,
                                                            const std::vector<std::shared_ptr<BusProcessor>>& buses,
                                                            const std::vector<juce::Uuid>& busIds)
{
    std::vector<int> latencies;
    latencies.reserve (tracks.size());

    for (const auto& t : tracks)
    {
        if (t == nullptr)
        {
            latencies.push_back (0);
            continue;
        }

        int latency = t->getPluginChainLatency();
        auto output = t->getTrack().getRouting().getOutputBusId();

        // Follow the output buses; at most 32 hops, which also ends routing cycles.
        for (int hops = 0; hops < 32 && ! output.isNull(); ++hops)
        {
            const auto it = std::find (busIds.begin(), busIds.end(), output);
            if (it == busIds.end())
                break;

            const auto& bus = buses[(size_t) std::distance (busIds.begin(), it)];
            if (bus == nullptr)
                break;

            latency += bus->getPluginChain().getTotalLatencySamples();
            output = bus->getBus().getRouting().getOutputBusId();
        }

        latencies.push_back (latency);
    }
    return latencies;
}

bool LatencyCompensationManager::differsFrom (const std::vector<std::shared_ptr<TrackProcessor>>& tracks,
                                              const std::vector<std::shared_ptr<BusProcessor>>& buses,
                                              const std::vector<juce::Uuid>& busIds) const
{
    return pathLatencies (tracks, buses, busIds) != lastLatencies;
}

void LatencyCompensationManager::recalculate (const std::vector<std::shared_ptr<TrackProcessor>>& tracks,
                                              const std::vector<std::shared_ptr<BusProcessor>>& buses,
                                              const std::vector<juce::Uuid>& busIds, double, int)
{
    auto latencies = pathLatencies (tracks, buses, busIds);
    const auto infos = computeCompensations (latencies);
    auto next = std::make_shared<Lines>();
    next->reserve (tracks.size());

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const int delay = juce::jmin (ringLength - 1, infos[i].compensation);
        std::shared_ptr<DelayLine> line = i < lines->size() ? (*lines)[i] : nullptr;

        if (line == nullptr || line->getDelay() != delay)
        {
            line = std::make_shared<DelayLine>();
            line->prepare (delay, 2);
        }

        next->push_back (std::move (line));
    }

    int largest = 0;
    for (auto l : latencies)
        largest = juce::jmax (largest, l);
    maxPathLatency = juce::jmin (ringLength, largest);
    lines = std::move (next);
    lastLatencies = std::move (latencies);
}

int LatencyCompensationManager::getCompensationSamples (int trackIndex) const noexcept
{
    if (trackIndex < 0 || trackIndex >= (int) lines->size() || (*lines)[(size_t) trackIndex] == nullptr)
        return 0;
    return (*lines)[(size_t) trackIndex]->getDelay();
}

void LatencyCompensationManager::processDelayLine (const Lines& l, int trackIndex, juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (trackIndex < 0 || trackIndex >= (int) l.size() || l[(size_t) trackIndex] == nullptr)
        return;
    l[(size_t) trackIndex]->processInPlace (buffer, numSamples);
}

void LatencyCompensationManager::reset() noexcept
{
    for (auto& line : *lines)
        if (line != nullptr)
            line->reset();
}
} // namespace kavrodaw
