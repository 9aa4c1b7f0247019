#include "app/OutsideText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
    return result;
}

//==============================================================================
juce::Result OutsideText::checkJson (const juce::String& text)
{
    int depth = 0;
    bool inString = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (inString)
        {
            if (c == '\\')
            {
                if (p.isEmpty())
                    break;
                p.getAndAdvance();
            }
            else if (c == '"')
            {
                inString = false;
            }
            continue;
        }

        if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxNesting)
                return juce::Result::fail ("JSON " + tooDeep());
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
    }
    return juce::Result::ok();
}

juce::Result OutsideText::parseJson (const juce::String& text, JsonType expected, juce::var& result)
{
    result = juce::var();
    if (const auto checked = checkJson (text); checked.failed())
        return checked;

    juce::var parsed;
    if (const auto parse = juce::JSON::parse (text, parsed); parse.failed())
        return juce::Result::fail ("not JSON: " + parse.getErrorMessage());

    // juce's var counts an array as an object: ask for the real thing.
    if (expected == JsonType::object && (parsed.getDynamicObject() == nullptr || parsed.isArray()))
        return juce::Result::fail ("JSON text is not an object");
    if (expected == JsonType::array && ! parsed.isArray())
        return juce::Result::fail ("JSON text is not an array");

    result = parsed;
    return juce::Result::ok();
}

juce::Result OutsideText::readJsonFile (const juce::File& file, JsonType expected, juce::var& result, juce::int64 maxBytes)
{
    result = juce::var();
    juce::String text;
    if (const auto read = readFile (file, text, maxBytes); read.failed())
        return read;
    if (const auto parsed = parseJson (text, expected, result); parsed.failed())
        return juce::Result::fail (file.getFileName() + ": " + parsed.getErrorMessage());
    return juce::Result::ok();
}

//==============================================================================
juce::Result OutsideText::checkXml (const char* text, size_t size)
{
    int depth = 0;
    bool rootSeen = false;
    size_t i = 0;

    while (i < size)
    {
        const void* next = std::memchr (text + i, '<', size - i);
        if (next == nullptr)
            break;
        i = (size_t) (static_cast<const char*> (next) - text);

        const auto rest = size - i;
        const auto c1 = rest > 1 ? (unsigned char) text[i + 1] : 0;

        if (c1 == '?')
        {
            if (rootSeen && depth > 0)
                return juce::Result::fail ("XML holds a processing instruction inside an element");
            if (rest < 3 || ! isXmlNameStart ((unsigned char) text[i + 2]))
                return juce::Result::fail ("XML holds a processing instruction without a name");

            const auto end = findText (text, size, i + 2, "?>");
            if (end == std::string::npos)
                return juce::Result::fail ("XML holds an unterminated processing instruction");
            i = end + 2;
            continue;
        }

        if (c1 == '!')
        {
            if (rest >= 4 && text[i + 2] == '-' && text[i + 3] == '-')
            {
                const auto end = findText (text, size, i + 4, "-->");
                if (end == std::string::npos)
                    return juce::Result::fail ("XML holds an unterminated comment");
                i = end + 3;
                continue;
            }

            if (rest >= 9 && std::memcmp (text + i + 2, "[CDATA[", 7) == 0)
            {
                const auto end = findText (text, size, i + 9, "]]>");
                if (end == std::string::npos)
                    return juce::Result::fail ("XML holds an unterminated CDATA section");
                i = end + 3;
                continue;
            }

            // A DTD can define entities that expand into markup; no file of ours has one.
            return juce::Result::fail ("XML holds a document type declaration");
        }

        if (c1 == '/')
        {
            if (depth > 0)
                --depth;
            const void* close = std::memchr (text + i, '>', size - i);
            if (close == nullptr)
                break;
            i = (size_t) (static_cast<const char*> (close) - text) + 1;
            continue;
        }

        // A start tag: quoted attribute values may hold '>' and '/'.
        size_t j = i + 1;
        char quote = 0;
        char previous = 0;
        bool closed = false;
        for (; j < size; ++j)
        {
            const auto c = text[j];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
                continue;
            }
            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
            {
                closed = true;
                break;
            }
            previous = c;
        }

        if (! closed)
            break; // juce reports the unterminated tag

        rootSeen = true;
        if (previous != '/' && ++depth > maxNesting)
            return juce::Result::fail ("XML " + tooDeep());
        i = j + 1;
    }

    return juce::Result::ok();
}

juce::Result OutsideText::checkXml (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    return checkXml (utf8, std::strlen (utf8));
}

juce::Result OutsideText::parseXml (const juce::String& text, std::unique_ptr<juce::XmlElement>& result,
                                    const juce::String& expectedRootTag)
{
    result.reset();
    if (const auto checked = checkXml (text); checked.failed())
        return checked;

    juce::XmlDocument document (text);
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
