#include "ui/chat/ChatMarkdown.h"

namespace kavrodaw::ui
{
namespace
{
using Chars = std::vector<juce::juce_wchar>;

bool isSpace (juce::juce_wchar c) noexcept { return c == ' ' || c == '\t'; }

/** The next place of a marker at or after a position; positions asked only grow, so
    every character is scanned at most once per marker kind. */
class MarkerFinder
{
public:
    MarkerFinder (const Chars& text, bool isDouble) : chars (text), doubled (isDouble) {}

    /** The index of the next marker at or after from whose previous character is not a
        space (a closer), or -1. */
    long find (size_t from)
    {
        if (found >= 0 && (size_t) found >= from)
            return found;
        if (exhausted)
            return -1;
        for (size_t i = std::max (from, scanned); i < chars.size(); ++i)
        {
            if (chars[i] != '*' || i == 0 || isSpace (chars[i - 1]))
                continue;
            if (doubled ? (i + 1 < chars.size() && chars[i + 1] == '*')
                        : ! ((i + 1 < chars.size() && chars[i + 1] == '*') || chars[i - 1] == '*'))
            {
                scanned = i + 1;
                found = (long) i;
                return found;
            }
        }
        exhausted = true;
        return -1;
    }

private:
    const Chars& chars;
    bool doubled;
    size_t scanned = 0;
    long found = -1;
    bool exhausted = false;
};

void appendRun (std::vector<ChatMarkdown::Run>& runs, const juce::String& text, std::uint8_t style)
{
    if (text.isEmpty())
        return;
    if (! runs.empty() && runs.back().style == style)
        runs.back().text += text;
    else
        runs.push_back ({ text, style });
}

int countLeadingSpaces (const juce::String& line)
{
    int n = 0;
    for (auto p = line.getCharPointer(); *p == ' '; ++p)
        ++n;
    return n;
}

/** "---" or "***" (three or more): a rule line. */
bool isRuleLine (const juce::String& trimmed)
{
    const auto line = trimmed.trimEnd();
    return line.length() >= 3 && (line.containsOnly ("-") || line.containsOnly ("*"));
}

/** 1 to 6 for "#" to "######" followed by a space, else 0. */
int headingHashes (const juce::String& trimmed)
{
    int hashes = 0;
    while (hashes < trimmed.length() && trimmed[hashes] == '#')
        ++hashes;
    return hashes >= 1 && hashes <= 6 && hashes < trimmed.length() && trimmed[hashes] == ' ' ? hashes : 0;
}

/** "- ", "* ", "+ " or digits followed by ". " or ") ": the marker's length, else 0. */
int listMarkerLength (const juce::String& trimmed, bool& numbered, int& number)
{
    numbered = false;
    if (trimmed.length() >= 2 && (trimmed[0] == '-' || trimmed[0] == '*' || trimmed[0] == '+') && trimmed[1] == ' ')
        return 2;
    int digits = 0;
    while (digits < trimmed.length() && digits < 9 && juce::CharacterFunctions::isDigit (trimmed[digits]))
        ++digits;
    if (digits > 0 && digits + 1 < trimmed.length() && (trimmed[digits] == '.' || trimmed[digits] == ')')
        && trimmed[digits + 1] == ' ')
    {
        numbered = true;
        number = trimmed.substring (0, digits).getIntValue();
        return digits + 2;
    }
    return 0;
}
} // namespace

//==============================================================================
std::vector<juce::juce_wchar> toCodePoints (const juce::String& text)
{
    std::vector<juce::juce_wchar> chars;
    chars.reserve ((size_t) text.length());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        chars.push_back (p.getAndAdvance());
    return chars;
}

juce::String fromCodePoints (const std::vector<juce::juce_wchar>& chars, size_t start, size_t end)
{
    if (end <= start)
        return {};
    using Utf32 = juce::CharPointer_UTF32;
    return juce::String (Utf32 (reinterpret_cast<const Utf32::CharType*> (chars.data() + start)),
                         Utf32 (reinterpret_cast<const Utf32::CharType*> (chars.data() + end)));
}

int ChatMarkdown::Block::getNumCharacters() const
{
    int n = 0;
    for (const auto& run : runs)
        n += run.text.length();
    return n;
}

juce::String ChatMarkdown::Block::getPlainText() const
{
    juce::String text;
    for (const auto& run : runs)
        text += run.text;
    return text;
}

juce::String ChatMarkdown::removeControlCharacters (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8() + 16);
    auto p = text.getCharPointer();
    auto spanStart = p;
    int spanLength = 0;
    auto flush = [&]
    {
        if (spanLength > 0)
            result.appendCharPointer (spanStart, spanLength);
        spanLength = 0;
    };
    while (! p.isEmpty())
    {
        const auto here = p;
        const auto c = p.getAndAdvance();
        const bool control = (c < 0x20 && c != '\n') || c == 0x7f || (c >= 0x80 && c < 0xa0);
        if (! control)
        {
            if (spanLength == 0)
                spanStart = here;
            ++spanLength;
            continue;
        }
        flush();
        if (c == '\t')
            result << "    ";
    }
    flush();
    return result;
}

