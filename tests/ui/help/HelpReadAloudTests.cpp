#include "ui/UiTestHelpers.h"
#include "ui/help/HelpReadAloud.h"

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
    bool speak (const juce::String& text) override
    {
        if (! enabled || text.trim().isEmpty())
            return false;
        spoken.add (text);
        pending = true;
        speaking = false;
        return true;
    }
    void stop() override
    {
        ++stops;
        pending = speaking = false;
    }
    bool isSpeaking() const override { return speaking; }
    bool isSpeechPending() const override { return pending; }
    void addListener (Listener* l) override { listeners.add (l); }
    void removeListener (Listener* l) override { listeners.remove (l); }

    void set (bool isPending, bool isSpeakingNow)
    {
        pending = isPending;
        speaking = isSpeakingNow;
        listeners.call ([] (Listener& l) { l.speakerStateChanged(); });
    }

    bool enabled = true, pending = false, speaking = false;
    int stops = 0;
    juce::StringArray spoken;
    juce::ListenerList<Listener> listeners;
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

TEST_F (SpeakButtons, IdleAfterAudioEndsOrFailsOrTimesOut)
{
    HelpSpeakButton button (&speaker, [] { return juce::String ("text"); });
    button.setSize (26, 26);

    click (button);
    speaker.set (false, true); // audio starts
    button.timerCallback();
    EXPECT_TRUE (button.currentlySpeakingForMe());
    speaker.set (false, false); // and ends
    EXPECT_FALSE (button.currentlySpeakingForMe());

    click (button);
    speaker.set (false, false); // the request failed: no audio, nothing pending
    EXPECT_FALSE (button.currentlySpeakingForMe());

    click (button);
    speaker.pending = false; // quietly lost, no word from the speaker
    clock += 19000.0;
    button.timerCallback();
    EXPECT_TRUE (button.currentlySpeakingForMe());
    clock += 1500.0;
    button.timerCallback();
    EXPECT_FALSE (button.currentlySpeakingForMe());
}

TEST_F (SpeakButtons, RefusedOrBlankTextLeavesTheButtonIdle)
{
    HelpSpeakButton blank (&speaker, [] { return juce::String ("   "); });
    blank.setSize (26, 26);
    click (blank);
    EXPECT_TRUE (speaker.spoken.isEmpty());

    speaker.enabled = false;
    HelpSpeakButton refused (&speaker, [] { return juce::String ("words"); });
    refused.setSize (26, 26);
    click (refused);
    EXPECT_FALSE (refused.currentlySpeakingForMe());

    HelpSpeakButton withoutSpeaker (nullptr, [] { return juce::String ("words"); });
    withoutSpeaker.setSize (26, 26);
    click (withoutSpeaker);
    EXPECT_FALSE (withoutSpeaker.currentlySpeakingForMe());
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
