#include "ui/chat/ChatMarkdown.h"
#include "ui/chat/ChatMessageList.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/Theme.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
using Kind = ChatMarkdown::BlockKind;

/** A block written compactly: its kind, level, and runs as "text" with style marks
    (b bold, i italic, c code) after a '|'. */
juce::String describe (const ChatMarkdown::Block& block)
{
    juce::String kind;
    switch (block.kind)
    {
        case Kind::paragraph:    kind = "p"; break;
        case Kind::heading1:     kind = "h1"; break;
        case Kind::heading2:     kind = "h2"; break;
        case Kind::heading3:     kind = "h3"; break;
        case Kind::codeBlock:    kind = "code"; break;
        case Kind::bulletItem:   kind = "li" + juce::String (block.level); break;
        case Kind::numberedItem: kind = "ol" + juce::String (block.level) + "#" + juce::String (block.number); break;
        case Kind::quote:        kind = "quote"; break;
    }
    juce::StringArray runs;
    for (const auto& run : block.runs)
    {
        juce::String marks;
        if (run.style & ChatMarkdown::bold)
            marks << "b";
        if (run.style & ChatMarkdown::italic)
            marks << "i";
        if (run.style & ChatMarkdown::code)
            marks << "c";
        runs.add ("[" + run.text.replace ("\n", "/") + (marks.isEmpty() ? "" : "|" + marks) + "]");
    }
    return kind + runs.joinIntoString ("");
}

juce::StringArray describe (const juce::String& source)
{
    juce::StringArray out;
    for (const auto& block : ChatMarkdown::parse (source))
        out.add (describe (block));
    return out;
}

TEST (ChatMarkdown, SubsetTable)
{
    const struct
    {
        juce::String source;
        juce::StringArray expected;
    } cases[] = {
        { "# Title\n## Sub\n### Small\n#### Deeper", { "h1[Title]", "h2[Sub]", "h3[Small]", "h3[Deeper]" } },
        { "Hello **bold** and *it* `x = 1`", { "p[Hello ][bold|b][ and ][it|i][ ][x = 1|c]" } },
        { "**bold *both* bold**", { "p[bold |b][both|bi][ bold|b]" } },
        { "line one\nline two\n\nnext", { "p[line one/line two]", "p[next]" } },
        { "```cpp\nint x = **1**;\n```\nafter", { "code[int x = **1**;|c]", "p[after]" } },
        { "text\n```\nopen fence\n\nstill code", { "p[text]", "code[open fence//still code|c]" } },
        { "```", { "code[|c]" } },
        { "- one\n* two\n+ three\n  - inner\n      - deeper", { "li0[one]", "li0[two]", "li0[three]", "li1[inner]", "li1[deeper]" } },
        { "1. first\n2) second\n10. tenth **b**", { "ol0#1[first]", "ol0#2[second]", "ol0#10[tenth ][b|b]" } },
        // An indented line under an item continues it; after a blank line it does not.
        { "- one that\n  wraps **on**\n- two\n\n  not after a gap", { "li0[one that wraps ][on|b]", "li0[two]", "p[not after a gap]" } },
        // A rule separates and shows no text.
        { "above\n---\nbelow\n*****", { "p[above]", "p[below]" } },
        { "> quoted *text*\n> more\nplain", { "quote[quoted ][text|i][/more]", "p[plain]" } },
        // Unmatched or spaced markers stay literal.
        { "2 * 3 * 4 and **open", { "p[2 * 3 * 4 and **open]" } },
        { "a `tick and *star", { "p[a `tick and *star]" } },
        // Links and tables are text; nothing becomes a link.
        { "[site](https://example.com)", { "p[[site](https://example.com)]" } },
        { "| a | b |\n|---|---|", { "p[| a | b |/|---|---|]" } },
        // Control characters go, tabs become spaces.
        { juce::String ("a") + juce::String::charToString (1) + "b\tc\r\nd", { "p[ab    c/d]" } },
        { "", {} },
        { "  \n\n ", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source);
        EXPECT_EQ (describe (c.source).joinIntoString (" "), c.expected.joinIntoString (" "));
    }
}

