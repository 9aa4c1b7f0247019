#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui::welcome
{
/** A centred status block of the welcome window: an optional spinner, a
    headline in the tone's colour, a message and an optional action button at
    the bottom. The spinner's timer runs only while the spinner shows. Message
    thread.
*/
class StatusPanel final : public juce::Component,
                          private juce::Timer
{
public:
    enum class Tone : int
    {
        Neutral = 0,
        Success = 1,
        Error = 2
    };

    StatusPanel();
    ~StatusPanel() override;

    void setHeadline (const juce::String& text);
    void setMessage (const juce::String& text);
    void setSpinnerVisible (bool shouldShow);
    void setTone (Tone newTone);

    /** An empty label hides the button; the function runs on a click. */
    void setAction (const juce::String& label, std::function<void()> onActionToRun);

    const juce::String& getHeadline() const noexcept { return headline; }
    const juce::String& getMessage() const noexcept { return message; }
    bool isSpinnerVisible() const noexcept { return spinnerVisible; }
    bool isSpinning() const noexcept { return isTimerRunning(); }
    Tone getTone() const noexcept { return tone; }
    juce::TextButton& getActionButton() noexcept { return actionButton; }

    /** The colour the headline is drawn in. */
    juce::Colour getHeadlineColour() const;

    /** Where the status block starts, as paint places it. */
    int getBlockTop() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    juce::Rectangle<int> paddedArea() const;

    juce::String headline, message;
    Tone tone = Tone::Neutral;
    bool spinnerVisible = false;
    float spinnerPhase = 0.0f;
    juce::TextButton actionButton;
    std::function<void()> onAction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusPanel)
};
} // namespace kavrodaw::ui::welcome
