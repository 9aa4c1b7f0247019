#include "ui/Theme.h"
#include "ui/UiTestHelpers.h"
#include "ui/help/HelpHeroHeader.h"
#include "ui/help/HelpReadAloud.h"
#include "ui/help/HelpTableBlock.h"

#include "ui/help/HelpTestBlocks.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui::help
{
namespace
{
using test::mdBlock;

class HelpBlocks : public ::testing::Test
{
protected:
    test::ScopedTheme theme { "dark", 1.0f };
};

TEST_F (HelpBlocks, FactorySpacersIndicesAndNumbering)
{
    {
        auto m = makeBlockComponentsWithMapping ({ mdBlock (1, "A", 1), mdBlock (0, "p"), mdBlock (1, "B", 2) });
        EXPECT_EQ (m.blockIndices, (std::vector<int> { 0, 1, -1, 2 }));
        auto* spacer = dynamic_cast<SpacerBlock*> (m.components[2].get());
        ASSERT_NE (spacer, nullptr);
        EXPECT_EQ (spacer->height, 40);
    }
    const struct
    {
        int level, spacer;
    } spacers[] = { { 1, 8 }, { 2, 40 }, { 3, 28 } };
    for (const auto& s : spacers)
    {
        auto m = makeBlockComponentsWithMapping ({ mdBlock (0, "p"), mdBlock (1, "H", s.level) });
        EXPECT_EQ (dynamic_cast<SpacerBlock&> (*m.components[1]).height, s.spacer) << s.level;
    }

    auto numbers = [] (std::vector<MarkdownBlock> blocks)
    {
        std::vector<int> out;
        for (auto& c : makeBlockComponents (blocks))
            if (auto* n = dynamic_cast<NumberedItemBlock*> (c.get()))
                out.push_back (n->number);
        return out;
    };
    auto m = makeBlockComponentsWithMapping ({ mdBlock (4, "a"), mdBlock (4, "b"), mdBlock (7), mdBlock (4, "c") });
    EXPECT_EQ (m.blockIndices, (std::vector<int> { 0, 1, 3 }));
    EXPECT_EQ (numbers ({ mdBlock (4, "a"), mdBlock (4, "b"), mdBlock (7), mdBlock (4, "c") }), (std::vector<int> { 1, 2, 1 }));
    EXPECT_EQ (numbers ({ mdBlock (4, "a"), mdBlock (3, "x"), mdBlock (4, "c") }), (std::vector<int> { 1, 1 }));
    EXPECT_TRUE (makeBlockComponents ({ mdBlock (7), mdBlock (42, "odd") }).empty());
}

TEST_F (HelpBlocks, SizesAndSpacing)
{
    HeadingBlock level0 ("Title", 0), level9 ("Small", 9);
    level0.layoutAtWidth (500);
    level9.layoutAtWidth (500);
    EXPECT_EQ (level0.level, 1);
    EXPECT_TRUE (level0.hasRule);
    EXPECT_EQ (level0.spaceBelow(), 24);
    EXPECT_EQ (level0.getHeight(), (int) std::ceil (level0.getLayout().getHeight()) + 12);
    EXPECT_NEAR (HeadingBlock::fontForLevel (0).getHeight(), 31.5f, 0.01f);
    EXPECT_EQ (level9.level, 6);
    EXPECT_FALSE (level9.hasRule);
    EXPECT_EQ (level9.spaceBelow(), 14);
    EXPECT_NEAR (HeadingBlock::fontForLevel (9).getHeight(), 15.75f, 0.01f);

    HeadingBlock withButton ("Section", 2);
    withButton.setSpeakButton (std::make_unique<HelpSpeakButton> (nullptr, nullptr));
    withButton.layoutAtWidth (60);
    EXPECT_EQ (withButton.getSpeakButton()->getX(), 32);
    EXPECT_LE (withButton.getLayout().getWidth(), 40.5f);

    ParagraphBlock narrow ("words that wrap");
    narrow.layoutAtWidth (10);
    EXPECT_EQ (narrow.getWidth(), 10);

    CodeBlock code ("one\ntwo\n");
    EXPECT_EQ (code.lines.size(), 3);
    code.layoutAtWidth (400);
    EXPECT_EQ (code.getHeight(), code.lineHeight * 3 + 28);
    EXPECT_EQ (CodeBlock ("").lines.size(), 1);

    HRuleBlock rule;
    rule.layoutAtWidth (300);
    EXPECT_EQ (rule.getHeight(), 28);
    SpacerBlock spacer (-5);
    spacer.layoutAtWidth (300);
    EXPECT_EQ (spacer.getHeight(), 0);
}

TEST_F (HelpBlocks, ALongCodeLineScrollsSideways)
{
    CodeBlock code (juce::String::repeatedString ("x", 100000) + "\nshort");
    code.layoutAtWidth (500);
    EXPECT_TRUE (code.canScrollSideways());
    code.setScrollX (1.0e9);
    EXPECT_GT (code.getScrollX(), 100000.0);
    const auto image = test::paintComponent (code);
    EXPECT_EQ (image.getWidth(), 500);

    CodeBlock fits ("short");
    fits.layoutAtWidth (500);
    EXPECT_FALSE (fits.canScrollSideways());
    fits.setScrollX (50.0);
    EXPECT_EQ (fits.getScrollX(), 0.0);
}

TEST_F (HelpBlocks, TableColumnWidths)
{
    // Natural 10, 500, 30 -> clamped 60 (34 < 60), 320, 60 -> shares of the 160 spare.
    const auto fromText = TableBlock::widthsFromNatural ({ 10.0f, 500.0f, 30.0f }, 600.0f);
    ASSERT_EQ (fromText.size(), 3u);
    EXPECT_NEAR (fromText[0], 113.33f, 0.01f);
    EXPECT_NEAR (fromText[1], 373.33f, 0.01f);
    EXPECT_NEAR (fromText[2], 113.33f, 0.01f);

    const auto shrunk = TableBlock::widthsFromNatural ({ 36.0f, 296.0f, 296.0f }, 350.0f);
    EXPECT_NEAR (shrunk[0], 64.29f, 0.01f);
    EXPECT_NEAR (shrunk[1], 142.86f, 0.01f);
    EXPECT_NEAR (shrunk[2], 142.86f, 0.01f);
    EXPECT_NEAR (shrunk[0] + shrunk[1] + shrunk[2], 350.0f, 0.01f);
}

TEST_F (HelpBlocks, RaggedAndVeryWideTables)
{
    TableBlock ragged ({ { "A", "B", "C" }, { "only one" }, {} });
    EXPECT_EQ (ragged.columnCount, 3);
    ragged.layoutAtWidth (400);
    EXPECT_GT (ragged.getHeight(), 0);
    EXPECT_EQ (ragged.cellLayouts[1].size(), 3u);
    EXPECT_EQ (ragged.cellLayouts[1][2].getNumLines(), 0);

    std::vector<juce::String> header;
    for (int i = 0; i < 200; ++i)
        header.push_back ("Column " + juce::String (i));
    TableBlock wide ({ header, { "x" } });
    wide.layoutAtWidth (600);
    EXPECT_NEAR (wide.totalWidth, 600.0f, 0.5f);
    test::paintComponent (wide);

    TableBlock empty ({});
    empty.layoutAtWidth (400);
    EXPECT_EQ (empty.getHeight(), 0);
}

TEST_F (HelpBlocks, TableStripesFallOnRowsTwoAndFour)
{
    TableBlock table ({ { "H1", "H2" }, { "a", "b" }, { "c", "d" }, { "e", "f" }, { "g", "h" } });
    table.layoutAtWidth (400);
    const auto bg = getTheme().windowBackground;
    const auto image = test::paintComponent (table, bg);
    auto rowMid = [&] (size_t row)
    {
        float y = 0.0f;
        for (size_t i = 0; i < row; ++i)
            y += table.rowHeights[i];
        return (int) (y + table.rowHeights[row] * 0.5f);
    };
    const auto& t = getTheme();
    const auto base = bg.overlaidWith (t.controlBackground.withAlpha (0.30f));
    const auto striped = base.overlaidWith (t.controlBackground.withAlpha (0.18f));
    const int x = 395; // right of any text
    EXPECT_TRUE (test::pixelIs (image, x, rowMid (1), base));
    EXPECT_TRUE (test::pixelIs (image, x, rowMid (2), striped));
    EXPECT_TRUE (test::pixelIs (image, x, rowMid (3), base));
    EXPECT_TRUE (test::pixelIs (image, x, rowMid (4), striped));
    EXPECT_TRUE (test::pixelIs (image, x, rowMid (0), base.overlaidWith (t.controlBackground.withAlpha (0.85f))));
}

TEST_F (HelpBlocks, HeroCoverFitButtonAndAccentLine)
{
    EXPECT_EQ (HeroHeaderBlock::coverFit (1280, 714, 1200, 280), juce::Rectangle<int> (0, -194, 1200, 669));

    HeroHeaderBlock hero ("MAKING MUSIC", "Mixer", "Levels.", juce::Colours::red, "heromixer_jpg");
    EXPECT_TRUE (hero.image.isValid());
    hero.setSpeakButton (std::make_unique<HelpSpeakButton> (nullptr, nullptr));
    hero.setFullViewportWidth (1200);
    hero.layoutAtWidth (760);
    EXPECT_EQ (hero.getBounds(), juce::Rectangle<int> (0, 0, 1200, 280));
    EXPECT_EQ (hero.getSpeakButton()->getBounds(), juce::Rectangle<int> (1156, 16, 26, 26));
    EXPECT_EQ (hero.getSpeakButton()->accentColour, juce::Colours::white);

    const auto image = test::paintComponent (hero);
    const auto line = image.getPixelAt (600, 279);
    EXPECT_GT (line.getRed(), 200) << "the accent line along the bottom";
    EXPECT_LT (line.getGreen(), 60);

    HeroHeaderBlock noPicture ("X", "T", {}, juce::Colours::red, "nonexistent_jpg");
    EXPECT_FALSE (noPicture.image.isValid());
    noPicture.layoutAtWidth (600);
    EXPECT_EQ (noPicture.getWidth(), 600);
    const auto gradient = test::paintComponent (noPicture);
    EXPECT_GT (gradient.getPixelAt (300, 279).getRed(), 200);

    HeroHeaderBlock zero ("X", "T", "S", juce::Colours::red, nullptr);
    zero.layoutAtWidth (0);
    juce::Image tiny (juce::Image::ARGB, 1, 1, true);
    juce::Graphics g (tiny);
    zero.paint (g); // nothing to draw, no crash
}
} // namespace
} // namespace kavrodaw::ui::help
