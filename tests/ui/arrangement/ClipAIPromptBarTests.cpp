#include "support/MessagePump.h"
#include "ui/UiTestHelpers.h"
#include "ui/arrangement/ClipAIPromptBar.h"

namespace kavrodaw::ui
{
TEST (ClipAIPromptBar, SlidesInAndOutInSixTicks)
{
    juce::Component parent;
    parent.setSize (1000, 600);
    ClipAIPromptBar bar;
    bar.showForTrack ("Drums", 16.0, parent);
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (180, 42, 640, 80));
    EXPECT_EQ (bar.getHintText(), "Drums  |  beat 16.0   Enter generate  |  esc dismiss");

    const int slideIn[] { 55, 64, 69, 71, 71, 72 };
    for (const auto y : slideIn)
    {
        bar.advanceSlide();
        EXPECT_EQ (bar.getY(), y);
    }
    EXPECT_FALSE (bar.isSlidingIn());
    EXPECT_FLOAT_EQ (bar.getAlpha(), 1.0f);

    bar.dismiss();
    for (int tick = 0; tick < 5; ++tick)
    {
        bar.advanceSlide();
        EXPECT_EQ (bar.getParentComponent(), &parent) << tick;
    }
    bar.advanceSlide();
    EXPECT_EQ (bar.getParentComponent(), nullptr);
    EXPECT_FALSE (bar.isVisible());

    juce::Component narrow;
    narrow.setSize (500, 300);
    bar.showForTrack ("Bass", 0.0, narrow);
    EXPECT_EQ (bar.getX(), -70);
    EXPECT_EQ (bar.getParentComponent(), &narrow);
}

TEST (ClipAIPromptBar, ReturnSubmitsTrimmedTextAndEmptyTextOrEscapeDismisses)
{
    juce::Component parent;
    parent.setSize (1000, 600);
    ClipAIPromptBar bar;
    juce::StringArray submitted;
    int dismissed = 0;
    bar.onSubmit = [&] (juce::String text) { submitted.add (text); };
    bar.onDismiss = [&] { ++dismissed; };

    bar.showForTrack ("Drums", 4.0, parent);
    bar.getPromptEditor().setText ("   funky drums  ");
    bar.getPromptEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    kavrodaw::test::pumpUntil ([&] { return ! submitted.isEmpty(); });
    EXPECT_EQ (submitted, juce::StringArray ("funky drums"));
    // Leaving, or gone already: the pump runs the slide's timer, which on a busy machine fires
    // the ticks it owes one after another.
    EXPECT_TRUE (bar.isSlidingOut() || bar.getParentComponent() == nullptr);

    bar.showForTrack ("Drums", 4.0, parent);
    EXPECT_TRUE (bar.getPromptEditor().isEmpty());
    bar.getPromptEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    kavrodaw::test::pumpUntil ([&] { return dismissed > 0; });
    EXPECT_EQ (submitted.size(), 1);
    EXPECT_EQ (dismissed, 1);

    bar.showForTrack ("Drums", 4.0, parent);
    EXPECT_TRUE (bar.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (dismissed, 2);
    EXPECT_TRUE (bar.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); // already sliding out
    bar.dismiss();
    EXPECT_EQ (dismissed, 2);
    EXPECT_FALSE (bar.keyPressed (juce::KeyPress ('a')));
}
} // namespace kavrodaw::ui
