#include "spatial/BroadcastRingBuffer.h"

#include <cstring>

namespace kavrodaw::spatial
{
namespace
{
    constexpr int lengthBytes = (int) sizeof (juce::int32);
}

BroadcastRingBuffer::BroadcastRingBuffer (int requested)
    : capacity (juce::jmax (requested, 256)), fifo (capacity), storage ((size_t) capacity, 0)
{
}

bool BroadcastRingBuffer::tryWrite (const void* data, int size) noexcept
{
    if (data == nullptr || size <= 0 || size > capacity - lengthBytes)
        return false;

    const juce::SpinLock::ScopedLockType lock (writeLock);
    if (fifo.getFreeSpace() < size + lengthBytes)
        return false;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite (size + lengthBytes, start1, size1, start2, size2);
    const auto length = (juce::int32) size;
    // The reserved blocks are contiguous modulo the capacity, so one wrapping copy fills them.
    copyToRing (start1, &length, lengthBytes);
    copyToRing ((start1 + lengthBytes) % capacity, data, size);
    fifo.finishedWrite (size1 + size2);

    if (wakeThread != nullptr)
        wakeThread->notify();
    return true;
}

int BroadcastRingBuffer::tryRead (void* dest, int destSize) noexcept
{
    if (dest == nullptr || destSize <= 0)
        return 0;
    const int ready = fifo.getNumReady();
    if (ready < lengthBytes)
        return 0;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead (lengthBytes, start1, size1, start2, size2);
    juce::int32 length = 0;
    copyFromRing (&length, start1, lengthBytes);

    if (length <= 0 || length > capacity)
    {
        fifo.finishedRead (ready);
        return 0;
    }
    if (ready - lengthBytes < length)
    {
        fifo.finishedRead (ready);
        return 0;
    }
    if (length > destSize)
    {
        fifo.finishedRead (lengthBytes + length);
        return 0;
    }

    copyFromRing (dest, (start1 + lengthBytes) % capacity, length);
    fifo.finishedRead (lengthBytes + length);
    return length;
}

void BroadcastRingBuffer::reset() noexcept
{
    const juce::SpinLock::ScopedLockType lock (writeLock);
    fifo.reset();
}

void BroadcastRingBuffer::setWakeThread (juce::Thread* thread) noexcept
{
    const juce::SpinLock::ScopedLockType lock (writeLock);
    wakeThread = thread;
}

void BroadcastRingBuffer::copyToRing (int offset, const void* src, int size) noexcept
{
    if (size <= 0 || src == nullptr)
        return;
    offset %= capacity;
    const int first = juce::jmin (size, capacity - offset);
    std::memcpy (storage.data() + offset, src, (size_t) first);
    if (size > first)
        std::memcpy (storage.data(), static_cast<const juce::uint8*> (src) + first, (size_t) (size - first));
}

void BroadcastRingBuffer::copyFromRing (void* dest, int offset, int size) const noexcept
{
    if (size <= 0 || dest == nullptr)
        return;
    offset %= capacity;
    const int first = juce::jmin (size, capacity - offset);
    std::memcpy (dest, storage.data() + offset, (size_t) first);
    if (size > first)
        std::memcpy (static_cast<juce::uint8*> (dest) + first, storage.data(), (size_t) (size - first));
}
} // namespace kavrodaw::spatial
