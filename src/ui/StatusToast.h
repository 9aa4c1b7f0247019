#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
/** The main window's transient message pill: near the bottom centre of its
    parent, it fades in (about 180 ms), stays for a given time, fades out (about
    240 ms) and hides itself. An optional "Details" link runs a callback. A new
    message replaces the current one at once. The toast takes no clicks except on
    the link, so it never blocks what lies beneath.

    Message thread only; other threads post to it.
*/
class StatusToast : public juce::Component,
                    private juce::Timer
{
public:
    enum State
    {
        hidden = 0,
        fadingIn = 1,
        visible = 2,
        fadingOut = 3
    };

    StatusToast();
    ~StatusToast() override;

    /** Shows a message for durationMs (at least 500) with an optional Details callback. */
    void show (const juce::String& text, std::function<void()> onDetails, int durationMs);

    /** Starts fading out; nothing when hidden or already fading out. */
    void dismiss();

    /** Sizes and places the toast in its parent; nothing without a parent. */
    void layoutSelf();

    int getState() const noexcept          { return state; }
    float getAlpha() const noexcept        { return alpha; }
    int getDurationMs() const noexcept     { return durationMs; }
    int getElapsedMs() const noexcept      { return elapsedMs; }
    const juce::String& getMessage() const { return message; }
    juce::HyperlinkButton& getDetailsButton() noexcept { return detailsButton; }

    /** One animation step, as the 60 Hz timer runs it. */
    void advanceAnimation() { timerCallback(); }

    //==============================================================================
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void parentSizeChanged() override;

private:
    void timerCallback() override;
    void detailsClicked();
    int getDetailsWidth() const;

    juce::String message;
    juce::HyperlinkButton detailsButton { "Details", juce::URL() };
    std::function<void()> onDetails;
    int state = hidden;
    float alpha = 0.0f;
    int durationMs = 8000;
    int elapsedMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusToast)
};
} // namespace kavrodaw::ui
