#include "support/MessagePump.h"
#include "ui/FocusedCaret.h"
#include "ui/KavroLookAndFeel.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
FocusedCaret* caretOf (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
    {
        if (auto* caret = dynamic_cast<FocusedCaret*> (child))
            return caret;
        if (auto* inner = caretOf (*child))
            return inner;
    }
    return nullptr;
}

/** Two text fields in a window on the desktop, so that they can take the focus. */
struct TwoFields : juce::Component
{
    TwoFields()
    {
        setLookAndFeel (&lookAndFeel);
        for (auto* field : { &first, &second })
        {
            field->setText ("some text");
            addAndMakeVisible (field);
        }
        first.setBounds (0, 0, 200, 24);
        second.setBounds (0, 30, 200, 24);
        setBounds (0, 0, 200, 60);
        addToDesktop (0);
        setVisible (true);
    }

    ~TwoFields() override { setLookAndFeel (nullptr); }

    KavroLookAndFeel lookAndFeel;
    juce::TextEditor first, second;
};
} // namespace

TEST (FocusedCaret, OnlyTheFocusedFieldsCaretBlinksAndItStopsWhenTheFocusMoves)
{
    TwoFields window;
    auto* first = caretOf (window.first);
    auto* second = caretOf (window.second);
    ASSERT_NE (first, nullptr) << "the look-and-feel makes the fields' carets";
    ASSERT_NE (second, nullptr);
    EXPECT_FALSE (first->isBlinking());
    EXPECT_FALSE (second->isBlinking());
    EXPECT_FALSE (first->isVisible());

    window.first.grabKeyboardFocus();
    ASSERT_TRUE (window.first.hasKeyboardFocus (false));
    EXPECT_TRUE (first->isBlinking());
    EXPECT_TRUE (first->isVisible()) << "a placed caret shows at once";
    EXPECT_FALSE (second->isBlinking());
    // Other tests' windows on the same display may take the focus while this one waits for
    // the blink: the field takes it back, so that only the caret's own clock is measured.
    const auto focused = [&window] (bool wanted)
    {
        return [&window, wanted]
        {
            if (! window.first.hasKeyboardFocus (false))
                window.first.grabKeyboardFocus();
            return caretOf (window.first)->isVisible() == wanted;
        };
    };
    EXPECT_TRUE (kavrodaw::test::pumpUntil (focused (false))) << "it blinks";
    EXPECT_TRUE (kavrodaw::test::pumpUntil (focused (true)));

    window.second.grabKeyboardFocus();
    EXPECT_FALSE (first->isBlinking()) << "a field that lost the focus has no clock running";
    EXPECT_FALSE (first->isVisible());
    EXPECT_TRUE (second->isBlinking());

    window.second.giveAwayKeyboardFocus();
    EXPECT_FALSE (second->isBlinking());
}
} // namespace kavrodaw::ui
