#pragma once

#include "ui/mixer/LoudnessRecorderComponent.h"

#include <array>

namespace kavrodaw::ui
{
/** A 60-second polar plot of the master's momentary loudness: the centre is
    -42 LUFS and the outer ring 0 LUFS; the newest sample sits at twelve o'clock
    and older ones follow clockwise, one turn per minute. Records at 20 Hz into a
    ring of 1200; readings at or below -90 LUFS leave gaps. Message thread only.
*/
class LoudnessRadarComponent : public LoudnessRecorderComponent
{
public:
    static constexpr int historySize = 1200;

    explicit LoudnessRadarComponent (analysis::MasterAnalyzer& analyzer);

    /** The radius of a level for an outer radius. */
    static float levelToRadius (float lufs, float outerRadius);

    /** The trace, newest sample first, around the centre of bounds. */
    juce::Path tracePath (juce::Rectangle<float> bounds) const;

    void paint (juce::Graphics&) override;

    //==============================================================================
    std::array<float, historySize> radarHistory;

private:
    void storeReadings (size_t index) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessRadarComponent)
};
} // namespace kavrodaw::ui
