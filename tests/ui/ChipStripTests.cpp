#include "UiTestHelpers.h"

#include "ui/ChipPickerPopup.h"
#include "ui/ChipStrip.h"
#include "ui/CollapsibleSection.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
TEST (ChipStrip, ChipWidthsGrowWithTheTextAboveAMinimum)
{
    struct Case { const char* text; int width; };
    const Case cases[] = { { "", 41 }, { "a", 41 }, { "ab", 41 }, { "abc", 41 }, { "abcd", 49 }, { "abcdefghij", 96 } };

    for (const auto& c : cases)
        EXPECT_EQ (ChipStrip::chipWidthFor (c.text), c.width) << c.text;
}

TEST (ChipStrip, SelectionStopsAtTheLimitButEveryClickReports)
{
    test::ScopedTheme theme ("dark", 1.0f);
    ChipStrip strip;
    strip.setTags ({ "a", "b", "c" });
    strip.setMaxSelected (2);

    int reports = 0;
    strip.onSelectionChanged = [&] { ++reports; };

    strip.clickChip (0);
    strip.clickChip (1);
    strip.clickChip (2); // over the limit: stays unselected
    EXPECT_EQ (strip.getSelectedTags(), (juce::StringArray { "a", "b" }));
    EXPECT_EQ (reports, 3);

    strip.clickChip (0); // a selected chip always deselects
    EXPECT_EQ (strip.getSelectedTags(), (juce::StringArray { "b" }));

    const auto& t = theme.get();
    EXPECT_EQ (strip.getChip (1)->findColour (juce::TextButton::buttonColourId), t.accent);
    EXPECT_EQ (strip.getChip (0)->findColour (juce::TextButton::buttonColourId), t.controlBackground);
    EXPECT_EQ (strip.getChip (0)->findColour (juce::TextButton::textColourOffId), t.textSecondary);

    // New tags clear the selection.
    strip.setTags ({ "b", "d" });
    EXPECT_TRUE (strip.getSelectedTags().isEmpty());
}

TEST (ChipStrip, SetSelectedTagsTakesTheFirstMatchesUpToTheLimit)
{
    test::ScopedTheme theme ("dark", 1.0f);
    ChipStrip strip;
    strip.setTags ({ "kick", "Snare", "hat", "clap" });
    strip.setMaxSelected (2);

    int reports = 0;
    strip.onSelectionChanged = [&] { ++reports; };
    strip.setSelectedTags ({ "clap", "snare", "hat", "kick" });

    EXPECT_EQ (strip.getSelectedTags(), (juce::StringArray { "kick", "hat" })); // "snare" differs in case
    EXPECT_EQ (reports, 0);
}

TEST (ChipStrip, ChipsWrapIntoRowsAndTheAddButtonFollows)
{
    test::ScopedTheme theme ("dark", 1.0f);
    ChipStrip strip;
    strip.setTags ({ "abc", "def", "ghi" });
    strip.setSize (100, 60);

    EXPECT_EQ (strip.getChip (0)->getBounds(), juce::Rectangle<int> (0, 0, 41, 22));
    EXPECT_EQ (strip.getChip (1)->getBounds(), juce::Rectangle<int> (47, 0, 41, 22));
    EXPECT_EQ (strip.getChip (2)->getBounds(), juce::Rectangle<int> (0, 26, 41, 22));
    EXPECT_EQ (strip.getContentHeight(), 48);

    strip.setShowAddButton (true); // fits after the third chip
    EXPECT_EQ (strip.getAddButton().getBounds(), juce::Rectangle<int> (47, 26, 36, 22));

    strip.setTags ({ "abc", "def" }); // no room after the second chip: next row
    EXPECT_EQ (strip.getAddButton().getBounds(), juce::Rectangle<int> (0, 26, 36, 22));
    EXPECT_EQ (strip.measuredHeightForWidth (100), 48);

    strip.setTags ({});
    EXPECT_EQ (strip.getAddButton().getBounds(), juce::Rectangle<int> (0, 0, 36, 22));
    EXPECT_EQ (strip.measuredHeightForWidth (0), 22);

    int adds = 0;
    strip.onAddClicked = [&] { ++adds; };
    strip.getAddButton().triggerClick();
    kavrodaw::test::pumpPostedMessages(); // a triggered click arrives as a message
    EXPECT_EQ (adds, 1);
}