TEST (ChatMarkdown, NoMarkupReachesTheDrawnText)
{
    const juce::String source = "# Plan\nUse **Serum** with *light* `reverb`.\n\n- **Kick**: four on the floor\n"
                                "  - *ghost* notes\n1. **Bass** `C2`\n> **Note:** keep it *dry*\n```\nfinal **code**\n```";
    for (const auto& block : ChatMarkdown::parse (source))
    {
        if (block.kind == Kind::codeBlock)
            continue; // code shows what it holds
        for (const auto& run : block.runs)
        {
            EXPECT_FALSE (run.text.contains ("**")) << run.text;
            EXPECT_FALSE (run.text.contains ("`")) << run.text;
            EXPECT_FALSE (run.text.startsWith ("#")) << run.text;
        }
    }
}

TEST (ChatMarkdown, HostileRepliesParseLinearlyAndKeepTheirText)
{
    // 50 nested list markers, each deeper: two levels at most.
    juce::String nested;
    for (int i = 0; i < 50; ++i)
        nested << juce::String::repeatedString (" ", i * 2) << "- item " << i << "\n";
    const auto blocks = ChatMarkdown::parse (nested);
    ASSERT_EQ (blocks.size(), 50u);
    for (const auto& b : blocks)
        EXPECT_LE (b.level, 1);

    // "- - - - ..." on one line is one item whose text holds the rest.
    EXPECT_EQ (describe (juce::String::repeatedString ("- ", 50) + "x").joinIntoString (""),
               "li0[" + juce::String::repeatedString ("- ", 49) + "x]");

    // A megabyte of unmatched markers and ten thousand lines: every character kept.
    const auto stars = juce::String::repeatedString ("**a *b `c ", 100000);
    const auto parsed = ChatMarkdown::parse (stars);
    ASSERT_EQ (parsed.size(), 1u);
    EXPECT_GE (parsed[0].getNumCharacters(), 899999); // only the code spans' backticks and the last space go

    juce::String lines;
    for (int i = 0; i < 10000; ++i)
        lines << "line " << i << "\n\n";
    EXPECT_EQ (ChatMarkdown::parse (lines).size(), 10000u);

    // Right-to-left, CJK and emoji pass through unchanged.
    const auto mixed = juce::String (juce::CharPointer_UTF8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xe9\x9f\xb3\xe6\xa5\xbd \xf0\x9f\x8e\xb9"));
    EXPECT_EQ (ChatMarkdown::parse (mixed)[0].getPlainText(), mixed);
}

//==============================================================================
/** Line blocks written compactly: type number, then "/level" for headings, then ":text";
    a table as its rows joined by ";" and cells by ",". */
juce::StringArray lineBlocks (const juce::String& source)
{
    juce::StringArray out;
    for (const auto& block : parseMarkdownBlocks (source))
    {
        juce::String line (block.type);
        if (block.type == MarkdownBlock::heading)
            line << "/" << block.level;
        if (block.type == MarkdownBlock::table)
        {
            juce::StringArray rows;
            for (const auto& row : block.rows)
            {
                juce::StringArray cells;
                for (const auto& cell : row)
                    cells.add (cell);
                rows.add (cells.joinIntoString (","));
            }
            line << ":" << rows.joinIntoString (";");
        }
        else
        {
            line << ":" << block.text.replace ("\n", "/");
        }
        out.add (line);
    }
    return out;
}

TEST (MarkdownBlocks, LineContractTable)
{
    const struct
    {
        juce::String source;
        juce::StringArray expected;
    } cases[] = {
        { "# One\n## Two\n### Three\n#### Four\n", { "1/1:One", "1/2:Two", "1/3:Three", "0:#### Four" } },
        { "- a\n* b\n\n1. c\n12.  d\n> q\n>bare", { "3:a", "3:b", "7:", "4:c", "4:d", "5:q", "5:bare" } },
        { "---\n***\n  spaced  ", { "6:", "6:", "0:spaced" } },
        { "```\nx = *1*\n  y\n```\nafter", { "2:x = *1*/  y", "0:after" } },
        { "```\nunclosed\nrest", { "2:unclosed/rest" } },
        { "| A | B |\n|---|:-:|\n| 1 | 2 |\n| 3 |\ntext", { "8:A,B;1,2;3", "0:text" } },
        { "######\n`\n[](x)\n[a](b c)", { "0:######", "0:`", "0:[](x)", "0:[a](b c)" } },
        { "a\n\n\nb", { "0:a", "7:", "7:", "0:b" } },
        { "line\r\nnext\r\n", { "0:line", "0:next" } },
        { "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lineBlocks (c.source), c.expected) << c.source;
}

TEST (MarkdownBlocks, AMegabyteParsesLinearly)
{
    juce::StringArray lines;
    for (int i = 0; i < 20000; ++i)
        lines.add ("## Heading " + juce::String (i) + "\n| a | b |\n- item **" + juce::String (i) + "**\n");
    const auto blocks = parseMarkdownBlocks (lines.joinIntoString ("\n") + "\n");
    EXPECT_EQ (blocks.size(), 80000u);
    const auto word = juce::String::repeatedString ("w", 1000000);
    EXPECT_EQ (parseMarkdownBlocks (word).front().text.length(), 1000000);
}

//==============================================================================
/** The conversation at a width, in the dark theme at scale 1. */
struct RenderTest : ::testing::Test
{
    void SetUp() override { setTheme (Theme::createDarkTheme (1.0f)); }
    void TearDown() override { resetTheme(); }

    ChatMessageList list;
};

TEST_F (RenderTest, LongWordsAndCjkWrapInsideTheBubble)
{
    list.setSize (320, 10);
    const auto word = juce::String::repeatedString ("x", 100000);
    const auto cjk = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe9\x9f\xb3\xe6\xa5\xbd"), 300);
    for (const auto& text : { word, cjk, "```\n" + word + "\n```", "- " + word })
    {
        const int id = list.append (ChatMessageList::Role::assistant, text);
        const auto& m = *list.findMessage (id);
        EXPECT_LE (m.bubble.getRight(), 320.0f);
        for (const auto& laid : m.laid)
        {
            EXPECT_GT (laid.layout.getNumLines(), 1);
            for (int i = 0; i < laid.layout.getNumLines(); ++i)
                EXPECT_LE (laid.textArea.getX() + laid.layout.getLine (i).getLineBoundsX().getEnd(), m.bubble.getRight() + 0.5f);
        }
    }

    // A new width lays everything out again.
    const int before = list.getContentHeight();
    list.setSize (640, list.getHeight());
    EXPECT_LT (list.getContentHeight(), before);
    EXPECT_LE (list.getMessage (0).bubble.getRight(), 640.0f);
}

TEST_F (RenderTest, AnEmojiInABubbleIsDrawnNotAsTheBoxOfAMissingCharacter)
{
    if (juce::Font::findAllTypefaceStyles ("Symbola").isEmpty())
        GTEST_SKIP() << "the Symbola font (Debian's fonts-symbola) is not installed";

    // The program's look, which JUCE asks for every face, with no face kept from another look.
    struct DefaultLook
    {
        DefaultLook()
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&look);
            juce::Typeface::clearTypefaceCache();
        }
        ~DefaultLook()
        {
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            juce::Typeface::clearTypefaceCache();
        }
        KavroLookAndFeel look;
    } defaultLook;
    list.setSize (400, 10);

    auto bubbleShot = [this] (ChatMessageList::Role role, const juce::String& text)
    {
        const auto& m = *list.findMessage (list.append (role, text));
        juce::Image image (juce::Image::ARGB, 400, m.height, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        list.paintMessage (g, m);
        return image;
    };

    // A private-use character of plane 16, which no installed face has: the face's box.
    const auto missing = juce::String::charToString (0x10fffd);

    for (const auto role : { ChatMessageList::Role::user, ChatMessageList::Role::assistant })
    {
        for (const auto& [prefix, emoji] : { std::pair { "Added Piano ", 0x1f3b9 }, std::pair { "Added Drums ", 0x1f941 } })
        {
            SCOPED_TRACE (prefix);
            const auto withEmoji = bubbleShot (role, prefix + juce::String::charToString ((juce::juce_wchar) emoji) + " to the song");
            const auto withBox = bubbleShot (role, prefix + missing + " to the song");
            ASSERT_EQ (withEmoji.getBounds(), withBox.getBounds());

            // Drawn as a box, the emoji would give the very pixels of the missing character.
            auto differing = 0;
            for (int y = 0; y < withEmoji.getHeight(); ++y)
                for (int x = 0; x < withEmoji.getWidth(); ++x)
                    differing += withEmoji.getPixelAt (x, y) != withBox.getPixelAt (x, y) ? 1 : 0;
            EXPECT_GT (differing, 40);
        }
    }
}

TEST_F (RenderTest, CodeBlockBackgroundAndListBulletsArePainted)
{
    list.setSize (400, 10);
    const int id = list.append (ChatMessageList::Role::assistant, "- first\n  - second\n\n```\nplay()\n```");
    const auto& m = *list.findMessage (id);
    ASSERT_EQ (m.laid.size(), 3u);

    juce::Image image (juce::Image::ARGB, 400, m.height, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        list.paintMessage (g, m);
    }
    const auto& t = getTheme();

    // The code block's own background, right of its text.
    const auto& code = m.laid[2];
    EXPECT_EQ (code.kind, Kind::codeBlock);
    const auto inside = code.backgroundArea.reduced (8.0f).getBottomRight().toInt() - juce::Point<int> (2, 2);
    EXPECT_EQ (image.getPixelAt (inside.x, inside.y), t.insetBackground);
    EXPECT_NE (t.insetBackground, t.surface);
    // The bubble around it is the assistant's surface.
    EXPECT_EQ (image.getPixelAt ((int) m.bubble.getX() + 6, (int) m.bubble.getCentreY()), t.surface);

    // Bullets: a filled dot for the first level, a ring for the second, left of the text.
    auto bulletCentre = [] (const ChatMessageList::LaidBlock& b)
    {
        const auto baseline = b.textArea.getY() + b.layout.getLine (0).lineOrigin.y;
        return juce::Point<float> (b.textArea.getX() - 9.0f, baseline - getTheme().typography.body.getAscent() * 0.35f).toInt();
    };
    const auto dot = bulletCentre (m.laid[0]);
    EXPECT_GT (image.getPixelAt (dot.x, dot.y).getBrightness(), t.surface.getBrightness() + 0.3f);
    const auto ring = bulletCentre (m.laid[1]);
    EXPECT_LT (std::abs (image.getPixelAt (ring.x, ring.y).getBrightness() - t.surface.getBrightness()), 0.1f);
    EXPECT_GT (m.laid[1].textArea.getX(), m.laid[0].textArea.getX());
}

TEST_F (RenderTest, OnlyVisibleBubblesPaintAndARevealDrawsItsFirstLines)
{
    list.setSize (400, 10);
    for (int i = 0; i < 200; ++i)
        list.append (i % 2 == 0 ? ChatMessageList::Role::user : ChatMessageList::Role::assistant, "Message " + juce::String (i));
    juce::Image image (juce::Image::ARGB, 400, 300, true);
    {
        juce::Graphics g (image);
        g.setOrigin (0, -list.getContentHeight() + 300);
        g.reduceClipRegion (0, list.getContentHeight() - 300, 400, 300);
        list.paint (g);
    }
    EXPECT_GT (list.getLastPaintCount(), 0);
    EXPECT_LT (list.getLastPaintCount(), 20);

    const auto text = juce::String::repeatedString ("word ", 400);
    const int id = list.append (ChatMessageList::Role::assistant, text);
    list.startReveal (id);
    EXPECT_TRUE (list.isRevealing());
    list.advanceReveal (500);
    const auto& m = *list.findMessage (id);
    EXPECT_GE (m.revealedCharacters, 500);
    EXPECT_LT (m.revealedCharacters, m.numCharacters);
    int steps = 0;
    while (list.advanceReveal (1))
        ++steps;
    EXPECT_LE (steps, 60); // a reveal never takes more than sixty frames
}

TEST_F (RenderTest, AMegabyteReplyIsLaidOutInPiecesAndScrollsToItsLastWord)
{
    // Markdown of every kind, one code block and one paragraph of 100,000 characters each
    // (built in a stream: a string grown piece by piece would copy itself each time).
    juce::MemoryOutputStream out;
    out << "## Plan\n" << juce::String::repeatedString ("A fuller chorus, with **pads** and `reverb`. ", 2500) << "\n\n```\n";
    for (int i = 0; i < 5000; ++i)
        out << "kick: x...x...x...x... bar " << i << "\n";
    out << "```\n\n";
    for (int i = 0; i < 16000; ++i)
        out << "- item " << i << " of the list\n1. step " << i << "\n> a quote " << i << "\n\n";
    out << "The last words.";
    const auto text = out.toString();

    juce::Viewport viewport;
    viewport.setViewedComponent (&list, false);
    viewport.setBounds (0, 0, 420, 800);
    list.setSize (420, 10);
    const int id = list.append (ChatMessageList::Role::assistant, text);
    int readyId = 0;
    list.onMessageReady = [&readyId] (int ready) { readyId = ready; };
    EXPECT_TRUE (list.isParsing()) << "a megabyte is not parsed on the message thread";
    EXPECT_TRUE (list.hasWaitingMessage());
    ASSERT_TRUE (::kavrodaw::test::pumpUntil ([this] { return ! list.isParsing(); }));
    EXPECT_EQ (readyId, id);

    // Nothing is lost to the pieces: the characters are those of the parse, less the
    // line breaks where a code block was cut.
    const auto* m = list.findMessage (id);
    ASSERT_NE (m, nullptr);
    auto withoutBreaks = [] (const std::vector<ChatMarkdown::Block>& blocks)
    {
        juce::MemoryOutputStream all;
        for (const auto& block : blocks)
            for (const auto& run : block.runs)
                all << run.text.removeCharacters ("\n");
        return all.toString();
    };
    EXPECT_EQ (withoutBreaks (m->blocks), withoutBreaks (ChatMarkdown::parse (text)));
    for (const auto& block : m->blocks)
        ASSERT_LE (block.getNumCharacters(), ChatMessageList::longestPiece);
    EXPECT_GT (list.getHeight(), 20000);

    // Scrolled to its end, the last words are laid out and shown inside the list.
    viewport.setViewPosition (0, list.getHeight());
    const auto& last = m->laid.back();
    EXPECT_TRUE (last.exact);
    EXPECT_EQ (m->blocks.back().getPlainText(), "The last words.");
    EXPECT_LE (m->y + (int) last.backgroundArea.getBottom(), list.getHeight());
    EXPECT_GE (m->y + (int) last.backgroundArea.getBottom(), viewport.getViewPositionY());
    list.takeExactLayoutCount();
    viewport.setViewPosition (0, 0);
    EXPECT_LT (list.takeExactLayoutCount(), 200) << "only what shows is measured";
    EXPECT_TRUE (m->laid.front().exact);
}
} // namespace
} // namespace kavrodaw::ui
