#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** The 32-pixel strip above the timeline: a numbered bar line at every bar and a
    tick at every beat. It ignores the mouse; the arrangement handles clicks over
    it. Message thread only.
*/
class TimelineRuler final : public juce::Component
{
public:
    TimelineRuler();

    /** Start beat at the left edge, zoom, and the time signature (only the numerator counts). */
    void setRange (double startBeat, double pixelsPerBeat, int numerator, int denominator);

    double getStartBeat() const noexcept { return startBeat; }
    double getPixelsPerBeat() const noexcept { return pixelsPerBeat; }
    int getBeatsPerBar() const noexcept { return beatsPerBar; }

    void paint (juce::Graphics&) override;

private:
    double startBeat = 0.0;
    double pixelsPerBeat = 20.0;
    int beatsPerBar = 4;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimelineRuler)
};
} // namespace kavrodaw::ui
