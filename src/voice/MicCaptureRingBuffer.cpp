#include "voice/MicCaptureRingBuffer.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::voice
{
MicCaptureRingBuffer::MicCaptureRingBuffer (int requestedCapacity)
    : storage ((size_t) std::max (requestedCapacity, 16)),
      capacity (std::max (requestedCapacity, 16))
{
}

void MicCaptureRingBuffer::write (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0 || numChannels <= 0 || channels == nullptr)
        return;

    if (resetPending.load (std::memory_order_acquire))
    {
        writePosition.store (0, std::memory_order_release);
        readPosition.store (0, std::memory_order_release);
        resetPending.store (false, std::memory_order_release);
        return;
    }

    auto position = writePosition.load (std::memory_order_relaxed);
    const auto scale = 1.0f / (float) numChannels;

    for (int i = 0; i < numSamples; ++i)
    {
        float value = 0.0f;

        if (numChannels == 1)
        {
            value = channels[0] != nullptr ? channels[0][i] : 0.0f;
        }
        else
        {
            for (int c = 0; c < numChannels; ++c)
                if (channels[c] != nullptr)
                    value += channels[c][i];

            value *= scale;
        }

        storage[(size_t) position].store (std::isfinite (value) ? value : 0.0f, std::memory_order_relaxed);
        position = (position + 1) % capacity;
    }

    writePosition.store (position, std::memory_order_release);
}

int MicCaptureRingBuffer::read (float* destination, int maxSamples) noexcept
{
    if (destination == nullptr || maxSamples <= 0 || resetPending.load (std::memory_order_acquire))
        return 0;

    const auto n = std::min (maxSamples, getNumAvailable());
    auto position = readPosition.load (std::memory_order_relaxed);

    for (int i = 0; i < n; ++i)
    {
        destination[i] = storage[(size_t) position].load (std::memory_order_relaxed);
        position = (position + 1) % capacity;
    }

    readPosition.store (position, std::memory_order_release);
    return n;
}

int MicCaptureRingBuffer::getNumAvailable() const noexcept
{
    const auto w = writePosition.load (std::memory_order_acquire);
    const auto r = readPosition.load (std::memory_order_acquire);
    return (w - r + capacity) % capacity;
}

void MicCaptureRingBuffer::reset() noexcept
{
    resetPending.store (true, std::memory_order_release);
}
} // namespace kavrodaw::voice
