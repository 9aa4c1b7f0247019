#include "app/NameText.h"

#include "app/NameTextUnicode.h"

#include <unordered_map>
#include <vector>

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
        if (c == ' ' || c < 0x80)
            return NameCharacter::keep;
        // The combining grapheme joiner is a mark by its category, but it joins nothing a
        // reader sees: it goes with the format characters.
        if (c == 0x034f)
            return NameCharacter::drop;
        // The Hangul fillers are letters by their category, but they draw as blank space
        // outside a Hangul syllable block (a name of them shows nothing): they count as spaces.
        if (c == 0x115f || c == 0x1160 || c == 0x3164 || c == 0xffa0)
            return NameCharacter::space;
        switch (nametextunicode::kindOf ((juce::juce_wchar) c))
        {
            case nametextunicode::CharacterKind::format: return NameCharacter::drop;
            case nametextunicode::CharacterKind::space: return NameCharacter::space;
            case nametextunicode::CharacterKind::mark:
            case nametextunicode::CharacterKind::other: break;
        }
        return NameCharacter::keep;
    }

    /** Text built a character at a time in one buffer and made a string once: appending to a
        juce::String finds its end anew each time, which makes a long text cost the square of its
        length. */
    class TextBuilder
    {
    public:
        explicit TextBuilder (size_t expected) { characters.reserve (expected + 1); }
        void add (juce::juce_wchar c) { characters.push_back (c); }
        juce::String toString()
        {
            characters.push_back (0);
            return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (characters.data())));
        }

    private:
        std::vector<juce::juce_wchar> characters;
    };

    static_assert (sizeof (juce::juce_wchar) == sizeof (juce::CharPointer_UTF32::CharType));

    bool isPlainAscii (const juce::String& text) noexcept
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            if (const auto c = p.getAndAdvance(); c < 0x20 || c > 0x7e)
                return false;
        return true;
    }

    /** The letter of the Latin alphabet that a Cyrillic or Greek letter is drawn like, in the
        case it is drawn in, or 0 when it is drawn like none. Capitals as their capitals look
        ("\u041c" as "M"), small letters as the small ones ("\u0430" as "a"), and the small
        letters drawn as small capitals (Cyrillic em and te) as their letter. */
    juce::juce_wchar latinLookAlike (juce::juce_wchar c) noexcept
    {
        struct LookAlike
        {
            juce::juce_wchar letter, latin;
        };
        static constexpr LookAlike table[] = {
            // Greek capitals
            { 0x037f, 'J' }, { 0x0391, 'A' }, { 0x0392, 'B' }, { 0x0395, 'E' }, { 0x0396, 'Z' }, { 0x0397, 'H' }, { 0x0399, 'I' },
            { 0x039a, 'K' }, { 0x039c, 'M' }, { 0x039d, 'N' }, { 0x039f, 'O' }, { 0x03a1, 'P' }, { 0x03a4, 'T' }, { 0x03a5, 'Y' },
            { 0x03a7, 'X' },
            // Greek small letters
            { 0x03b1, 'a' }, { 0x03b3, 'y' }, { 0x03b9, 'i' }, { 0x03ba, 'k' }, { 0x03bd, 'v' }, { 0x03bf, 'o' }, { 0x03c1, 'p' },
            { 0x03c4, 't' }, { 0x03c5, 'u' }, { 0x03c7, 'x' }, { 0x03f2, 'c' }, { 0x03f3, 'j' }, { 0x03f9, 'C' },
            // Cyrillic capitals
            { 0x0405, 'S' }, { 0x0406, 'I' }, { 0x0408, 'J' }, { 0x0410, 'A' }, { 0x0412, 'B' }, { 0x0415, 'E' }, { 0x041a, 'K' },
            { 0x041c, 'M' }, { 0x041d, 'H' }, { 0x041e, 'O' }, { 0x0420, 'P' }, { 0x0421, 'C' }, { 0x0422, 'T' }, { 0x0423, 'Y' },
            { 0x0425, 'X' },
            // Cyrillic small letters
            { 0x0430, 'a' }, { 0x0433, 'r' }, { 0x0435, 'e' }, { 0x043a, 'k' }, { 0x043c, 'm' }, { 0x043e, 'o' }, { 0x0440, 'p' },
            { 0x0441, 'c' }, { 0x0442, 't' }, { 0x0443, 'y' }, { 0x0445, 'x' }, { 0x0455, 's' }, { 0x0456, 'i' }, { 0x0458, 'j' },
            // Cyrillic letters of the later blocks
            { 0x0474, 'V' }, { 0x0475, 'v' }, { 0x04ae, 'Y' }, { 0x04af, 'y' }, { 0x04bb, 'h' }, { 0x04c0, 'I' }, { 0x04cf, 'l' },
            { 0x0500, 'D' }, { 0x0501, 'd' }, { 0x051a, 'Q' }, { 0x051b, 'q' }, { 0x051c, 'W' }, { 0x051d, 'w' },
        };
        for (const auto& entry : table)
            if (entry.letter == c)
                return entry.latin;
        return 0;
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

namespace
{
    /** The text with every run of spaces one space: "Lead  Vox" reads as "Lead Vox" in a
        header or a strip, so the two are one name. */
    juce::String withSingleSpaces (const juce::String& text)
    {
        if (! text.contains ("  "))
            return text;
        TextBuilder single (text.getNumBytesAsUTF8());
        juce::juce_wchar previous = 0;
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c != ' ' || previous != ' ')
                single.add (c);
            previous = c;
        }
        return single.toString();
    }
} // namespace

