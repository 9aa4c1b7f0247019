#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
/** A floating one-line prompt for an AI-generated clip at a place on a track.
    It slides in at the top of its parent, hands the trimmed text to onSubmit on
    Return and tells onDismiss when the user leaves without text (Escape, or
    Return on an empty field). It knows nothing of tracks or the AI; the owner
    decides what a text means. A child of its parent only while shown. Message
    thread only; the slide runs on the bar's own 60 Hz timer.
*/
class ClipAIPromptBar final : public juce::Component,
                              private juce::TextEditor::Listener,
                              private juce::Timer
{
public:
    static constexpr int barWidth = 640;
    static constexpr int barHeight = 80;

    ClipAIPromptBar();
    ~ClipAIPromptBar() override;

    std::function<void (juce::String)> onSubmit;
    std::function<void()> onDismiss;

    /** Shows the bar in the parent for the track and beat, sliding in from y 42 to 72. */
    void showForTrack (const juce::String& trackName, double beat, juce::Component& parent);
    /** Starts the slide out; nothing when hidden or already sliding out. */
    void dismiss();

    const juce::String& getContextText() const noexcept { return contextText; }
    juce::String getHintText() const;
    juce::TextEditor& getPromptEditor() noexcept { return promptEditor; }
    bool isSlidingIn() const noexcept { return slidingIn; }
    bool isSlidingOut() const noexcept { return slidingOut; }
    float getSlideProgress() const noexcept { return slideProgress; }

    /** One animation step (the timer calls it at 60 Hz). */
    void advanceSlide();

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void timerCallback() override { advanceSlide(); }
    void escape();

    juce::TextEditor promptEditor;
    juce::String contextText;
    float slideProgress = 0.0f;
    bool slidingIn = false;
    bool slidingOut = false;
    int slideToY = 0;
    float slideFromY = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipAIPromptBar)
};
} // namespace kavrodaw::ui
