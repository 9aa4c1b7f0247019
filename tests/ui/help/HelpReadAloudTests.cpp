#include "ui/UiTestHelpers.h"
#include "ui/help/HelpReadAloud.h"
#include "ui/help/HelpSpeakNotice.h"

#include "ui/help/HelpTestBlocks.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui::help
{
namespace
{
using test::mdBlock;

/** A speaker whose state the test sets by hand. */
class FakeSpeaker final : public Speaker
{
public:
    juce::Result speak (const juce::String& text) override
    {
        if (! enabled || text.trim().isEmpty())
            return juce::Result::fail ("Speech output is off.");
        spoken.add (text);
        failure.clear();
        pending = true;
        speaking = false;
        return juce::Result::ok();
    }
    juce::String getFailureReason() const override { return failure; }
    void stop() override
    {
        ++stops;
        pending = speaking = false;
    }
    bool isSpeaking() const override { return speaking; }
    bool isSpeechPending() const override { return pending; }
    void addListener (Listener* l) override { listeners.addIfNotAlreadyThere (l); }
    void removeListener (Listener* l) override { listeners.removeFirstMatchingValue (l); }

    void set (bool isPending, bool isSpeakingNow)
    {
        pending = isPending;
        speaking = isSpeakingNow;
        // A listener may go while it is told: each one still registered hears it once.
        const auto told = listeners;
        for (auto* l : told)
            if (listeners.contains (l))
                l->speakerStateChanged();
    }

    bool enabled = true, pending = false, speaking = false;
    juce::String failure;
    int stops = 0;
    juce::StringArray spoken;
    juce::Array<Listener*> listeners;
};

TEST (HelpReadAloud, StrippingTable)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        { "**File > Save** (Ctrl+S) saves", "File > Save (Ctrl+S) saves" },
        { "see [the guide](https://x.test) now", "see the guide now" },
        { "[**bold** label](u)", "**bold** label" },
        { "a [bracket] stays", "a [bracket] stays" },
        { "snake_case `code` #tag", "snakecase code tag" },
        { "dash \xe2\x80\x94 stays", "dash \xe2\x80\x94 stays" },
        { "[x](", "[x](" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (stripInlineMarkdown (juce::String::fromUTF8 (c.in)), juce::String::fromUTF8 (c.out)) << c.in;
}

TEST (HelpReadAloud, ArticleAndSectionText)
{
    const std::vector<MarkdownBlock> blocks {
        mdBlock (1, "Intro", 2),     mdBlock (0, "Hello [site](https://x.test)."), mdBlock (7),
        mdBlock (1, "Sub", 3),       mdBlock (2, "code here"),                      mdBlock (8),
        mdBlock (4, "**step**"),     mdBlock (0, ""),                               mdBlock (1, "Next", 2),
        mdBlock (3, "last item"),    mdBlock (6),
    };
    EXPECT_EQ (extractSectionText (blocks, 0), "Intro. Hello site.. Sub. Code block. Table. step. .");
    EXPECT_EQ (extractSectionText (blocks, 8), "Next. last item.");
    EXPECT_EQ (extractSectionText (blocks, 1), "");
    EXPECT_EQ (extractSectionText (blocks, 99), "");
    EXPECT_EQ (extractAllText (blocks), "Intro. Hello site.. Sub. Code block. Table. step. . Next. last item.");
}

class SpeakButtons : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HelpSpeakButton::setClockForTesting ([this] { return clock; });
    }
    void TearDown() override { HelpSpeakButton::setClockForTesting (nullptr); }

    void click (HelpSpeakButton& b) { b.mouseUp (test::mouseAt (b, { 13.0f, 13.0f })); }

    test::ScopedTheme theme { "dark", 1.0f };
    double clock = 1000.0;
    FakeSpeaker speaker;
};

TEST_F (SpeakButtons, PendingSpeechKeepsTheButtonSpeakingAndASecondClickStops)
{
    HelpSpeakButton button (&speaker, [] { return juce::String ("Read me"); });
    button.setSize (26, 26);
    click (button);
    ASSERT_EQ (speaker.spoken, juce::StringArray ({ "Read me" }));
    EXPECT_TRUE (button.currentlySpeakingForMe());

    clock += 5000.0;
    button.timerCallback(); // waiting for audio: still speaking
    EXPECT_TRUE (button.currentlySpeakingForMe());

    click (button); // a second click stops instead of restarting
    EXPECT_EQ (speaker.stops, 1);
    EXPECT_EQ (speaker.spoken.size(), 1);
    EXPECT_FALSE (button.currentlySpeakingForMe());
}

