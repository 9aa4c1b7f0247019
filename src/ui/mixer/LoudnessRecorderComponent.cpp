#include "ui/mixer/LoudnessRecorderComponent.h"

#include "engine/analysis/MasterAnalyzer.h"

namespace kavrodaw::ui
{
LoudnessRecorderComponent::LoudnessRecorderComponent (analysis::MasterAnalyzer& a, int size)
    : analyzer (a), ringSize (size), samplesSinceReading (size)
{
}

LoudnessRecorderComponent::~LoudnessRecorderComponent() = default;

bool LoudnessRecorderComponent::recordSample()
{
    // The rings keep the momentary and short-term values.
    const auto reading = analyzer.momentaryLufs.load (std::memory_order_relaxed) > -90.0f
                         || analyzer.shortTermLufs.load (std::memory_order_relaxed) > -90.0f;
    const auto changes = reading || samplesSinceReading < ringSize;
    samplesSinceReading = reading ? 0 : juce::jmin (samplesSinceReading + 1, ringSize);

    storeReadings ((size_t) writeIndex);
    writeIndex = (writeIndex + 1) % ringSize;
    if (writeIndex == 0)
        wrapped = true;
    return changes;
}

bool LoudnessRecorderComponent::refresh()
{
    if (! recordSample())
        return false;
    repaint();
    return true;
}
} // namespace kavrodaw::ui
