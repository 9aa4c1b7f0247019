#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
/** The card shown while a separation runs: a status line with a percentage, a
    bar that glides towards the reported value with a pulsing dot at its tip,
    an optional "Refining..." line with a thin bar, and Cancel.

    Values outside 0..1 are clamped. The view animates on its own 30 Hz timer
    from the first setProgress until the drawn bar reaches 1 (while the
    refining line is hidden); idle, it neither draws nor wakes.
    Message thread only.
*/
class StemProgressView final : public juce::Component,
                               private juce::Timer
{
public:
    std::function<void()> onCancel;

    StemProgressView();
    ~StemProgressView() override;

    void setProgress (float progress);
    void setRefinementProgress (float progress);
    void setStatusText (const juce::String& text);
    void setShowRefining (bool show);
    void reset();

    float getTargetProgress() const noexcept { return targetProgress; }
    float getDisplayProgress() const noexcept { return displayProgress; }
    float getRefinementProgress() const noexcept { return refinementProgress; }
    bool isShowingRefining() const noexcept { return showRefining; }
    bool isAnimating() const noexcept { return isTimerRunning(); }
    const juce::String& getStatusText() const noexcept { return statusText; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

    /** The status line as drawn: the text, then " N%" while the target lies strictly between 0 and 1. */
    juce::String getStatusLine() const;
    /** The refining line as drawn: "Refining... N%". */
    juce::String getRefiningLine() const;

    /** One animation step, as the timer runs it. */
    void tick() { timerCallback(); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;

    float targetProgress = 0.0f;
    float displayProgress = 0.0f;
    float refinementProgress = 0.0f;
    bool showRefining = false;
    juce::String statusText { "Preparing..." };
    juce::TextButton cancelButton { "Cancel" };
    float pulsePhase = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemProgressView)
};
} // namespace kavrodaw::ui