TEST_F (SpeakButtons, IdleAfterAudioEndsOrFailsOrTimesOutAndSaysWhyWhenNothingPlayed)
{
    juce::Component host;
    host.setSize (400, 300);
    HelpSpeakButton button (&speaker, [] { return juce::String ("text"); });
    button.setBounds (100, 40, 26, 26);
    host.addAndMakeVisible (button);
    auto noticeText = [&button]
    {
        const auto* notice = button.getNotice();
        return notice != nullptr && notice->isVisible() ? notice->getText() : juce::String();
    };

    click (button);
    speaker.set (false, true); // audio starts
    button.timerCallback();
    EXPECT_TRUE (button.currentlySpeakingForMe());
    speaker.set (false, false); // and ends
    EXPECT_FALSE (button.currentlySpeakingForMe());
    EXPECT_EQ (noticeText(), "") << "speech that played needs no note";

    click (button);
    speaker.failure = "Sign in to hear the articles.";
    speaker.set (false, false); // the request failed: no audio, nothing pending
    EXPECT_FALSE (button.currentlySpeakingForMe());
    EXPECT_EQ (noticeText(), "Reading aloud failed: Sign in to hear the articles.");

    click (button); // accepted again: the old note goes
    EXPECT_EQ (noticeText(), "");
    speaker.pending = false; // quietly lost, no word from the speaker
    clock += 19000.0;
    button.timerCallback();
    EXPECT_TRUE (button.currentlySpeakingForMe());
    clock += 1500.0;
    button.timerCallback();
    EXPECT_FALSE (button.currentlySpeakingForMe());
    EXPECT_EQ (noticeText(), "Reading aloud stopped: no audio came for 20 seconds.");

    click (button);
    click (button); // stopped by hand: no note
    EXPECT_FALSE (button.currentlySpeakingForMe());
    EXPECT_EQ (noticeText(), "");
}

TEST_F (SpeakButtons, ARefusalOrBlankTextLeavesTheButtonIdleWithTheReasonBesideIt)
{
    juce::Component host;
    host.setSize (400, 300);
    HelpSpeakButton blank (&speaker, [] { return juce::String ("   "); });
    HelpSpeakButton refused (&speaker, [] { return juce::String ("words"); });
    HelpSpeakButton withoutSpeaker (nullptr, [] { return juce::String ("words"); });
    blank.setBounds (20, 20, 26, 26);
    refused.setBounds (200, 120, 26, 26);
    withoutSpeaker.setBounds (20, 200, 26, 26);
    for (auto* b : { &blank, &refused, &withoutSpeaker })
        host.addAndMakeVisible (b);

    click (blank);
    EXPECT_TRUE (speaker.spoken.isEmpty());
    ASSERT_NE (blank.getNotice(), nullptr);
    EXPECT_EQ (blank.getNotice()->getText(), "There is no text to read aloud here.");

    speaker.enabled = false;
    click (refused);
    EXPECT_FALSE (refused.currentlySpeakingForMe());
    EXPECT_FALSE (refused.isTimerRunning());
    EXPECT_TRUE (speaker.spoken.isEmpty());
    const auto* notice = refused.getNotice();
    ASSERT_NE (notice, nullptr);
    EXPECT_EQ (notice->getText(), "Speech output is off.");
    EXPECT_TRUE (notice->isVisible());
    EXPECT_EQ (notice->getParentComponent(), &host);
    // Right under the button, pointing up at it.
    EXPECT_TRUE (notice->pointsUp());
    EXPECT_GE (notice->getY(), refused.getBottom());
    EXPECT_LE (notice->getY(), refused.getBottom() + 4);
    EXPECT_LE (notice->getX(), refused.getBounds().getCentreX());
    EXPECT_GE (notice->getRight(), refused.getBounds().getCentreX());

    click (withoutSpeaker);
    EXPECT_EQ (withoutSpeaker.getNotice(), nullptr);
    EXPECT_FALSE (withoutSpeaker.currentlySpeakingForMe());

    // The note stays a while, fades and hides; it never takes a click.
    EXPECT_FALSE (notice->isFading());
    host.setVisible (true);
    EXPECT_EQ (host.getComponentAt (notice->getBounds().getCentre()), &host);
    auto* n = refused.getNotice();
    n->advance();
    EXPECT_TRUE (n->isFading());
    for (int step = 0; step < 100 && n->isVisible(); ++step)
        n->advance();
    EXPECT_FALSE (n->isVisible());
    EXPECT_FALSE (refused.currentlySpeakingForMe());
}

