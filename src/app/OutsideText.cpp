#include "app/OutsideText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kavrodaw
{
namespace
{
    juce::String tooDeep()
    {
        return "nested more than " + juce::String (OutsideText::maxNesting) + " levels deep";
    }

    bool isXmlNameStart (unsigned char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
    }

    /** The position of needle at or after from, or npos. */
    size_t findText (const char* text, size_t size, size_t from, const char* needle)
    {
        const auto needleSize = std::strlen (needle);
        if (needleSize == 0 || size < needleSize)
            return std::string::npos;

        for (size_t i = from; i + needleSize <= size; ++i)
        {
            const void* hit = std::memchr (text + i, needle[0], size - needleSize + 1 - i);
            if (hit == nullptr)
                return std::string::npos;

            i = (size_t) (static_cast<const char*> (hit) - text);
            if (std::memcmp (text + i, needle, needleSize) == 0)
                return i;
        }
        return std::string::npos;
    }

    /** The length of the well-formed entity reference at text[at] ('&'), or 0.
        Only the five predefined names and character references to characters
        XML allows are taken: juce's parser looks for the ';' of any other
        reference as far as the text goes, swallowing the markup between. */
    size_t entityReferenceLength (const char* text, size_t size, size_t at)
    {
        const auto rest = size - at;
        for (const auto* name : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
        {
            const auto length = std::strlen (name);
            if (rest >= length && std::memcmp (text + at, name, length) == 0)
                return length;
        }

        if (rest < 4 || text[at + 1] != '#')
            return 0;

        const bool hex = text[at + 2] == 'x';
        size_t i = at + (hex ? 3 : 2);
        const auto digitsStart = i;
        juce::uint32 code = 0;
        for (; i < size && text[i] != ';'; ++i)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[i]);
            if (digit < 0 || (! hex && digit > 9) || i - digitsStart >= (hex ? 6u : 7u))
                return 0;
            code = code * (hex ? 16u : 10u) + (juce::uint32) digit;
        }

        if (i >= size || i == digitsStart)
            return 0;

        const bool allowed = code == 0x9 || code == 0xa || code == 0xd
                          || (code >= 0x20 && code <= 0xd7ff)
                          || (code >= 0xe000 && code <= 0xfffd)
                          || (code >= 0x10000 && code <= 0x10ffff);
        return allowed ? i + 1 - at : 0;
    }

    /** The length of the UTF-8 sequence at text[at], or 0 when its bytes are not
        one or it is a NUL. juce steps over a lead byte's continuation bytes without looking at
        them, so a broken sequence could hide a '<' or the end of the text. */
    size_t utf8SequenceLength (const char* text, size_t size, size_t at)
    {
        const auto lead = (unsigned char) text[at];
        if (lead < 0x80)
            return lead == 0 ? 0 : 1;

        const size_t length = lead >= 0xc2 && lead <= 0xdf ? 2
                            : lead >= 0xe0 && lead <= 0xef ? 3
                            : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
        if (length == 0 || size - at < length)
            return 0;
        for (size_t k = 1; k < length; ++k)
            if (((unsigned char) text[at + k] & 0xc0) != 0x80)
                return 0;
        return length;
    }

    constexpr juce::juce_wchar unicodeReplacement = 0xfffd;

    bool isHighSurrogateCode (juce::uint32 c) noexcept { return c >= 0xd800 && c <= 0xdbff; }
    bool isLowSurrogateCode (juce::uint32 c) noexcept { return c >= 0xdc00 && c <= 0xdfff; }

    /** The decimal or hex value of the character reference at text[at] ('&'),
        with its length, when it is one (digits and a ';'); -1 otherwise. */
    juce::int64 readCharacterReference (const char* text, size_t size, size_t at, size_t& length)
    {
        if (size - at < 4 || text[at] != '&' || text[at + 1] != '#')
            return -1;

        const bool hex = text[at + 2] == 'x';
        size_t i = at + (hex ? 3 : 2);
        const auto digitsStart = i;
        juce::int64 code = 0;
        for (; i < size && text[i] != ';'; ++i)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[i]);
            if (digit < 0 || (! hex && digit > 9) || i - digitsStart >= (hex ? 6u : 7u))
                return -1;
            code = code * (hex ? 16 : 10) + digit;
        }

        if (i >= size || i == digitsStart)
            return -1;
        length = i + 1 - at;
        return code;
    }

    bool isXmlCharacterCode (juce::int64 code) noexcept
    {
        return code == 0x9 || code == 0xa || code == 0xd || (code >= 0x20 && code <= 0xd7ff)
               || (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff);
    }

    /** Markup text with each character reference to something XML cannot hold
        replaced: a surrogate pair written as two references becomes its one
        character, and any other such reference (a lone surrogate half, a
        control character) U+FFFD. Comments, CDATA sections and processing
        instructions are left alone. False when nothing needed replacing. */
    bool repairCharacterReferences (const char* text, size_t size, std::string& repaired)
    {
        bool changed = false;
        size_t copiedUpTo = 0;
        for (size_t i = 0; i < size;)
        {
            if (text[i] == '<')
            {
                const char* end = nullptr;
                size_t skip = 0;
                if (size - i >= 4 && std::memcmp (text + i, "<!--", 4) == 0)
                    end = "-->", skip = 4;
                else if (size - i >= 9 && std::memcmp (text + i, "<![CDATA[", 9) == 0)
                    end = "]]>", skip = 9;
                else if (size - i >= 2 && text[i + 1] == '?')
                    end = "?>", skip = 2;

                if (end == nullptr)
                {
                    ++i;
                    continue;
                }
                const auto found = findText (text, size, i + skip, end);
                if (found == std::string::npos)
                    break; // checkXml says what is unterminated
                i = found + std::strlen (end);
                continue;
            }

            size_t length = 0;
            const auto code = text[i] == '&' ? readCharacterReference (text, size, i, length) : -1;
            // NUL and numbers past U+10FFFF were never written by Kavro: those stay refused.
            if (code <= 0 || code > 0x10ffff || isXmlCharacterCode (code))
            {
                i += code < 0 ? 1 : length;
                continue;
            }

            juce::int64 character = unicodeReplacement;
            if (isHighSurrogateCode ((juce::uint32) code))
            {
                size_t lowLength = 0;
                const auto low = readCharacterReference (text, size, i + length, lowLength);
                if (low >= 0 && isLowSurrogateCode ((juce::uint32) low))
                {
                    character = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                    length += lowLength;
                }
            }

            if (! changed)
                repaired.reserve (size);
            repaired.append (text + copiedUpTo, i - copiedUpTo);
            repaired += "&#" + std::to_string (character) + ";";
            i += length;
            copiedUpTo = i;
            changed = true;
        }

        if (changed)
            repaired.append (text + copiedUpTo, text + size);
        return changed;
    }
} // namespace

