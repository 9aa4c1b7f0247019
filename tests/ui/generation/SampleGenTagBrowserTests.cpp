#include "support/MessagePump.h"
#include "ui/Theme.h"
#include "ui/generation/SampleGenTagBrowser.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
using detail::CategoryBand;
using detail::WrappedChipStrip;

TEST (SampleGenTagBrowser, ChipsWrapAtTheWidth)
{
    WrappedChipStrip strip ({}, "f_timbre");
    strip.setTags ({ "Upper Mids", "Mids", "Highs", "Warm", "Wide", "Bright" });
    EXPECT_EQ (strip.measuredHeightAt (200), 74);
    const juce::Rectangle<int> expected[] = { { 0, 0, 96, 22 }, { 102, 0, 49, 22 }, { 0, 26, 57, 22 },
                                              { 63, 26, 49, 22 }, { 118, 26, 49, 22 }, { 0, 52, 65, 22 } };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (strip.getChip (i)->getBounds(), expected[i]) << i;
    EXPECT_EQ (strip.getWidth(), 200);
    EXPECT_EQ (strip.getHeight(), 74);

    for (const auto* shortTag : { "808", "303", "FX", "Sub", "" })
        EXPECT_EQ (detail::chipWidthFor (shortTag), 41) << shortTag;
    EXPECT_EQ (detail::chipWidthFor ("Electric Guitar"), 135);

    // A chip wider than the room stands alone on its row, unshortened.
    strip.setTags ({ "Pad", "Electric Guitar", "Pad" });
    EXPECT_EQ (strip.measuredHeightAt (100), 74);
    EXPECT_EQ (strip.getChip (1)->getBounds(), juce::Rectangle<int> (0, 26, 135, 22));

    CategoryBand empty ("Nothing", {}, "none", {});
    EXPECT_EQ (empty.heightForWidth (300), 46);
}

TEST (SampleGenTagBrowser, BandsPerModelWithTheirTitlesAndCounts)
{
    SampleGenTagBrowser browser ({});
    browser.setSize (400, 300);
    EXPECT_EQ (browser.getContent(), nullptr);

    struct Band
    {
        const char* title;
        int chips;
    };
    const std::vector<std::vector<Band>> expected = {
        { { "Family", 10 }, { "Instrument", 85 }, { "Timbre", 108 }, { "FX", 22 }, { "Notation", 25 } },
        { { "Voice types", 3 } },
        { { "EDM preset timbre tokens", 16 } },
        { { "Piano type", 3 }, { "Mode", 3 }, { "Chord modifier", 20 }, { "Melody hints", 25 }, { "Reverb", 5 }, { "Tremolo", 4 } },
        { { "Prose cues", 5 } },
        { { "StableBeaT subgenre", 6 }, { "StableBeaT energy", 3 } },
        { { "Format", 3 }, { "Genre", 3 }, { "Sub-genre", 6 }, { "Tempo cue", 3 }, { "Instrument tags", 13 }, { "Moods", 12 }, { "Styles", 10 } },
        { { "Genre cues", 9 }, { "Energy cues", 5 }, { "Instrument cues", 15 } },
    };
    for (int model = 0; model < 8; ++model)
    {
        browser.setUiModelIndex (model);
        auto* content = browser.getContent();
        ASSERT_NE (content, nullptr);
        ASSERT_EQ (content->getNumBands(), (int) expected[(size_t) model].size()) << model;
        int chips = 0;
        for (int b = 0; b < content->getNumBands(); ++b)
        {
            auto* band = content->getBand (b);
            EXPECT_EQ (band->getTitle().getText(), expected[(size_t) model][(size_t) b].title);
            EXPECT_EQ (band->getTitle().findColour (juce::Label::textColourId), ui::getTheme().vividYellow);
            EXPECT_EQ (band->getStrip().getNumChips(), expected[(size_t) model][(size_t) b].chips);
            chips += band->getStrip().getNumChips();
        }
        if (model == 0)
        {
            EXPECT_EQ (chips, 250);
        }
        // Bands are stacked 8 px apart inside a content as wide as the viewport minus the scroll bar and 6 px.
        EXPECT_EQ (content->getWidth(), 400 - browser.getViewport().getScrollBarThickness() - 6);
        auto* last = content->getBand (content->getNumBands() - 1);
        EXPECT_EQ (content->getHeight(), last->getBottom() + 8);
    }
    EXPECT_EQ (browser.getContent()->getBand (0)->getStrip().getChip (0)->getButtonText(), "Indie");

    for (const int outside : { -1, 8 })
    {
        browser.setUiModelIndex (outside);
        EXPECT_EQ (browser.getContent()->getNumBands(), 0);
        EXPECT_EQ (browser.getContent()->getHeight(), 40);
    }

    // Too narrow: only the viewport is placed, nothing breaks.
    for (const int width : { 0, 3, 14 })
    {
        browser.setUiModelIndex (0);
        browser.setSize (width, 100);
        EXPECT_EQ (browser.getViewport().getWidth(), width);
    }
}

TEST (SampleGenTagBrowser, ChipClicksReportTheBandAndTheTooltipsMatchExactly)
{
    std::vector<std::pair<juce::String, juce::String>> picks;
    SampleGenTagBrowser browser ([&picks] (const juce::String& id, const juce::String& tag) { picks.emplace_back (id, tag); });
    browser.setSize (400, 300);
    browser.setUiModelIndex (0);
    auto& timbre = browser.getContent()->getBand (2)->getStrip();
    timbre.getChip (90)->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&picks] { return ! picks.empty(); }));
    ASSERT_EQ (picks.size(), 1u);
    EXPECT_EQ (picks[0], std::make_pair (juce::String ("f_timbre"), juce::String ("303")));
    EXPECT_FALSE (timbre.getChip (90)->getToggleState());

    EXPECT_EQ (timbre.getChip (90)->getTooltip(), "Acid-style resonant bass (Roland TB-303)");
    EXPECT_EQ (timbre.getChip (86)->getTooltip(), "Metallic melodic strike timbre"); // "Bell"
    EXPECT_EQ (timbre.getChip (0)->getTooltip(), "");
    juce::TextButton lower ("bell");
    detail::applyChipTooltip (lower, "bell");
    EXPECT_EQ (lower.getTooltip(), "");

    // Without a callback a click changes nothing.
    WrappedChipStrip silent ({}, "x");
    silent.setTags ({ "Bell" });
    silent.getChip (0)->triggerClick();
    test::pumpPostedMessages();
    EXPECT_EQ (silent.getNumChips(), 1);
}
} // namespace kavrodaw::ui