namespace
{
    /** The keys worked out before, for each thread its own: every lookup and uniqueness rule
        reads the key of each name of the song, and names change rarely, so that each is worked
        out once and is then a hash away. Long texts (no name is that long) and a table grown
        past its bound are not kept. */
    struct RememberedKeys
    {
        static constexpr size_t most = 4096;
        static constexpr int longest = 512;
        std::unordered_map<juce::String, juce::String> table;
    };
} // namespace

juce::String NameText::key (const juce::String& name)
{
    if (name.length() > RememberedKeys::longest)
        return workOutKey (name);
    thread_local RememberedKeys remembered;
    if (const auto found = remembered.table.find (name); found != remembered.table.end())
        return found->second;
    if (remembered.table.size() >= RememberedKeys::most)
        remembered.table.clear();
    return remembered.table.emplace (name, workOutKey (name)).first->second;
}

juce::String NameText::workOutKey (const juce::String& name)
{
    const auto trimmed = withSingleSpaces (clean (name).trim());
    if (! isPlainAscii (trimmed))
        return withSingleSpaces (nametextunicode::foldedForCompare (trimmed).trim());

    // Printable ASCII, which nearly every name is, has the same key by ASCII's own lower case
    // (not the C library's, which follows the locale: Turkish lowers "I" to a dotless i).
    TextBuilder lower (trimmed.getNumBytesAsUTF8());
    for (auto p = trimmed.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        lower.add (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return lower.toString();
}

bool NameText::isBlank (const juce::String& name)
{
    const auto folded = key (name);
    for (auto p = folded.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c != ' ' && nametextunicode::kindOf (c) != nametextunicode::CharacterKind::mark)
            return false;
    }
    return true;
}

bool NameText::readsAs (const juce::String& name, const juce::String& latinName)
{
    const auto wanted = key (latinName);
    const auto trimmed = clean (name).trim();
    if (isPlainAscii (trimmed))
        return key (trimmed) == wanted;

    // Compatibility forms first, so that a styled or fullwidth Greek letter is read as the plain one.
    const auto plain = nametextunicode::compatibilityComposed (trimmed);
    TextBuilder read (plain.getNumBytesAsUTF8());
    for (auto p = plain.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const auto latin = latinLookAlike (c);
        read.add (latin != 0 ? latin : c);
    }
    return key (read.toString()) == wanted;
}

bool NameText::sameName (const juce::String& a, const juce::String& b)
{
    return key (a) == key (b);
}

juce::String NameText::clean (const juce::String& name)
{
    if (hasOnlyKeptCharacters (name))
        return composed (name);

    TextBuilder cleaned (name.getNumBytesAsUTF8());
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        switch (classifyNameCharacter ((juce::uint32) c))
        {
            case NameCharacter::keep: cleaned.add (c); break;
            case NameCharacter::space: cleaned.add (' '); break;
            case NameCharacter::drop: break;
            case NameCharacter::replace: cleaned.add (0xfffd); break;
        }
    }
    // Composed after the controls are gone, so that a mark a control stood before joins its letter.
    return composed (cleaned.toString());
}
} // namespace kavrodaw