TEST (HelpSpeakNotice, StaysInsideItsParentAndGrowsWithTheScale)
{
    const juce::String why ("Speech output is switched off. Right-click the voice control and tick Speech Output to hear it.");
    struct Case
    {
        float scale;
        juce::Rectangle<int> button;
        bool below;
    };
    const Case cases[] = {
        { 1.0f, { 300, 20, 26, 26 }, true },   // room below
        { 1.0f, { 300, 260, 26, 26 }, false }, // at the bottom: above it
        { 1.5f, { 560, 16, 26, 26 }, true },   // at the right edge, 150 %
        { 1.5f, { 4, 250, 26, 26 }, false },   // at the bottom left, 150 %
    };
    for (const auto& c : cases)
    {
        test::ScopedTheme theme { "dark", c.scale };
        juce::Component parent;
        parent.setSize (600, 300);
        HelpSpeakNotice notice;
        parent.addChildComponent (notice);
        notice.show (why, c.button);

        const auto where = "scale " + juce::String (c.scale) + " at " + c.button.toString();
        EXPECT_TRUE (notice.isVisible()) << where;
        EXPECT_TRUE (parent.getLocalBounds().contains (notice.getBounds())) << where << ": " << notice.getBounds().toString();
        EXPECT_EQ (notice.pointsUp(), c.below) << where;
        if (c.below)
            EXPECT_EQ (notice.getY(), c.button.getBottom() + 2) << where;
        else
            EXPECT_EQ (notice.getBottom(), c.button.getY() - 2) << where;
        EXPECT_FALSE (notice.getBounds().intersects (c.button)) << where;
        // High enough for the wrapped lines in the scaled font.
        EXPECT_GE (notice.getHeight(), (int) (2.0f * getTheme().typography.body.getHeight())) << where;

        // It paints its box and the text in it: pixels of the theme's warning edge and of the text.
        const auto image = test::paintComponent (parent);
        int edge = 0, text = 0;
        for (int y = notice.getY(); y < notice.getBottom(); ++y)
            for (int x = notice.getX(); x < notice.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                edge += std::abs (p.getHue() - getTheme().warning.getHue()) < 0.03f && p.getSaturation() > 0.4f ? 1 : 0;
                text += p.getBrightness() > 0.8f ? 1 : 0;
            }
        EXPECT_GT (edge, notice.getWidth()) << where;
        EXPECT_GT (text, 50) << where;
    }

    // A narrow parent: the words wrap to its width.
    juce::Component narrow;
    narrow.setSize (120, 300);
    HelpSpeakNotice notice;
    narrow.addChildComponent (notice);
    notice.show (why, { 90, 10, 26, 26 });
    EXPECT_GE (notice.getX(), 0);
    EXPECT_LE (notice.getRight(), 120);

    // A failure that names an address or a service's answer: its long word wraps too,
    // every line inside the note, the note inside the window.
    const auto failure = "Reading aloud failed: https://speech.kavro.app/v1/audio/speech?voice=default&format=pcm16&token="
                       + juce::String::repeatedString ("a1b2c3", 20);
    juce::Component window;
    window.setSize (600, 300);
    HelpSpeakNotice longNote;
    window.addChildComponent (longNote);
    longNote.show (failure, { 560, 16, 26, 26 });
    EXPECT_TRUE (window.getLocalBounds().contains (longNote.getBounds())) << longNote.getBounds().toString();
    const auto area = longNote.getTextArea();
    EXPECT_LE (area.getRight(), (float) longNote.getWidth());
    const auto& lines = longNote.getTextLayout();
    EXPECT_GT (lines.getNumLines(), 2);
    for (int i = 0; i < lines.getNumLines(); ++i)
        EXPECT_LE (lines.getLine (i).getLineBoundsX().getEnd(), area.getWidth() + 0.5f) << "line " << i;
}

TEST_F (SpeakButtons, AnotherButtonTakesTheVoiceOver)
{
    HelpSpeakButton first (&speaker, [] { return juce::String ("one"); });
    HelpSpeakButton second (&speaker, [] { return juce::String ("two"); });
    first.setSize (26, 26);
    second.setSize (26, 26);
    click (first);
    speaker.set (false, true);
    click (second);
    EXPECT_EQ (speaker.spoken, juce::StringArray ({ "one", "two" }));
    first.timerCallback();
    EXPECT_FALSE (first.currentlySpeakingForMe());
    EXPECT_TRUE (second.currentlySpeakingForMe());
}

TEST_F (SpeakButtons, PhaseWrapsAndSpeakingPaintsTheWaves)
{
    HelpSpeakButton button (&speaker, [] { return juce::String ("x"); });
    button.setSize (26, 26);
    const auto idle = test::paintComponent (button);
    click (button);
    speaker.set (false, true);
    button.phase = 999.99f;
    button.timerCallback();
    EXPECT_LT (button.phase, 1.0f);
    const auto speaking = test::paintComponent (button);
    int differing = 0;
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 26; ++x)
            differing += idle.getPixelAt (x, y) != speaking.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 40);
}
} // namespace
} // namespace kavrodaw::ui::help
