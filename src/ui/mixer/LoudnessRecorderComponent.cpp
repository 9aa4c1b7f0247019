#include "ui/mixer/LoudnessRecorderComponent.h"

namespace kavrodaw::ui
{
LoudnessRecorderComponent::LoudnessRecorderComponent (analysis::MasterAnalyzer& a, int size) : analyzer (a), ringSize (size)
{
    startTimerHz (20);
}

LoudnessRecorderComponent::~LoudnessRecorderComponent()
{
    stopTimer();
}

void LoudnessRecorderComponent::recordSample()
{
    storeReadings ((size_t) writeIndex);
    writeIndex = (writeIndex + 1) % ringSize;
    if (writeIndex == 0)
        wrapped = true;
}

void LoudnessRecorderComponent::timerCallback()
{
    recordSample();
    repaint();
}
} // namespace kavrodaw::ui
