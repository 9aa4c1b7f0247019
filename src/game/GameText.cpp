#include "game/GameText.h"

#include "app/OutsideText.h"

#include <cmath>

namespace kavrodaw::game::text
{
namespace
{
    const juce::String fence ("```");

    bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

    /** Heading marks, bold marks, bullets, numbers, backticks and typographic characters. */
    juce::String cleanLine (juce::String line)
    {
        if (line.startsWith ("####"))
            line = line.substring (4);
        else if (line.startsWith ("###"))
            line = line.substring (3);
        else if (line.startsWith ("##"))
            line = line.substring (2);
        else if (line.startsWith ("# "))
            line = line.substring (2);
        line = line.trimStart();

        line = line.replace ("**", {}).replace ("__", {});

        if (line.startsWith ("- ") || line.startsWith ("+ "))
            line = "- " + line.substring (2);

        const auto length = line.length();
        if (length >= 3 && isDigit (line[0])
            && (line[1] == '.' || (length >= 4 && isDigit (line[1]) && line[2] == '.')))
            line = "- " + line.substring (line.indexOfChar ('.') + 1).trimStart();

        line = line.removeCharacters ("`");

        juce::String out;
        out.preallocateBytes ((size_t) line.getNumBytesAsUTF8());
        for (auto p = line.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            switch (c)
            {
                case 0x2018: case 0x2019: out << "'"; continue;
                case 0x201C: case 0x201D: out << "\""; continue;
                case 0x2013: case 0x2014: out << "-"; continue;
                case 0x2026: out << "..."; continue;
                case 0x2022: out << "-"; continue;
                case 0x00A0: out << " "; continue;
                case 0x2192: out << "->"; continue;
                case 0x2190: out << "<-"; continue;
                case 0x2605: out << "*"; continue;
                case 0x266A: case 0x266B: case 0x1F3B5: case 0x1F3B6: out << "#"; continue;
                default: break;
            }
            if (c <= 0x7F || (c >= 0xC0 && c <= 0x24F))
                out += juce::String::charToString (c);
        }
        return out;
    }
} // namespace

juce::String extractJsonFromMarkdown (const juce::String& input)
{
    auto text = input.trim();
    if (! text.startsWith (fence))
        return text;

    const auto lineEnd = text.indexOfChar ('\n');
    if (lineEnd > 0)
        text = text.substring (lineEnd + 1);
    if (text.endsWith (fence))
        text = text.dropLastCharacters (3).trim();
    return text;
}

juce::String stripMarkdown (const juce::String& input)
{
    juce::StringArray lines;
    lines.addTokens (input, "\n", {});

    juce::StringArray kept;
    bool inCode = false, inJson = false;
    int depth = 0;

    for (auto raw : lines)
    {
        if (raw.endsWithChar ('\r'))
            raw = raw.dropLastCharacters (1);
        const auto line = raw.trimStart();

        if (line.startsWith (fence))
        {
            inCode = ! inCode;
            continue;
        }
        if (inCode)
            continue;

        if (inJson || line.startsWithChar ('{'))
        {
            if (! inJson)
                depth = 0;
            for (auto p = line.getCharPointer(); ! p.isEmpty();)
            {
                const auto c = p.getAndAdvance();
                depth += c == '{' ? 1 : (c == '}' ? -1 : 0);
            }
            inJson = depth > 0;
            continue;
        }

        if (line.startsWithChar ('"') && line.contains ("\":"))
            continue;

        const auto cleaned = cleanLine (line);
        if (cleaned.trim().isNotEmpty())
            kept.add (cleaned);
    }
    return kept.joinIntoString ("\n");
}

juce::String plainText (const juce::var& object, const char* key)
{
    const auto& value = object[key];
    return value.isVoid() || value.isUndefined() || value.isObject() ? juce::String() : value.toString();
}

juce::var parseObject (const juce::String& jsonText, juce::int64 maxBytes)
{
    juce::var result;
    if (OutsideText::parseJson (jsonText, OutsideText::JsonType::object, result, maxBytes).failed())
        return {};
    return result;
}

std::optional<juce::int64> wholeNumber (const juce::var& value, juce::int64 limit)
{
    double number = 0.0;
    if (value.isInt() || value.isInt64() || value.isBool())
        number = (double) (juce::int64) value;
    else if (value.isDouble())
        number = (double) value;
    else if (value.isString())
    {
        const auto t = value.toString().trim();
        if (t.isEmpty() || ! (isDigit (t[0]) || ((t[0] == '-' || t[0] == '+' || t[0] == '.') && t.length() > 1)))
            return std::nullopt;
        number = t.getDoubleValue();
    }
    else
        return std::nullopt;

    if (! std::isfinite (number))
        return std::nullopt;
    const auto limited = juce::jlimit ((double) -limit, (double) limit, std::trunc (number));
    return (juce::int64) limited;
}

float floatValue (const juce::var& value)
{
    double number = 0.0;
    if (value.isInt() || value.isInt64() || value.isDouble())
        number = (double) value;
    else if (value.isString())
        number = value.toString().trim().getDoubleValue();
    const auto single = (float) number;
    return std::isfinite (single) ? single : 0.0f;
}
} // namespace kavrodaw::game::text