std::vector<ChatMarkdown::Run> ChatMarkdown::parseInline (const juce::String& line)
{
    std::vector<Run> runs;
    const auto chars = toCodePoints (line);
    const size_t n = chars.size();
    MarkerFinder boldCloser (chars, true), italicCloser (chars, false);
    long codeCloser = -1;
    bool noCodeCloser = false;

    std::uint8_t style = plain;
    size_t spanStart = 0;
    auto flushTo = [&] (size_t end)
    {
        appendRun (runs, fromCodePoints (chars, spanStart, end), style);
    };

    size_t i = 0;
    while (i < n)
    {
        const auto c = chars[i];
        if (c == '`' && ! noCodeCloser)
        {
            if (codeCloser <= (long) i)
            {
                codeCloser = -1;
                for (size_t k = i + 1; k < n; ++k)
                    if (chars[k] == '`')
                    {
                        codeCloser = (long) k;
                        break;
                    }
                noCodeCloser = codeCloser < 0;
            }
            if (codeCloser > (long) i)
            {
                flushTo (i);
                appendRun (runs, fromCodePoints (chars, i + 1, (size_t) codeCloser), (std::uint8_t) (style | code));
                i = (size_t) codeCloser + 1;
                spanStart = i;
                continue;
            }
        }
        else if (c == '*' && i + 1 < n && chars[i + 1] == '*')
        {
            const bool closes = (style & bold) != 0 && i > 0 && ! isSpace (chars[i - 1]);
            const bool opens = (style & bold) == 0 && i + 2 < n && ! isSpace (chars[i + 2])
                               && boldCloser.find (i + 3) > (long) i;
            if (closes || opens)
            {
                flushTo (i);
                style = (std::uint8_t) (style ^ bold);
                i += 2;
                spanStart = i;
                continue;
            }
            i += 2;
            continue;
        }
        else if (c == '*')
        {
            const bool closes = (style & italic) != 0 && i > 0 && ! isSpace (chars[i - 1]);
            const bool opens = (style & italic) == 0 && i + 1 < n && ! isSpace (chars[i + 1])
                               && italicCloser.find (i + 2) > (long) i;
            if (closes || opens)
            {
                flushTo (i);
                style = (std::uint8_t) (style ^ italic);
                ++i;
                spanStart = i;
                continue;
            }
        }
        ++i;
    }
    flushTo (n);
    return runs;
}

