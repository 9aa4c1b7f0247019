#pragma once

#include "ui/mixer/CorrelationMeterComponent.h"
#include "ui/mixer/GoniometerComponent.h"
#include "ui/mixer/LoudnessHistoryComponent.h"
#include "ui/mixer/LoudnessMeterComponent.h"
#include "ui/mixer/LoudnessRadarComponent.h"
#include "ui/mixer/SpectrumAnalyzerComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw
{
class AudioEngine;
}

namespace kavrodaw::ui
{
/** The master meters: loudness meter and history, correlation meter, goniometer
    or loudness radar, and spectrum, under a row of controls (loudness target,
    reset, spectrum ballistics, hold, peak trace, radar swap and, in a window, pin).

    Every read-out reads the engine's one master analyser and refreshes itself;
    this component has no timer. Its state lives in memory only. Message thread only.
*/
class MasterMetersComponent : public juce::Component
{
public:
    explicit MasterMetersComponent (AudioEngine& engine);
    ~MasterMetersComponent() override;

    /** The handler the "Pin" toggle calls; the toggle shows only while one is set. */
    void setPinToggleHandler (std::function<void (bool)> handler);

    /** Sets the "Pin" toggle without calling the handler. */
    void setPinned (bool pinned);

    /** The target in LUFS of a target box item id (-14 for any other id). */
    static float targetForItemId (int itemId);

    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    AudioEngine& engine;
    LoudnessMeterComponent loudnessMeter;
    LoudnessHistoryComponent loudnessHistory;
    CorrelationMeterComponent correlationMeter;
    GoniometerComponent goniometer;
    LoudnessRadarComponent loudnessRadar;
    SpectrumAnalyzerComponent spectrum;
    juce::TextButton resetButton { "Reset Integrated" };
    juce::ComboBox targetBox;
    juce::ToggleButton pinButton { "Pin" };
    juce::ToggleButton holdButton { "Hold" };
    juce::ToggleButton peakButton { "Peak" };
    juce::ComboBox speedBox;
    juce::TextButton radarButton { "Radar" };
    bool radarShown = false;
    std::function<void (bool)> pinToggleHandler;

private:
    void applyTarget();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterMetersComponent)
};

/** The master meters in their own window, with a "Pin" toggle that keeps it above
    other windows. Constructing it puts it on screen; it never hides or deletes
    itself: the close button calls onCloseRequested and the owner deletes it.
*/
class MasterMetersWindow : public juce::DocumentWindow
{
public:
    explicit MasterMetersWindow (AudioEngine& engine);
    ~MasterMetersWindow() override;

    void closeButtonPressed() override;

    /** Centres the window at its default size; no placement is stored. */
    void restorePlacement();
    void savePlacement() {}

    MasterMetersComponent* getMeters() const { return dynamic_cast<MasterMetersComponent*> (getContentComponent()); }

    std::function<void()> onCloseRequested;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterMetersWindow)
};
} // namespace kavrodaw::ui
