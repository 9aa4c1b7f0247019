#pragma once

#include "ui/chat/ChatMarkdown.h"
#include "ui/help/HelpSpeakNotice.h"
#include "ui/help/HelpSpeaker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui::help
{
/** The spoken text of a whole article: every block's text without markup, each followed
    by ". "; a code block reads "Code block. ", a table "Table. ". */
juce::String extractAllText (const std::vector<MarkdownBlock>& blocks);

/** The heading at the index and the blocks under it, up to the next heading of its level
    or above; empty when the index is not a heading. */
juce::String extractSectionText (const std::vector<MarkdownBlock>& blocks, std::size_t headingIndex);

/** One block's spoken text appended to the text. */
void appendBlockText (const MarkdownBlock& block, juce::String& text);

/** The text with "#", "*", "_" and "`" dropped and links read as their labels. */
juce::String stripInlineMarkdown (const juce::String& text);

/** A small speaker icon that reads its text aloud and stops on a second click.

    It counts as speaking from an accepted speak until the speaker has played audio and
    stopped, or the request ended without audio, or 20 s pass without audio while nothing
    is pending; a click in that time stops the speech instead of starting it again. The
    last button started owns the voice: the others return to idle.

    When it cannot read (nothing to read, the speaker refuses, the request fails or no
    audio comes), it stays or turns idle and says why in a note beside itself, placed
    in its highest ancestor below the window. Message thread only.
*/
class HelpSpeakButton final : public juce::Component, public juce::Timer, private Speaker::Listener
{
public:
    HelpSpeakButton (Speaker* speaker, std::function<juce::String()> textProvider);
    ~HelpSpeakButton() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    void startSpeaking();
    void stopSpeaking();

    /** True while this button's own speech is waiting for audio or playing. */
    bool currentlySpeakingForMe() const { return speakingForMe; }

    /** The note that says why the button is not reading; null until it first had to. */
    HelpSpeakNotice* getNotice() const noexcept { return notice.get(); }

    /** How long a request may go without audio while the speaker reports nothing pending. */
    static constexpr double noAudioTimeoutMs = 20000.0;

    /** The clock the time-out reads, in milliseconds; null restores the real one. */
    static void setClockForTesting (std::function<double()> clock);

    juce::Colour accentColour { 0xff7c4dff };
    float phase = 0.0f;

private:
    void speakerStateChanged() override;
    void checkState (bool fromSpeaker);
    void becomeIdle();
    void showNotice (const juce::String& why);
    void hideNotice();
    static double now();

    Speaker* const speaker;
    std::function<juce::String()> textProvider;
    bool hovered = false;
    bool speakingForMe = false;
    bool heardAudio = false;
    double startedAt = 0.0;
    std::unique_ptr<HelpSpeakNotice> notice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpSpeakButton)
};
} // namespace kavrodaw::ui::help