TEST (ChipStrip, AChipWiderThanTheStripKeepsItsRow)
{
    test::ScopedTheme theme ("dark", 1.0f);
    ChipStrip strip;
    strip.setTags ({ "a very long tag indeed", "x" });
    strip.setSize (60, 60);

    EXPECT_EQ (strip.getChip (0)->getPosition(), juce::Point<int> (0, 0));
    EXPECT_EQ (strip.getChip (1)->getPosition(), juce::Point<int> (0, 26));
}

TEST (CollapsibleSection, ReportsItsHeightAndTogglesFromTheHeaderOnly)
{
    test::ScopedTheme theme ("dark", 1.0f);
    juce::Component content;
    content.setSize (200, 100);

    CollapsibleSection section ("Options", false);
    section.setContentComponent (&content);
    section.setSize (200, 124);

    int toggles = 0;
    section.onToggle = [&] { ++toggles; };

    EXPECT_EQ (section.getPreferredHeight(), 24);
    EXPECT_FALSE (content.isVisible());
    EXPECT_EQ (section.getHeaderText(), "[+] Options");

    section.mouseUp (test::mouseAt (section, { 150.0f, 10.0f }));
    EXPECT_TRUE (section.isExpanded());
    EXPECT_TRUE (content.isVisible());
    EXPECT_EQ (section.getPreferredHeight(), 124);
    EXPECT_EQ (section.getHeaderText(), "[-] Options");

    section.mouseUp (test::mouseAt (section, { 10.0f, 30.0f })); // in the content area
    EXPECT_TRUE (section.isExpanded());

    section.setExpanded (true); // unchanged
    EXPECT_EQ (toggles, 1);

    section.setExpanded (false);
    EXPECT_EQ (toggles, 2);
    EXPECT_FALSE (content.isVisible());

    section.setContentComponent (nullptr);
    EXPECT_EQ (content.getParentComponent(), nullptr);
    EXPECT_EQ (section.getPreferredHeight(), 24);
}

TEST (ChipPickerPopup, PresentTagsAreMarkedAndDisabledAndTheHeightFollowsTheRows)
{
    test::ScopedTheme theme ("dark", 1.0f);
    const auto& t = theme.get();
    juce::StringArray picked;

    ChipPickerPopup popup ({ "kick", "snare", "hat" }, { "snare" }, [&] (const juce::String& tag) { picked.add (tag); });

    auto* present = popup.getButton (1);
    EXPECT_FALSE (present->isEnabled());
    EXPECT_EQ (present->findColour (juce::TextButton::buttonColourId), t.accent);
    EXPECT_TRUE (popup.getButton (0)->isEnabled());

    present->triggerClick();
    popup.getButton (2)->triggerClick();
    kavrodaw::test::pumpPostedMessages(); // triggered clicks arrive as messages
    EXPECT_EQ (picked, (juce::StringArray { "hat" }));

    EXPECT_EQ (popup.getWidth(), 340);
    EXPECT_EQ (ChipPickerPopup::heightFor ({}), 38);

    juce::StringArray many;
    for (int i = 0; i < 12; ++i)
        many.add ("tag" + juce::String::charToString ((juce::juce_wchar) ('a' + i))); // 49 px each: six to a 324 px row
    EXPECT_EQ (ChipPickerPopup::heightFor (many), 38 + 26);

    for (int i = 0; i < 200; ++i)
        many.add ("more" + juce::String (i));
    EXPECT_EQ (ChipPickerPopup::heightFor (many), 320);
}
} // namespace kavrodaw::ui
