#pragma once

#include "engine/support/FakeAudioIODevice.h"

#include <atomic>
#include <cstdint>

namespace kavrodaw::test
{
/** Drives a fake device's callback from a thread of its own at the block rate, as
    a real driver does, and checks every block it renders: the outputs must be
    finite, and (where allocations can be counted) the callback must not allocate.
*/
class ThreadedFakeDevice final : private juce::Thread
{
public:
    explicit ThreadedFakeDevice (FakeAudioIODevice& device);
    ~ThreadedFakeDevice() override;

    /** The device must already have been started with its callback. */
    void start();
    void stop();

    int getBlocks() const noexcept { return blocks.load(); }
    int getNonFiniteBlocks() const noexcept { return nonFiniteBlocks.load(); }
    int getBlocksThatAllocated() const noexcept { return blocksThatAllocated.load(); }
    std::uint64_t getAllocations() const noexcept { return allocations.load(); }
    float getLargestMagnitude() const noexcept { return largest.load(); }
    int getSoundingBlocks() const noexcept { return soundingBlocks.load(); }

private:
    void run() override;

    FakeAudioIODevice& device;
    std::atomic<int> blocks { 0 }, nonFiniteBlocks { 0 }, blocksThatAllocated { 0 }, soundingBlocks { 0 };
    std::atomic<std::uint64_t> allocations { 0 };
    std::atomic<float> largest { 0.0f };
};
} // namespace kavrodaw::test