bool OutsideText::isRegularFile (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

juce::Result OutsideText::readFileBytes (const juce::File& file, juce::MemoryBlock& bytes, juce::int64 maxBytes)
{
    bytes.reset();
    const auto path = file.getFullPathName();

    // O_NONBLOCK: opening a FIFO must not wait for a writer. Only a regular file is read.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return juce::Result::fail ("cannot open " + path + ": " + juce::String (std::strerror (errno)));

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return juce::Result::fail (path + " is not a regular file");
    }

    if ((juce::int64) info.st_size > maxBytes)
    {
        ::close (fd);
        return juce::Result::fail (path + " is larger than " + juce::String (maxBytes) + " bytes");
    }

    juce::MemoryOutputStream out (bytes, false);
    char buffer[65536];
    juce::int64 total = 0;
    for (;;)
    {
        const auto n = ::read (fd, buffer, sizeof (buffer));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            const auto reason = juce::String (std::strerror (errno));
            ::close (fd);
            return juce::Result::fail ("cannot read " + path + ": " + reason);
        }
        if (n == 0)
            break;

        total += n;
        if (total > maxBytes) // the file grew while it was read
        {
            ::close (fd);
            bytes.reset();
            return juce::Result::fail (path + " is larger than " + juce::String (maxBytes) + " bytes");
        }
        out.write (buffer, (size_t) n);
    }
    ::close (fd);
    out.flush();
    bytes.setSize (out.getDataSize());
    return juce::Result::ok();
}

