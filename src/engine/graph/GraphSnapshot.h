#pragma once

#include "engine/processors/AutomationPlayback.h"
#include "engine/processors/LatencyCompensationManager.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kavrodaw
{
class TrackProcessor;
class BusProcessor;
class ExternalInstrumentProcessor;
struct TrackRenderData;

/** Mixing buffers that belong to one published graph: one stereo buffer per bus
    and one MIDI buffer per track and, for a graph the device renders on several
    threads, each track's own output and pre-fader buffers and what its render left
    for the mix. Only the audio thread and the render workers it hands a block to
    write them; consecutive graphs of the same shape share one set.
*/
struct GraphScratch
{
    /** Bytes one short MIDI event takes in a juce::MidiBuffer: position, size, three data bytes. */
    static constexpr int bytesPerShortEvent = (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + 3;

    /** Bytes reserved per track: a full engine MIDI queue plus a block's worth of
        device MIDI, all of short messages. Longer messages that no longer fit are
        dropped and counted, never allocated for.
    */
    static constexpr int trackMidiCapacityBytes = (1024 + 128) * bytesPerShortEvent;

    /** What one track's render leaves for the mix that adds it into the buses and the output. */
    struct TrackPass
    {
        enum class Kind : std::uint8_t
        {
            nothing,  // left out, or already mixed into its destination
            onePass,  // the one-pass mix, into the track's cleared output: added at unity into destination
            rendered, // the track's output (and pre-fader copy): its sends, then its output
        };

        Kind kind = Kind::nothing;
        bool usePreFader = false;
        bool outputClear = false, preFaderClear = false; // left as cleared: an add from it adds nothing
        int destination = -1; // onePass: the bus buffer, or -1 for the output
        const TrackRenderData* data = nullptr;
    };

    std::vector<juce::AudioBuffer<float>> busBuffers;
    std::vector<juce::MidiBuffer> trackMidi;
    int capacity = 0;

    // Per track, for a render on several threads (empty otherwise).
    std::vector<juce::AudioBuffer<float>> trackOutputs, trackPreFaderSends;
    std::vector<TrackPass> trackPasses;
    /** The tracks the workers may render in a block, and those that stay on the device thread. */
    std::vector<int> sharedTracks, deviceThreadTracks;

    bool hasPerTrackBuffers() const noexcept { return ! trackMidi.empty() && trackOutputs.size() == trackMidi.size(); }

    bool matches (size_t numBuses, size_t numTracks, int samples, bool perTrack = false) const noexcept
    {
        return busBuffers.size() == numBuses && trackMidi.size() == numTracks && capacity >= samples
               && (! perTrack || numTracks == 0 || hasPerTrackBuffers());
    }

    /** perTrack: with each track's own buffers, for the device's render on several threads. */
    static std::shared_ptr<GraphScratch> make (size_t numBuses, size_t numTracks, int samples, bool perTrack = false);
};

/** How the buses feed each other in one graph: the order in which they run (every
    bus before the bus it feeds) and, per bus, the index of the bus it feeds (−1 for
    the master mix). Rebuilt whenever routing or the bus list changes.
*/
struct BusRouting
{
    std::vector<int> order;
    std::vector<int> outputIndex;
};

/** The immutable processing graph that the audio thread reads: the processors in
    project order, the bus ids (a bus id's index is its bus-buffer index), the bus
    routing, the scratch buffers, the latency delay lines and the automation lookup
    (indexed by this graph's track order) that belong to it. Published through
    the epoch reclaimer and never changed after publication.
*/
struct GraphSnapshot
{
    std::vector<std::shared_ptr<TrackProcessor>> trackProcessors;
    /** Per track (same order as trackProcessors): its track's id. */
    std::vector<juce::Uuid> trackIds;
    std::vector<std::shared_ptr<BusProcessor>> busProcessors;
    std::vector<juce::Uuid> busIds;
    std::shared_ptr<GraphScratch> scratch;
    std::shared_ptr<const LatencyCompensationManager::Lines> delayLines;
    BusRouting busRouting;
    std::shared_ptr<const AutomationPlayback::Lookup> automation;

    /** Per track (same order as trackProcessors): its hardware-instrument processor,
        or null. The graph holds them; the track processors point at them. */
    std::vector<std::shared_ptr<ExternalInstrumentProcessor>> externalProcessors;

    int findBusIndex (const juce::Uuid& id) const noexcept
    {
        for (size_t i = 0; i < busIds.size(); ++i)
            if (busIds[i] == id)
                return (int) i;
        return -1;
    }
};
} // namespace kavrodaw
