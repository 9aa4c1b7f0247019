#pragma once

#include "ui/mixer/MeterRefresh.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kavrodaw::analysis
{
class MasterAnalyzer;
}

namespace kavrodaw::ui
{
/** A mid/side scope of the most recent left/right sample pairs of the master:
    mono lies on the vertical M axis, opposite polarity on the horizontal S axis.
    Looks at the pairs 30 times a second and repaints when they changed (fetching them
    again while painting); rests while they do not (see MeterRefresh). Message thread only.
*/
class GoniometerComponent : public juce::Component
{
public:
    static constexpr int maxPairs = 2048;

    explicit GoniometerComponent (analysis::MasterAnalyzer& analyzer);
    ~GoniometerComponent() override;

    /** Where a left/right pair lands for a centre and radius. */
    static juce::Point<float> plotPoint (float left, float right, juce::Point<float> centre, float radius);

    void paint (juce::Graphics&) override;

    //==============================================================================
    analysis::MasterAnalyzer& analyzer;
    std::array<float, maxPairs * 2> goniometerSamples {};
    int goniometerSampleCount = 0;

private:
    bool refresh();

    std::array<float, maxPairs * 2> lookedAt {};
    int lookedAtCount = -1;
    MeterRefresh refresher { 30, [this] { return refresh(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GoniometerComponent)
};
} // namespace kavrodaw::ui