juce::Result OutsideText::readFile (const juce::File& file, juce::String& text, juce::int64 maxBytes)
{
    text = {};
    juce::MemoryBlock bytes;
    const auto result = readFileBytes (file, bytes, maxBytes);
    if (result.wasOk())
        text = decodeText (bytes);
    return result;
}

juce::String OutsideText::decodeText (juce::MemoryBlock& bytes)
{
    const auto size = bytes.getSize();
    if (size == 0 || size > (size_t) std::numeric_limits<int>::max())
        return {};

    const char terminator = 0;
    bytes.append (&terminator, 1);
    auto text = juce::String::createStringFromData (bytes.getData(), (int) size);
    bytes.setSize (size);
    return text;
}

bool OutsideText::isUtf8 (const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    for (size_t i = 0; i < size;)
    {
        const auto lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        const size_t length = lead >= 0xc2 && lead <= 0xdf ? 2
                            : lead >= 0xe0 && lead <= 0xef ? 3
                            : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
        if (length == 0 || size - i < length)
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;

        // The second byte's range rules out overlong forms, surrogate halves and code points past U+10FFFF.
        const auto second = bytes[i + 1];
        if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f)
            || (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f))
            return false;
        i += length;
    }
    return true;
}

juce::Result OutsideText::decodeUtf8 (const void* data, size_t size, juce::String& text)
{
    text = {};
    const auto* bytes = static_cast<const char*> (data);
    if (size >= 3 && std::memcmp (bytes, "\xef\xbb\xbf", 3) == 0)
    {
        bytes += 3;
        size -= 3;
    }
    if (size == 0)
        return juce::Result::ok();
    if (size > (size_t) std::numeric_limits<int>::max())
        return juce::Result::fail ("the text is too large");
    if (std::memchr (bytes, 0, size) != nullptr)
        return juce::Result::fail ("the text holds a NUL byte");
    if (! isUtf8 (bytes, size))
        return juce::Result::fail ("the text is not UTF-8");
    text = juce::String::fromUTF8 (bytes, (int) size);
    return juce::Result::ok();
}

//==============================================================================
juce::Result OutsideText::checkXml (const char* text, size_t size)
{
    size_t end = 0;
    return checkXml (text, size, end);
}

