#include <gtest/gtest.h>

#include "app/MarkdownStripper.h"

using namespace kavrodaw;

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
}

TEST (MarkdownStripper, SpeechTextFollowsTheLineRules)
{
    struct Case { const char* label; const char* input; const char* expected; };
    const Case cases[] = {
        { "heading", "## Title", "Title" },
        { "heading without space", "###Deep", "Deep" },
        { "quote", "> quoted words", "quoted words" },
        { "bare quote marker", ">", "" },
        { "dash item", "- first\n* second", "first\nsecond" },
        { "numbered item", "1. Open the mixer\n12.   Solo it", "Open the mixer\nSolo it" },
        { "number and point alone", "1.", "1." },
        { "year then words", "2024 was loud", "2024 was loud" },
        { "bold, underline bold and code", "Use **bold**, __strong__ and `code`", "Use bold, strong and code" },
        { "single markers stay", "*italic* and _under_", "*italic* and _under_" },
        { "fenced block vanishes", "Before\n```cpp\nint x;\nint y;\n```\nAfter", "Before\nAfter" },
        { "unclosed fence drops the rest", "Keep\n```\ncode\n\nmore", "Keep" },
        { "indented fence", "a\n   ```\nx\n```\nb", "a\nb" },
        { "rules", "a\n---\n***\n___\n- - -\nb", "a\nb" },
        { "two dashes stay", "--", "--" },
        { "table", "| Name | Key |\n|---|:---:|\n| Bass | **E** |\n| Lead | A |", "Name, Key\nBass, E\nLead, A" },
        { "empty table row", "| | |", "" },
        { "blank lines collapse", "one\n\n\n\ntwo", "one\n\ntwo" },
        { "line emptied by markers is dropped", "a\n``\nb", "a\nb" },
        { "links and html pass through", "[site](http://x) <b>hi</b>", "[site](http://x) <b>hi</b>" },
        { "surrounding white space", "\n\n  text  \n\n", "text" },
        { "empty", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (MarkdownStripper::stripForTts (c.input), juce::String (c.expected));
    }
}

// Speech turns each run of emoji into one "*"; the chat shows them as written, musical
// signs and check marks too.
TEST (MarkdownStripper, EmojiRunsBecomeOneAsteriskInSpeechAndStayOnDisplay)
{
    struct Case { const char* label; const char* input; const char* tts; const char* display; };
    const Case cases[] = {
        { "two together then a word", "\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB6 Beat", "Beat", "\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB6 Beat" },
        { "two apart", "a \xF0\x9F\x94\xA5 \xF0\x9F\x94\xA5 b", "a * * b", "a \xF0\x9F\x94\xA5 \xF0\x9F\x94\xA5 b" },
        { "joined family sequence", "x\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7y", "x*y",
          "x\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7y" },
        { "flag", "go \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA!", "go *!", "go \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA!" },
        { "dingbat with selector", "ok \xE2\x9C\x94\xEF\xB8\x8F done", "ok * done", "ok \xE2\x9C\x94\xEF\xB8\x8F done" },
        { "flat, sharp and check", "B\xE2\x99\xAD major, F\xE2\x99\xAF \xE2\x9C\x93", "B* major, F* *",
          "B\xE2\x99\xAD major, F\xE2\x99\xAF \xE2\x9C\x93" },
        { "accented text untouched", "caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve", "caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve",
          "caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (MarkdownStripper::stripForTts (utf8 (c.input)), utf8 (c.tts));
        EXPECT_EQ (MarkdownStripper::sanitizeForDisplay (utf8 (c.input)), utf8 (c.display));
    }
}

TEST (MarkdownStripper, DisplayTextKeepsMarkdownAndCollapsesBlankLines)
{
    const auto input = utf8 ("  \n**Bold** `code`\n\n\n\n\n# Head\n| a |\n  \n");
    EXPECT_EQ (MarkdownStripper::sanitizeForDisplay (input), "**Bold** `code`\n\n# Head\n| a |");
    EXPECT_EQ (MarkdownStripper::collapseNewlines ("a\n\n\n\n\n\nb"), "a\n\nb");
    EXPECT_EQ (MarkdownStripper::stripInlineMarkers ("***x*** `y` ___z___"), "*x* y _z_");
}
