#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

namespace kavrodaw::spatial
{
/** A byte ring of length-prefixed records that many threads write and one thread reads.

    A record is a 4-byte length in native byte order followed by that many bytes,
    both wrapping at the end of the storage. Writers are serialised by a spin lock
    held only for the copy; a record is published whole, so the reader sees all of
    it or none. A record that does not fit is refused whole. Writers never allocate
    and never wait for the reader.
*/
class BroadcastRingBuffer final
{
public:
    /** Storage of max(capacity, 256) bytes, zeroed; it holds at most capacity - 1 bytes. */
    explicit BroadcastRingBuffer (int capacity);

    /** Adds one record, or refuses it whole: a null or empty record, one larger than
        capacity - 4, or one that finds less than its size + 4 bytes free. Any thread. */
    bool tryWrite (const void* data, int size) noexcept;

    /** Takes one record into dest; its size, or 0 when none is ready. A record larger
        than destSize is taken and thrown away (0); a length that cannot be right
        empties the ring (0). The one reader thread only. */
    int tryRead (void* dest, int destSize) noexcept;

    int getNumReady() const noexcept { return fifo.getNumReady(); }
    int getCapacity() const noexcept { return capacity; }

    /** Empties the ring; neither writers nor the reader may run meanwhile. */
    void reset() noexcept;

    /** The thread woken after each successful write; null wakes nobody. Takes the
        writers' lock, so a thread cleared here is never woken afterwards. */
    void setWakeThread (juce::Thread* thread) noexcept;

    /** Byte copies into and out of the storage from an offset, wrapping at its end;
        nothing for a size of 0 or less. */
    void copyToRing (int offset, const void* src, int size) noexcept;
    void copyFromRing (void* dest, int offset, int size) const noexcept;

private:
    juce::SpinLock writeLock;
    const int capacity;
    juce::AbstractFifo fifo;
    std::vector<juce::uint8> storage;
    juce::Thread* wakeThread = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BroadcastRingBuffer)
};
} // namespace kavrodaw::spatial
