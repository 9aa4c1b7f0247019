#include "app/NameText.h"

namespace kavrodaw
{
namespace
{
    enum class NameCharacter
    {
        keep,
        space,
        drop,
        replace
    };

    NameCharacter classifyNameCharacter (juce::uint32 c) noexcept
    {
        if (c == '\t' || c == '\n' || c == 0x0b || c == 0x0c || c == '\r')
            return NameCharacter::space;
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            return NameCharacter::drop;
        if ((c >= 0xd800 && c <= 0xdfff) || c == 0xfffe || c == 0xffff || c > 0x10ffff)
            return NameCharacter::replace;
        return NameCharacter::keep;
    }

    /** The small letter of a Latin-1 or Latin Extended-A capital, whatever the C library's
        locale knows; any other character as the library lower-cases it. */
    juce::juce_wchar lowerLetter (juce::juce_wchar c) noexcept
    {
        if (c < 0x80)
            return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
        if (c >= 0xc0 && c <= 0xde && c != 0xd7)
            return c + 0x20;
        if ((c >= 0x100 && c <= 0x137) || (c >= 0x14a && c <= 0x177))
            return (c % 2 == 0) ? c + 1 : c;
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17e))
            return (c % 2 == 1) ? c + 1 : c;
        if (c == 0x178)
            return 0xff;
        return juce::CharacterFunctions::toLowerCase (c);
    }
} // namespace

namespace
{
    bool hasOnlyKeptCharacters (const juce::String& name) noexcept
    {
        for (auto p = name.getCharPointer(); ! p.isEmpty();)
            if (classifyNameCharacter ((juce::uint32) p.getAndAdvance()) != NameCharacter::keep)
                return false;
        return true;
    }
} // namespace

bool NameText::isClean (const juce::String& name)
{
    return hasOnlyKeptCharacters (name) && composed (name) == name;
}

juce::String NameText::key (const juce::String& name)
{
    const auto trimmed = clean (name).trim();
    juce::String lower;
    lower.preallocateBytes (trimmed.getNumBytesAsUTF8());
    for (auto p = trimmed.getCharPointer(); ! p.isEmpty();)
        lower += juce::String::charToString (lowerLetter (p.getAndAdvance()));
    return lower;
}

bool NameText::sameName (const juce::String& a, const juce::String& b)
{
    return key (a) == key (b);
}

juce::String NameText::clean (const juce::String& name)
{
    if (hasOnlyKeptCharacters (name))
        return composed (name);

    juce::String cleaned;
    cleaned.preallocateBytes (name.getNumBytesAsUTF8());
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        switch (classifyNameCharacter ((juce::uint32) c))
        {
            case NameCharacter::keep: cleaned += juce::String::charToString (c); break;
            case NameCharacter::space: cleaned += ' '; break;
            case NameCharacter::drop: break;
            case NameCharacter::replace: cleaned += juce::String::charToString (0xfffd); break;
        }
    }
    // Composed after the controls are gone, so that a mark a control stood before joins its letter.
    return composed (cleaned);
}
} // namespace kavrodaw
