#include "LanesTestSupport.h"

#include "ui/tracks/PatternDropDialog.h"

namespace kavrodaw::ui::test
{
namespace
{
int indexOf (const PatternDropDialog& dialog, const juce::String& name)
{
    const auto& patterns = dialog.getPatterns();
    for (size_t i = 0; i < patterns.size(); ++i)
        if (patterns[i].name == name)
            return (int) i;
    return -1;
}
} // namespace

TEST (PatternDropDialog, ListsTwentyPatternsInFiveGroups)
{
    PatternDropDialog dialog;
    auto& combo = dialog.getPatternCombo();
    EXPECT_EQ (combo.getNumItems(), 20);
    EXPECT_EQ (combo.getText(), "Kick - Four on the Floor");
    int separators = 0;
    for (juce::PopupMenu::MenuItemIterator it (*combo.getRootMenu()); it.next();)
        separators += it.getItem().isSeparator ? 1 : 0;
    EXPECT_EQ (separators, 4);
    EXPECT_EQ (dialog.getPreviewText(), "16 hits over 4 bars");
}

TEST (PatternDropDialog, PreviewCountsWhatTheArrangementPlaces)
{
    struct Case { const char* pattern; int bars; const char* preview; };
    const Case cases[] { { "Straight 16ths", 8, "128 hits over 8 bars" },
                         { "Trap Kick", 4, "10 hits over 4 bars" },
                         { "Trap Kick", 3, "10 hits over 3 bars" },
                         { "Trap Kick", 1, "5 hits over 1 bars" },
                         { "Boom Bap Full", 2, "18 hits over 2 bars" } };
    PatternDropDialog dialog;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.pattern) + " " + juce::String (c.bars));
        dialog.getPatternCombo().setSelectedId (indexOf (dialog, c.pattern) + 1, juce::sendNotificationSync);
        dialog.getBarsSlider().setValue (c.bars, juce::sendNotificationSync);
        EXPECT_EQ (dialog.getPreviewText(), c.preview);
    }
    dialog.getVariationSlider().setValue (0.9, juce::sendNotificationSync);
    EXPECT_EQ (dialog.getPreviewText(), "18 hits over 2 bars"); // variation leaves the count alone

    // The placement itself: a two-bar pattern plays its second (empty) bar every other bar.
    PatternDropResult trap;
    trap.hitBeats = { 0, 0.75, 2, 2.5, 3.5 };
    trap.lengthBars = 2;
    trap.bars = 3;
    const auto hits = placePatternHits (trap, 4);
    ASSERT_EQ (hits.size(), 10u);
    EXPECT_DOUBLE_EQ (hits[5], 8.0);
    EXPECT_EQ (placePatternHits (trap, 3).size(), 9u); // 3/4: the hit at 3.5 plays in the second bar

    juce::Random seeded (7);
    trap.variation = 1.0f;
    EXPECT_TRUE (placePatternHits (trap, 4, &seeded).empty());
}

TEST (PatternDropDialog, ApplyNeedsAnExistingSampleAndCarriesTheChoice)
{
    PatternDropDialog dialog;
    int applied = 0, cancelled = 0;
    PatternDropResult result;
    dialog.onApply = [&] (const PatternDropResult& r) { ++applied; result = r; };
    dialog.onCancel = [&] { ++cancelled; };

    dialog.getApplyButton().triggerClick();
    kavrodaw::test::pumpFor (20);
    EXPECT_EQ (applied, 0);

    const auto folder = juce::File::createTempFile ("kavro-pattern");
    juce::AudioBuffer<float> click (1, 441);
    click.clear();
    const auto sample = writeWav (folder, "Kick 01.wav", click);
    auto chooserResult = juce::File();
    dialog.chooseSampleFile = [&] { return chooserResult; };
    dialog.browse(); // cancelled: nothing chosen
    EXPECT_EQ (dialog.getSampleNameText(), "No sample selected");
    chooserResult = sample;
    dialog.browse();
    EXPECT_EQ (dialog.getSampleNameText(), "Kick 01.wav");

    dialog.apply();
    ASSERT_EQ (applied, 1);
    EXPECT_EQ (result.sampleFile, sample);
    EXPECT_EQ (result.patternName, "Four on the Floor");
    EXPECT_EQ (result.category, "Kick");
    EXPECT_EQ (result.bars, 4);
    EXPECT_FLOAT_EQ (result.variation, 0.0f);
    EXPECT_FLOAT_EQ (result.velocitySpread, 0.1f);

    sample.deleteFile();
    dialog.apply(); // the file has gone
    EXPECT_EQ (applied, 1);
    dialog.getCancelButton().triggerClick();
    kavrodaw::test::pumpUntil ([&] { return cancelled == 1; });
    EXPECT_EQ (cancelled, 1);
    folder.deleteRecursively();
}
} // namespace kavrodaw::ui::test
