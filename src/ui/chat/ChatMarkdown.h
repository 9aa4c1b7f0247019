#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace kavrodaw::ui
{
/** The markdown the chat shows, parsed once per message into blocks of styled runs.

    The subset: headings (# to ###), paragraphs, **bold**, *italic*, `inline code`,
    fenced code blocks (an unclosed fence makes the rest code), "-", "*", "+" and "1."
    lists on two levels, and "> " quotes. Links and tables stay as they were written;
    nothing here ever opens a URL. Control characters are dropped (a tab becomes four
    spaces). The parser walks lines and characters once, without recursion, so any
    model reply (deep nesting, unmatched markers, megabytes of text) parses in linear time.
*/
struct ChatMarkdown
{
    enum Style : std::uint8_t
    {
        plain = 0,
        bold = 1,
        italic = 2,
        code = 4
    };

    struct Run
    {
        juce::String text;
        std::uint8_t style = plain;

        bool operator== (const Run&) const = default;
    };

    enum class BlockKind
    {
        paragraph,
        heading1,
        heading2,
        heading3,
        codeBlock,
        bulletItem,
        numberedItem,
        quote
    };

    struct Block
    {
        BlockKind kind = BlockKind::paragraph;
        int level = 0;      // list nesting: 0 or 1
        int number = 0;     // a numbered item's number as written
        std::vector<Run> runs;

        /** The characters of all runs. */
        int getNumCharacters() const;
        juce::String getPlainText() const;
    };

    /** The blocks of a text; an empty text gives no block. */
    static std::vector<Block> parse (const juce::String& text);

    /** The runs of one line of inline markdown. */
    static std::vector<Run> parseInline (const juce::String& line);

    /** The text without control characters (tabs become four spaces, "\r" goes). */
    static juce::String removeControlCharacters (const juce::String& text);
};

/** A text's code points, and a range of them as text again: the markdown parsers index characters directly. */
std::vector<juce::juce_wchar> toCodePoints (const juce::String& text);
juce::String fromCodePoints (const std::vector<juce::juce_wchar>& chars, size_t start, size_t end);

/** One line-level block of the markdown shared with the help window: the chat's line
    rules (fences, headings, rules, list markers, quotes) with one block per source line,
    blank lines kept and pipe tables split into cells. Inline markup is left in the text.
*/
struct MarkdownBlock
{
    enum Type : int
    {
        paragraph = 0,
        heading = 1,
        code = 2,
        bullet = 3,
        numbered = 4,
        quote = 5,
        rule = 6,
        blank = 7,
        table = 8
    };

    int type = paragraph;
    juce::String text;  // the trimmed line without its marker; a code block's lines joined by "\n"
    int level = 0;      // a heading's level, 1 to 3
    std::vector<std::vector<juce::String>> rows; // a table's rows, header first, without the dash line
};

/** The blocks of a text in source order: one per line, one per fenced code block (an
    unclosed fence makes the rest code) and one per run of lines that begin with "|".
    "# " to "### " make headings ("#### " is a paragraph), "- " and "* " bullets, digits
    and ". " numbered items, "> " quotes, "---" and "***" rules, an empty line a blank
    block. Control characters are dropped as in the chat. Linear in the text's length.
*/
std::vector<MarkdownBlock> parseMarkdownBlocks (const juce::String& text);
} // namespace kavrodaw::ui
