#include "UiTestHelpers.h"

#include "ui/IconButton.h"
#include "ui/Icons.h"
#include "ui/PremiumButtonComponent.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
TEST (IconButton, AToggleableButtonFlipsBeforeItsCallbackRuns)
{
    test::ScopedTheme theme ("dark", 1.0f);
    IconButton button (Icons::play(), true);
    button.setSize (30, 30);

    std::vector<bool> seen;
    button.onClick = [&] { seen.push_back (button.isToggled()); };

    for (int i = 0; i < 2; ++i)
    {
        button.mouseDown (test::mouseAt (button, { 15.0f, 15.0f }));
        button.mouseUp (test::mouseAt (button, { 15.0f, 15.0f }));
    }

    EXPECT_EQ (seen, (std::vector<bool> { true, false }));
    EXPECT_FALSE (button.isPressed());
}

TEST (IconButton, AReleaseOutsideOnlyEndsThePress)
{
    test::ScopedTheme theme ("dark", 1.0f);
    IconButton button (Icons::stop(), true);
    button.setSize (30, 30);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    button.mouseDown (test::mouseAt (button, { 15.0f, 15.0f }));
    EXPECT_TRUE (button.isPressed());
    button.mouseUp (test::mouseAt (button, { 45.0f, 15.0f }));

    EXPECT_EQ (clicks, 0);
    EXPECT_FALSE (button.isToggled());
    EXPECT_FALSE (button.isPressed());

    // setToggled mirrors an outside state and calls nothing.
    button.setToggled (true);
    EXPECT_EQ (clicks, 0);
}

TEST (IconButton, IconColourFollowsHoverPressAndOnState)
{
    test::ScopedTheme theme ("dark", 1.0f);
    const auto& t = theme.get();
    IconButton button (Icons::play(), true);
    button.setSize (30, 30);

    EXPECT_EQ (button.getCurrentIconColour(), t.textSecondary);

    button.mouseEnter (test::mouseAt (button, { 15.0f, 15.0f }));
    EXPECT_EQ (button.getCurrentIconColour(), t.textSecondary.brighter (0.3f));

    button.setToggled (true); // on and hovered: no hover brightening
    EXPECT_EQ (button.getCurrentIconColour(), t.accent.brighter (0.1f));

    button.mouseDown (test::mouseAt (button, { 15.0f, 15.0f }));
    EXPECT_EQ (button.getCurrentIconColour(), t.accent.brighter (0.1f).brighter (0.5f));

    button.mouseExit (test::mouseAt (button, { 45.0f, 15.0f }));
    EXPECT_FALSE (button.isPressed());
    EXPECT_FALSE (button.isHovered());
}

TEST (IconButton, PaintsTheIconInItsStateColour)
{
    for (const auto* name : test::themeNames)
    {
        for (const auto scale : test::paintScales)
        {
            SCOPED_TRACE (juce::String (name) + " at " + juce::String (scale));
            test::ScopedTheme theme (name, scale);
            IconButton button (Icons::stop(), true);
            button.setBounds (0, 0, 40, 40);
            button.setToggled (true);

            // The stop square fills the middle of the icon area.
            const auto image = test::paintComponent (button);
            EXPECT_TRUE (test::pixelIs (image, 20, 20, theme.get().accent.brighter (0.1f)));
        }
    }
}

TEST (PremiumButtonComponent, TogglesOnPressAndNotifiesOnlyWhenAsked)
{
    test::ScopedTheme theme ("dark", 1.0f);
    PremiumButtonComponent button (PremiumButtonComponent::Type::headphones);
    button.setSize (24, 24);

    std::vector<bool> notified;
    button.onToggle = [&] (bool on) { notified.push_back (on); };

    button.setToggled (false, true); // unchanged: nothing
    EXPECT_TRUE (notified.empty());

    button.setToggled (true, false);
    EXPECT_TRUE (button.isToggled());
    EXPECT_TRUE (notified.empty());

    button.setToggled (false, true);
    button.mouseDown (test::mouseAt (button, { 12.0f, 12.0f }));
    EXPECT_EQ (notified, (std::vector<bool> { false, true }));
    EXPECT_TRUE (button.isToggled());
}

TEST (PremiumButtonComponent, TypesPickTheirAccentAndTinyButtonsDrawNothing)
{
    for (const auto* name : test::themeNames)
    {
        for (const auto scale : test::paintScales)
        {
            SCOPED_TRACE (juce::String (name) + " at " + juce::String (scale));
            test::ScopedTheme theme (name, scale);
            const auto& t = theme.get();

            struct Case { PremiumButtonComponent::Type type; juce::Colour accent; };
            for (const auto& c : { Case { PremiumButtonComponent::Type::dot, t.error },
                                   Case { PremiumButtonComponent::Type::note, t.accent },
                                   Case { PremiumButtonComponent::Type::headphones, t.success } })
            {
                PremiumButtonComponent button (c.type);
                EXPECT_EQ (button.accentColor(), c.accent);

                // Toggled, the ring is the accent at full strength.
                button.setBounds (0, 0, 40, 40);
                button.setToggled (true, false);
                EXPECT_TRUE (test::pixelIs (test::paintComponent (button), 20, 1, c.accent, 16)); // the ring covers most of this pixel
            }

            PremiumButtonComponent tiny (PremiumButtonComponent::Type::dot);
            tiny.setBounds (0, 0, 7, 30);
            tiny.setToggled (true, false);
            const auto image = test::paintComponent (tiny);
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 7; ++x)
                    ASSERT_TRUE (test::pixelIs (image, x, y, juce::Colours::black, 0));
        }
    }
}
} // namespace kavrodaw::ui
