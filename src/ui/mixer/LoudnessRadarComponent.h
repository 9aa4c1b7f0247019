#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kavrodaw::analysis
{
class MasterAnalyzer;
}

namespace kavrodaw::ui
{
/** A 60-second polar plot of the master's momentary loudness: the centre is
    -42 LUFS and the outer ring 0 LUFS; the newest sample sits at twelve o'clock
    and older ones follow clockwise, one turn per minute. Records at 20 Hz into a
    ring of 1200; readings at or below -90 LUFS leave gaps. Message thread only.
*/
class LoudnessRadarComponent : public juce::Component,
                               private juce::Timer
{
public:
    static constexpr int historySize = 1200;

    explicit LoudnessRadarComponent (analysis::MasterAnalyzer& analyzer);
    ~LoudnessRadarComponent() override;

    /** Takes one sample of the momentary reading (the timer's work). */
    void recordSample();

    /** The radius of a level for an outer radius. */
    static float levelToRadius (float lufs, float outerRadius);

    /** The trace, newest sample first, around the centre of bounds. */
    juce::Path tracePath (juce::Rectangle<float> bounds) const;

    void paint (juce::Graphics&) override;

    //==============================================================================
    analysis::MasterAnalyzer& analyzer;
    float targetLufs = -14.0f;
    std::array<float, historySize> radarHistory;
    int writeIndex = 0;
    bool wrapped = false;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessRadarComponent)
};
} // namespace kavrodaw::ui
