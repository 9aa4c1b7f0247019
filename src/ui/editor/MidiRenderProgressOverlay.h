#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** Covers the whole main editor while a render or export job runs: a dimmed
    backdrop that takes every click, and a centred card with a title, a fixed
    note, the job's status line, a progress ring and three pulsing dots.

    The editor owns one, shows it at each job start and hides it at each end. Its
    60 Hz animation runs only while it is shown in a parent, and each tick repaints
    just the ring and the dots, so the editor beneath is not redrawn 60 times a
    second. Message thread only.
*/
class MidiRenderProgressOverlay final : public juce::Component,
                                        private juce::Timer
{
public:
    MidiRenderProgressOverlay();
    ~MidiRenderProgressOverlay() override;

    /** Clamped to [0, 1]. */
    void setProgress (double fraction);
    void setStatusLine (const juce::String& text);

    double getProgress() const noexcept { return progress; }
    const juce::String& getStatusLine() const noexcept { return statusLine; }
    float getPhase() const noexcept { return phase; }

    /** The animation's phase, for tests that step the timer by hand. */
    void setPhaseForTest (float value) noexcept { phase = value; }
    void tickForTest() { timerCallback(); }

    /** The card's area: 336 x 280, centred (it may reach past a small window's edges). */
    juce::Rectangle<float> getCardBounds() const noexcept;

    /** What a tick or a progress step redraws: the ring and the dots. */
    juce::Rectangle<int> getAnimatedArea() const noexcept;

    bool isAnimating() const noexcept { return isTimerRunning(); }

    void paint (juce::Graphics&) override;
    void resized() override {}
    void visibilityChanged() override { updateAnimation(); }
    void parentHierarchyChanged() override { updateAnimation(); }

private:
    void timerCallback() override;
    void updateAnimation();

    double progress = 0.0;
    juce::String statusLine;
    float phase = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiRenderProgressOverlay)
};
} // namespace kavrodaw::ui
