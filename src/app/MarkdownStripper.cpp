#include "app/MarkdownStripper.h"

namespace kavrodaw
{
namespace
{
    bool isEmojiCodePoint (juce::juce_wchar c)
    {
        return (c >= 0x2600 && c <= 0x27BF)      // miscellaneous symbols, dingbats
            || (c >= 0x2B00 && c <= 0x2BFF)      // miscellaneous symbols and arrows
            || (c >= 0xFE00 && c <= 0xFE0F)      // variation selectors
            || c == 0x200D                       // zero-width joiner
            || (c >= 0x1F000 && c <= 0x1FAFF);   // emoji and pictographs of the supplementary plane
    }

    bool consistsOf (const juce::String& text, const char* allowed)
    {
        return text.containsOnly (allowed);
    }

    bool isHorizontalRule (const juce::String& t)
    {
        return t.length() >= 3 && (consistsOf (t, " -") || consistsOf (t, " *") || consistsOf (t, " _"));
    }

    /** A table row as its non-empty cells joined with ", "; "" for a row without content. */
    juce::String tableRowText (const juce::String& t)
    {
        auto inner = t;
        while (inner.startsWithChar ('|'))
            inner = inner.substring (1);
        while (inner.endsWithChar ('|'))
            inner = inner.dropLastCharacters (1);

        juce::StringArray cells;
        cells.addTokens (inner, "|", {});
        juce::StringArray kept;
        for (auto& cell : cells)
            if (cell.trim().isNotEmpty())
                kept.add (cell.trim());
        return MarkdownStripper::stripInlineMarkers (kept.joinIntoString (", "));
    }

    juce::String withoutListMarker (const juce::String& text)
    {
        if (text.startsWith ("- ") || text.startsWith ("* "))
            return text.substring (2);

        int digits = 0;
        while (digits < text.length() && juce::CharacterFunctions::isDigit (text[digits]))
            ++digits;
        if (digits == 0 || text[digits] != '.')
            return text;

        const auto rest = text.substring (digits + 1).trimStart();
        return rest.isEmpty() ? text : rest;
    }

    juce::String plainLine (const juce::String& t)
    {
        auto text = t;
        if (text.startsWith ("> "))
            text = text.substring (2);
        else if (text == ">")
            text = {};

        while (text.startsWithChar ('#'))
            text = text.substring (1);
        text = text.trimStart();

        text = withoutListMarker (text);
        return MarkdownStripper::stripInlineMarkers (text).trim();
    }
} // namespace

juce::String MarkdownStripper::replaceEmoji (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());
    bool inRun = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (isEmojiCodePoint (c))
        {
            if (! inRun)
                result << '*';
            inRun = true;
        }
        else
        {
            result << juce::String::charToString (c);
            inRun = false;
        }
    }
    return result;
}

juce::String MarkdownStripper::collapseNewlines (const juce::String& text)
{
    auto result = text;
    while (result.contains ("\n\n\n"))
        result = result.replace ("\n\n\n", "\n\n");
    return result;
}

juce::String MarkdownStripper::stripInlineMarkers (const juce::String& text)
{
    return text.replace ("**", {}).replace ("__", {}).removeCharacters ("`");
}

juce::String MarkdownStripper::sanitizeForDisplay (const juce::String& text)
{
    // Emoji and symbols are shown as written: the program's text draws every character its
    // own fonts lack from the fallback faces, and "B\u266d major" must not read "B* major".
    return collapseNewlines (text).trim();
}

juce::String MarkdownStripper::stripForTts (const juce::String& text)
{
    const auto source = replaceEmoji (text);

    juce::StringArray lines;
    if (source.isNotEmpty())
    {
        int start = 0;
        for (;;)
        {
            const auto end = source.indexOfChar (start, '\n');
            if (end < 0)
            {
                lines.add (source.substring (start));
                break;
            }
            lines.add (source.substring (start, end));
            start = end + 1;
        }
    }

    juce::StringArray output;
    bool inFence = false;
    for (const auto& line : lines)
    {
        const auto t = line.trimStart();

        if (t.startsWith ("```"))
        {
            inFence = ! inFence;
            continue;
        }
        if (inFence)
            continue;
        if (t.isEmpty())
        {
            output.add ({});
            continue;
        }
        if (isHorizontalRule (t))
            continue;

        if (t.startsWithChar ('|') && t.endsWithChar ('|'))
        {
            if (t.containsOnly (" -:|") && t.containsChar ('-'))
                continue; // the separator under a table's header

            const auto row = tableRowText (t);
            if (row.isNotEmpty())
                output.add (row);
            continue;
        }

        const auto plain = plainLine (t);
        if (plain.isNotEmpty())
            output.add (plain);
    }

    return collapseNewlines (output.joinIntoString ("\n")).trim();
}
} // namespace kavrodaw
