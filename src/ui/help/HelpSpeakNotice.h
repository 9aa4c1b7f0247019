#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui::help
{
/** A short note beside a speak button saying why it is not reading aloud: a small
    callout with a point toward the button, written in the theme's body font (so it
    grows with the UI scale), kept inside its parent. It stays a few seconds, longer
    for a longer text, then fades out and hides; it takes no clicks, so it never
    blocks what lies beneath. Message thread only.
*/
class HelpSpeakNotice final : public juce::Component, private juce::Timer
{
public:
    HelpSpeakNotice();
    ~HelpSpeakNotice() override;

    /** Shows the text at the target (in the parent's coordinates): below it, or above
        when there is no room below, and never past the parent's edges. Replaces a note
        already showing and starts its time again. */
    void show (const juce::String& text, juce::Rectangle<int> target);

    /** Hides the note at once. */
    void dismiss();

    const juce::String& getText() const noexcept { return text; }
    /** The laid-out text and the area it is drawn in, in the note's coordinates. */
    const juce::TextLayout& getTextLayout() const noexcept { return layout; }
    juce::Rectangle<float> getTextArea() const noexcept { return textArea; }
    bool isFading() const noexcept { return fading; }
    /** True when the point is on the top edge (the note sits below its target). */
    bool pointsUp() const noexcept { return pointUp; }

    /** How long a note of this text stays before it fades: 4 s, and 60 ms more for
        each character past 40, at most 10 s. */
    static int holdTimeMs (const juce::String& text);

    /** One step of the timer, as it runs: the end of the hold, or one fade step. */
    void advance() { timerCallback(); }

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override;
    void layOut (juce::Rectangle<int> target);

    juce::String text;
    juce::TextLayout layout;
    juce::Rectangle<float> textArea;
    bool pointUp = true;
    float pointX = 0.0f;
    float pointSize = 6.0f;
    bool fading = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpSpeakNotice)
};
} // namespace kavrodaw::ui::help
