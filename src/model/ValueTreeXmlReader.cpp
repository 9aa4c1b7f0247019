#include "model/ValueTreeXmlReader.h"

#include "app/OutsideText.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavrodaw::model
{
namespace
{
constexpr size_t chunkBytes = 1 << 18;

// Far deeper than any project; deeper text is refused rather than recursed into,
// by this reader and by every other parser of outside text alike.
constexpr int maxDepth = OutsideText::maxNesting;

bool isNameChar (int c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':'
           || c == '.';
}

bool isSpace (int c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/** Bytes from the stream, a chunk at a time; -1 at the end. */
class ByteSource
{
public:
    explicit ByteSource (juce::InputStream& in) : input (in), chunk (chunkBytes) {}

    int peek()
    {
        if (position == available && ! refill())
            return -1;
        return (unsigned char) chunk[position];
    }

    int next()
    {
        const auto c = peek();
        if (c >= 0)
            ++position;
        return c;
    }

    /** Appends bytes up to (not including) the first one of the two given,
        and returns that one, or -1 when the text ends first. */
    int appendUntil (std::string& text, char stopA, char stopB)
    {
        for (;;)
        {
            if (position == available && ! refill())
                return -1;

            const auto* begin = chunk.data() + position;
            const auto* end = chunk.data() + available;
            const auto* p = begin;
            while (p != end && *p != stopA && *p != stopB)
                ++p;

            text.append (begin, p);
            position += (size_t) (p - begin);
            if (p != end)
                return (unsigned char) *p;
        }
    }

    /** Skips past the given short text; false when the input ends before it. */
    bool skipPast (std::string_view terminator)
    {
        std::string lastBytes;
        while (lastBytes != terminator)
        {
            const auto c = next();
            if (c < 0)
                return false;

            lastBytes += (char) c;
            if (lastBytes.size() > terminator.size())
                lastBytes.erase (0, 1);
        }
        return true;
    }

private:
    bool refill()
    {
        const auto numRead = input.read (chunk.data(), (int) chunk.size());
        position = 0;
        available = numRead > 0 ? (size_t) numRead : 0;
        return available > 0;
    }

    juce::InputStream& input;
    std::vector<char> chunk;
    size_t position = 0;
    size_t available = 0;
};

class Parser
{
public:
    Parser (juce::InputStream& in, const ValueTreeXmlReader::ElementHandler& elementHandler)
        : source (in), handler (elementHandler)
    {
    }

    juce::ValueTree readDocument()
    {
        // A byte-order mark is skipped as juce::String does; other encodings
        // are left to juce::XmlDocument.
        if (source.peek() == 0xef && ! (source.next() == 0xef && source.next() == 0xbb && source.next() == 0xbf))
            return {};

        if (! skipSpaceAndMarkup() || ! pendingOpenBracket)
            return {};

        juce::ValueTree root;
        if (! readElement (root, nullptr, 0))
            return {};
        return root;
    }

    bool isTooDeep() const noexcept { return tooDeep; }

private:
    /** Skips whitespace, comments and processing instructions; false when the text ends. */
    bool skipSpaceAndMarkup()
    {
        for (;;)
        {
            while (isSpace (source.peek()))
                source.next();

            if (source.peek() != '<')
                return source.peek() >= 0;

            source.next();
            const auto c = source.peek();
            if (c == '?')
            {
                if (! source.skipPast ("?>"))
                    return false;
                continue;
            }

            if (c == '!')
            {
                source.next();
                if (source.next() != '-' || source.next() != '-' || ! source.skipPast ("-->"))
                    return false; // a DTD or CDATA section
                continue;
            }

            pendingOpenBracket = true;
            return true;
        }
    }

    bool readName (std::string& name)
    {
        name.clear();
        while (isNameChar (source.peek()))
            name += (char) source.next();
        return ! name.empty();
    }

    /** Reads an element whose '<' has been read; the tree becomes the element,
        and is added to the parent before its own children are read. */
    bool readElement (juce::ValueTree& element, juce::ValueTree* parent, int depth)
    {
        if (depth > maxDepth)
        {
            tooDeep = true;
            return false;
        }

        std::string tagName;
        if (! readName (tagName))
            return false;

        element = juce::ValueTree (identifierFor (tagName));
        for (;;)
        {
            const auto hadSpace = isSpace (source.peek());
            while (isSpace (source.peek()))
                source.next();

            const auto c = source.peek();
            if (c == '/')
            {
                source.next();
                if (source.next() != '>')
                    return false;
                if (parent != nullptr)
                    parent->appendChild (element, nullptr);
                return finishElement (element, parent);
            }

            if (c == '>')
            {
                source.next();
                break;
            }

            if (! hadSpace || ! readAttribute (element))
                return false;
        }

        if (parent != nullptr)
            parent->appendChild (element, nullptr);

        for (;;)
        {
            pendingOpenBracket = false;
            if (! skipSpaceAndMarkup() || ! pendingOpenBracket)
                return false; // text content or the end of the input

            if (source.peek() == '/')
            {
                source.next();
                std::string closingName;
                if (! readName (closingName) || closingName != tagName)
                    return false;

                while (isSpace (source.peek()))
                    source.next();
                return source.next() == '>' && finishElement (element, parent);
            }

            juce::ValueTree child;
            if (! readElement (child, &element, depth + 1))
                return false;
        }
    }

    bool finishElement (juce::ValueTree& element, juce::ValueTree* parent)
    {
        if (parent != nullptr && handler && handler (*parent, element))
            parent->removeChild (element, nullptr);
        return true;
    }

    bool readAttribute (juce::ValueTree& element)
    {
        if (! readName (attributeName))
            return false;

        while (isSpace (source.peek()))
            source.next();
        if (source.next() != '=')
            return false;
        while (isSpace (source.peek()))
            source.next();

        const auto quote = source.next();
        if (quote != '"' && quote != '\'')
            return false;

        value.clear();
        pendingHighSurrogate = 0;
        for (;;)
        {
            const auto stop = source.appendUntil (value, (char) quote, '&');
            if (stop < 0)
                return false;

            source.next();
            if (stop == quote)
                break;

            if (! readEntity())
                return false;
        }

        return setAttribute (element);
    }

    bool readEntity()
    {
        std::string entity;
        for (int c = source.next(); c != ';'; c = source.next())
        {
            if (c < 0 || entity.size() > 10)
                return false;
            entity += (char) c;
        }

        if (entity == "amp") value += '&';
        else if (entity == "lt") value += '<';
        else if (entity == "gt") value += '>';
        else if (entity == "quot") value += '"';
        else if (entity == "apos") value += '\'';
        else if (entity.size() > 1 && entity[0] == '#') return appendCharacterReference (entity.substr (1));
        else return false;

        return true;
    }

    bool appendCharacterReference (const std::string& digits)
    {
        const bool hex = digits[0] == 'x';
        const auto number = hex ? digits.substr (1) : digits;
        if (number.empty() || number.size() > 7)
            return false;

        juce::uint32 code = 0;
        for (const auto c : number)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) c);
            if (digit < 0 || (! hex && digit > 9))
                return false;
            code = code * (hex ? 16u : 10u) + (juce::uint32) digit;
        }

        // Nothing that juce::String would store differently.
        if (code == 0 || code > 0x10ffff)
            return false;

        // Earlier builds wrote a character beyond U+FFFF that had reached them
        // as two surrogate halves as two references: a pair right after one
        // another is that character, and a half on its own becomes U+FFFD.
        if (code >= 0xd800 && code <= 0xdfff)
        {
            const bool joinsPending = code >= 0xdc00 && pendingHighSurrogate != 0 && value.size() == pendingHighSurrogateEnd;
            if (! joinsPending)
            {
                appendCode (0xfffd);
                pendingHighSurrogate = code < 0xdc00 ? code : 0;
                pendingHighSurrogateEnd = value.size();
                return true;
            }

            value.resize (value.size() - 3); // the U+FFFD that stood for the first half
            code = 0x10000 + ((pendingHighSurrogate - 0xd800) << 10) + (code - 0xdc00);
            pendingHighSurrogate = 0;
        }

        appendCode (code);
        return true;
    }

    void appendCode (juce::uint32 code)
    {
        char utf8[8] = {};
        juce::CharPointer_UTF8 writer (utf8);
        writer.write ((juce::juce_wchar) code);
        value += utf8;
    }

    bool setAttribute (juce::ValueTree& element)
    {
        for (const auto c : value)
        {
            if (c == 0)
                return false;
            if ((unsigned char) c >= 0x80)
            {
                if (! juce::CharPointer_UTF8::isValidString (value.data(), (int) value.size()))
                    return false;
                break;
            }
        }

        const auto text = juce::String::fromUTF8 (value.data(), (int) value.size());
        const auto name = identifierFor (attributeName);

        // A repeated name would be kept twice by juce; not in this form.
        if (element.hasProperty (name))
            return false;

        if (attributeName.rfind ("base64:", 0) == 0)
        {
            juce::MemoryBlock block;
            if (block.fromBase64Encoding (text))
            {
                const juce::Identifier binaryName (attributeName.substr (7).c_str());
                if (element.hasProperty (binaryName))
                    return false;
                element.setProperty (binaryName, juce::var (std::move (block)), nullptr);
                return true;
            }
        }

        element.setProperty (name, text, nullptr);
        return true;
    }

    /** Names repeat on every element; looking each one up in juce's string pool would cost more than the parse. */
    const juce::Identifier& identifierFor (const std::string& name)
    {
        auto found = identifiers.find (name);
        if (found == identifiers.end())
            found = identifiers.emplace (name, juce::Identifier (name.c_str())).first;
        return found->second;
    }

    ByteSource source;
    const ValueTreeXmlReader::ElementHandler& handler;
    std::unordered_map<std::string, juce::Identifier> identifiers;
    std::string attributeName;
    std::string value;
    juce::uint32 pendingHighSurrogate = 0; // a high half just read, standing in value as U+FFFD
    size_t pendingHighSurrogateEnd = 0;
    bool pendingOpenBracket = false;
    bool tooDeep = false;
};
} // namespace

ValueTreeXmlReader::Result ValueTreeXmlReader::read (juce::InputStream& input, const ElementHandler& handler)
{
    Parser parser (input, handler);
    auto tree = parser.readDocument();
    if (parser.isTooDeep())
        return { {}, juce::Result::fail ("elements nested more than " + juce::String (maxDepth) + " deep") };

    return { std::move (tree), juce::Result::ok() };
}
} // namespace kavrodaw::model
