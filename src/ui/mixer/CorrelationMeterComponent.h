#pragma once

#include "ui/mixer/MeterRefresh.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::analysis
{
class MasterAnalyzer;
}

namespace kavrodaw::ui
{
/** A horizontal bar from -1 to +1 with an indicator at the analyser's stereo
    correlation and its value. Refreshes at 20 Hz, repainting when the value moved, and
    rests while it does not (see MeterRefresh). Message thread only.
*/
class CorrelationMeterComponent : public juce::Component
{
public:
    explicit CorrelationMeterComponent (analysis::MasterAnalyzer& analyzer);
    ~CorrelationMeterComponent() override;

    /** Out of phase below -0.2, wide from -0.2 to below 0.2, coherent from 0.2. */
    static juce::Colour indicatorColour (float correlation);

    /** The indicator's rectangle for a correlation within bounds. */
    static juce::Rectangle<float> indicatorBounds (float correlation, juce::Rectangle<float> bounds);

    void paint (juce::Graphics&) override;

    analysis::MasterAnalyzer& analyzer;

private:
    bool refresh();

    float shownCorrelation = 0.0f;
    bool shown = false;
    MeterRefresh refresher { 20, [this] { return refresh(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorrelationMeterComponent)
};
} // namespace kavrodaw::ui
