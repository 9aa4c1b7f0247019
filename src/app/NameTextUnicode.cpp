#include "app/NameTextUnicode.h"

// ICU's C interface alone: its C++ classes stay out of this program.
#define U_SHOW_CPLUSPLUS_API 0
#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <string>

namespace kavrodaw::nametextunicode
{
namespace
{
    std::u16string toUtf16 (const juce::String& text)
    {
        std::u16string out;
        out.reserve ((size_t) text.length());
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = (juce::uint32) p.getAndAdvance();
            if (c >= 0x10000 && c <= 0x10ffff)
            {
                out.push_back ((char16_t) (0xd800 + ((c - 0x10000) >> 10)));
                out.push_back ((char16_t) (0xdc00 + ((c - 0x10000) & 0x3ff)));
            }
            else
            {
                out.push_back ((char16_t) (c <= 0xffff ? c : 0xfffd));
            }
        }
        return out;
    }

    juce::String fromUtf16 (const std::u16string& text)
    {
        static_assert (sizeof (juce::CharPointer_UTF16::CharType) == sizeof (char16_t));
        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text.c_str())));
    }

    juce::String normalised (const UNormalizer2* normaliser, const juce::String& text)
    {
        if (normaliser == nullptr)
            return text;
        const auto source = toUtf16 (text);
        // Compatibility forms expand (a ligature is two or three letters, U+FDFA eighteen):
        // the first guess is generous and a second pass takes the length ICU asks for.
        std::u16string out (source.size() * 3 + 16, u'\0');
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            UErrorCode status = U_ZERO_ERROR;
            const auto length = unorm2_normalize (normaliser, reinterpret_cast<const UChar*> (source.data()), (int32_t) source.size(),
                                                  reinterpret_cast<UChar*> (out.data()), (int32_t) out.size(), &status);
            if (status == U_BUFFER_OVERFLOW_ERROR)
            {
                out.assign ((size_t) length + 1, u'\0');
                continue;
            }
            if (U_FAILURE (status))
                return text;
            out.resize ((size_t) length);
            return fromUtf16 (out);
        }
        return text;
    }
} // namespace

CharacterKind kindOf (juce::juce_wchar c) noexcept
{
    switch (u_charType ((UChar32) c))
    {
        case U_FORMAT_CHAR: return CharacterKind::format;
        case U_SPACE_SEPARATOR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR: return CharacterKind::space;
        case U_NON_SPACING_MARK:
        case U_COMBINING_SPACING_MARK:
        case U_ENCLOSING_MARK: return CharacterKind::mark;
        default: return CharacterKind::other;
    }
}

juce::String foldedForCompare (const juce::String& text)
{
    UErrorCode status = U_ZERO_ERROR;
    static const auto* const normaliser = unorm2_getNFKCCasefoldInstance (&status);
    return normalised (normaliser, text);
}

juce::String compatibilityComposed (const juce::String& text)
{
    UErrorCode status = U_ZERO_ERROR;
    static const auto* const normaliser = unorm2_getNFKCInstance (&status);
    return normalised (normaliser, text);
}
} // namespace kavrodaw::nametextunicode
