#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace kavrodaw
{
class TrackProcessor;
class BusProcessor;

/** Delays every track by the difference between the most-delayed signal path and
    its own, so that all tracks reach the mix aligned.

    recalculate() runs on the message thread before a graph is published and makes
    a new list of delay lines for that graph: a line whose delay is unchanged is
    carried over (with its contents), a changed one is a new line. The published
    graph owns its list, so the audio thread never sees a line being resized.
*/
class LatencyCompensationManager final
{
public:
    static constexpr int ringLength = 16384;

    class DelayLine final
    {
    public:
        void prepare (int delaySamples, int numChannels);
        void processInPlace (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
        void reset() noexcept;
        int getDelay() const noexcept { return delay; }

    private:
        juce::AudioBuffer<float> ring;
        int writePosition = 0;
        int delay = 0;
        int channels = 1;
        int length = 0;
    };

    using Lines = std::vector<std::shared_ptr<DelayLine>>;

    struct TrackLatencyInfo
    {
        int trackIndex = 0;
        int pathLatency = 0;
        int compensation = 0;
    };

    void recalculate (const std::vector<std::shared_ptr<TrackProcessor>>& tracks,
                      const std::vector<std::shared_ptr<BusProcessor>>& buses,
                      const std::vector<juce::Uuid>& busIds, double sampleRate, int blockSize);

    static std::vector<TrackLatencyInfo> computeCompensations (const std::vector<int>& pathLatencies);

    /** Message thread: true when the tracks' paths (their inserts, and the buses they go
        through) now have other latencies than the last recalculate() compensated. */
    bool differsFrom (const std::vector<std::shared_ptr<TrackProcessor>>& tracks,
                      const std::vector<std::shared_ptr<BusProcessor>>& buses,
                      const std::vector<juce::Uuid>& busIds) const;

    /** The lines for the graph being built (message thread). */
    std::shared_ptr<const Lines> getLines() const { return lines; }

    int getCompensationSamples (int trackIndex) const noexcept;
    int getMaxPathLatency() const noexcept { return maxPathLatency; }

    /** Audio thread: runs one track's line over the buffer; nothing for an index out of range. */
    static void processDelayLine (const Lines& lines, int trackIndex, juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** Audio thread: true when the track's line delays its audio (processDelayLine changes it). */
    static bool delays (const Lines& lines, int trackIndex) noexcept
    {
        return trackIndex >= 0 && trackIndex < (int) lines.size() && lines[(size_t) trackIndex] != nullptr
            && lines[(size_t) trackIndex]->getDelay() > 0;
    }

    /** Clears every line (device start, while no block runs). */
    void reset() noexcept;

private:
    static std::vector<int> pathLatencies (const std::vector<std::shared_ptr<TrackProcessor>>& tracks,
                                           const std::vector<std::shared_ptr<BusProcessor>>& buses,
                                           const std::vector<juce::Uuid>& busIds);

    std::shared_ptr<const Lines> lines = std::make_shared<const Lines>();
    std::vector<int> lastLatencies; // what the lines compensate
    int maxPathLatency = 0;
};
} // namespace kavrodaw