std::vector<ChatMarkdown::Block> ChatMarkdown::parse (const juce::String& source)
{
    std::vector<Block> blocks;
    juce::StringArray lines;
    lines.addLines (removeControlCharacters (source));

    bool inCode = false;
    juce::String codeText;
    bool codeHasLine = false;
    Block paragraph;
    bool paragraphOpen = false;
    bool itemOpen = false; // the last block is a list item that an indented line continues

    auto closeParagraph = [&]
    {
        if (paragraphOpen && ! paragraph.runs.empty())
            blocks.push_back (std::move (paragraph));
        paragraph = {};
        paragraphOpen = false;
    };
    auto addToParagraph = [&] (BlockKind kind, const juce::String& text)
    {
        if (paragraphOpen && paragraph.kind != kind)
            closeParagraph();
        if (paragraphOpen)
            appendRun (paragraph.runs, "\n", plain);
        paragraph.kind = kind;
        paragraphOpen = true;
        for (auto& run : parseInline (text))
            appendRun (paragraph.runs, run.text, run.style);
    };
    auto closeCode = [&]
    {
        Block block;
        block.kind = BlockKind::codeBlock;
        block.runs.push_back ({ codeText, code });
        blocks.push_back (std::move (block));
        codeText.clear();
        codeHasLine = false;
        inCode = false;
    };

    for (const auto& line : lines)
    {
        const auto trimmed = line.trimStart();
        if (inCode)
        {
            if (trimmed.startsWith ("```"))
            {
                closeCode();
                continue;
            }
            if (codeHasLine)
                codeText << "\n";
            codeText << line;
            codeHasLine = true;
            continue;
        }

        if (trimmed.startsWith ("```"))
        {
            closeParagraph();
            inCode = true;
            continue;
        }
        if (trimmed.isEmpty())
        {
            closeParagraph();
            itemOpen = false;
            continue;
        }

        // A rule ("---", "***") separates; it is not text.
        if (isRuleLine (trimmed))
        {
            closeParagraph();
            itemOpen = false;
            continue;
        }

        if (const int hashes = headingHashes (trimmed); hashes > 0)
        {
            closeParagraph();
            itemOpen = false;
            Block block;
            block.kind = hashes == 1 ? BlockKind::heading1 : hashes == 2 ? BlockKind::heading2 : BlockKind::heading3;
            block.runs = parseInline (trimmed.substring (hashes + 1).trim());
            blocks.push_back (std::move (block));
            continue;
        }

        if (trimmed[0] == '>')
        {
            itemOpen = false;
            auto text = trimmed.substring (1);
            if (text.startsWithChar (' '))
                text = text.substring (1);
            addToParagraph (BlockKind::quote, text);
            continue;
        }

        bool numbered = false;
        int number = 0;
        if (const int marker = listMarkerLength (trimmed, numbered, number); marker > 0)
        {
            closeParagraph();
            Block block;
            block.kind = numbered ? BlockKind::numberedItem : BlockKind::bulletItem;
            block.level = countLeadingSpaces (line) >= 2 ? 1 : 0;
            block.number = number;
            block.runs = parseInline (trimmed.substring (marker));
            blocks.push_back (std::move (block));
            itemOpen = true;
            continue;
        }

        // An indented line right under a list item is the rest of that item's text.
        if (itemOpen && ! paragraphOpen && countLeadingSpaces (line) >= 2 && ! blocks.empty())
        {
            auto& item = blocks.back().runs;
            appendRun (item, " ", plain);
            for (auto& run : parseInline (trimmed.trim()))
                appendRun (item, run.text, run.style);
            continue;
        }

        itemOpen = false;
        addToParagraph (BlockKind::paragraph, line.trim());
    }

    if (inCode)
        closeCode(); // an unclosed fence: the rest of the reply is code
    closeParagraph();
    return blocks;
}

