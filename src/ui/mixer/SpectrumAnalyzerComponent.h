#pragma once

#include "ui/mixer/MeterRefresh.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kavrodaw::analysis
{
class MasterAnalyzer;
}

namespace kavrodaw::ui
{
/** The master spectrum: a logarithmic axis from 20 Hz to 20 kHz (or half the
    sample rate) over a piano-key strip, -90 to 0 dB, a filled curve with
    selectable ballistics, an optional slowly decaying peak-hold trace, a freeze,
    labels on the strongest tracked peaks and a note/frequency/level read-out
    under the mouse.

    The bins come from the analyser; ballistics, peak hold and peak tracking run
    here at 60 Hz; while frozen, or while everything lies on the floor, the display rests
    (see MeterRefresh). The key strip is drawn once into an image and redrawn only
    when the plot width or the range changes. Message thread only.
*/
class SpectrumAnalyzerComponent : public juce::Component
{
public:
    static constexpr int numBins = 1024;

    enum class SpeedMode
    {
        Fast = 0,
        Medium = 1,
        Slow = 2,
        Average = 3
    };

    struct TrackedPeak
    {
        double frequency = 0.0;
        float levelDb = 0.0f;
        int framesLeft = 0;
    };

    explicit SpectrumAnalyzerComponent (analysis::MasterAnalyzer& analyzer);
    ~SpectrumAnalyzerComponent() override;

    void setHold (bool on);
    void setSpeedMode (SpeedMode mode);
    void setPeakHoldVisible (bool on);

    /** One display update: copies the analyser's bins and applies them. */
    void updateDisplayBins();

    /** Applies n raw bins: ballistics, peak hold and peak tracking. */
    void applyBins (const float* raw, int n);

    /** The rise and fall coefficients of a mode per 60 Hz tick. */
    static std::pair<float, float> ballistics (SpeedMode mode);

    /** The peaks that get labels, in drawing order (at most 5, none within a ratio of 1.26 of another). */
    std::vector<TrackedPeak> labelledPeaks() const;

    /** A label's text: note and octave, two blanks and the frequency. */
    static juce::String peakLabelText (double frequencyHz);

    /** Note name and octave of the nearest equal-tempered note (A4 = 440 Hz). */
    static juce::String noteNameFor (double frequencyHz);

    /** The frequency as the labels and the read-out print it ("440 Hz", "1.0 kHz", "12.345 kHz"). */
    static juce::String formatFrequency (double frequencyHz);

    void rebuildKeyboardImage (int width, int height, double minHz, double maxHz);

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    //==============================================================================
    analysis::MasterAnalyzer& analyzer;
    std::vector<float> rawBins, displayBins, peakHoldBins, frozenBins;
    SpeedMode speedMode = SpeedMode::Fast;
    bool peakHoldVisible = false;
    bool hold = false;
    bool mouseInside = false;
    int mouseX = -1;
    std::vector<TrackedPeak> trackedPeaks;
    juce::Image keyboardImage;
    int keyboardImageWidth = 0, keyboardImageHeight = 0;
    double keyboardImageMinHz = 0.0, keyboardImageMaxHz = 0.0;
    double spectrumSampleRate = 48000.0;
    double minFrequency = 20.0, maxFrequency = 20000.0;
    double logMinFrequency = 0.0, logMaxFrequency = 0.0;

private:
    bool refresh();
    /** True when every bin it would draw lies at or under the plot's floor and no peak is tracked. */
    bool drawsOnlyTheFloor() const;
    void refreshRange();
    void askForSpectrum (bool shown);

    bool spectrumAsked = false;
    bool floorShown = false;
    MeterRefresh refresher { 60, [this] { return refresh(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumAnalyzerComponent)
};
} // namespace kavrodaw::ui
