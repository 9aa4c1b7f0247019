#pragma once

#include "ui/mixer/LoudnessRecorderComponent.h"

#include <array>

namespace kavrodaw::ui
{
/** A 30-second graph of the master's momentary and short-term loudness against
    the loudness target. Records one sample of each at 20 Hz into a ring of 600;
    readings at or below -90 LUFS leave gaps. Message thread only.
*/
class LoudnessHistoryComponent : public LoudnessRecorderComponent
{
public:
    static constexpr int historySize = 600;

    explicit LoudnessHistoryComponent (analysis::MasterAnalyzer& analyzer);

    /** One trace through a ring, oldest first, the newest at the right edge. */
    static juce::Path tracePath (const std::array<float, historySize>& ring, int writeIndex, bool wrapped, juce::Rectangle<float> bounds);

    /** The level-to-y mapping over bounds: the full height spans -60 to 0 LUFS. */
    static float levelToY (float lufs, juce::Rectangle<float> bounds);

    void paint (juce::Graphics&) override;

    //==============================================================================
    std::array<float, historySize> momentaryHistory, shortTermHistory;

private:
    void storeReadings (size_t index) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessHistoryComponent)
};
} // namespace kavrodaw::ui
