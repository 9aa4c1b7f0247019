#pragma once

#include "ui/mixer/MeterRefresh.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::analysis
{
class MasterAnalyzer;
}

namespace kavrodaw::ui
{
/** What the loudness history and the loudness radar share: at 20 Hz each takes one
    sample of the analyser's readings into its rings (one write position for all of
    a view's rings, the oldest sample overwritten first) and repaints. Readings at
    or below -90 LUFS are no reading and leave gaps in a trace. Once a whole ring holds
    no reading and there is still none, a sample changes nothing drawn and the view
    rests (see MeterRefresh). Message thread only.
*/
class LoudnessRecorderComponent : public juce::Component
{
public:
    ~LoudnessRecorderComponent() override;

    /** Takes one sample of each reading (the timer's work); false when that changed
        nothing drawn (no reading now, and none left in the rings). */
    bool recordSample();

    /** A line through n readings with a gap at each one that is no reading:
        readingAt (k) gives the k-th reading, pointAt (k, lufs) where it goes. */
    template <typename ReadingAt, typename PointAt>
    static juce::Path gappedTrace (int n, ReadingAt&& readingAt, PointAt&& pointAt)
    {
        juce::Path path;
        bool drawing = false;
        for (int k = 0; k < n; ++k)
        {
            const auto lufs = readingAt (k);
            if (lufs <= -90.0f)
            {
                drawing = false;
                continue;
            }
            const juce::Point<float> p = pointAt (k, lufs);
            if (drawing)
                path.lineTo (p);
            else
                path.startNewSubPath (p);
            drawing = true;
        }
        return path;
    }

    //==============================================================================
    analysis::MasterAnalyzer& analyzer;
    float targetLufs = -14.0f;
    int writeIndex = 0;
    bool wrapped = false;

protected:
    LoudnessRecorderComponent (analysis::MasterAnalyzer& analyzer, int ringSize);

    /** Stores this sample's readings at the write position. */
    virtual void storeReadings (size_t index) = 0;

private:
    bool refresh();

    const int ringSize;
    int samplesSinceReading;
    MeterRefresh refresher { 20, [this] { return refresh(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessRecorderComponent)
};
} // namespace kavrodaw::ui
