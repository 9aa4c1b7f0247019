#include "ai/actions/RoleColours.h"

#include <initializer_list>

namespace kavrodaw::ai
{
namespace rolecolours
{
namespace
{
struct WordColour
{
    std::initializer_list<const char*> words;
    juce::uint32 argb;
};

bool containsAny (const juce::String& text, std::initializer_list<const char*> words)
{
    for (const auto* word : words)
        if (text.contains (word))
            return true;
    return false;
}
} // namespace
} // namespace rolecolours

juce::Colour colorForRole (const juce::String& text)
{
    // Order matters: "drum bass" is a drum colour, "arpeggio pad" a pad colour.
    static const rolecolours::WordColour table[] = {
        { { "drum", "perc", "kit", "beat" }, 0xffcf4040 },
        { { "bass", "sub", "808" }, 0xffcf8020 },
        { { "lead", "melody" }, 0xff40c040 },
        { { "pad", "atmo", "string" }, 0xff7840cf },
        { { "chord", "key", "piano" }, 0xff20a070 },
        { { "arp" }, 0xffb0c020 },
        { { "vocal", "vox", "voice" }, 0xffcf3080 },
        { { "fx", "effect", "riser" }, 0xffcf6020 },
    };

    const auto lower = text.toLowerCase();
    for (const auto& row : table)
        if (rolecolours::containsAny (lower, row.words))
            return juce::Colour (row.argb);
    return juce::Colour (0xff6080a0);
}

juce::Colour colorForSection (const juce::String& section)
{
    // "pre" before "chorus": a pre-chorus has a colour of its own.
    static const rolecolours::WordColour table[] = {
        { { "intro" }, 0xff20b0b0 }, { { "pre" }, 0xffc08020 },   { { "chorus" }, 0xffe03030 },
        { { "verse" }, 0xff4060d0 }, { { "bridge" }, 0xff9020b0 }, { { "hook" }, 0xffc0a000 },
        { { "drop" }, 0xffd02060 },  { { "break" }, 0xff208040 },  { { "outro" }, 0xffa03060 },
        { { "fill" }, 0xff30a0c0 },  { { "solo" }, 0xffd07010 },
    };

    const auto lower = section.trim().toLowerCase();
    if (lower.isNotEmpty())
        for (const auto& row : table)
            if (rolecolours::containsAny (lower, row.words))
                return juce::Colour (row.argb);
    return juce::Colour (0x00000000);
}
} // namespace kavrodaw::ai
