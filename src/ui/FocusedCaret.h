#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** A text caret that blinks only while its editor has the keyboard focus.

    The stock caret keeps its blink clock running for the editor's whole life, focused
    or not, so every text field in the window wakes the program about three times a
    second. This one starts blinking when its editor places it while focused and stops
    (hidden) at the first tick after the focus has gone. Message thread only.
*/
class FocusedCaret final : public juce::CaretComponent
{
public:
    static constexpr int blinkIntervalMs = 380;

    explicit FocusedCaret (juce::Component* keyFocusOwner);
    ~FocusedCaret() override;

    void setCaretPosition (const juce::Rectangle<int>& characterArea) override;

    [[nodiscard]] bool isBlinking() const noexcept { return blink.isTimerRunning(); }

private:
    struct Blink final : juce::Timer
    {
        explicit Blink (FocusedCaret& c) : caret (c) {}
        void timerCallback() override { caret.blinkTick(); }
        FocusedCaret& caret;
    };

    bool ownerHasFocus() const;
    bool shouldShow() const;
    void blinkTick();

    juce::Component* const owner;
    Blink blink { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FocusedCaret)
};
} // namespace kavrodaw::ui