juce::Result OutsideText::checkXml (const char* text, size_t size, size_t& rootEnd)
{
    // A strict reading of the markup, with no recursion: juce's parser only
    // ever sees text whose structure this has read the same way. Anything that
    // juce would read differently (a stray character in a tag, '<' inside an
    // attribute value, a processing instruction in content, a DTD) is refused,
    // and so is nesting past the limit. rootEnd is where the root element ends.
    rootEnd = 0;
    const auto fail = [] (const juce::String& why) { return juce::Result::fail ("XML " + why); };
    const auto isSpace = [] (unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const auto isNameChar = [] (unsigned char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '.' || c == '-';
    };

    std::vector<std::pair<size_t, size_t>> open; // name start and length of each open element
    bool rootSeen = false;
    size_t i = 0;

    const auto readName = [&] (size_t& length)
    {
        const auto start = i;
        while (i < size && isNameChar ((unsigned char) text[i]))
            ++i;
        length = i - start;
        return start;
    };

    // The text must be whole UTF-8 without NULs, or juce would read its
    // characters at other places than this does.
    for (size_t k = 0; k < size;)
    {
        const auto length = utf8SequenceLength (text, size, k);
        if (length == 0)
            return fail (text[k] == 0 ? "holds a NUL character" : "holds bytes that are not UTF-8");
        k += length;
    }

    while (i < size)
    {
        if (text[i] != '<')
        {
            // Outside the root only blanks may stand; inside it, text.
            if (! rootSeen && ! isSpace ((unsigned char) text[i]))
                return fail ("holds text outside the root element");
            if (text[i] == '&')
            {
                const auto length = entityReferenceLength (text, size, i);
                if (length == 0)
                    return fail ("holds an unknown or unterminated entity reference");
                i += length;
                continue;
            }
            ++i;
            continue;
        }

        const auto rest = size - i;
        const auto c1 = rest > 1 ? (unsigned char) text[i + 1] : 0;

        if (c1 == '?')
        {
            if (rootSeen)
                return fail ("holds a processing instruction inside an element");
            if (rest < 3 || ! isXmlNameStart ((unsigned char) text[i + 2]))
                return fail ("holds a processing instruction without a name");

            const auto end = findText (text, size, i + 2, "?>");
            if (end == std::string::npos)
                return fail ("holds an unterminated processing instruction");
            i = end + 2;
            continue;
        }

        if (c1 == '!')
        {
            if (rest >= 4 && text[i + 2] == '-' && text[i + 3] == '-')
            {
                const auto end = findText (text, size, i + 4, "-->");
                if (end == std::string::npos)
                    return fail ("holds an unterminated comment");
                i = end + 3;
                continue;
            }

            if (rest >= 9 && std::memcmp (text + i + 2, "[CDATA[", 7) == 0)
            {
                if (! rootSeen)
                    return fail ("holds a CDATA section outside the root element");
                const auto end = findText (text, size, i + 9, "]]>");
                if (end == std::string::npos)
                    return fail ("holds an unterminated CDATA section");
                i = end + 3;
                continue;
            }

            // A DTD can define entities that expand into markup; no file of ours has one.
            return fail ("holds a document type declaration");
        }

        if (c1 == '/')
        {
            if (open.empty())
                return fail ("holds a closing tag without an opening one");

            i += 2;
            size_t length = 0;
            const auto start = readName (length);
            while (i < size && isSpace ((unsigned char) text[i]))
                ++i;
            if (i >= size || text[i] != '>')
                return fail ("holds a malformed closing tag");
            if (length != open.back().second || std::memcmp (text + start, text + open.back().first, length) != 0)
                return fail ("holds a closing tag that does not match its element");
            ++i;
            open.pop_back();

            // juce reads nothing after the root element; parseXml hands it nothing after it either.
            if (open.empty())
            {
                rootEnd = i;
                return juce::Result::ok();
            }
            continue;
        }

        // A start tag: a name, then name="value" pairs, then '>' or '/>'.
        ++i;
        size_t nameLength = 0;
        const auto nameStart = readName (nameLength);
        if (nameLength == 0)
            return fail ("holds a tag without a name");

        bool selfClosing = false;
        for (;;)
        {
            const auto hadSpace = i < size && isSpace ((unsigned char) text[i]);
            while (i < size && isSpace ((unsigned char) text[i]))
                ++i;
            if (i >= size)
                return fail ("ends inside a tag");

            if (text[i] == '>')
            {
                ++i;
                break;
            }
            if (text[i] == '/' && i + 1 < size && text[i + 1] == '>')
            {
                i += 2;
                selfClosing = true;
                break;
            }

            size_t attributeLength = 0;
            (void) readName (attributeLength);
            if (attributeLength == 0 || ! hadSpace)
                return fail ("holds a malformed tag");
            while (i < size && isSpace ((unsigned char) text[i]))
                ++i;
            if (i >= size || text[i] != '=')
                return fail ("holds an attribute without a value");
            ++i;
            while (i < size && isSpace ((unsigned char) text[i]))
                ++i;
            if (i >= size || (text[i] != '"' && text[i] != '\''))
                return fail ("holds an unquoted attribute value");

            const auto quote = text[i++];
            const void* close = std::memchr (text + i, quote, size - i);
            if (close == nullptr)
                return fail ("ends inside an attribute value");
            const auto end = (size_t) (static_cast<const char*> (close) - text);
            if (std::memchr (text + i, '<', end - i) != nullptr)
                return fail ("holds '<' inside an attribute value");
            for (auto* amp = static_cast<const char*> (std::memchr (text + i, '&', end - i)); amp != nullptr;
                 amp = static_cast<const char*> (std::memchr (amp + 1, '&', (size_t) (text + end - (amp + 1)))))
            {
                // A reference must end inside the value: juce would read on past the quote.
                if (entityReferenceLength (text, end, (size_t) (amp - text)) == 0)
                    return fail ("holds an unknown or unterminated entity reference");
            }
            i = end + 1;
        }

        rootSeen = true;
        if (selfClosing)
        {
            if (open.empty())
            {
                rootEnd = i;
                return juce::Result::ok();
            }
            continue;
        }

        if ((int) open.size() >= maxNesting)
            return fail (tooDeep());
        open.emplace_back (nameStart, nameLength);
    }

    if (! open.empty())
        return fail ("ends inside an element");
    return rootSeen ? juce::Result::ok() : fail ("holds no root element");
}

juce::Result OutsideText::checkXml (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    return checkXml (utf8, std::strlen (utf8));
}

juce::Result OutsideText::parseXml (const juce::String& text, std::unique_ptr<juce::XmlElement>& result,
                                    const juce::String& expectedRootTag)
{
    const auto* utf8 = text.toRawUTF8();
    return parseXmlBytes (utf8, std::strlen (utf8), result, expectedRootTag);
}

juce::Result OutsideText::parseXmlBytes (const char* utf8, size_t numBytes, std::unique_ptr<juce::XmlElement>& result,
                                         const juce::String& expectedRootTag, BadReferences badReferences)
{
    result.reset();

    // Every reference the repair would change is one the check refuses, so a text that passes
    // is read as it is: only a refused one is looked at again. Earlier builds wrote a character
    // beyond U+FFFF that had reached them as two surrogate halves as two references, which XML
    // refuses; such a text is read with the pair joined and any half on its own replaced.
    size_t rootEnd = 0;
    std::string repaired;
    if (const auto checked = checkXml (utf8, numBytes, rootEnd); checked.failed())
    {
        if (badReferences == BadReferences::refused || ! repairCharacterReferences (utf8, numBytes, repaired))
            return checked;
        utf8 = repaired.c_str();
        if (const auto again = checkXml (utf8, repaired.size(), rootEnd); again.failed())
            return again;
    }

    // Only the part that was checked: whatever follows the root element is
    // never read, however juce's parser were to wander.
    juce::XmlDocument document (juce::String::fromUTF8 (utf8, (int) rootEnd));
    auto element = document.getDocumentElement();
    if (element == nullptr)
    {
        const auto error = document.getLastParseError();
        return juce::Result::fail ("not XML: " + (error.isNotEmpty() ? error : juce::String ("no root element")));
    }

    if (expectedRootTag.isNotEmpty() && ! element->hasTagName (expectedRootTag))
        return juce::Result::fail ("XML root is " + element->getTagName() + ", not " + expectedRootTag);

    result = std::move (element);
    return juce::Result::ok();
}

juce::Result OutsideText::readXmlFile (const juce::File& file, std::unique_ptr<juce::XmlElement>& result,
                                       const juce::String& expectedRootTag, juce::int64 maxBytes)
{
    result.reset();
    juce::String text;
    if (const auto read = readFile (file, text, maxBytes); read.failed())
        return read;
    if (const auto parsed = parseXml (text, result, expectedRootTag); parsed.failed())
        return juce::Result::fail (file.getFileName() + ": " + parsed.getErrorMessage());
    return juce::Result::ok();
}
} // namespace kavrodaw