//==============================================================================
namespace
{
/** The cells of one table line: outer pipes removed, every cell trimmed. */
std::vector<juce::String> splitTableRow (const juce::String& line)
{
    auto body = line;
    if (body.startsWithChar ('|'))
        body = body.substring (1);
    if (body.endsWithChar ('|'))
        body = body.dropLastCharacters (1);

    std::vector<juce::String> cells;
    auto p = body.getCharPointer();
    auto cellStart = p;
    int cellLength = 0;
    for (;;)
    {
        const auto c = *p;
        if (c == 0 || c == '|')
        {
            cells.push_back (juce::String (cellStart, (size_t) cellLength).trim());
            if (c == 0)
                break;
            ++p;
            cellStart = p;
            cellLength = 0;
            continue;
        }
        ++p;
        ++cellLength;
    }
    return cells;
}

/** A line of dashes, colons, pipes and spaces with at least one dash: the header's underline. */
bool isTableSeparator (const juce::String& line)
{
    return line.containsChar ('-') && line.containsOnly ("-:| ");
}
} // namespace

std::vector<MarkdownBlock> parseMarkdownBlocks (const juce::String& source)
{
    std::vector<MarkdownBlock> blocks;
    juce::StringArray lines;
    lines.addLines (ChatMarkdown::removeControlCharacters (source));
    // A final line feed ends the last line; it does not start an empty one.
    if (! lines.isEmpty() && source.endsWithChar ('\n') && lines[lines.size() - 1].isEmpty())
        lines.remove (lines.size() - 1);

    bool inCode = false;
    juce::String codeText;
    bool codeHasLine = false;
    MarkdownBlock* openTable = nullptr;

    for (const auto& rawLine : lines)
    {
        const auto line = rawLine.trim();
        if (inCode)
        {
            if (line.startsWith ("```"))
            {
                MarkdownBlock block;
                block.type = MarkdownBlock::code;
                block.text = codeText;
                blocks.push_back (std::move (block));
                codeText.clear();
                codeHasLine = false;
                inCode = false;
                continue;
            }
            if (codeHasLine)
                codeText << "\n";
            codeText << rawLine.trimEnd();
            codeHasLine = true;
            continue;
        }

        if (line.startsWithChar ('|'))
        {
            if (openTable == nullptr)
            {
                MarkdownBlock block;
                block.type = MarkdownBlock::table;
                blocks.push_back (std::move (block));
                openTable = &blocks.back();
            }
            if (! isTableSeparator (line))
                openTable->rows.push_back (splitTableRow (line));
            continue;
        }
        openTable = nullptr;

        MarkdownBlock block;
        if (line.startsWith ("```"))
        {
            inCode = true;
            continue;
        }
        if (line.isEmpty())
        {
            block.type = MarkdownBlock::blank;
        }
        else if (isRuleLine (line))
        {
            block.type = MarkdownBlock::rule;
        }
        else if (const int hashes = headingHashes (line); hashes > 0 && hashes <= 3)
        {
            block.type = MarkdownBlock::heading;
            block.level = hashes;
            block.text = line.substring (hashes + 1).trim();
        }
        else if (line[0] == '>')
        {
            block.type = MarkdownBlock::quote;
            block.text = line.substring (line[1] == ' ' ? 2 : 1).trim();
        }
        else if (line.length() >= 2 && (line[0] == '-' || line[0] == '*') && line[1] == ' ')
        {
            block.type = MarkdownBlock::bullet;
            block.text = line.substring (2).trim();
        }
        else
        {
            int digits = 0;
            while (digits < line.length() && digits < 9 && juce::CharacterFunctions::isDigit (line[digits]))
                ++digits;
            if (digits > 0 && line[digits] == '.' && line[digits + 1] == ' ')
            {
                block.type = MarkdownBlock::numbered;
                block.text = line.substring (digits + 1).trim();
            }
            else
            {
                block.type = MarkdownBlock::paragraph;
                block.text = line;
            }
        }
        blocks.push_back (std::move (block));
    }

    if (inCode)
    {
        MarkdownBlock block;
        block.type = MarkdownBlock::code;
        block.text = codeText;
        blocks.push_back (std::move (block));
    }
    return blocks;
}
} // namespace kavrodaw::ui
