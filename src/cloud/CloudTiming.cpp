#include "cloud/CloudTiming.h"

#include <atomic>
#include <cmath>

namespace kavrodaw::cloud::timing
{
namespace
{
    std::atomic<juce::int64> clockOffsetMs { 0 };
    std::atomic<double> pauseScale { 1.0 };
} // namespace

juce::int64 nowMs()
{
    return juce::Time::currentTimeMillis() + clockOffsetMs.load (std::memory_order_relaxed);
}

int scaledMs (int ms)
{
    if (ms <= 0)
        return 0;
    const auto scaled = std::llround ((double) ms * pauseScale.load (std::memory_order_relaxed));
    return (int) juce::jlimit ((long long) 1, (long long) std::numeric_limits<int>::max(), scaled);
}

void setClockOffsetForTesting (juce::int64 offsetMs)
{
    clockOffsetMs.store (offsetMs, std::memory_order_relaxed);
}

void setPauseScaleForTesting (double scale)
{
    pauseScale.store (scale > 0.0 ? scale : 1.0, std::memory_order_relaxed);
}
} // namespace kavrodaw::cloud::timing
