#include "ui/Theme.h"
#include "ui/UiTestHelpers.h"
#include "ui/help/HelpBlocks.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui::help
{
namespace
{
const auto textColour = juce::Colour (0xff101010);
const auto codeColour = juce::Colour (0xff202020);
const auto linkColour = juce::Colour (0xff303030);

/** The attributed text as "[piece|style]" runs: p plain, b bold, c code, l link. */
juce::String describe (const juce::AttributedString& text)
{
    juce::String out;
    for (int i = 0; i < text.getNumAttributes(); ++i)
    {
        const auto& a = text.getAttribute (i);
        const auto piece = text.getText().substring (a.range.getStart(), a.range.getEnd());
        const char* style = a.colour == codeColour                 ? "c"
                            : a.colour == linkColour               ? "l"
                            : a.font.isBold()                      ? "b"
                                                                   : "p";
        if (a.colour == linkColour)
        {
            EXPECT_TRUE (a.font.isUnderlined());
        }
        if (a.colour == codeColour)
        {
            EXPECT_EQ (a.font.getTypefaceName(), getTheme().typography.monoFamily);
        }
        out << "[" << piece << "|" << style << "]";
    }
    return out;
}

class HelpInline : public ::testing::Test
{
protected:
    test::ScopedTheme theme { "dark", 1.0f };
    juce::Font base { getTheme().typography.body.withHeight (15.0f) };

    juce::String styled (const juce::String& source, std::vector<LinkRange>* links = nullptr)
    {
        return describe (buildInlineString (source, base, textColour, codeColour, linkColour, links));
    }
};

TEST_F (HelpInline, MarkupTable)
{
    const struct
    {
        const char* source;
        const char* expected;
    } cases[] = {
        { "use `git` now", "[use |p][git|c][ now|p]" },
        { "a `b c", "[a |p][b c|c]" },
        { "**bold** and *star*", "[bold|b][ and |p][star|b]" },
        { "5 * 3", "[5 |p][ 3|b]" },
        { "***a***", "[*a|b]" },
        { "x\\*y*", "[x\\|p][y|b]" },
        { "[a](b c)", "[[a](b c)|p]" },
        { "[](x) after", "[[](x) after|p]" },
        { "[**Kavro**](https://kavro.app) site", "[**Kavro**|l][ site|p]" },
        { "plain ###### and _under_ ~tilde~ <b>", "[plain ###### and _under_ ~tilde~ <b>|p]" },
        { "`", "" },
        { "***", "[*|b]" },
        { "[unclosed", "[[unclosed|p]" },
        { "[a]\n(b)", "[[a]\n(b)|p]" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (styled (c.source), c.expected) << c.source;
}

TEST_F (HelpInline, LinksRecordTheirLabelRanges)
{
    std::vector<LinkRange> links;
    EXPECT_EQ (styled ("[docs](https://x.test/a) and `c` [b](mailto:me@x.test)", &links),
               "[docs|l][ and |p][c|c][ |p][b|l]");
    ASSERT_EQ (links.size(), 2u);
    EXPECT_EQ (links[0].start, 0);
    EXPECT_EQ (links[0].length, 4);
    EXPECT_EQ (links[0].url, "https://x.test/a");
    EXPECT_EQ (links[1].start, 11);
    EXPECT_EQ (links[1].length, 1);
    EXPECT_EQ (links[1].url, "mailto:me@x.test");

    links.clear();
    styled ("[a b](has space) [ok](#anchor)", &links);
    ASSERT_EQ (links.size(), 1u);
    EXPECT_EQ (links[0].url, "#anchor");
}

TEST_F (HelpInline, HostileLinesStayLinear)
{
    // Each kind of unmatched opener, many thousand times over: finishes and keeps every character.
    for (const auto* unit : { "[", "[a](", "`", "*", "**", "[x]", "[l](https://x.test)" })
    {
        juce::String source;
        for (int i = 0; i < 20000; ++i)
            source << unit << "w";
        std::vector<LinkRange> links;
        const auto text = buildInlineString (source, base, textColour, codeColour, linkColour, &links);
        EXPECT_GE (text.getText().length(), 20000) << unit;
        EXPECT_LE (text.getNumAttributes(), 1001) << unit;
        for (const auto& link : links)
            EXPECT_LT (link.start, text.getText().length()) << unit;
    }
}

TEST (HelpOpener, OnlyWebAndMailTargetsReachTheOpener)
{
    juce::StringArray opened;
    setLinkOpenerForTesting ([&] (const juce::String& url) { opened.add (url); });
    for (const auto* url : { "https://kavro.app", "HTTP://KAVRO.APP", "mailto:a@b.c" })
        EXPECT_TRUE (openLink (url)) << url;
    for (const auto* url : { "#anchor", "arrangement", "file:///etc/passwd", "javascript:alert(1)", "ftp://x", "" })
        EXPECT_FALSE (openLink (url)) << url;
    setLinkOpenerForTesting (nullptr);
    EXPECT_EQ (opened, juce::StringArray ({ "https://kavro.app", "HTTP://KAVRO.APP", "mailto:a@b.c" }));
}

TEST_F (HelpInline, AWrappedLinkHasTwoRectanglesAndOneClickOpensOnce)
{
    juce::StringArray opened;
    setLinkOpenerForTesting ([&] (const juce::String& url) { opened.add (url); });

    ParagraphBlock paragraph ("Read [the whole long guide to everything](https://kavro.app/guide) today, or "
                              "[skip](#anchor).");
    paragraph.layoutAtWidth (160);
    const auto& rects = paragraph.getLinkRects();
    int guide = 0;
    juce::Rectangle<float> anchorRect;
    for (const auto& r : rects)
    {
        if (r.url == "https://kavro.app/guide")
            ++guide;
        else
            anchorRect = r.bounds;
    }
    EXPECT_GE (guide, 2) << "the label wraps";
    ASSERT_FALSE (anchorRect.isEmpty());

    paragraph.mouseDown (test::mouseAt (paragraph, rects.front().bounds.getCentre()));
    EXPECT_EQ (opened, juce::StringArray ({ "https://kavro.app/guide" }));
    paragraph.mouseDown (test::mouseAt (paragraph, anchorRect.getCentre()));
    paragraph.mouseDown (test::mouseAt (paragraph, { 1.0f, (float) paragraph.getHeight() - 1.0f }));
    EXPECT_EQ (opened.size(), 1) << "an anchor and plain text open nothing";
    setLinkOpenerForTesting (nullptr);
}

TEST_F (HelpInline, ALongWordBreaksInsideTheWidthAndItsLinkMovesWithIt)
{
    const auto word = juce::String::repeatedString ("w", 10000);
    ParagraphBlock paragraph (word + " [link](https://x.test)");
    paragraph.layoutAtWidth (300);
    EXPECT_LE (paragraph.getLayout().getWidth(), 300.5f);
    EXPECT_GT (paragraph.getLayout().getNumLines(), 20);
    ASSERT_FALSE (paragraph.getLinkRects().empty());
    const auto last = paragraph.getLinkRects().back().bounds;
    EXPECT_GT (last.getY(), 100.0f) << "the link sits after the broken word";
    EXPECT_LE (last.getRight(), 300.5f);
}
} // namespace
} // namespace kavrodaw::ui::help
