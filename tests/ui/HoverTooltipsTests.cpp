#include "support/MessagePump.h"
#include "ui/HoverTooltips.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
juce::MouseEvent pointerEventOn (juce::Component& c)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, {}, now, 0, false };
}
} // namespace

TEST (HoverTooltips, TheTooltipWindowLivesOnlyWhileThePointerIsOverTheProgram)
{
    juce::Component editor, button;
    editor.addAndMakeVisible (button);
    bool over = false;
    HoverTooltips tips (editor, 500, [&over] { return over; });
    EXPECT_EQ (tips.getWindow(), nullptr) << "the pointer is elsewhere: nothing looks for it";

    over = true;
    tips.mouseEnter (pointerEventOn (button));
    ASSERT_NE (tips.getWindow(), nullptr);
    EXPECT_EQ (tips.getWindow()->getParentComponent(), &editor);
    auto* window = tips.getWindow();

    // From one component to the next: an exit, an enter, the window kept.
    tips.mouseExit (pointerEventOn (button));
    tips.mouseEnter (pointerEventOn (editor));
    kavrodaw::test::pumpFor (50);
    EXPECT_EQ (tips.getWindow(), window);

    // Out of every window: the exit is the last event, and the window goes.
    over = false;
    tips.mouseExit (pointerEventOn (editor));
    EXPECT_TRUE (kavrodaw::test::pumpUntil ([&tips] { return tips.getWindow() == nullptr; }));
    EXPECT_FALSE (editor.getChildren().contains (window));

    over = true;
    tips.mouseMove (pointerEventOn (button));
    EXPECT_NE (tips.getWindow(), nullptr) << "back over the program";
}
} // namespace kavrodaw::ui
