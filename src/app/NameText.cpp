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
} // namespace

bool NameText::isClean (const juce::String& name) noexcept
{
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
        if (classifyNameCharacter ((juce::uint32) p.getAndAdvance()) != NameCharacter::keep)
            return false;
    return true;
}

juce::String NameText::clean (const juce::String& name)
{
    if (isClean (name))
        return name;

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
    return cleaned;
}
} // namespace kavrodaw
