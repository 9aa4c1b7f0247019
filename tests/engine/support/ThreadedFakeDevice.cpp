#include "engine/support/ThreadedFakeDevice.h"

#include "support/AllocationCounter.h"

#include <cmath>

namespace kavrodaw::test
{
ThreadedFakeDevice::ThreadedFakeDevice (FakeAudioIODevice& d) : juce::Thread ("Fake audio device"), device (d) {}

ThreadedFakeDevice::~ThreadedFakeDevice()
{
    stop();
}

void ThreadedFakeDevice::start()
{
    startThread (juce::Thread::Priority::highest);
}

void ThreadedFakeDevice::stop()
{
    stopThread (5000);
}

void ThreadedFakeDevice::run()
{
    const double blockMs = 1000.0 * device.blockSize / device.rate;
    const int channels = device.getActiveOutputChannels().countNumberOfSetBits();
    double next = juce::Time::getMillisecondCounterHiRes();

    while (! threadShouldExit())
    {
        const auto before = AllocationCounter::getThreadCount();
        device.runBlock();
        const auto made = AllocationCounter::getThreadCount() - before;

        if (made > 0)
        {
            blocksThatAllocated.fetch_add (1);
            allocations.fetch_add (made);
        }

        float peak = 0.0f;
        bool finite = true;
        for (int c = 0; c < channels; ++c)
        {
            const float* out = device.getOutput (c);
            for (int i = 0; i < device.blockSize; ++i)
            {
                finite = finite && std::isfinite (out[i]);
                peak = std::max (peak, std::abs (out[i]));
            }
        }

        if (! finite)
            nonFiniteBlocks.fetch_add (1);
        else if (peak > largest.load())
            largest.store (peak);

        if (finite && peak > 1.0e-4f)
            soundingBlocks.fetch_add (1);

        blocks.fetch_add (1);

        // At the block rate; a late block is not made up for with a burst.
        next = std::max (next + blockMs, juce::Time::getMillisecondCounterHiRes() - blockMs);
        const double wait = next - juce::Time::getMillisecondCounterHiRes();
        if (wait > 0.0)
            juce::Thread::sleep ((int) std::ceil (wait));
    }
}
} // namespace kavrodaw::test
