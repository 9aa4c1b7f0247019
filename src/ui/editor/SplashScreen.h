#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
/** The card shown in the middle of the primary display while the main window
    builds its editor: a borderless, always-on-top 520 x 300 window that fades in
    (12 ticks at 60 Hz), holds (36 ticks), fades out (18 ticks) and dismisses
    itself. A click dismisses it at once. After dismissal the callback runs once,
    posted to the message thread. Message thread only.
*/
class SplashScreen final : public juce::Component,
                           private juce::Timer
{
public:
    /** Builds the card; shows it on the desktop when addToDesktop is true. */
    explicit SplashScreen (bool addToDesktop = true);
    ~SplashScreen() override;

    void setOnDismiss (std::function<void()> callback);
    void dismiss();

    /** One animation step, as the 60 Hz timer runs it. */
    void advanceAnimation() { timerCallback(); }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void()> onDismiss;
    juce::Image logo;
    float alpha = 0.0f;
    int phase = 0;
    int holdTicks = 0;
    int fadeTicks = 0;
    bool dismissed = false;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SplashScreen)
};
} // namespace kavrodaw::ui
