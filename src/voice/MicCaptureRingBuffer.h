#pragma once

#include <atomic>
#include <vector>

namespace kavrodaw::voice
{
/** Carries microphone samples, averaged to one channel, from the audio thread
    (the only writer) to the voice thread (the only reader) without locks.

    The writer never looks at the reader: a writer that laps the reader
    overwrites unread samples. A reset may be asked for from any thread; the
    writer carries it out on its next call and reads return nothing until then.
*/
class MicCaptureRingBuffer final
{
public:
    /** A capacity below 16 gives 16 slots. At most capacity - 1 samples can be
        told apart from an empty ring. */
    explicit MicCaptureRingBuffer (int capacity);

    /** Audio thread only. Averages the channels into one, stores the samples and
        publishes them. Samples that are not finite (NaN, infinity) are stored as
        silence. No allocation, no lock. */
    void write (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** Voice thread only. Copies up to maxSamples samples in order; returns how many. */
    int read (float* destination, int maxSamples) noexcept;

    /** Any thread. */
    int getNumAvailable() const noexcept;

    /** Any thread: the writer empties the ring on its next call. */
    void reset() noexcept;

    int getCapacity() const noexcept { return capacity; }

private:
    // Each slot atomic (relaxed): a writer lapping the reader overwrites a slot while it
    // may be read, which is intended and must not be a data race.
    std::vector<std::atomic<float>> storage;
    const int capacity;
    std::atomic<int> writePosition { 0 };
    std::atomic<int> readPosition { 0 };
    std::atomic<bool> resetPending { false };
};
} // namespace kavrodaw::voice
