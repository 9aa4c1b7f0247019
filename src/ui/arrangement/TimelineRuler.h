#pragma once

#include "model/TempoMapSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kavrodaw::ui
{
/** The strip above the timeline (32 pixels at UI scale 1): a numbered bar line at every bar and a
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

    /** The project's meter with its changes; while set, bars follow it instead of the numerator. */
    void setMeter (std::shared_ptr<const model::TempoMapSnapshot> tempo);

    /** From this x on the row holds the arrangement's tool strip: no bar numbers or ticks are drawn there. */
    void setToolStripStart (int x);
    int getToolStripStart() const noexcept { return toolStripStart; }

    void paint (juce::Graphics&) override;

private:
    int toolStripStart = -1; // -1: no strip
    double startBeat = 0.0;
    double pixelsPerBeat = 20.0;
    int beatsPerBar = 4;
    std::shared_ptr<const model::TempoMapSnapshot> meter;
    // Without the project's meter, one of beatsPerBar from beat 0: the bars are walked alike.
    std::shared_ptr<const model::TempoMapSnapshot> fixedMeter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimelineRuler)
};
} // namespace kavrodaw::ui
